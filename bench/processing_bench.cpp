// Frames per second of the counter, clock and gate maker process functions, called through their
// records by the mock host at block sizes 64 and 1024 ("items_per_second" is frames per second).
#include "mock_host.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Runs the instance's process function over whole blocks until the benchmark has its timing.
void ProcessBlocks(benchmark::State& state, wvtest::MockHost& host) {
  for (auto _ : state) {
    host.ProcessBlock();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * host.block_size());
}

void BM_Counter(benchmark::State& state) {
  const auto block = static_cast<std::int32_t>(state.range(0));
  wvtest::Plugin plugin("vh_counter");
  wvtest::MockHost host(plugin);
  host.SetEnum("Mode", static_cast<std::int16_t>(state.range(1)));
  host.SetEnum("Start", 1);
  host.SetEnum("End", 16);
  host.Open(44100.0f, block);
  // A clock edge every 8 frames and a reset every 64, so that the per-edge rules run too.
  std::vector<float>& clock = host.Buffer("Clock");
  std::vector<float>& reset = host.Buffer("Reset");
  for (std::size_t k = 0; k < clock.size(); ++k) {
    clock[k] = (k / 4) % 2 == 0 ? 1.0f : 0.0f;
    reset[k] = k % 64 == 60 ? 1.0f : 0.0f;
  }
  ProcessBlocks(state, host);
}
BENCHMARK(BM_Counter)
    ->ArgNames({"block", "mode"})
    ->Args({64, 3})
    ->Args({1024, 3})
    ->Args({64, 4})
    ->Args({1024, 4});

void BM_Clock(benchmark::State& state) {
  const auto block = static_cast<std::int32_t>(state.range(0));
  wvtest::Plugin plugin("vh_clock");
  wvtest::MockHost host(plugin);
  host.SetEnum("Division", 7);
  host.Open(44100.0f, block);
  host.Fill("Tempo", 120.0f);
  host.Fill("Shuffle", 3.0f);
  host.Fill("Sync", 0.0f);
  ProcessBlocks(state, host);
}
BENCHMARK(BM_Clock)->ArgName("block")->Arg(64)->Arg(1024);

void BM_GateMaker(benchmark::State& state) {
  const auto block = static_cast<std::int32_t>(state.range(0));
  wvtest::Plugin plugin("vh_gatemaker");
  wvtest::MockHost host(plugin);
  host.Open(44100.0f, block);
  host.Fill("Shuffle", 3.0f);
  host.Fill("Gate %", 5.0f);
  // A ramp cycling every 256 frames, with slides and double gates on for part of each cycle.
  std::vector<float>& ramp = host.Buffer("Gate Ramp");
  std::vector<float>& slide = host.Buffer("Slide");
  std::vector<float>& double_in = host.Buffer("Double");
  for (std::size_t k = 0; k < ramp.size(); ++k) {
    ramp[k] = static_cast<float>(k % 256) / 256.0f;
    slide[k] = (k / 512) % 2 == 0 ? 1.0f : 0.0f;
    double_in[k] = (k / 768) % 2 == 0 ? 0.0f : 1.0f;
  }
  ProcessBlocks(state, host);
}
BENCHMARK(BM_GateMaker)->ArgName("block")->Arg(64)->Arg(1024);

} // namespace
