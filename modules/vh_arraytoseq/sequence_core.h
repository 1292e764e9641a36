// The array-to-sequence module's rule for one frame and its loop over the frames of a call,
// without any knowledge of the host.
//
// Step counts travel as count / 10, so "Index" x selects element x * 10 - 1: counts 1 to 16 play
// elements 0 to 15.
#pragma once

#include "wv_sdk2/wv_index_steps.h"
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

// The frames of one call, to the bit as out[k] = table[ElementOf(index[k])] at every frame. The
// frames go by chunks: a chunk whose index holds the bits of the frame before throughout plays
// the same element, so its outputs are copies of the frame before; any other chunk is computed,
// eight frames at a time where the target has SSE2 (WVIndexSteps8 gives ElementOf + 1 at every
// float: the tests on t there are made on its rounding f, which select the same element, since
// rounding is monotonic and where the two could differ, t just above 1 or just below 65 with f on
// the bound, both give element 0 or 63). A chunk whose first frame changes is computed without
// testing the rest of it. The first chunk (which has no frame before it in the call) is always
// computed, and calls shorter than a chunk go frame by frame.
inline void PlaySequence(const float* index, float* out, std::int32_t frames, const float* table) {
  if (frames < WV_RUN_CHUNK) {
    for (std::int32_t k = 0; k < frames; ++k) {
      out[k] = table[ElementOf(index[k])];
    }
    return;
  }
  const float* const inputs[] = {index};
  const auto compute = [&](std::int32_t at) WV_INLINE {
#if defined(__SSE2__)
    WVPlaySteps8(WVIndexSteps8<AS_TABLE_SIZE>(index + at), table, out + at);
#else
    for (std::int32_t j = 0; j < WV_RUN_CHUNK; ++j) {
      out[at + j] = table[ElementOf(index[at + j])];
    }
#endif
  };
  // A chunk from `at` on: a copy of the frame before when its index holds that frame's bits.
  const auto chunk = [&](std::int32_t at) WV_INLINE {
    if (WVSameBits(index[at], index[at - 1]) && WVUnchangedChunk(inputs, at)) {
      WVFillChunk(out + at, out[at - 1]);
    } else {
      compute(at);
    }
  };
  compute(0);
  std::int32_t k = WV_RUN_CHUNK;
  for (; frames - k >= WV_RUN_CHUNK; k += WV_RUN_CHUNK) {
    chunk(k);
  }
  if (k < frames) {
    // The last frames as a chunk that overlaps frames already played: each frame's output is a
    // function of its index alone, so playing a frame again writes the same bits.
    chunk(frames - WV_RUN_CHUNK);
  }
}
