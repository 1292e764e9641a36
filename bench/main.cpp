// wv_bench: Google Benchmark with the defaults the figures need (15 repetitions, interleaved in a
// random order so that the machine's drift and noise fall on every benchmark alike), then a table
// of the medians per sample frame and their ratios to the floors and bases measured in the same
// run. `--wv_csv=FILE` also writes the table as CSV (the plot in docs/ is made from it).
#include "bench_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace wvbench {

namespace {

std::vector<ModuleRow>& ModuleRows() {
  static std::vector<ModuleRow> rows;
  return rows;
}
std::vector<HostRow>& HostRows() {
  static std::vector<HostRow> rows;
  return rows;
}
std::vector<std::string>& Notes() {
  static std::vector<std::string> notes;
  return notes;
}

// ns per frame of every repetition, by benchmark name.
std::map<std::string, std::vector<double>>& Samples() {
  static std::map<std::string, std::vector<double>> samples;
  return samples;
}

double Median(std::vector<double> v) {
  if (v.empty()) {
    return NAN;
  }
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

double MedianOf(const std::string& name) {
  const auto found = Samples().find(name);
  return found == Samples().end() ? NAN : Median(found->second);
}

// Shows only the medians on the console, and keeps every repetition for the table.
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
      const double ns = run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
      Samples()[run.run_name.function_name].push_back(ns / frames->second.value);
      if (run.repetitions <= 1) {
        shown.push_back(run);
      }
    }
    if (!shown.empty()) {
      ConsoleReporter::ReportRuns(shown);
    }
  }
};

std::string Cell(double ns, double ratio) {
  char text[64];
  if (std::isnan(ns)) {
    return "-";
  }
  if (std::isnan(ratio)) {
    std::snprintf(text, sizeof text, "%.3f", ns);
  } else {
    std::snprintf(text, sizeof text, "%.3f (%.2fx)", ns, ratio);
  }
  return text;
}

void PrintTables(std::FILE* out, std::ofstream* csv) {
  if (csv != nullptr) {
    *csv << "kind,name,calls,ns_per_frame,ratio,floor\n";
  }
  std::fprintf(out, "\nns per frame, median of the repetitions (x = ratio to the floor at the same "
                    "call size)\n");
  std::fprintf(out, "%-22s", "module / floor");
  for (std::int32_t size : CALL_SIZES) {
    std::fprintf(out, " %18s", (std::to_string(size) + "-frame calls").c_str());
  }
  std::fprintf(out, "   goal at 64\n");
  for (const ModuleRow& row : ModuleRows()) {
    std::string label = row.floor.empty() ? "floor " + row.name : row.name;
    std::fprintf(out, "%-22s", label.c_str());
    for (std::int32_t size : CALL_SIZES) {
      const std::string suffix = "/" + std::to_string(size);
      const double ns = MedianOf((row.floor.empty() ? "floor/" : "module/") + row.name + suffix);
      const double floor_ns = row.floor.empty() ? NAN : MedianOf("floor/" + row.floor + suffix);
      const double ratio = row.floor.empty() ? NAN : ns / floor_ns;
      std::fprintf(out, " %18s", Cell(ns, ratio).c_str());
      if (csv != nullptr) {
        *csv << (row.floor.empty() ? "floor" : "module") << ',' << row.name << ',' << size << ','
             << ns << ',' << (std::isnan(ratio) ? 0.0 : ratio) << ',' << row.floor << '\n';
      }
    }
    if (row.goal_ratio > 0.0) {
      const double ratio =
          MedianOf("module/" + row.name + "/64") / MedianOf("floor/" + row.floor + "/64");
      // A filtered run may lack the module or its floor: then there is no verdict.
      std::fprintf(out, "   %s: %s", row.goal.c_str(),
                   std::isnan(ratio)         ? "not measured"
                   : ratio <= row.goal_ratio ? "met"
                                             : "NOT met");
    }
    std::fprintf(out, "\n");
  }

  std::fprintf(out, "\nhost figures (demo patch, 44.1 kHz)\n");
  for (const HostRow& row : HostRows()) {
    const double ns = MedianOf(row.bench);
    std::fprintf(out, "%-46s %10.3f ns/frame", row.label.c_str(), ns);
    double figure = NAN;
    if (row.real_time_factor) {
      figure = 1e9 / (44100.0 * ns);
      std::fprintf(out, "   %8.0f x real time", figure);
    } else if (!row.base.empty()) {
      figure = ns / MedianOf(row.base);
      std::fprintf(out, "   %8.3f x", figure);
    }
    if (row.goal_ratio > 0.0 && !std::isnan(figure)) {
      const bool met = row.real_time_factor ? figure >= row.goal_ratio : figure <= row.goal_ratio;
      std::fprintf(out, "   %s: %s", row.goal.c_str(), met ? "met" : "NOT met");
    }
    std::fprintf(out, "\n");
    if (csv != nullptr) {
      *csv << "host," << row.bench << ",0," << ns << ',' << (std::isnan(figure) ? 0.0 : figure)
           << ',' << row.base << '\n';
    }
  }
  if (!Notes().empty()) {
    std::fprintf(out, "\n");
    for (const std::string& note : Notes()) {
      std::fprintf(out, "%s\n", note.c_str());
    }
  }
}

} // namespace

void SetFramesPerIteration(benchmark::State& state, double frames) {
  state.counters["frames"] = frames;
  state.SetItemsProcessed(
      static_cast<std::int64_t>(static_cast<double>(state.iterations()) * frames));
}

void AddModuleRow(const ModuleRow& row) {
  ModuleRows().push_back(row);
}
void AddHostRow(const HostRow& row) {
  HostRows().push_back(row);
}
void AddNote(const std::string& line) {
  Notes().push_back(line);
}

// Defined with the benchmarks: registers them and the rows (after the command line is read, so
// that the host figures can be left out).
void RegisterModuleBenchmarks();
void RegisterHostBenchmarks();
void CountSleeps();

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
  wvbench::CountSleeps();
  wvbench::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::ofstream csv;
  if (!csv_path.empty()) {
    csv.open(csv_path);
  }
  wvbench::PrintTables(stdout, csv_path.empty() ? nullptr : &csv);
  benchmark::Shutdown();
  return 0;
}
