// The array-to-sequence module's rule for one frame and its loop over the frames of a call,
// without any knowledge of the host.
//
// Step counts travel as count / 10, so "Index" x selects element x * 10 - 1: counts 1 to 16 play
// elements 0 to 15.
#pragma once

#include "wv_sdk2/wv_runs.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Number of elements the table holds.
inline constexpr std::int32_t AS_TABLE_SIZE = 64;
// Added to "Index" x 10 before the element is taken: element n is selected from about
// (n + 0.9) / 10 on, so the count n + 1 that selects it never sits on a step boundary.
inline constexpr float AS_INDEX_MARGIN = 0.1f;

// The table element that an "Index" sample selects: t = x * 10 + margin, rounded to single
// precision, and t - 1 truncated toward zero. Samples beyond the table select its nearest entry,
// and a NaN selects entry 0; every conversion stays in range.
inline std::int32_t ElementOf(float index) {
  const double t = static_cast<double>(index) * 10.0 + static_cast<double>(AS_INDEX_MARGIN);
  if (!(t > 1.0)) {
    return 0; // the first step, everything below it, and NaN
  }
  if (t >= AS_TABLE_SIZE + 1.0) {
    return AS_TABLE_SIZE - 1;
  }
  const double k = static_cast<double>(static_cast<float>(t)) - 1.0;
  return std::min(static_cast<std::int32_t>(k), AS_TABLE_SIZE - 1);
}

#if defined(__SSE2__)
// ElementOf for four samples side by side. t is formed in double precision and rounded to
// single as there; the tests on t then give the same outcome on its rounding f = float(t):
// rounding is monotonic, so t <= 1 exactly when f <= 1 except where t lies just above 1 and f is
// 1, which selects element 0 either way (f - 1 truncates to 0), and likewise at 65, where
// element 63 results either way. f - 1 in double is exact, so its truncation is f's truncation
// minus 1. So the element is f held to 1 to 64, truncated, minus 1: below 1 and NaN (which
// SSE2's max turns into its second operand, 1) give 0, and 64 or more gives 63.
inline void ElementsOf4(const float* index, std::uint32_t (&elements)[4]) {
  const __m128 x = _mm_loadu_ps(index);
  const __m128d ten = _mm_set1_pd(10.0);
  const __m128d margin = _mm_set1_pd(static_cast<double>(AS_INDEX_MARGIN));
  const __m128d t_low = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(x), ten), margin);
  const __m128d t_high = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), ten), margin);
  const __m128 f = _mm_movelh_ps(_mm_cvtpd_ps(t_low), _mm_cvtpd_ps(t_high));
  const __m128 held = _mm_min_ps(_mm_max_ps(f, _mm_set1_ps(1.0f)), _mm_set1_ps(AS_TABLE_SIZE));
  const __m128i k = _mm_sub_epi32(_mm_cvttps_epi32(held), _mm_set1_epi32(1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(elements), k);
}
#endif

// The frames of one call, to the bit as out[k] = table[ElementOf(index[k])] at every frame. The
// frames go by chunks: a chunk whose index holds the bits of the frame before throughout plays
// the same element, so its outputs are copies of the frame before; any other chunk is computed
// four frames at a time where the target has SSE2. The first chunk (which has no frame before it
// in the call) is always computed, and calls shorter than a chunk go frame by frame.
inline void PlaySequence(const float* index, float* out, std::int32_t frames, const float* table) {
  if (frames <= 0) {
    return;
  }
  const float* const inputs[] = {index};
  // A chunk from `at` on, copied from the frame before when `run` says its index holds.
  const auto chunk = [&](std::int32_t at, bool run) WV_INLINE {
    if (run) {
      WVFillChunk(out + at, out[at - 1]);
      return;
    }
#if defined(__SSE2__)
    for (std::int32_t j = 0; j < WV_RUN_CHUNK; j += 4) {
      std::uint32_t elements[4];
      ElementsOf4(index + at + j, elements);
      for (std::int32_t e = 0; e < 4; ++e) {
        out[at + j + e] = table[elements[e]];
      }
    }
#else
    for (std::int32_t j = 0; j < WV_RUN_CHUNK; ++j) {
      out[at + j] = table[ElementOf(index[at + j])];
    }
#endif
  };
  if (frames < WV_RUN_CHUNK) {
    for (std::int32_t k = 0; k < frames; ++k) {
      out[k] = table[ElementOf(index[k])];
    }
    return;
  }
  // The first chunk has no frame before it in the call: a copy of its first frame when its index
  // holds that frame's bits throughout, computed otherwise.
  if (WVChunkChangesWithin(inputs, 0) == 0) {
    out[0] = table[ElementOf(index[0])];
    WVFillChunk(out, out[0]);
  } else {
    chunk(0, false);
  }
  std::int32_t k = WV_RUN_CHUNK;
  for (; frames - k >= WV_RUN_CHUNK; k += WV_RUN_CHUNK) {
    chunk(k, WVUnchangedChunk(inputs, k));
  }
  if (k < frames) {
    // The last frames as a chunk that overlaps frames already played: each frame's output is a
    // function of its index alone, so playing a frame again writes the same bits.
    const std::int32_t at = frames - WV_RUN_CHUNK;
    chunk(at, WVUnchangedChunk(inputs, at));
  }
}
