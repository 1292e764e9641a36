// The fixed workloads that wv_bench times and wv_icount counts instructions of, so that both
// measure the same thing: each processing module on realistic inputs (a clock with an edge every
// 256 frames, an index stepping through 16 steps of 64 frames as counts 1 to 16 / 10, a ramp
// cycling every 256 frames) in a block of PASS_FRAMES frames, and the demo patch.
#pragma once

#include "bench_host.h"

#include <cstdint>
#include <memory>
#include <string>

namespace wvbench {

inline constexpr float RATE = 44100.0f;
// Frames of the block that a module case's buffers hold.
inline constexpr std::int32_t PASS_FRAMES = 1024;
// Names of the module cases, in the order of the tables.
inline constexpr const char* MODULE_CASES[] = {"counter", "clock", "gatemaker", "multislider",
                                               "arraytoseq"};

void Fill(float* buffer, float (*signal)(std::int32_t)); // PASS_FRAMES samples
void Fill(float* buffer, float value);
extern float (*const STEPPING_INDEX)(std::int32_t);
extern float (*const CLOCK_EDGES)(std::int32_t);

// An opened instance with its inputs filled, ready for calls anywhere in its block.
struct ModuleCase {
  BufferArena arena{PASS_FRAMES};
  std::unique_ptr<BenchInstance> instance;
};
std::unique_ptr<ModuleCase> MakeModuleCase(const std::string& name);

} // namespace wvbench
