// Every processing module through its exported entry points, and the floors it is compared with,
// at call sizes 1, 16, 64 and 1024. One iteration is a pass over a 1024-frame block in calls of
// the call size, on realistic inputs: a clock with an edge every 256 frames, an index stepping
// through 16 steps of 64 frames (counts 1 to 16 as count / 10), a ramp cycling every 256 frames.
#include "bench_host.h"
#include "bench_table.h"
#include "floors.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

namespace wvbench {

namespace {

constexpr float RATE = 44100.0f;

float ClockEdges(std::int32_t k) {
  return k % 256 < 8 ? 0.5f : -0.5f;
}
float SteppingIndex(std::int32_t k) {
  return static_cast<float>(k / 64 + 1) / 10.0f;
}
float Ramp(std::int32_t k) {
  return static_cast<float>(k % 256) / 256.0f;
}

void Fill(float* buffer, float (*signal)(std::int32_t)) {
  for (std::int32_t k = 0; k < PASS_FRAMES; ++k) {
    buffer[k] = signal(k);
  }
}
void Fill(float* buffer, float value) {
  for (std::int32_t k = 0; k < PASS_FRAMES; ++k) {
    buffer[k] = value;
  }
}

// One pass over the block; the entry is called through a pointer the compiler cannot see into.
void Pass(benchmark::State& state, std::int32_t size, WVProcessEntry entry, void* object) {
  for (auto _ : state) {
    for (std::int32_t offset = 0; offset < PASS_FRAMES; offset += size) {
      entry(object, offset, size);
    }
    benchmark::ClobberMemory();
  }
  SetFramesPerIteration(state, PASS_FRAMES);
}

// An instance whose process function stays installed for the whole benchmark.
void PassInstance(benchmark::State& state, std::int32_t size, BenchInstance& instance) {
  for (auto _ : state) {
    for (std::int32_t offset = 0; offset < PASS_FRAMES; offset += size) {
      instance.Process(offset, size);
    }
    benchmark::ClobberMemory();
  }
  SetFramesPerIteration(state, PASS_FRAMES);
}

void BenchFloorC(benchmark::State& state, std::int32_t size) {
  BufferArena arena(PASS_FRAMES);
  FloorC floor{arena.Take(), arena.Take(), arena.Take()};
  Fill(const_cast<float*>(floor.in), ClockEdges);
  Pass(state, size, &FloorCProcess, &floor);
}

void BenchFloorD(benchmark::State& state, std::int32_t size) {
  BufferArena arena(PASS_FRAMES);
  FloorD floor;
  floor.clock = arena.Take();
  floor.ramp = arena.Take();
  floor.increment = 4.0 * 120.0 / 120.0 * 10.0 / 44100.0 / 10.0; // "1/16" at 120 beats a minute
  Pass(state, size, &FloorDProcess, &floor);
}

void BenchFloorE(benchmark::State& state, std::int32_t size) {
  BufferArena arena(PASS_FRAMES);
  FloorE floor;
  floor.index = arena.Take();
  floor.out = arena.Take();
  for (int i = 0; i < 16; ++i) {
    floor.table[i] = static_cast<float>(i) / 16.0f;
  }
  Fill(const_cast<float*>(floor.index), SteppingIndex);
  Pass(state, size, &FloorEProcess, &floor);
}

void Counter(benchmark::State& state, std::int32_t size) {
  BufferArena arena(PASS_FRAMES);
  BenchInstance counter("vh_counter", arena);
  counter.SetEnum("Mode", 1); // "Forward"
  counter.SetEnum("Start", 1);
  counter.SetEnum("End", 16);
  Fill(counter.Buffer("Clock"), ClockEdges);
  Fill(counter.Buffer("Reset"), -0.5f);
  counter.Open(RATE, PASS_FRAMES);
  counter.Deliver("Clock", ST_RUNNING);
  PassInstance(state, size, counter);
}

void Clock(benchmark::State& state, std::int32_t size) {
  BufferArena arena(PASS_FRAMES);
  BenchInstance clock("vh_clock", arena);
  clock.SetEnum("Division", 7); // "1/16"
  Fill(clock.Buffer("Tempo"), 12.0f);
  Fill(clock.Buffer("Shuffle"), 0.0f);
  Fill(clock.Buffer("Sync"), 0.0f);
  clock.Open(RATE, PASS_FRAMES);
  clock.Deliver("Tempo", ST_ONE_CHANGE);
  PassInstance(state, size, clock);
}

void GateMaker(benchmark::State& state, std::int32_t size) {
  BufferArena arena(PASS_FRAMES);
  BenchInstance gate("vh_gatemaker", arena);
  Fill(gate.Buffer("Gate Ramp"), Ramp);
  Fill(gate.Buffer("Shuffle"), 1.0f); // a swing of 0.02 of the cycle
  Fill(gate.Buffer("Gate %"), 5.0f);  // 50 %
  // A slide in one cycle of four, double gates in another.
  Fill(gate.Buffer("Slide"), [](std::int32_t k) { return k / 256 % 4 == 3 ? 0.5f : -0.5f; });
  Fill(gate.Buffer("Double"), [](std::int32_t k) { return k / 256 % 4 == 1 ? 0.5f : -0.5f; });
  gate.Open(RATE, PASS_FRAMES);
  gate.Deliver("Gate Ramp", ST_RUNNING);
  PassInstance(state, size, gate);
}

void MultiSlider(benchmark::State& state, std::int32_t size) {
  BufferArena arena(PASS_FRAMES);
  BenchInstance slider("vh_multislider", arena);
  slider.SetText("shape", "(0.0625)(0.125)(0.1875)(0.25)(0.3125)(0.375)(0.4375)(0.5)(0.5625)"
                          "(0.625)(0.6875)(0.75)(0.8125)(0.875)(0.9375)(1)");
  Fill(slider.Buffer("Index"), SteppingIndex);
  Fill(slider.Buffer("High Value"), 0.8f);
  Fill(slider.Buffer("Low Value"), 0.0f);
  slider.Open(RATE, PASS_FRAMES);
  slider.Deliver("shape", ST_ONE_CHANGE);
  slider.Deliver("Index", ST_RUNNING);
  PassInstance(state, size, slider);
}

void ArrayToSeq(benchmark::State& state, std::int32_t size) {
  BufferArena arena(PASS_FRAMES);
  BenchInstance seq("vh_arraytoseq", arena);
  seq.SetText("Array", "0.083333,0.166667,0.25,0.333333,0.416667,0.5,0.583333,0.666667,0.75,"
                       "0.833333,0.916667,1,1.083333,1.166667,1.25,1.333333,");
  Fill(seq.Buffer("Index"), SteppingIndex);
  seq.Open(RATE, PASS_FRAMES);
  seq.Deliver("Array", ST_ONE_CHANGE);
  seq.Deliver("Index", ST_RUNNING);
  PassInstance(state, size, seq);
}

void Register(const std::string& name, void (*function)(benchmark::State&, std::int32_t)) {
  for (std::int32_t size : CALL_SIZES) {
    benchmark::RegisterBenchmark((name + "/" + std::to_string(size)).c_str(), function, size)
        ->Unit(benchmark::kMicrosecond);
  }
}

} // namespace

void RegisterModuleBenchmarks() {
  Register("floor/c", BenchFloorC);
  Register("floor/d", BenchFloorD);
  Register("floor/e", BenchFloorE);
  Register("module/counter", Counter);
  Register("module/clock", Clock);
  Register("module/gatemaker", GateMaker);
  Register("module/multislider", MultiSlider);
  Register("module/arraytoseq", ArrayToSeq);
  AddModuleRow({"c", "", "", 0.0});
  AddModuleRow({"d", "", "", 0.0});
  AddModuleRow({"e", "", "", 0.0});
  AddModuleRow({"counter", "c", "<= 2.0 x (c)", 2.0});
  AddModuleRow({"clock", "d", "<= 0.5 x (d)", 0.5});
  AddModuleRow({"gatemaker", "c", "<= 2.5 x (c)", 2.5});
  AddModuleRow({"multislider", "e", "<= 1.5 x (e)", 1.5});
  AddModuleRow({"arraytoseq", "e", "<= 1.1 x (e)", 1.1});
}

// Modules whose processing side has nothing to compute: offered 1000 calls of 64 frames, each
// should take the first, send one HC_SLEEP and get no further call. None of them has a
// processing-side input, so no EV_PIN_STATUS can come to wake them.
void CountSleeps() {
  for (const char* name : {"vh_multislider_int", "vh_gaterow", "vh_pitchocttoarray"}) {
    BufferArena arena(64);
    BenchInstance instance(name, arena);
    instance.Open(RATE, 64);
    for (int call = 0; call < 1000; ++call) {
      instance.Process(0, 64);
    }
    const bool met = instance.ProcessCalls() == 1 && instance.Sleeps() == 1;
    AddNote(std::string("sleep goal, ") + name + ": 1000 calls offered, " +
            std::to_string(instance.ProcessCalls()) + " taken, " +
            std::to_string(instance.Sleeps()) + " HC_SLEEP" + (met ? "  (met)" : "  (NOT met)"));
  }
}

} // namespace wvbench
