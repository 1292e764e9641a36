// The multi-slider's processing rule for one frame and its loop over the frames of a call,
// without any knowledge of the host.
#pragma once

#include "wv_sdk2/bracketed_values.h"
#include "wv_sdk2/wv_index_steps.h"
#include "wv_sdk2/wv_runs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline constexpr std::int32_t MS_LAST_STEP = BV_ITEM_COUNT - 1;

// The step an "Index" sample selects. The float nearest 0.1 is added in double: "Index" x 10 is
// the step counted from 1, with the step boundaries of that rounding. Truncation toward zero,
// saturated to the nearest slider; NaN selects step 0 (converting a NaN or out-of-range double to
// int would be undefined).
constexpr std::int32_t SliderStepOf(float index) {
  constexpr double STEP_BIAS = static_cast<double>(0.1f);
  const auto t = static_cast<float>(static_cast<double>(index) * 10.0 + STEP_BIAS);
  const double k = static_cast<double>(t) - 1.0;
  return k >= MS_LAST_STEP ? MS_LAST_STEP : k > 0.0 ? static_cast<std::int32_t>(k) : 0;
}

// Where the steps start: the least float, in value order, whose step is s or more (s = 1 to 15),
// with -inf before step 0 and +inf after step 15. SliderStepOf does not decrease with the index,
// so the samples of step s (NaN aside) are those from MS_STEP_STARTS[s] on and below
// MS_STEP_STARTS[s + 1] (+inf itself, of step 15, lies outside). Found by bisection over the
// floats in value order.
inline constexpr auto MS_STEP_STARTS = [] {
  // The floats' bits as unsigned keys in value order, and back.
  const auto key = [](float f) {
    const auto u = std::bit_cast<std::uint32_t>(f);
    return (u & 0x80000000u) != 0 ? ~u : u | 0x80000000u;
  };
  const auto value = [](std::uint32_t k) {
    return std::bit_cast<float>((k & 0x80000000u) != 0 ? k & 0x7FFFFFFFu : ~k);
  };
  constexpr float INF = std::numeric_limits<float>::infinity();
  std::array<float, MS_LAST_STEP + 2> starts{};
  starts[0] = -INF;
  starts[MS_LAST_STEP + 1] = INF;
  for (std::int32_t step = 1; step <= MS_LAST_STEP; ++step) {
    std::uint32_t below = key(-INF); // of a lower step
    std::uint32_t from = key(INF);   // of this step or a higher one
    while (from - below > 1) {
      const std::uint32_t mid = below + (from - below) / 2;
      (SliderStepOf(value(mid)) >= step ? from : below) = mid;
    }
    starts[static_cast<std::size_t>(step)] = value(from);
  }
  return starts;
}();

// The output for a slider value (0 = top, 1 = bottom): the span from "Low Value" to "High Value"
// times 1 - value, not offset by "Low Value".
inline float SliderLevel(float value, float high, float low) {
  const auto u = static_cast<float>(1.0 - static_cast<double>(value));
  return static_cast<float>((static_cast<double>(high) - static_cast<double>(low)) *
                            static_cast<double>(u));
}

// The levels of the sixteen steps for one pair of "High Value" and "Low Value" samples, each as
// SliderLevel makes it, kept with the bits of the pair they were made for. The owner clears
// `valid` when the slider values change.
struct SliderLevels {
  float levels[MS_LAST_STEP + 1] = {};
  std::uint32_t high = 0;
  std::uint32_t low = 0;
  bool valid = false;

  // Makes the levels for `high` and `low` (four side by side where the target has SSE2, in the
  // same steps as SliderLevel).
  void Make(const float* values, float high_value, float low_value) {
#if defined(__SSE2__)
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d span =
        _mm_set1_pd(static_cast<double>(high_value) - static_cast<double>(low_value));
    const auto level = [&](__m128d v) {
      const __m128d u = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_sub_pd(one, v)));
      return _mm_cvtpd_ps(_mm_mul_pd(span, u));
    };
    for (std::int32_t i = 0; i <= MS_LAST_STEP; i += 4) {
      const __m128 v = _mm_loadu_ps(values + i);
      _mm_storeu_ps(levels + i, _mm_movelh_ps(level(_mm_cvtps_pd(v)),
                                              level(_mm_cvtps_pd(_mm_movehl_ps(v, v)))));
    }
#else
    for (std::int32_t i = 0; i <= MS_LAST_STEP; ++i) {
      levels[i] = SliderLevel(values[i], high_value, low_value);
    }
#endif
    high = std::bit_cast<std::uint32_t>(high_value);
    low = std::bit_cast<std::uint32_t>(low_value);
    valid = true;
  }
};

