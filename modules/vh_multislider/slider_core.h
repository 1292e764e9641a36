// The multi-slider's processing rule for one frame and its loop over the frames of a call,
// without any knowledge of the host.
#pragma once

#include "wv_sdk2/bracketed_values.h"
#include "wv_sdk2/wv_runs.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline constexpr std::int32_t MS_LAST_STEP = BV_ITEM_COUNT - 1;

// The step an "Index" sample selects. The float nearest 0.1 is added in double: "Index" x 10 is
// the step counted from 1, with the step boundaries of that rounding. Truncation toward zero,
// saturated to the nearest slider; NaN selects step 0 (converting a NaN or out-of-range double to
// int would be undefined).
inline std::int32_t SliderStepOf(float index) {
  constexpr double STEP_BIAS = static_cast<double>(0.1f);
  const auto t = static_cast<float>(static_cast<double>(index) * 10.0 + STEP_BIAS);
  const double k = static_cast<double>(t) - 1.0;
  return k >= MS_LAST_STEP ? MS_LAST_STEP : k > 0.0 ? static_cast<std::int32_t>(k) : 0;
}

// The output for a slider value (0 = top, 1 = bottom): the span from "Low Value" to "High Value"
// times 1 - value, not offset by "Low Value".
inline float SliderLevel(float value, float high, float low) {
  const auto u = static_cast<float>(1.0 - static_cast<double>(value));
  return static_cast<float>((static_cast<double>(high) - static_cast<double>(low)) *
                            static_cast<double>(u));
}

#if defined(__SSE2__)
// SliderStepOf for four samples side by side. t is formed in double precision and rounded to
// single as there; k = t - 1 in double is exact, so k >= 15 exactly when t >= 16, k > 0 exactly
// when t > 1, and k truncates to t's truncation minus 1. So the step is t held to 1 to 16,
// truncated, minus 1: NaN, which SSE2's max turns into its second operand (1), gives step 0.
inline __m128i SliderStepsOf4(const float* index) {
  const __m128 x = _mm_loadu_ps(index);
  const __m128d ten = _mm_set1_pd(10.0);
  const __m128d bias = _mm_set1_pd(static_cast<double>(0.1f));
  const __m128d t_low = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(x), ten), bias);
  const __m128d t_high = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), ten), bias);
  const __m128 t = _mm_movelh_ps(_mm_cvtpd_ps(t_low), _mm_cvtpd_ps(t_high));
  const __m128 held = _mm_min_ps(_mm_max_ps(t, _mm_set1_ps(1.0f)), _mm_set1_ps(MS_LAST_STEP + 1));
  return _mm_sub_epi32(_mm_cvttps_epi32(held), _mm_set1_epi32(1));
}
#endif

// The frames of one call, to the bit as computing the step and the level at every frame and
// calling on_step(step) at each frame whose step differs from last_step. The frames go by
// chunks. A chunk whose three inputs hold the bits of the frame before throughout has the step
// and the level of that frame, so its outputs are copies of the frame before and it reports
// nothing. In any other chunk the steps are computed (four frames at a time where the target has
// SSE2); where "High Value" and "Low Value" hold their bits throughout the chunk, the level is
// read from the levels of the sixteen steps for those two samples, made when first needed. The
// first chunk (which has no frame before it in the call) is always computed, and calls shorter
// than a chunk go frame by frame; the last frames of a longer call go as a chunk that overlaps
// frames already played,
// whose outputs are written again with the same bits and whose steps are reported only from the
// first frame not yet played on.
// The levels of the sixteen steps for one pair of "High Value" and "Low Value" samples, each
// as SliderLevel makes it (four side by side where the target has SSE2, in the same steps).
inline void SliderLevels(const float* values, float high, float low,
                         float (&levels)[MS_LAST_STEP + 1]) {
#if defined(__SSE2__)
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d span = _mm_set1_pd(static_cast<double>(high) - static_cast<double>(low));
  const auto level = [&](__m128d v) {
    const __m128d u = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_sub_pd(one, v)));
    return _mm_cvtpd_ps(_mm_mul_pd(span, u));
  };
  for (std::int32_t i = 0; i <= MS_LAST_STEP; i += 4) {
    const __m128 v = _mm_loadu_ps(values + i);
    _mm_storeu_ps(levels + i,
                  _mm_movelh_ps(level(_mm_cvtps_pd(v)), level(_mm_cvtps_pd(_mm_movehl_ps(v, v)))));
  }
