// Steps selected by an "Index" signal, eight frames at a time. Step counts travel as count / 10:
// a sample x gives t = x * 10 + 0.1f, formed in double precision and rounded to single, and the
// step counted from 1 is t truncated, held to 1 to the number of steps. The float nearest 0.1
// puts every step boundary 0.1 below a count: count n as n / 10 never sits on one.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>

// The steps, counted from 1 (1 to COUNT), of the eight samples from `index` on, as eight 16-bit
// lanes in frame order. t is held to at most COUNT before the truncation (MINPS with the bound
// first passes a NaN through), the truncation gives the integer indefinite (the lowest 32-bit
// integer) for NaN and for values beyond the integer range (only ones far below 1 remain), the
// packing to 16 bits saturates, and the lanes are held to at least 1: below 1 and NaN give 1,
// COUNT or more gives COUNT.
template <std::int32_t COUNT> inline __m128i WVIndexSteps8(const float* index) {
  static_assert(COUNT >= 1 && COUNT <= 0x7FFF);
  const __m128d ten = _mm_set1_pd(10.0);
  const __m128d bias = _mm_set1_pd(static_cast<double>(0.1f));
  const __m128 top = _mm_set1_ps(static_cast<float>(COUNT));
  // Two samples widened straight from memory (a load folded into the conversion, no shuffle).
  const auto rounded_pair = [&](const float* p) {
    const __m128 x = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    return _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(x), ten), bias));
  };
  const auto steps4 = [&](const float* p) {
    const __m128 t = _mm_movelh_ps(rounded_pair(p), rounded_pair(p + 2));
    return _mm_cvttps_epi32(_mm_min_ps(top, t));
  };
  return _mm_max_epi16(_mm_packs_epi32(steps4(index), steps4(index + 4)), _mm_set1_epi16(1));
}

// Writes table[s - 1] for each step s of `steps` (counted from 1, as WVIndexSteps8 makes them)
// to the eight frames from `out` on. The samples are copied as 32-bit integers, bit for bit:
// float loads and stores would take the ports of the vector unit that the conversions keep busy.
inline void WVPlaySteps8(__m128i steps, const float* table, float* out) {
  std::uint16_t s[8];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s), steps);
  for (std::int32_t j = 0; j < 8; ++j) {
    std::memcpy(out + j, table + (s[j] - 1), sizeof(float));
  }
}
#endif
