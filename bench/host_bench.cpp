// Host figures: the demo patch rendered through the development host's core at 44.1 kHz in
// 64-frame blocks, 60 s of audio per repetition, compared with the same process loops driven
// directly, with 4 more events per block, in 1-frame blocks and with its recording on.
#include "bench_host.h"
#include "bench_table.h"

#include "demo_case.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace wvbench {

namespace {

constexpr double SECONDS = 60.0;
constexpr std::int32_t BLOCK = 64;

// The patch's timeline is rendered first, untimed, so that the figure is the steady patch the
// direct loops stand for.
wvhost::LoadedPatch LoadSteadyDemo(bool recording, std::int32_t block_size) {
  return LoadDemo(TIMELINE_SECONDS + SECONDS, recording, block_size);
}

void RenderDemo(benchmark::State& state, wvhost::LoadedPatch& loaded) {
  const auto timeline = static_cast<std::uint64_t>(TIMELINE_SECONDS * loaded.patch->SampleRate());
  loaded.patch->Render(timeline);
  const std::uint64_t frames = loaded.frames - timeline;
  for (auto _ : state) {
    loaded.patch->Render(frames);
  }
  SetFramesPerIteration(state, static_cast<double>(frames));
}

void Demo(benchmark::State& state) {
  wvhost::LoadedPatch loaded = LoadSteadyDemo(false, BLOCK);
  RenderDemo(state, loaded);
}

void DemoRecording(benchmark::State& state) {
  wvhost::LoadedPatch loaded = LoadSteadyDemo(true, BLOCK);
  RenderDemo(state, loaded);
}

void DemoOneFrame(benchmark::State& state) {
  wvhost::LoadedPatch loaded = LoadSteadyDemo(false, 1);
  RenderDemo(state, loaded);
}

// Four more changes in every block: the gate maker's "Shuffle" set again to the value it holds
// (0 V, 40 V from 4 s on, as in the timeline), each splitting the gate maker's block and reaching
// it as EV_PIN_STATUS. Its outputs feed nothing, so the figure is the host's cost of an event and
// of the extra call, not of a chain of announcements downstream.
void DemoEvents(benchmark::State& state) {
  wvhost::LoadedPatch loaded = LoadSteadyDemo(false, BLOCK);
  const auto swing = static_cast<std::uint64_t>(4.0 * loaded.patch->SampleRate());
  for (std::uint64_t block = 0; block < loaded.frames; block += BLOCK) {
    for (std::uint64_t at : {8u, 24u, 40u, 56u}) {
      const std::uint64_t frame = block + at;
      loaded.patch->ScheduleSetPin(frame, "gate", "Shuffle", frame < swing ? "0" : "40");
    }
  }
  RenderDemo(state, loaded);
}

// The demo's instances without the host (see MakeDirectDemo), processed in 64-frame calls.
void Direct(benchmark::State& state) {
  const std::unique_ptr<DirectDemo> direct = MakeDirectDemo();
  const auto blocks = static_cast<std::uint64_t>(SECONDS * 44100.0) / DirectDemo::BLOCK;
  for (auto _ : state) {
    for (std::uint64_t b = 0; b < blocks; ++b) {
      direct->Block();
    }
    benchmark::ClobberMemory();
  }
  SetFramesPerIteration(state, static_cast<double>(blocks * DirectDemo::BLOCK));
}

} // namespace

void RegisterHostBenchmarks() {
  const auto add = [](const char* name, void (*function)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, function)->Iterations(1)->Unit(benchmark::kMillisecond);
  };
  add("host/demo", Demo);
  add("host/direct", Direct);
  add("host/demo_events", DemoEvents);
  add("host/demo_1frame", DemoOneFrame);
  add("host/demo_recording", DemoRecording);
  AddHostRow({"demo, 64-frame blocks, no recording", "host/demo", "", ">= 1000 x", 1000.0, true});
  AddHostRow({"the same process loops driven directly", "host/direct", "", "", 0.0, true});
  AddHostRow({"demo / direct loops", "host/demo", "host/direct", "<= 1.2 x", 1.2, false});
  AddHostRow({"demo + 4 events per block / demo", "host/demo_events", "host/demo", "<= 1.1 x", 1.1,
              false});
  AddHostRow({"demo in 1-frame blocks / 64-frame blocks", "host/demo_1frame", "host/demo", "<= 2 x",
              2.0, false});
  AddHostRow({"demo, recording on / off", "host/demo_recording", "host/demo", "", 0.0, false});
}

} // namespace wvbench
