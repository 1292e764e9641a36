/*
 * Small process loops with the same arguments as a module's process function, each standing for a
 * minimum of work: a phase-driven clock and ramp, a table lookup, and a pair of host calls per
 * frame.
 */
#include "floors.h"

namespace wvbench {

void FloorDProcess(void* object, std::int32_t offset, std::int32_t frames) {
  auto& f = *static_cast<FloorD*>(object);
  float* clock = f.clock + offset;
  float* ramp = f.ramp + offset;
  double phase = f.phase;
  for (std::int32_t k = 0; k < frames; ++k) {
    // Drops the whole part, so 1.04 becomes 0.04. The stored phase may be 1 or more between calls,
    // and is wrapped here first.
    phase -= static_cast<std::int32_t>(phase);
    const bool high = phase <= 0.03 || (phase >= f.second_start && phase < f.second_end);
    clock[k] = high ? 0.5f : -0.5f;
    ramp[k] = static_cast<float>(phase);
    phase += f.increment;
  }
  f.phase = phase;
}

void FloorEProcess(void* object, std::int32_t offset, std::int32_t frames) {
  const auto& f = *static_cast<const FloorE*>(object);
  const float* index = f.index + offset;
  float* out = f.out + offset;
  for (std::int32_t k = 0; k < frames; ++k) {
    // The mask keeps the step within 0 to 15: 0.6 reads entry 6, and 1.6 gives 16, which wraps to
    // entry 0.
    out[k] = f.table[static_cast<std::int32_t>(index[k] * 10.0f) & 15];
  }
}

void FloorRProcess(void* object, std::int32_t, std::int32_t frames) {
  const auto& f = *static_cast<const FloorR*>(object);
  for (std::int32_t k = 0; k < frames; ++k) {
    const wv_intptr clock = f.callback(f.record, HC_GET_SAMPLE_CLOCK, 0, 0, nullptr, 0.0f);
    f.callback(f.record, HC_PIN_STATUS, 1, ST_ONE_CHANGE,
               reinterpret_cast<void*>(static_cast<std::uintptr_t>(clock)), 0.0f);
  }
}

} // namespace wvbench
