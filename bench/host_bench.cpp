// Rendering speed of the host core on the typical patch: clock -> counter -> array-to-sequence,
// an integer multi-slider -> pitch/octave-to-array -> the sequence's array, the clock's ramp
// into a gate maker and a multi-slider playing the count. Frames per second of rendering.
#include "host.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

std::shared_ptr<const wvhost::WVDeliverable> Load(const std::string& name) {
  return wvhost::WVDeliverable::Load(std::string(WV_PLUGIN_DIR) + "/" +
                                     wvhost::WVDeliverable::FileName(name));
}

std::unique_ptr<wvhost::WVPatch> TypicalPatch(std::int32_t block_size) {
  auto patch = std::make_unique<wvhost::WVPatch>(44100.0, block_size);
  patch->AddInstance("clock", Load("vh_clock"));
  patch->AddInstance("counter", Load("vh_counter"));
  patch->AddInstance("steps", Load("vh_multislider_int"));
  patch->AddInstance("pitch", Load("vh_pitchocttoarray"));
  patch->AddInstance("seq", Load("vh_arraytoseq"));
  patch->AddInstance("gates", Load("vh_gatemaker"));
  patch->AddInstance("slider", Load("vh_multislider"));
  patch->SetPin("clock", "Division", "1/16");
  patch->SetPin("counter", "Mode", "Forward");
  patch->Connect("clock.Clock", "counter.Clock");
  patch->Connect("clock.Gate Ramp", "gates.Gate Ramp");
  patch->Connect("counter.Count", "seq.Index");
  patch->Connect("counter.Count", "slider.Index");
  patch->Connect("steps.Array", "pitch.Pitch");
  patch->Connect("pitch.Out", "seq.Array");
  patch->Start();
  patch->SetPin("steps", "Randomise", "1");
  return patch;
}

void BM_RenderTypicalPatch(benchmark::State& state) {
  const auto block_size = static_cast<std::int32_t>(state.range(0));
  const std::unique_ptr<wvhost::WVPatch> patch = TypicalPatch(block_size);
  constexpr std::uint64_t FRAMES = 44100; // one second
  for (auto _ : state) {
    patch->Render(FRAMES);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * FRAMES));
  state.counters["frames_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations() * FRAMES), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderTypicalPatch)->Arg(16)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);

} // namespace
