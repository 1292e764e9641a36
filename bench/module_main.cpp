// wv_module_bench: the module figures of wv_bench (every floor and processing module in every
// input set, at call sizes 1, 16, 64 and 1024, through their entry points) timed by a plain
// harness that needs nothing but the standard library, so that it also builds for 32-bit Windows
// and runs under Wine (scripts/bench-win32.sh). It prints the same tables as wv_bench.
//
// Like wv_bench it takes medians of repetitions interleaved in a random order: each figure first
// finds the number of passes that lasts at least the minimum time, then every repetition times
// every figure once, in an order shuffled anew for each repetition. It times the thread's CPU
// time where the target has a precise one (Linux), the steady clock elsewhere (Windows).
//
//   wv_module_bench [--repetitions=N] [--min-time=SECONDS] [--filter=TEXT] [--csv=FILE]
//
// --filter keeps the figures whose name ("module/dense/counter/64") contains TEXT.
#include "cases.h"
#include "table.h"
#include "workloads.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Figure {
  std::string name;
  wvbench::Workload* workload;
  std::int32_t size;
  std::int64_t passes = 1;
};

// The thread's CPU time where the target has a precise one (on a machine shared with other jobs
// the time slices the run waits out on its core would otherwise count as its own), the steady
// clock elsewhere (Windows counts thread time in scheduler ticks of about 16 ms).
double Now() {
#if defined(CLOCK_THREAD_CPUTIME_ID) && !defined(_WIN32)
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
#else
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
#endif
}

double Seconds(Figure& f, std::int64_t passes) {
  const double start = Now();
  for (std::int64_t p = 0; p < passes; ++p) {
    f.workload->Pass(f.size);
  }
  return Now() - start;
}

void Calibrate(Figure& f, double min_time) {
  for (;;) {
    const double seconds = Seconds(f, f.passes);
    if (seconds >= min_time) {
      return;
    }
    // Aim a little beyond the minimum time, growing at most tenfold per try.
    const double factor = seconds > 0.0 ? std::min(10.0, 1.4 * min_time / seconds) : 10.0;
    f.passes = std::max(f.passes + 1, static_cast<std::int64_t>(f.passes * factor));
  }
}

const char* Target() {
#if defined(_WIN32) && defined(__i386__)
  return "32-bit Windows (i686)";
#elif defined(_WIN32)
  return "Windows";
#elif defined(__x86_64__)
  return "Linux x86-64";
#elif defined(__i386__)
  return "Linux i386";
#else
  return "an unknown target";
#endif
}

} // namespace

int main(int argc, char** argv) {
  int repetitions = 15;
  double min_time = 0.05;
  std::string filter;
  std::string csv_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](const char* option) {
      const std::string prefix = std::string(option) + "=";
      return arg.rfind(prefix, 0) == 0 ? arg.substr(prefix.size()) : std::string();
    };
    if (!value("--repetitions").empty()) {
      repetitions = std::max(1, std::atoi(value("--repetitions").c_str()));
    } else if (!value("--min-time").empty()) {
      min_time = std::atof(value("--min-time").c_str());
    } else if (arg.rfind("--filter=", 0) == 0) {
      filter = value("--filter");
    } else if (!value("--csv").empty()) {
      csv_path = value("--csv");
    } else {
      std::fprintf(stderr, "usage: wv_module_bench [--repetitions=N] [--min-time=SECONDS] "
                           "[--filter=TEXT] [--csv=FILE]\n");
      return 2;
    }
  }
  try {
    std::ofstream csv;
    if (!csv_path.empty()) {
      csv = wvbench::OpenCsv(csv_path);
    }
    std::printf("wv_module_bench: %s, built by GCC %s%s; %d repetitions of at least %.3f s\n",
                Target(), __VERSION__,
#if defined(__SSE2__) && !defined(__x86_64__)
                ", SSE2 arithmetic",
#else
                "",
#endif
                repetitions, min_time);
    const std::vector<wvbench::WorkloadMaker> makers = wvbench::ModuleWorkloads();
    std::vector<std::unique_ptr<wvbench::Workload>> workloads;
    std::vector<Figure> figures;
    for (const wvbench::WorkloadMaker& maker : makers) {
      std::unique_ptr<wvbench::Workload> workload;
      for (std::int32_t size : wvbench::CALL_SIZES) {
        const std::string name = maker.name + "/" + std::to_string(size);
        if (name.find(filter) == std::string::npos) {
          continue;
        }
        if (workload == nullptr) {
          workload = maker.make();
        }
        figures.push_back({name, workload.get(), size});
      }
      if (workload != nullptr) {
        workloads.push_back(std::move(workload));
      }
    }
    for (Figure& f : figures) {
      Calibrate(f, min_time);
    }
    std::mt19937 shuffle(20);
    std::vector<Figure*> order;
    for (Figure& f : figures) {
      order.push_back(&f);
    }
    for (int r = 0; r < repetitions; ++r) {
      std::shuffle(order.begin(), order.end(), shuffle);
      for (Figure* f : order) {
        const double seconds = Seconds(*f, f->passes);
        wvbench::AddSample(f->name,
                           seconds * 1e9 / (static_cast<double>(f->passes) * wvbench::PASS_FRAMES));
      }
      std::fprintf(stderr, "\rrepetition %d of %d", r + 1, repetitions);
    }
    std::fprintf(stderr, "\n");
    wvbench::AddModuleRows();
    wvbench::CountSleeps();
    wvbench::PrintTables(stdout, csv_path.empty() ? nullptr : &csv);
    if (!csv_path.empty() && !csv.flush()) {
      throw std::runtime_error("writing " + csv_path + " failed");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wv_module_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
