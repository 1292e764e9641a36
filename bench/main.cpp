// wv_bench: Google Benchmark with the defaults the figures need (15 repetitions, interleaved in a
// random order so that the machine's drift and noise fall on every benchmark alike), then a table
// of the medians per sample frame and their ratios to the floors and bases measured in the same
// run (table.h). `--wv_csv=FILE` also writes the tables as CSV (the plot in docs/ is made
// from it).
#include "bench_table.h"
#include "workloads.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace wvbench {

namespace {

// Shows only the medians on the console, and keeps every repetition for the tables.
class Reporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") {
          shown.push_back(run);
        }
        continue;
      }
      if (run.error_occurred || run.iterations == 0) {
        continue;
      }
      const auto frames = run.counters.find("frames");
      if (frames == run.counters.end() || frames->second.value <= 0.0) {
        continue;
      }
      // The thread's CPU time, not the wall clock: on a machine shared with other jobs the
      // time slices the benchmark waits out on its core would otherwise count as its own.
      const double ns = run.cpu_accumulated_time * 1e9 / static_cast<double>(run.iterations);
      AddSample(run.run_name.function_name, ns / frames->second.value);
      if (run.repetitions <= 1) {
        shown.push_back(run);
      }
    }
    if (!shown.empty()) {
      ConsoleReporter::ReportRuns(shown);
    }
  }
};

} // namespace

void SetFramesPerIteration(benchmark::State& state, double frames) {
  state.counters["frames"] = frames;
  state.SetItemsProcessed(
      static_cast<std::int64_t>(static_cast<double>(state.iterations()) * frames));
}

// Defined with the benchmarks: registers them and the rows (after the command line is read, so
// that the host figures can be left out).
void RegisterModuleBenchmarks();
void RegisterHostBenchmarks();

} // namespace wvbench

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string csv_path;
  bool host = true;
  bool has_repetitions = false;
  bool has_interleaving = false;
  bool has_min_time = false;
  for (auto it = args.begin() + 1; it != args.end();) {
    const std::string arg = *it;
    if (arg.rfind("--wv_csv=", 0) == 0) {
      csv_path = arg.substr(9);
      it = args.erase(it);
      continue;
    }
    if (arg == "--wv_no_host") {
      host = false;
      it = args.erase(it);
      continue;
    }
    has_repetitions |= arg.rfind("--benchmark_repetitions", 0) == 0;
    has_interleaving |= arg.rfind("--benchmark_enable_random_interleaving", 0) == 0;
    has_min_time |= arg.rfind("--benchmark_min_time", 0) == 0;
    ++it;
  }
  static char repetitions[] = "--benchmark_repetitions=15";
  static char interleaving[] = "--benchmark_enable_random_interleaving=true";
  static char min_time[] = "--benchmark_min_time=0.05";
  if (!has_repetitions) {
    args.insert(args.begin() + 1, repetitions);
  }
  if (!has_interleaving) {
    args.insert(args.begin() + 1, interleaving);
  }
  if (!has_min_time) {
    args.insert(args.begin() + 1, min_time);
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
    return 1;
  }
  wvbench::RegisterModuleBenchmarks();
#if WV_HOST_FIGURES
  if (host) {
    wvbench::RegisterHostBenchmarks();
  }
#else
  (void)host;
#endif
  std::ofstream csv;
  try {
    if (!csv_path.empty()) {
      csv = wvbench::OpenCsv(csv_path);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wv_bench: %s\n", e.what());
    return 1;
  }
  wvbench::CountSleeps();
  wvbench::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  wvbench::PrintTables(stdout, csv_path.empty() ? nullptr : &csv);
  benchmark::Shutdown();
  if (!csv_path.empty() && !csv.flush()) {
    std::fprintf(stderr, "wv_bench: writing %s failed\n", csv_path.c_str());
    return 1;
  }
  return 0;
}
