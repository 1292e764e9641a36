// The fixed workloads that wv_bench and wv_module_bench time and wv_icount counts instructions
// of, so that all of them measure the same thing: each processing module in a block of
// PASS_FRAMES frames on one of three input sets, and the demo patch.
//
// The input sets differ in how often the inputs change, which is what the modules' loops are
// built around (runs of unchanged samples, edges):
// - "rare": a clock with an edge every 256 frames, an index stepping through 16 steps of 64
//   frames (counts 1 to 16 as count / 10), a ramp cycling every 256 frames;
// - "between": a change every 8 frames: a clock high for 8 and low for 8 frames, an index that
//   takes a random step every 8 frames, a ramp that moves every 8 frames;
// - "dense": a change at every frame: a clock with an edge every 2 to 5 frames over a reset
//   input that never holds still, an index that takes another step at every frame, a ramp over
//   16 frames with jitter, modulated tempo, shuffle and gate length, and a NaN or an infinity on
//   some input every few dozen frames.
#pragma once

#include "bench_host.h"

#include <cstdint>
#include <memory>
#include <string>

namespace wvbench {

inline constexpr float RATE = 44100.0f;
// Frames of the block that a module case's buffers hold.
inline constexpr std::int32_t PASS_FRAMES = 1024;

enum class InputSet { RARE, BETWEEN, DENSE };
inline constexpr InputSet INPUT_SETS[] = {InputSet::RARE, InputSet::BETWEEN, InputSet::DENSE};
const char* SetName(InputSet set);
// The set named `name`; throws std::invalid_argument for any other name.
InputSet ParseSet(const std::string& name);

// Names of the module cases, in the order of the tables. "multislider-steady" is the
// multi-slider on inputs that change exactly as often as in "multislider" but never leave one
// step, so that it makes no step report after the first: the difference between the two is the
// cost of the reports.
inline constexpr const char* MODULE_CASES[] = {"counter",     "clock",      "gatemaker",
                                               "multislider", "arraytoseq", "multislider-steady"};

// The inputs of floors (c) and (e) in a set: the counter's clock and the index (without the
// NaN and infinite frames, which a floor's plain conversion to an integer cannot take).
void FillClock(float* buffer, InputSet set);
void FillFiniteIndex(float* buffer, InputSet set);

// An opened instance with its inputs filled, ready for calls anywhere in its block.
struct ModuleCase {
  BufferArena arena{PASS_FRAMES};
  std::unique_ptr<BenchInstance> instance;
};
std::unique_ptr<ModuleCase> MakeModuleCase(const std::string& name, InputSet set);

} // namespace wvbench
