// The multi-slider's processing rule for one frame and its loop over the frames of a call,
// without any knowledge of the host.
#pragma once

#include "wv_sdk2/bracketed_values.h"
#include "wv_sdk2/wv_runs.h"

#include <algorithm>
#include <cstdint>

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

// The frames of one call, to the bit as computing the step and the level at every frame and
// calling on_step(step) at each frame whose step differs from last_step. A frame whose three
// inputs hold the bits of the frame before has the step and the level of that frame, so the
// outputs of such runs are copies of the frame before.
template <class OnStep>
inline void PlaySliders(const float* index, const float* high, const float* low, float* out,
                        std::int32_t frames, const float* values, std::int32_t& last_step,
                        OnStep on_step) {
  const float* const inputs[] = {index, high, low};
  std::int32_t k = 0;
  while (k < frames) {
    const std::int32_t step = SliderStepOf(index[k]);
    const float level = SliderLevel(values[step], high[k], low[k]);
    out[k] = level;
    if (step != last_step) {
      on_step(step);
    }
    last_step = step;
    ++k;
    const std::int32_t run = WVUnchangedRun(inputs, k, frames);
    std::fill_n(out + k, run, level);
    k += run;
  }
}
