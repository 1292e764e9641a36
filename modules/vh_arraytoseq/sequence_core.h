// The array-to-sequence module's rule for one frame and its loop over the frames of a call,
// without any knowledge of the host.
//
// Step counts travel as count / 10, so "Index" x selects element x * 10 - 1: counts 1 to 16 play
// elements 0 to 15.
#pragma once

#include "wv_sdk2/wv_runs.h"

#include <algorithm>
#include <cstdint>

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

// The frames of one call, to the bit as out[k] = table[ElementOf(index[k])] at every frame: a
// frame whose index holds the bits of the frame before plays the same element, so the outputs of
// such runs are copies of the frame before.
inline void PlaySequence(const float* index, float* out, std::int32_t frames, const float* table) {
  const float* const inputs[] = {index};
  std::int32_t k = 0;
  while (k < frames) {
    const float value = table[ElementOf(index[k])];
    out[k] = value;
    ++k;
    const std::int32_t run = WVUnchangedRun(inputs, k, frames);
    std::fill_n(out + k, run, value);
    k += run;
  }
}
