// wv_load_bench: the time to load a patch of one clock feeding N counters (1,000 to 10,000), from
// its text to the first block rendered: the patch read and checked, every instance made and
// connected, the patch started and the order of the instances made. Google Benchmark fits the
// growth to N (the "BigO" line): it is linear. See docs/performance.md.
#include "host/patchfile/patch.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string ClockIntoCounters(std::int64_t counters) {
  std::string text = R"({"duration":0.01,"instances":{"clock":{"deliverable":"vh_clock"})";
  std::string connections;
  for (std::int64_t i = 0; i < counters; ++i) {
    const std::string name = "counter" + std::to_string(i);
    text += ",\"" + name + "\":{\"deliverable\":\"vh_counter\"}";
    connections += std::string(i == 0 ? "" : ",") + "\"clock.Clock -> " + name + ".Clock\"";
  }
  return text + "},\"connections\":[" + connections + "]}";
}

void LoadClockIntoCounters(benchmark::State& state) {
  const std::string text = ClockIntoCounters(state.range(0));
  const wvhost::DeliverableFinder finder{WV_PLUGIN_DIR};
  for (auto _ : state) {
    wvhost::LoadedPatch loaded = wvhost::ParsePatch(text, "load.json", finder);
    wvhost::StartPatch(loaded);
    loaded.patch->Render(1);
    state.PauseTiming(); // closing the instances is no part of the load
    loaded = {};
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(LoadClockIntoCounters)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();
