// The multi-slider's processing rule for one frame and its loop over the frames of a call,
// without any knowledge of the host.
#pragma once

#include "wv_sdk2/bracketed_values.h"
#include "wv_sdk2/wv_index_steps.h"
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

// The frames of one call, to the bit as computing the step and the level at every frame and
// calling on_step(k, step) at each frame k whose step differs from last_step (the step of the
// frame before). Where the target has SSE2 the frames go by chunks (WV_RUN_CHUNK frames):
// - a chunk whose first frame holds the "Index" bits of the frame before, and whose three inputs
//   hold them throughout, has the step and the level of that frame: its outputs are copies of
//   the frame before and it reports nothing;
// - any other chunk has its steps computed (WVIndexSteps8, which gives SliderStepOf + 1 at every
//   float) without a further test: the steps themselves tell whether a report is due. Where
//   "High Value" and "Low Value" hold the bits of `levels` throughout, the level is read from
//   them, and a chunk whose steps all equal last_step is filled with that step's level; where
//   the two hold other bits throughout the chunk, `levels` is made anew for them first.
// The first chunk (which has no frame before it in the call) is always computed, and calls
// shorter than a chunk go frame by frame; the last frames of a longer call go as a chunk that
// overlaps frames already played, whose outputs are written again with the same bits and whose
// steps are reported only from the first frame not yet played on.
template <class OnStep>
inline void PlaySliders(const float* index, const float* high, const float* low, float* out,
                        std::int32_t frames, const float* values, std::int32_t& last_step,
                        SliderLevels& levels, OnStep on_step) {
  const auto play = [&](std::int32_t k, std::int32_t step, float level) WV_INLINE {
    out[k] = level;
    if (step != last_step) {
      on_step(k, step);
    }
    last_step = step;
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
    return;
  }
  const float* const inputs[] = {index, high, low};
  const float* const spans[] = {high, low};
  const auto load = [](const float* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  __m128i levels_high = _mm_set1_epi32(static_cast<int>(levels.high));
  __m128i levels_low = _mm_set1_epi32(static_cast<int>(levels.low));
  // The chunk from `at` on, computed, playing its frames from `at + from` on; frames before
  // those were played already (a last chunk that overlaps the one before).
  const auto computed = [&](std::int32_t at, std::int32_t from) WV_INLINE {
    const __m128i steps = WVIndexSteps8<MS_LAST_STEP + 1>(index + at); // counted from 1
    // Lanes at which "High Value" and "Low Value" hold the bits of the levels.
    std::uint32_t held = 0;
    if (levels.valid) {
      const __m128i h = _mm_and_si128(_mm_cmpeq_epi32(load(high + at), levels_high),
                                      _mm_cmpeq_epi32(load(high + at + 4), levels_high));
      const __m128i l = _mm_and_si128(_mm_cmpeq_epi32(load(low + at), levels_low),
                                      _mm_cmpeq_epi32(load(low + at + 4), levels_low));
      held = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(h, l)));
    }
    const auto same = static_cast<std::uint32_t>(_mm_movemask_epi8(
        _mm_cmpeq_epi16(steps, _mm_set1_epi16(static_cast<short>(last_step + 1)))));
    if ((held & same) == 0xFFFF) {
      // Every step is last_step at the levels' span: frames played already (a last chunk that
      // overlaps) hold the same level.
      WVFillChunk(out + at, levels.levels[last_step]);
      return;
    }
    if (held != 0xFFFF && WVChunkChangesWithin(spans, at) == 0) {
      levels.Make(values, high[at], low[at]);
      levels_high = _mm_set1_epi32(static_cast<int>(levels.high));
      levels_low = _mm_set1_epi32(static_cast<int>(levels.low));
      held = 0xFFFF;
    }
    std::uint16_t s[WV_RUN_CHUNK];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s), steps);
    if (held == 0xFFFF) {
      for (std::int32_t j = from; j < WV_RUN_CHUNK; ++j) {
        const std::int32_t step = s[j] - 1;
        play(at + j, step, levels.levels[step]);
      }
    } else {
      for (std::int32_t j = from; j < WV_RUN_CHUNK; ++j) {
        const std::int32_t step = s[j] - 1;
        play(at + j, step, SliderLevel(values[step], high[at + j], low[at + j]));
      }
    }
  };
  // A chunk from `at` on: a copy of the frame before when its three inputs hold that frame's
  // bits throughout.
  const auto chunk = [&](std::int32_t at, std::int32_t from) WV_INLINE {
    if (WVSameBits(index[at], index[at - 1]) && WVUnchangedChunk(inputs, at)) {
      WVFillChunk(out + at, out[at - 1]);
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
}
