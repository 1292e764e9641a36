// The counter's logic, one sample frame at a time, without any knowledge of the host.
//
// The count moves on clock edges between Start and End in one of five modes; a reset sets it back
// by the mode's rule. An input "triggers" at a frame when its sample differs from the previous
// frame's sample and is above 0.4 (single precision, strictly): a change to a value above 0.4,
// not a threshold crossing, and a NaN never triggers. Counts are not clamped to the bounds.
#pragma once

#include "wv_sdk2/wv_random.h"
#include "wv_sdk2/wv_runs.h"

#include <algorithm>
#include <array>
#include <cstdint>

// Values of the "Mode" pin.
enum CounterMode : std::int32_t {
  MODE_OFF = 0,
  MODE_FORWARD = 1,
  MODE_BACK = 2,
  MODE_FWD_BACK = 3,
  MODE_RANDOM = 4,
};

struct CounterCore {
  static constexpr std::int32_t TABLE_SIZE = 512;
  static constexpr std::uint32_t TABLE_MASK = TABLE_SIZE - 1; // the edge counter's low 9 bits
  static constexpr float TRIGGER_LEVEL = 0.4f;
  // Previous samples after Open: any input above 0.4 at the first frame triggers once.
  static constexpr float PREVIOUS_AFTER_OPEN = -20.0f;

  float previous_clock = PREVIOUS_AFTER_OPEN;
  float previous_reset = PREVIOUS_AFTER_OPEN;
  std::int32_t edge_counter = 0; // clock edges accepted since Open; indexes the random table
  std::int32_t next_count = 0;   // the count the next clock edge makes current
  std::int32_t current_count = 0;
  std::int32_t direction = 1; // "Fwd+Back": 1 moving up, 0 moving down
  std::int32_t table_seed = 0;
  bool table_filled = false;
  std::array<float, TABLE_SIZE> table{}; // values 0 to 1, both included

  // Counts and the edge counter are unbounded; they wrap around at the ends of the 32-bit range
  // (two's complement) instead of overflowing.
  static std::int32_t Add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
  }

  static bool Triggers(float sample, float previous) {
    return sample != previous && sample > TRIGGER_LEVEL;
  }

  // The state after the host's MD_OPEN. The current count, and the next count in "Random" and
  // unknown modes, keep their values.
  void Open(std::int32_t mode, std::int32_t start, std::int32_t end) {
    switch (mode) {
    case MODE_OFF:
      next_count = 0;
      break;
    case MODE_FORWARD:
    case MODE_FWD_BACK:
      next_count = start;
      break;
    case MODE_BACK:
      next_count = end;
      break;
    default:
      break;
    }
    previous_clock = PREVIOUS_AFTER_OPEN;
    previous_reset = PREVIOUS_AFTER_OPEN;
    direction = 1;
    edge_counter = 0;
    table_filled = false;
  }

  // The same seed always yields the same table: the shared generator, each draw 0 to 32767
  // divided by 32767 in double precision.
  void FillTable(std::int32_t seed) {
    WVRandom generator;
    generator.Seed(seed);
    for (float& entry : table) {
      entry = static_cast<float>(static_cast<double>(generator.Draw()) / 32767.0);
    }
    table_seed = seed;
    table_filled = true;
  }

  void ApplyReset(std::int32_t mode, std::int32_t start, std::int32_t end) {
    switch (mode) {
    case MODE_OFF:
      next_count = 0;
      break;
    case MODE_FORWARD:
      current_count = start;
      next_count = start + 1;
      break;
    case MODE_BACK:
      current_count = end;
      next_count = end - 1;
      break;
    case MODE_FWD_BACK:
      // Only the next count moves: the next edge gives Start when moving up, End when down.
      next_count = direction == 1 ? start : end;
      break;
    default:
      break; // "Random" and unknown modes ignore a reset
    }
  }

  // Runs after the current count has taken the next count and the edge counter has advanced.
  void ApplyClock(std::int32_t mode, std::int32_t start, std::int32_t end) {
    switch (mode) {
    case MODE_OFF:
      next_count = 0;
      break;
    case MODE_FORWARD:
      next_count = Add(next_count, 1);
      if (next_count > end) {
        next_count = start;
      }
      break;
    case MODE_BACK:
      // Wraps only on exactly Start - 1: a count already below Start keeps falling.
      next_count = Add(next_count, -1);
      if (next_count == start - 1) {
        next_count = end;
      }
      break;
    case MODE_FWD_BACK:
      // Reverses only on exactly Start or End; Start is tested first.
      if (next_count == start) {
        direction = 1;
      } else if (next_count == end) {
        direction = 0;
      }
      next_count = Add(next_count, direction == 1 ? 1 : -1);
      break;
    case MODE_RANDOM:
      if (start == end) {
        next_count = start;
      } else {
        // The product is rounded to single precision, then truncated toward zero; with 16-bit
        // bounds it lies within +-65536, so the conversion is always defined. An entry of
        // exactly 1.0 gives End + 1.
        const float r = table[static_cast<std::uint32_t>(edge_counter) & TABLE_MASK];
        const float product = static_cast<float>(end + 1 - start) * r;
        next_count = start + static_cast<std::int32_t>(product);
      }
      break;
    default:
      break;
    }
  }

  // The frames of one call, to the bit as Step at every frame followed by writing both counts.
  // A frame whose clock and reset samples hold the bits of the frame before cannot trigger, so
  // the outputs of such runs are copies of the frame before. The bounds, the mode and the seed
  // are pin values, which change only between calls: the table is filled at the first frame or
  // not at all.
  void Run(const float* clock, const float* reset, float* count_out, float* next_out,
           std::int32_t frames, std::int32_t mode, std::int32_t start, std::int32_t end,
           std::int32_t seed) {
    const float* const inputs[] = {clock, reset};
    std::int32_t k = 0;
    while (k < frames) {
      Step(clock[k], reset[k], mode, start, end, seed);
      const float count_sample = CountSample(current_count);
      const float next_sample = CountSample(next_count);
      count_out[k] = count_sample;
      next_out[k] = next_sample;
      ++k;
      const std::int32_t run = WVUnchangedRun(inputs, k, frames);
      std::fill_n(count_out + k, run, count_sample);
      std::fill_n(next_out + k, run, next_sample);
      k += run;
    }
  }

  // One sample frame, the plain form. Start, End, the mode and the seed are read at every frame.
  void Step(float clock, float reset, std::int32_t mode, std::int32_t start, std::int32_t end,
            std::int32_t seed) {
    if (!table_filled || seed != table_seed) {
      FillTable(seed);
    }
    if (Triggers(reset, previous_reset)) {
      // A clock edge on the same frame as a reset is lost.
      ApplyReset(mode, start, end);
    } else if (Triggers(clock, previous_clock)) {
      current_count = next_count;
      edge_counter = Add(edge_counter, 1);
      ApplyClock(mode, start, end);
    }
    previous_reset = reset;
    previous_clock = clock;
  }

  // Counts travel as count / 10, divided in double precision.
  static float CountSample(std::int32_t count) {
    return static_cast<float>(static_cast<double>(count) / 10.0);
  }
};