#else
  for (std::int32_t i = 0; i <= MS_LAST_STEP; ++i) {
    levels[i] = SliderLevel(values[i], high, low);
  }
#endif
}

template <class OnStep>
inline void PlaySliders(const float* index, const float* high, const float* low, float* out,
                        std::int32_t frames, const float* values, std::int32_t& last_step,
                        OnStep on_step) {
  const auto play = [&](std::int32_t k, std::int32_t step, float level) {
    out[k] = level;
    if (step != last_step) {
      on_step(step);
    }
    last_step = step;
  };
  const auto frame = [&](std::int32_t k) {
    const std::int32_t step = SliderStepOf(index[k]);
    play(k, step, SliderLevel(values[step], high[k], low[k]));
  };
  if (frames < WV_RUN_CHUNK) {
    for (std::int32_t k = 0; k < frames; ++k) {
      frame(k);
    }
    return;
  }
  const float* const inputs[] = {index, high, low};
  float levels[MS_LAST_STEP + 1];
  bool have_levels = false;
  std::uint32_t levels_high = 0;
  std::uint32_t levels_low = 0;
  // Whether the last frame played holds the "High Value" and "Low Value" bits of the levels.
  bool levels_hold = false;
  // The chunk from `at` on, whose inputs changed as `changes` tells (WVChunkChanges), playing
  // its frames from `at + from` on; frames before those were played already (a last chunk that
  // overlaps the one before).
  const auto chunk = [&](std::int32_t at, std::int32_t from, std::uint32_t changes) WV_INLINE {
    if (changes == 0) {
      WVFillChunk(out + at, out[at - 1]);
      return;
    }
    std::uint32_t steps[WV_RUN_CHUNK];
    bool same_steps = false; // all eight are last_step, and so nothing to report
#if defined(__SSE2__)
    {
      const __m128i first = SliderStepsOf4(index + at);
      const __m128i second = SliderStepsOf4(index + at + 4);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(steps), first);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(steps + 4), second);
      const __m128i last = _mm_set1_epi32(last_step);
      same_steps = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi32(first, last),
                                                   _mm_cmpeq_epi32(second, last))) == 0xFFFF;
    }
#else
    for (std::int32_t j = 0; j < WV_RUN_CHUNK; ++j) {
      steps[j] = static_cast<std::uint32_t>(SliderStepOf(index[at + j]));
    }
#endif
    if ((changes & 6u) == 0) { // "High Value" and "Low Value" hold their bits throughout
      if (!levels_hold) {
        const auto h = std::bit_cast<std::uint32_t>(high[at]);
        const auto l = std::bit_cast<std::uint32_t>(low[at]);
        if (!have_levels || h != levels_high || l != levels_low) {
          SliderLevels(values, high[at], low[at], levels);
          have_levels = true;
          levels_high = h;
          levels_low = l;
        }
        levels_hold = true;
      }
      if (same_steps) {
        // Every step is last_step: frames played already (a last chunk that overlaps) hold the
        // same level.
        WVFillChunk(out + at, levels[last_step]);
      } else {
        for (std::int32_t j = from; j < WV_RUN_CHUNK; ++j) {
          play(at + j, static_cast<std::int32_t>(steps[j]), levels[steps[j]]);
        }
      }
      return;
    }
    levels_hold = false;
    for (std::int32_t j = from; j < WV_RUN_CHUNK; ++j) {
      const auto step = static_cast<std::int32_t>(steps[j]);
      play(at + j, step, SliderLevel(values[step], high[at + j], low[at + j]));
    }
  };
  // The first chunk has no frame before it in the call: when its inputs hold the bits of its
  // first frame throughout it is a copy of that frame; otherwise it is computed, and "High
  // Value" and "Low Value" hold when they hold the bits of its first frame.
  if (const std::uint32_t within = WVChunkChangesWithin(inputs, 0); within == 0) {
    frame(0);
    WVFillChunk(out, out[0]);
  } else {
    chunk(0, 0, within | 1u);
  }
  std::int32_t k = WV_RUN_CHUNK;
  for (; frames - k >= WV_RUN_CHUNK; k += WV_RUN_CHUNK) {
    chunk(k, 0, WVChunkChanges(inputs, k));
  }
  if (k < frames) {
    const std::int32_t at = frames - WV_RUN_CHUNK;
    chunk(at, k - at, WVChunkChanges(inputs, at));
  }
}
