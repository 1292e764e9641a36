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
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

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

  // Count samples of the counts from SAMPLE_LOW on: a count's sample is read there instead of
  // divided again at every clock edge.
  static constexpr std::int32_t SAMPLE_LOW = -128;
  static constexpr std::int32_t SAMPLE_COUNT = 256;
  std::array<float, SAMPLE_COUNT> samples = [] {
    std::array<float, SAMPLE_COUNT> table{};
    for (std::int32_t i = 0; i < SAMPLE_COUNT; ++i) {
      table[static_cast<std::size_t>(i)] = CountSample(SAMPLE_LOW + i);
    }
    return table;
  }();
  float SampleOf(std::int32_t count) const {
    const auto at = static_cast<std::uint32_t>(count) - static_cast<std::uint32_t>(SAMPLE_LOW);
    return at < static_cast<std::uint32_t>(SAMPLE_COUNT) ? samples[at] : CountSample(count);
  }

  // The frames of one call, to the bit as Step at every frame followed by writing both counts.
  // The bounds, the mode and the seed are pin values, which change only between calls: the
  // table is filled at the first frame or not at all, and the loop is made for the mode. The
  // frames go by chunks of eight. In each chunk the frames at which the reset and the clock
  // trigger are found side by side (SSE2's inequality is true for NaN as the language's is, its
  // ordered comparison false); the chunk is written with the counts of the frame before, then the
  // triggers are taken one after the other, each writing the new counts from its frame on: a
  // reset where the reset triggers (a clock edge on the same frame is lost), a clock edge
  // elsewhere. The frames after the last whole chunk go frame by frame in the plain form.
  void Run(const float* clock, const float* reset, float* count_out, float* next_out,
           std::int32_t frames, std::int32_t mode, std::int32_t start, std::int32_t end,
           std::int32_t seed) {
    if (frames <= 0) {
      return;
    }
    if (!table_filled || seed != table_seed) {
      FillTable(seed);
    }
    std::int32_t k = 0;
#if defined(__SSE2__)
    switch (mode) {
    case MODE_OFF:
      k = RunChunks<MODE_OFF>(clock, reset, count_out, next_out, frames, start, end);
      break;
    case MODE_FORWARD:
      k = RunChunks<MODE_FORWARD>(clock, reset, count_out, next_out, frames, start, end);
      break;
    case MODE_BACK:
      k = RunChunks<MODE_BACK>(clock, reset, count_out, next_out, frames, start, end);
      break;
    case MODE_FWD_BACK:
      k = RunChunks<MODE_FWD_BACK>(clock, reset, count_out, next_out, frames, start, end);
      break;
    case MODE_RANDOM:
      k = RunChunks<MODE_RANDOM>(clock, reset, count_out, next_out, frames, start, end);
      break;
    default:
      k = RunChunks<-1>(clock, reset, count_out, next_out, frames, start, end);
      break;
    }
#endif
    for (; k < frames; ++k) {
      Step(clock[k], reset[k], mode, start, end, seed);
      count_out[k] = SampleOf(current_count);
      next_out[k] = SampleOf(next_count);
    }
  }

#if defined(__SSE2__)
  // The whole chunks of Run in mode MODE (-1: a mode outside the list); answers the number of
  // frames done.
  template <std::int32_t MODE>
  std::int32_t RunChunks(const float* clock, const float* reset, float* count_out, float* next_out,
                         std::int32_t frames, std::int32_t start, std::int32_t end) {
    constexpr std::int32_t CHUNK = 8;
    const __m128 level = _mm_set1_ps(TRIGGER_LEVEL);
    // Bit j: frame at + j triggers, against the frames before (`before`, four from at - 1 on).
    const auto triggers = [&](const float* in, __m128 before) WV_INLINE {
      const __m128 a = _mm_loadu_ps(in);
      const __m128 b = _mm_loadu_ps(in + 4);
      const int low = _mm_movemask_ps(_mm_and_ps(_mm_cmpneq_ps(a, before), _mm_cmpgt_ps(a, level)));
      const int high = _mm_movemask_ps(
          _mm_and_ps(_mm_cmpneq_ps(b, _mm_loadu_ps(in + 3)), _mm_cmpgt_ps(b, level)));
      return static_cast<std::uint32_t>(low | high << 4);
    };
    // The four frames before the first chunk's: the previous sample of the call, then its own.
    const auto first_before = [](const float* in, float previous) WV_INLINE {
      return _mm_castsi128_ps(_mm_or_si128(_mm_slli_si128(_mm_castps_si128(_mm_loadu_ps(in)), 4),
                                           _mm_castps_si128(_mm_set_ss(previous))));
    };
    __m128 counts = _mm_set1_ps(SampleOf(current_count));
    __m128 nexts = _mm_set1_ps(SampleOf(next_count));
    // One chunk from k on, written from `counts_to` and `nexts_to` on: the chunk's writes from a
    // trigger on reach eight frames on, into the next chunk, which is written whole afterwards.
    const auto chunk = [&](std::uint32_t resets, std::uint32_t events, float* counts_to,
                           float* nexts_to) WV_INLINE {
      _mm_storeu_ps(counts_to, counts);
      _mm_storeu_ps(counts_to + 4, counts);
      _mm_storeu_ps(nexts_to, nexts);
      _mm_storeu_ps(nexts_to + 4, nexts);
      while (events != 0) {
        const int at = std::countr_zero(events);
        events &= events - 1;
        if (((resets >> at) & 1u) != 0) {
          ApplyReset(MODE, start, end);
          counts = _mm_set1_ps(SampleOf(current_count));
        } else {
          current_count = next_count;
          edge_counter = Add(edge_counter, 1);
          ApplyClock(MODE, start, end);
          counts = nexts;
        }
        nexts = _mm_set1_ps(SampleOf(next_count));
        _mm_storeu_ps(counts_to + at, counts);
        _mm_storeu_ps(counts_to + at + 4, counts);
        _mm_storeu_ps(nexts_to + at, nexts);
        _mm_storeu_ps(nexts_to + at + 4, nexts);
      }
    };
    if (frames < CHUNK) {
      return 0;
    }
    // Scratch for the last chunk, whose writes from a trigger on must not pass the call's end.
    float scratch_counts[2 * CHUNK];
    float scratch_nexts[2 * CHUNK];
    std::int32_t k = 0;
    std::uint32_t resets = triggers(reset, first_before(reset, previous_reset));
    std::uint32_t events = resets | triggers(clock, first_before(clock, previous_clock));
    for (; frames - k >= 2 * CHUNK; k += CHUNK) {
      chunk(resets, events, count_out + k, next_out + k);
      const std::int32_t n = k + CHUNK;
      resets = triggers(reset + n, _mm_loadu_ps(reset + n - 1));
      events = resets | triggers(clock + n, _mm_loadu_ps(clock + n - 1));
    }
    chunk(resets, events, scratch_counts, scratch_nexts);
    _mm_storeu_ps(count_out + k, _mm_loadu_ps(scratch_counts));
    _mm_storeu_ps(count_out + k + 4, _mm_loadu_ps(scratch_counts + 4));
    _mm_storeu_ps(next_out + k, _mm_loadu_ps(scratch_nexts));
    _mm_storeu_ps(next_out + k + 4, _mm_loadu_ps(scratch_nexts + 4));
    k += CHUNK;
    previous_clock = clock[k - 1];
    previous_reset = reset[k - 1];
    return k;
  }
#endif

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
