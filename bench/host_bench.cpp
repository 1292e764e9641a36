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

void RenderDemo(benchmark::State& state, wvhost::cli::LoadedPatch& loaded) {
  for (auto _ : state) {
    loaded.patch->Render(loaded.frames);
  }
  SetFramesPerIteration(state, static_cast<double>(loaded.frames));
}

void Demo(benchmark::State& state) {
  wvhost::cli::LoadedPatch loaded = LoadDemo(SECONDS, false, BLOCK);
  RenderDemo(state, loaded);
}

void DemoRecording(benchmark::State& state) {
  wvhost::cli::LoadedPatch loaded = LoadDemo(SECONDS, true, BLOCK);
  RenderDemo(state, loaded);
}

void DemoOneFrame(benchmark::State& state) {
  wvhost::cli::LoadedPatch loaded = LoadDemo(SECONDS, false, 1);
  RenderDemo(state, loaded);
}

// Four more changes in every block: the counter's "Reset" set to its low value (no reset
// happens), each splitting the counter's block and reaching it as EV_PIN_STATUS.
void DemoEvents(benchmark::State& state) {
  wvhost::cli::LoadedPatch loaded = LoadDemo(SECONDS, false, BLOCK);
  for (std::uint64_t block = 0; block < loaded.frames; block += BLOCK) {
    for (std::uint64_t at : {8u, 24u, 40u, 56u}) {
      loaded.patch->ScheduleSetPin(block + at, "counter", "Reset", "-5");
    }
  }
  RenderDemo(state, loaded);
}

// The demo's instances without the host: each made, given the values the patch holds after its
// timeline, its inputs pointing straight at the buffers of the outputs they are connected to, and
// processed in 64-frame calls in the patch's order.
void Direct(benchmark::State& state) {
  wvhost::cli::LoadedPatch loaded = LoadDemo(SECONDS, false, BLOCK);
  wvhost::WVPatch& patch = *loaded.patch;
  patch.Render(static_cast<std::uint64_t>(8.0 * patch.SampleRate())); // past the timeline

  std::map<std::string, std::pair<std::string, std::string>> sources; // "to.pin" -> from
  for (const wvhost::WVConnection& c : patch.Connections()) {
    sources[c.to_instance + "." + c.to_pin] = {c.from_instance, c.from_pin};
  }
  // Upstream before downstream, as the host orders them.
  std::vector<std::string> names;
  while (names.size() < loaded.instances.size()) {
    for (const std::string& name : loaded.instances) {
      if (std::find(names.begin(), names.end(), name) != names.end()) {
        continue;
      }
      bool ready = true;
      for (const auto& [to, from] : sources) {
        ready = ready && (to.rfind(name + ".", 0) != 0 ||
                          std::find(names.begin(), names.end(), from.first) != names.end());
      }
      if (ready) {
        names.push_back(name);
      }
    }
  }
  std::vector<std::unique_ptr<BufferArena>> arenas;
  std::map<std::string, BenchInstance*> made;
  std::vector<std::unique_ptr<BenchInstance>> order;
  for (const std::string& name : names) {
    const wvhost::WVInstance& instance = patch.GetInstance(name);
    // One arena per instance: every instance's buffers at page offsets of their own.
    arenas.push_back(std::make_unique<BufferArena>(BLOCK));
    order.push_back(std::make_unique<BenchInstance>(
        wvhost::WVDeliverable::Load(instance.Deliverable().Path()), *arenas.back()));
    BenchInstance& direct = *order.back();
    made[name] = &direct;
    for (const wvhost::WVPinInfo& pin : direct.Pins()) {
      if (!pin.IsAudio() || pin.IsOutput()) {
        continue;
      }
      const wvhost::WVValue value = patch.PinValue(name, pin.name);
      const auto source = sources.find(name + "." + pin.name);
      switch (pin.datatype) {
      case DT_FSAMPLE:
        if (source != sources.end()) {
          direct.Bind(pin.name, made.at(source->second.first)->Buffer(source->second.second));
        } else {
          float* buffer = direct.Buffer(pin.name);
          std::fill_n(buffer, BLOCK, value.number);
        }
        break;
      case DT_ENUM:
        direct.SetEnum(pin.name, static_cast<std::int16_t>(value.integer));
        break;
      case DT_INT:
        direct.SetInt(pin.name, value.integer);
        break;
      case DT_TEXT:
        direct.SetText(pin.name, value.text);
        break;
      default:
        break;
      }
    }
  }
  for (const std::string& name : names) {
    BenchInstance& direct = *made.at(name);
    direct.Open(static_cast<float>(patch.SampleRate()), BLOCK);
    for (const wvhost::WVPinInfo& pin : direct.Pins()) {
      if (pin.IsAudio() && pin.IsInput()) {
        const bool running =
            pin.datatype == DT_FSAMPLE && sources.count(name + "." + pin.name) != 0;
        direct.Deliver(pin.name, running ? ST_RUNNING : ST_ONE_CHANGE);
      }
    }
  }
  const auto blocks = static_cast<std::uint64_t>(SECONDS * patch.SampleRate()) / BLOCK;
  for (auto _ : state) {
    for (std::uint64_t b = 0; b < blocks; ++b) {
      for (const auto& direct : order) {
        direct->Process(0, BLOCK);
      }
    }
    benchmark::ClobberMemory();
  }
  SetFramesPerIteration(state, static_cast<double>(blocks * BLOCK));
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
