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

// Counts travel as count / 10, divided in double precision.
constexpr float CounterCountSample(std::int32_t count) {
  return static_cast<float>(static_cast<double>(count) / 10.0);
}

// The count samples of the counts from COUNTER_SAMPLE_LOW on, one table for all instances, made
// by the compiler.
inline constexpr std::int32_t COUNTER_SAMPLE_LOW = -128;
inline constexpr std::int32_t COUNTER_SAMPLE_COUNT = 256;
inline constexpr std::array<float, COUNTER_SAMPLE_COUNT> COUNTER_SAMPLES = [] {
  std::array<float, COUNTER_SAMPLE_COUNT> samples{};
  for (std::int32_t i = 0; i < COUNTER_SAMPLE_COUNT; ++i) {
    samples[static_cast<std::size_t>(i)] = CounterCountSample(COUNTER_SAMPLE_LOW + i);
  }
  return samples;
}();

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

  // The rules of a reset and of a clock edge on the counts they move: the members' own, or a
  // loop's copies of them (`random_table`: the random table).
  static void ResetCounts(std::int32_t mode, std::int32_t start, std::int32_t end,
                          std::int32_t& current, std::int32_t& next, std::int32_t direction) {
    switch (mode) {
    case MODE_OFF:
      next = 0;
      break;
    case MODE_FORWARD:
      current = start;
      next = start + 1;
      break;
    case MODE_BACK:
      current = end;
      next = end - 1;
      break;
    case MODE_FWD_BACK:
      // Only the next count moves: the next edge gives Start when moving up, End when down.
      next = direction == 1 ? start : end;
      break;
    default:
      break; // "Random" and unknown modes ignore a reset
    }
  }

  // Runs after the current count has taken the next count and the edge counter has advanced.
  static void ClockCounts(std::int32_t mode, std::int32_t start, std::int32_t end,
                          std::int32_t& next, std::int32_t& direction, std::int32_t edges,
                          const float* random_table) {
    switch (mode) {
    case MODE_OFF:
      next = 0;
      break;
    case MODE_FORWARD:
      next = Add(next, 1);
      if (next > end) {
        next = start;
      }
      break;
    case MODE_BACK:
      // Wraps only on exactly Start - 1: a count already below Start keeps falling.
      next = Add(next, -1);
      if (next == start - 1) {
        next = end;
      }
      break;
    case MODE_FWD_BACK:
      // Reverses only on exactly Start or End; Start is tested first.
      if (next == start) {
        direction = 1;
      } else if (next == end) {
        direction = 0;
      }
      next = Add(next, direction == 1 ? 1 : -1);
      break;
    case MODE_RANDOM:
      if (start == end) {
        next = start;
      } else {
        // The product is rounded to single precision, then truncated toward zero; with 16-bit
        // bounds it lies within +-65536, so the conversion is always defined. An entry of
        // exactly 1.0 gives End + 1.
        const float r = random_table[static_cast<std::uint32_t>(edges) & TABLE_MASK];
        const float product = static_cast<float>(end + 1 - start) * r;
        next = start + static_cast<std::int32_t>(product);
      }
      break;
    default:
      break;
    }
  }

  void ApplyReset(std::int32_t mode, std::int32_t start, std::int32_t end) {
    ResetCounts(mode, start, end, current_count, next_count, direction);
  }

  void ApplyClock(std::int32_t mode, std::int32_t start, std::int32_t end) {
    ClockCounts(mode, start, end, next_count, direction, edge_counter, table.data());
  }

  // Counts travel as count / 10, divided in double precision.
  static constexpr float CountSample(std::int32_t count) { return CounterCountSample(count); }

  // Count samples of the counts from SAMPLE_LOW on: a count's sample is read there instead of
  // divided again at every clock edge.
  static constexpr std::int32_t SAMPLE_LOW = COUNTER_SAMPLE_LOW;
  static constexpr std::int32_t SAMPLE_COUNT = COUNTER_SAMPLE_COUNT;
  static constexpr const std::array<float, SAMPLE_COUNT>& SAMPLES = COUNTER_SAMPLES;
  static float SampleOf(std::int32_t count) {
    const auto at = static_cast<std::uint32_t>(count) - static_cast<std::uint32_t>(SAMPLE_LOW);
    return at < static_cast<std::uint32_t>(SAMPLE_COUNT) ? SAMPLES[at] : CountSample(count);
  }

  // The frames of one call, to the bit as Step at every frame followed by writing both counts.
  // The bounds, the mode and the seed are pin values, which change only between calls: the
  // table is filled at the first frame or not at all, and the loop is made for the mode. The
  // frames after the last whole chunk of eight go frame by frame in the plain form.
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
      k = ForwardInTable(start, end)
              ? RunChunks<MODE_FORWARD, true>(clock, reset, count_out, next_out, frames, start, end)
              : RunChunks<MODE_FORWARD>(clock, reset, count_out, next_out, frames, start, end);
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
  // Whether a call in "Forward" finds every count's sample in SAMPLES: each clock edge makes the
  // next count one more while that stays within End, else Start, and a reset makes them Start
  // and Start + 1, so the counts stay between the lowest and the highest of Start, End, Start + 1
  // and the two counts the call starts with (all four below the table's last count, so that
  // Start + 1 is in it too).
  bool ForwardInTable(std::int32_t start, std::int32_t end) const {
    const auto in = [](std::int32_t count) {
      return count >= SAMPLE_LOW && count < SAMPLE_LOW + SAMPLE_COUNT - 1;
    };
    return in(start) && in(end) && in(current_count) && in(next_count);
  }

  // The whole chunks of eight frames of Run in mode MODE (-1: a mode outside the list), with
  // every count's sample in SAMPLES where IN_TABLE; answers the number of frames done.
  //
  // In each chunk the frames at which the reset and the clock trigger are found side by side
  // (SSE2's inequality is true for NaN as the language's is, its ordered comparison false); the
  // chunk is written with the counts of the frame before, then the triggers are taken one after
  // the other, each writing the new counts from its frame on: a reset where the reset triggers
  // (a clock edge on the same frame is lost), a clock edge elsewhere. A chunk without a reset,
  // the usual one, takes its clock edges in a loop of its own. The counts live in locals for the
  // call (the vector stores may alias any member, which would send them through memory at every
  // trigger), and the triggers of up to 32 chunks are found before those chunks are written, so
  // that each of the two loops keeps few values live for the 32-bit target's eight vector
  // registers.
  template <std::int32_t MODE, bool IN_TABLE = false>
  std::int32_t RunChunks(const float* clock, const float* reset, float* count_out, float* next_out,
                         std::int32_t frames, std::int32_t start, std::int32_t end) {
    constexpr std::int32_t CHUNK = 8;
    if (frames < CHUNK) {
      return 0;
    }
    const __m128 level = _mm_set1_ps(TRIGGER_LEVEL);
    // Word j: all ones where frame `in + j` triggers, against the frames before (`before`, four
    // from in - 1 on).
    const auto triggers = [&](const float* in, __m128 before) WV_INLINE {
      const __m128 a = _mm_loadu_ps(in);
      const __m128 b = _mm_loadu_ps(in + 4);
      // The inequality is written with the frames before first, so that their register takes
      // its result and no copy of the frames is needed.
      const __m128 low = _mm_and_ps(_mm_cmpneq_ps(before, a), _mm_cmpgt_ps(a, level));
      const __m128 high =
          _mm_and_ps(_mm_cmpneq_ps(_mm_loadu_ps(in + 3), b), _mm_cmpgt_ps(b, level));
      return _mm_packs_epi32(_mm_castps_si128(low), _mm_castps_si128(high));
    };
    // Bits 0 to 7: the frames at which the reset triggers; 8 to 15: the clock.
    const auto both = [&](const float* reset_at, __m128 reset_before, const float* clock_at,
                          __m128 clock_before) WV_INLINE {
      return static_cast<std::uint32_t>(_mm_movemask_epi8(
          _mm_packs_epi16(triggers(reset_at, reset_before), triggers(clock_at, clock_before))));
    };
    // The four frames before the first chunk's: the previous sample of the call, then its own.
    const auto first_before = [](const float* in, float previous) WV_INLINE {
      return _mm_castsi128_ps(_mm_or_si128(_mm_slli_si128(_mm_castps_si128(_mm_loadu_ps(in)), 4),
                                           _mm_castps_si128(_mm_set_ss(previous))));
    };
    constexpr bool MOVES_DIRECTION = MODE == MODE_FWD_BACK;
    constexpr bool RESET_MOVES_COUNT = MODE == MODE_FORWARD || MODE == MODE_BACK;
    constexpr bool RESET_MOVES_NEXT = RESET_MOVES_COUNT || MODE == MODE_OFF || MOVES_DIRECTION;
    const auto sample = [](std::int32_t count) WV_INLINE {
      if constexpr (IN_TABLE) {
        return SAMPLES[static_cast<std::size_t>(count - SAMPLE_LOW)];
      } else {
        return SampleOf(count);
      }
    };
    std::int32_t current = current_count;
    std::int32_t next = next_count;
    std::int32_t edges = edge_counter;
    std::int32_t moving = MOVES_DIRECTION ? direction : 1;
    __m128 counts = _mm_set1_ps(sample(current));
    __m128 nexts = _mm_set1_ps(sample(next));
    const auto edge = [&]() WV_INLINE {
      current = next;
      edges = Add(edges, 1);
      if constexpr (MODE == MODE_FORWARD) {
        const std::int32_t up = Add(next, 1);
        next = up > end ? start : up;
      } else {
        ClockCounts(MODE, start, end, next, moving, edges, table.data());
      }
      counts = nexts;
      nexts = _mm_set1_ps(sample(next));
    };
    const auto put = [&](float* counts_to, float* nexts_to) WV_INLINE {
      _mm_storeu_ps(counts_to, counts);
      _mm_storeu_ps(counts_to + 4, counts);
      _mm_storeu_ps(nexts_to, nexts);
      _mm_storeu_ps(nexts_to + 4, nexts);
    };
    // One chunk, written from `counts_to` and `nexts_to` on: the chunk's writes from a trigger on
    // reach eight frames on, into the next chunk, which is written whole afterwards.
    const auto chunk = [&](std::uint32_t triggered, float* counts_to, float* nexts_to) WV_INLINE {
      put(counts_to, nexts_to);
      if (triggered == 0) {
        return;
      }
      const std::uint32_t resets = triggered & 0xFFu;
      if (resets == 0) {
        std::uint32_t clocks = triggered >> 8;
        do {
          const int at = std::countr_zero(clocks);
          edge();
          put(counts_to + at, nexts_to + at);
          clocks &= clocks - 1;
        } while (clocks != 0);
        return;
      }
      for (std::uint32_t events = (triggered | triggered >> 8) & 0xFFu; events != 0;
           events &= events - 1) {
        const int at = std::countr_zero(events);
        if (((resets >> at) & 1u) != 0) {
          ResetCounts(MODE, start, end, current, next, moving);
          if constexpr (RESET_MOVES_COUNT) {
            counts = _mm_set1_ps(sample(current));
          }
          if constexpr (RESET_MOVES_NEXT) {
            nexts = _mm_set1_ps(sample(next));
          }
        } else {
          edge();
        }
        put(counts_to + at, nexts_to + at);
      }
    };
    // The chunks go by blocks: first the triggers of the block's chunks are found, then the
    // chunks are written, so that neither loop keeps the other's values live.
    constexpr std::int32_t BLOCK = 32;
    std::uint16_t found[BLOCK];
    const std::int32_t chunks = frames / CHUNK;
    // Scratch for the last chunk, whose writes from a trigger on must not pass the call's end.
    float scratch_counts[2 * CHUNK];
    float scratch_nexts[2 * CHUNK];
    for (std::int32_t first = 0; first < chunks; first += BLOCK) {
      const std::int32_t n = std::min(BLOCK, chunks - first);
      std::int32_t i = 0;
      if (first == 0) {
        found[0] = static_cast<std::uint16_t>(both(reset, first_before(reset, previous_reset),
                                                   clock, first_before(clock, previous_clock)));
        i = 1;
      }
      {
        const float* r = reset + (first + i) * CHUNK;
        const float* c = clock + (first + i) * CHUNK;
        for (; i < n; ++i, r += CHUNK, c += CHUNK) {
          found[i] =
              static_cast<std::uint16_t>(both(r, _mm_loadu_ps(r - 1), c, _mm_loadu_ps(c - 1)));
        }
      }
      const std::int32_t written = first + n == chunks ? n - 1 : n;
      float* counts_to = count_out + first * CHUNK;
      float* nexts_to = next_out + first * CHUNK;
      for (const std::uint16_t* f = found; f != found + written;
           ++f, counts_to += CHUNK, nexts_to += CHUNK) {
        chunk(*f, counts_to, nexts_to);
      }
      if (written < n) {
        chunk(found[written], scratch_counts, scratch_nexts);
      }
    }
    const std::int32_t k = chunks * CHUNK;
    _mm_storeu_ps(count_out + k - CHUNK, _mm_loadu_ps(scratch_counts));
    _mm_storeu_ps(count_out + k - CHUNK + 4, _mm_loadu_ps(scratch_counts + 4));
    _mm_storeu_ps(next_out + k - CHUNK, _mm_loadu_ps(scratch_nexts));
    _mm_storeu_ps(next_out + k - CHUNK + 4, _mm_loadu_ps(scratch_nexts + 4));
    current_count = current;
    next_count = next;
    edge_counter = edges;
    if constexpr (MOVES_DIRECTION) {
      direction = moving;
    }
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
};
