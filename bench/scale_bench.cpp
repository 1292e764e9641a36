// wv_scale_bench: the scaling patches (scaling_patch.h) of 10 to 10,000 instances, side by side
// and chained, through the host core at 44.1 kHz in 64-frame blocks. For each: the start (the
// patch opened and its first 10 ms rendered; reading the patch and making the instances are
// wv_load_bench's), the steady state (ns per instance-frame over the following seconds, the best
// of the repetitions) and the memory resident after it. See docs/performance.md.
//
//   wv_scale_bench [--sizes=10,100,...] [--seconds=S] [--repetitions=R] [--chained|--apart]
//   wv_scale_bench --patch N chained|apart     prints the patch file of N instances
#include "scaling_patch.h"

#include "host/patchfile/patch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double RATE = 44100.0;
constexpr std::uint64_t START_FRAMES = 441; // 10 ms

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Resident memory in MB (Linux; 0 where /proc is missing).
double ResidentMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) {
      return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
  }
  return 0.0;
}

struct Figures {
  double start_s;
  double steady_ns;
  double resident_mb;
};

Figures Measure(std::int32_t instances, bool chained, double seconds, int repetitions) {
  const auto steady_frames = static_cast<std::uint64_t>(seconds * RATE);
  const double duration =
      (static_cast<double>(START_FRAMES + steady_frames * static_cast<std::uint64_t>(repetitions)) /
       RATE) +
      1.0;
  const wvhost::DeliverableFinder finder{WV_PLUGIN_DIR};
  wvhost::LoadedPatch loaded = wvhost::ParsePatch(
      wvbench::ScalingPatch(instances, chained, duration), "scaling.json", finder);
  const auto start = std::chrono::steady_clock::now();
  wvhost::StartPatch(loaded);
  loaded.patch->Render(START_FRAMES);
  Figures f{Seconds(start), 0.0, 0.0};
  double best = 0.0;
  for (int r = 0; r < repetitions; ++r) {
    const auto from = std::chrono::steady_clock::now();
    loaded.patch->Render(steady_frames);
    const double s = Seconds(from);
    best = r == 0 ? s : std::min(best, s);
  }
  const std::int32_t made = static_cast<std::int32_t>(loaded.instances.size());
  f.steady_ns = best * 1e9 / (static_cast<double>(steady_frames) * made);
  f.resident_mb = ResidentMb();
  return f;
}

std::vector<std::int32_t> ParseSizes(const std::string& text) {
  std::vector<std::int32_t> sizes;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    sizes.push_back(static_cast<std::int32_t>(std::strtol(item.c_str(), nullptr, 10)));
  }
  return sizes;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::int32_t> sizes{10, 100, 1000, 4000, 10000};
  double seconds = 1.0;
  int repetitions = 3;
  std::vector<bool> kinds{false, true};
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "--patch" && i + 2 < argc) {
        const auto n = static_cast<std::int32_t>(std::strtol(argv[i + 1], nullptr, 10));
        const std::string kind = argv[i + 2];
        std::printf("%s\n", wvbench::ScalingPatch(n, kind == "chained", 10.0).c_str());
        return 0;
      }
      if (a.starts_with("--sizes=")) {
        sizes = ParseSizes(a.substr(8));
      } else if (a.starts_with("--seconds=")) {
        seconds = std::strtod(a.c_str() + 10, nullptr);
      } else if (a.starts_with("--repetitions=")) {
        repetitions = std::max(1, std::atoi(a.c_str() + 14));
      } else if (a == "--chained") {
        kinds = {true};
      } else if (a == "--apart") {
        kinds = {false};
      } else {
        std::fprintf(stderr, "usage: wv_scale_bench [--sizes=10,100,...] [--seconds=S] "
                             "[--repetitions=R] [--chained|--apart]\n"
                             "       wv_scale_bench --patch N chained|apart\n");
        return 2;
      }
    }
    std::printf(
        "| instances | patch | start (s) | steady (ns per instance-frame) | resident (MB) |\n"
        "|---|---|---|---|---|\n");
    for (const std::int32_t n : sizes) {
      for (const bool chained : kinds) {
        const Figures f = Measure(n, chained, seconds, repetitions);
        std::printf("| %d | %s | %.4f | %.3f | %.0f |\n", n, chained ? "chained" : "apart",
                    f.start_s, f.steady_ns, f.resident_mb);
        std::fflush(stdout);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wv_scale_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