// Calls on_step(at + j, steps[j] - 1) for each frame j of a chunk whose bit (bit 2 j) is set in
// `changes`, in frame order. Made after the chunk's outputs, which the reports do not read, and
// kept out of the loop of the chunks, so that what it holds across the host calls is only the
// steps, the bits and what on_step carries.
template <class OnStep>
WV_NOINLINE void SliderReports(const std::uint16_t (&steps)[WV_RUN_CHUNK], std::int32_t at,
                               std::uint32_t changes, OnStep on_step) {
  for (std::int32_t j = 0; j < WV_RUN_CHUNK; ++j) {
    if ((changes >> (2 * j) & 1u) != 0) {
      on_step(at + j, steps[j] - 1);
    }
  }
}

// The frames of one call, to the bit as computing the step and the level at every frame and
// calling on_step(k, step) at each frame k whose step differs from the step of the frame before
// (step_before for the call's first frame; left at the step of its last). Where the target has
// SSE2 the frames go by chunks (WV_RUN_CHUNK frames):
// - a chunk whose index lies within the bounds of the last step (MS_STEP_STARTS) and whose
//   "High Value" and "Low Value" hold the bits of `levels` throughout is filled with that step's
//   level and reports nothing (tested only after a chunk of one step throughout);
// - a chunk whose first frame holds the "Index" bits of the frame before, and whose three inputs
//   hold them throughout, has the step and the level of that frame: its outputs are copies of
//   the frame before and it reports nothing;
// - any other chunk has its steps computed (WVIndexSteps8, which gives SliderStepOf + 1 at every
//   float): the steps tell which frames report. Where "High Value" and "Low Value" hold the bits
//   of `levels` throughout, the level is read from them; where the two hold other bits
//   throughout the chunk, `levels` is made anew for them first.
// The first chunk (which has no frame before it in the call) is always computed, and calls
// shorter than a chunk go frame by frame; the last frames of a longer call go as a chunk that
// overlaps frames already played, whose outputs are written again with the same bits and whose
// steps are reported only from the first frame not yet played on.
template <class OnStep>
inline void PlaySliders(const float* index, const float* high, const float* low, float* out,
                        std::int32_t frames, const float* values, std::int32_t& step_before,
                        SliderLevels& levels, OnStep on_step) {
  // A local, written back at the end: the reports do not read it.
  std::int32_t last_step = step_before;
  const auto report = [&](std::int32_t k, std::int32_t step) WV_INLINE {
    if (step != last_step) {
      on_step(k, step);
    }
    last_step = step;
  };
  const auto play = [&](std::int32_t k, std::int32_t step, float level) WV_INLINE {
    out[k] = level;
    report(k, step);
  };
  const auto frame = [&](std::int32_t k) WV_INLINE {
    const std::int32_t step = SliderStepOf(index[k]);
    play(k, step, SliderLevel(values[step], high[k], low[k]));
  };
#if defined(__SSE2__)
  if (frames < WV_RUN_CHUNK) {
    for (std::int32_t k = 0; k < frames; ++k) {
      frame(k);
    }
    step_before = last_step;
    return;
  }
  const float* const inputs[] = {index, high, low};
  const float* const spans[] = {high, low};
  const auto load = [](const float* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  bool have_levels = levels.valid;
  __m128i levels_high = _mm_set1_epi32(static_cast<int>(levels.high));
  __m128i levels_low = _mm_set1_epi32(static_cast<int>(levels.low));
  // Lanes of the chunk from `at` on at which "High Value" and "Low Value" hold the levels' bits.
  const auto held_at = [&](std::int32_t at) WV_INLINE {
    const __m128i h = _mm_and_si128(_mm_cmpeq_epi32(load(high + at), levels_high),
                                    _mm_cmpeq_epi32(load(high + at + 4), levels_high));
    const __m128i l = _mm_and_si128(_mm_cmpeq_epi32(load(low + at), levels_low),
                                    _mm_cmpeq_epi32(load(low + at + 4), levels_low));
    return _mm_and_si128(h, l);
  };
  // Where the samples of step `bounds_of` lie, made when first needed for a step. After the
  // first chunk, which is computed and reports its first frame where no step was played before,
  // last_step is one of the steps.
  __m128 step_from = _mm_setzero_ps();
  __m128 step_below = step_from;
  std::int32_t bounds_of = -1;
  // Whether the chunk from `at` on holds last_step at the levels' span throughout: its index
  // within the step's bounds (false for NaN), "High Value" and "Low Value" at the levels' bits.
  const auto holds_step = [&](std::int32_t at) WV_INLINE {
    if (bounds_of != last_step) {
      step_from = _mm_set1_ps(MS_STEP_STARTS[static_cast<std::size_t>(last_step)]);
      step_below = _mm_set1_ps(MS_STEP_STARTS[static_cast<std::size_t>(last_step) + 1]);
      bounds_of = last_step;
    }
    const __m128 x0 = _mm_loadu_ps(index + at);
    const __m128 x1 = _mm_loadu_ps(index + at + 4);
    const __m128 within =
        _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(x0, step_from), _mm_cmplt_ps(x0, step_below)),
                   _mm_and_ps(_mm_cmpge_ps(x1, step_from), _mm_cmplt_ps(x1, step_below)));
    return _mm_movemask_epi8(_mm_and_si128(_mm_castps_si128(within), held_at(at))) == 0xFFFF;
  };
  // Whether the next chunk is first tested for holding last_step: only after a chunk of one step
  // throughout (steps that change within chunks would fail the test every time).
  bool test_step = true;
  // The chunk from `at` on, computed, playing its frames from `at + from` on; frames before
  // those were played already (a last chunk that overlaps the one before).
  const auto computed = [&](std::int32_t at, std::int32_t from) WV_INLINE {
    const __m128i steps = WVIndexSteps8<MS_LAST_STEP + 1>(index + at); // counted from 1
    // Frames whose step differs from the one before (one bit per frame, bit 2 j).
    const __m128i before =
        _mm_insert_epi16(_mm_slli_si128(steps, 2), static_cast<short>(last_step + 1), 0);
    const std::uint32_t differ =
        ~static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(steps, before))) & 0x5555u;
    // Those of them not played yet.
    const std::uint32_t changes = differ & (0x5555u << (2 * from));
    // Lanes at which "High Value" and "Low Value" hold the bits of the levels.
    std::uint32_t held = 0;
    if (have_levels) {
      held = static_cast<std::uint32_t>(_mm_movemask_epi8(held_at(at)));
    }
    // One step throughout (its first frame may change it), where the next chunk will most
    // likely hold it too.
    const bool one_step = (differ & ~3u) == 0;
    test_step = one_step;
    std::uint16_t s[WV_RUN_CHUNK];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s), steps);
    if (held == 0xFFFF && one_step) {
      // Frames played already (a last chunk that overlaps) hold the same step and level.
      WVFillChunk(out + at, levels.levels[s[0] - 1]);
    } else {
      if (held != 0xFFFF && WVChunkChangesWithin(spans, at) == 0) {
        levels.Make(values, high[at], low[at]);
        have_levels = true;
        levels_high = _mm_set1_epi32(static_cast<int>(levels.high));
        levels_low = _mm_set1_epi32(static_cast<int>(levels.low));
        held = 0xFFFF;
      }
      if (held == 0xFFFF) {
        // All eight: frames played already (a last chunk that overlaps) get the same bits again.
        WVPlaySteps8(steps, levels.levels, out + at);
      } else {
        for (std::int32_t j = from; j < WV_RUN_CHUNK; ++j) {
          out[at + j] = SliderLevel(values[s[j] - 1], high[at + j], low[at + j]);
        }
      }
    }
    if (changes != 0) {
      SliderReports(s, at, changes, on_step);
      last_step = s[WV_RUN_CHUNK - 1] - 1;
    }
  };

  // A chunk from `at` on: the level of last_step where it holds that step at the levels' span
  // (frames played already, of a last chunk that overlaps, get the same bits again), a copy of
  // the frame before where its three inputs hold that frame's bits throughout, computed
  // otherwise.
  const auto chunk = [&](std::int32_t at, std::int32_t from) WV_INLINE {
    if (test_step && have_levels && holds_step(at)) {
      WVFillChunk(out + at, levels.levels[last_step]);
    } else if (WVSameBits(index[at], index[at - 1]) && WVUnchangedChunk(inputs, at)) {
      WVFillChunk(out + at, out[at - 1]);
      test_step = true;
    } else {
      computed(at, from);
    }
  };
  computed(0, 0);
  std::int32_t k = WV_RUN_CHUNK;
  for (; frames - k >= WV_RUN_CHUNK; k += WV_RUN_CHUNK) {
    chunk(k, 0);
  }
  if (k < frames) {
    const std::int32_t at = frames - WV_RUN_CHUNK;
    chunk(at, k - at);
  }
#else
  (void)levels;
  for (std::int32_t k = 0; k < frames; ++k) {
    frame(k);
  }
#endif
  step_before = last_step;
}
