// Floors: the least work a module of each kind must do per sample frame, written as plain loops
// with the process entry's signature so that they are called exactly as a module is. A module's
// cost is reported as a ratio to its floor, measured in the same run.
#pragma once

#include "wv_sdk2/wv_boundary.h"

#include <cstdint>

namespace wvbench {

// (c) one input read, one compare, two outputs written; built without vectorisation.
struct FloorC {
  const float* in = nullptr;
  float* out_a = nullptr;
  float* out_b = nullptr;
};
void FloorCProcess(void* object, std::int32_t offset, std::int32_t frames);

// (d) the clock's serial chain: a double phase reduced by truncation at every frame, compared
// with the pulse windows, two outputs written, the phase advanced.
struct FloorD {
  float* clock = nullptr;
  float* ramp = nullptr;
  double phase = 0.0;
  double increment = 0.0;
  double second_start = 0.5;
  double second_end = 0.53;
};
void FloorDProcess(void* object, std::int32_t offset, std::int32_t frames);

// (e) a float-to-index conversion and a read from a 16-entry table, one output written.
struct FloorE {
  const float* index = nullptr;
  float* out = nullptr;
  float table[16] = {};
};
void FloorEProcess(void* object, std::int32_t offset, std::int32_t frames);

// (r) a step report as a module makes it at every frame: the host asked for its sample clock,
// then told the status of an output at that clock, two calls of the host callback.
struct FloorR {
  WVAudioMasterCallback callback = nullptr;
  WVModuleRecord* record = nullptr;
};
void FloorRProcess(void* object, std::int32_t offset, std::int32_t frames);

} // namespace wvbench
