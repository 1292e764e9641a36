// Every processing module through its exported entry points, and the floors it is compared with,
// at call sizes 1, 16, 64 and 1024. One iteration is a pass over a 1024-frame block in calls of
// the call size, on realistic inputs: a clock with an edge every 256 frames, an index stepping
// through 16 steps of 64 frames (counts 1 to 16 as count / 10), a ramp cycling every 256 frames.
#include "bench_host.h"
#include "bench_table.h"
#include "cases.h"
#include "floors.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

namespace wvbench {

namespace {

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
  Fill(const_cast<float*>(floor.in), CLOCK_EDGES);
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
  Fill(const_cast<float*>(floor.index), STEPPING_INDEX);
  Pass(state, size, &FloorEProcess, &floor);
}

void Module(benchmark::State& state, std::string name, std::int32_t size) {
  const std::unique_ptr<ModuleCase> c = MakeModuleCase(name);
  PassInstance(state, size, *c->instance);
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
  for (const char* name : MODULE_CASES) {
    for (std::int32_t size : CALL_SIZES) {
      benchmark::RegisterBenchmark(
          (std::string("module/") + name + "/" + std::to_string(size)).c_str(), Module,
          std::string(name), size)
          ->Unit(benchmark::kMicrosecond);
    }
  }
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
