// The clock's logic, block by block and frame by frame, without any knowledge of the host.
//
// A 64-bit phase runs from 0 to 1 once per cycle, i.e. once per pair of steps. Each cycle holds
// two pulses 0.03 of a cycle long: one at phase 0 and one at 0.5 delayed by the shuffle offset.
// Tempo, division, shuffle and sync are taken once per block, from its first frame.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

struct ClockCore {
  static constexpr std::int32_t DIVISION_COUNT = 11;
  // Relative pulse rates of "1/1" to "1/64"; "1/4" is 1. "1/3" is this single-precision constant,
  // neither 2/3 nor 0.75.
  static constexpr float DIVISION_FACTORS[DIVISION_COUNT] = {0.25f, 0.5f, 0.6666f, 1.0f, 1.5f, 2.0f,
                                                             3.0f,  4.0f, 6.0f,    8.0f, 16.0f};
  static constexpr double PULSE_LENGTH = 0.03;
  static constexpr float SYNC_LEVEL = 0.4f;
  // Last rate and last sync after Open: the first block always computes the increment, and a
  // sync already high at the first block restarts the phase.
  static constexpr float LAST_AFTER_OPEN = -20.0f;

  double phase = 0.0;
  double phase_increment = 0.0;
  float clock_value = -0.5f;
  float last_rate = LAST_AFTER_OPEN;
  float last_sync = LAST_AFTER_OPEN;
  // Before the first block the factor of the default division "1/1"; it only matters when
  // "Division" is outside its list at the first block.
  float division_factor = DIVISION_FACTORS[0];
  double sample_period = 1.0 / 44100.0;
  // Second pulse window of the current block: [start, end).
  double second_start = 0.5;
  double second_end = 0.5 + PULSE_LENGTH;

  // Truncation toward zero into 32 bits, saturating at the ends of the range; NaN gives 0. A
  // phase too large for 32 bits therefore loses 2^31 - 1 per frame until it fits.
  static std::int32_t TruncateToInt32(double value) {
    if (!(value == value)) {
      return 0;
    }
    if (value >= 2147483647.0) {
      return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= -2147483648.0) {
      return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
  }

  // The sample period is taken here and not updated by later sample-rate changes. A rate of 0
  // gives an infinite period, as an IEEE division would.
  void Open(float sample_rate) {
    sample_period = sample_rate != 0.0f
                        ? 1.0 / static_cast<double>(sample_rate)
                        : std::copysign(std::numeric_limits<double>::infinity(), sample_rate);
    phase = 0.0;
    last_sync = LAST_AFTER_OPEN;
    last_rate = LAST_AFTER_OPEN;
  }

  // tempo, shuffle and sync are the first samples of the block.
  void BeginBlock(float tempo, float shuffle, float sync, std::int32_t division) {
    const float beat_rate = static_cast<float>(static_cast<double>(tempo) / 60.0 / 2.0);
    if (division >= 0 && division < DIVISION_COUNT) {
      division_factor = DIVISION_FACTORS[division]; // otherwise the previous block's factor
    }
    const float cycle_rate = division_factor * beat_rate;

    const double shuffle_offset = static_cast<double>(shuffle) / 10.0 * 0.2;
    second_start = 0.5 + shuffle_offset;
    second_end = second_start + PULSE_LENGTH;

    // The increment follows the cycle rate only when the rate changes.
    if (cycle_rate != last_rate) {
      last_rate = cycle_rate;
      phase_increment = static_cast<double>(cycle_rate) * 10.0 * sample_period;
    }

    // Only a sync present at a block's first frame is seen; exactly 0.4 counts.
    if (sync != last_sync && sync >= SYNC_LEVEL) {
      phase = 0.0;
    }
    last_sync = sync;
  }

  // The frames of one call, to the bit as Step at every frame. The phase is kept in locals (the
  // output stores cannot alias them), and its reduction is skipped while the phase already lies
  // in 0 to below 1, where subtracting its truncation, 0, changes no bit (-0 stays -0); what is
  // left in the loop-carried chain is the one addition.
  void Run(float* clock, float* ramp, std::int32_t frames) {
    double p = phase;
    const double increment = phase_increment;
    const double start = second_start;
    const double end = second_end;
    float value = clock_value;
    for (std::int32_t k = 0; k < frames; ++k) {
      if (!(p >= 0.0 && p < 1.0)) {
        p -= TruncateToInt32(p);
      }
      const bool high = p <= PULSE_LENGTH || (p >= start && p < end);
      value = high ? 0.5f : -0.5f;
      clock[k] = value;
      ramp[k] = static_cast<float>(p);
      p += increment;
    }
    phase = p;
    clock_value = value;
  }

  // One sample frame, the plain form: the clock level, then the ramp (the phase), then the phase
  // advances.
  void Step(float& clock, float& ramp) {
    phase -= TruncateToInt32(phase);
    const bool high = phase <= PULSE_LENGTH || (phase >= second_start && phase < second_end);
    clock_value = high ? 0.5f : -0.5f;
    clock = clock_value;
    ramp = static_cast<float>(phase);
    phase += phase_increment;
  }
};
