// Sample-exact comparison of the gate maker with a small reference model of its rules, over many
// seeded random input sequences (tests/support/reference_compare.h): random stretch lengths and
// offsets, holds, ramps, noise, values at and around the levels and boundaries that matter, NaN and
// infinities, out-of-range choices and new texts between stretches.
#include "mock_host.h"
#include "reference_compare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace wvtest::reference;

// Replays random stretches through the plugin and predicts each frame from the same input buffers.
// GateSetUp turns the two settings at a stretch's first frame into a GateBlock. GateFrame then
// evaluates that block with the frame's inputs twice, in double and in float, and an output is
// compared only where both results agree. NearBound steers part of the ramp to the places where
// they might not. Inputs must be final and outputs poisoned before the host processes, since the
// model reads the buffers again afterwards.
struct GateBlock {
  // All five follow from the settings: shuffle 5 and gate length 5 give s 0.1, g 0.5, b 0.6, h 0.2
  // and m 0.3. Since b is s + 0.5 and h is half of 0.5 - s, b + 2h comes to 1 before rounding.
  float s, g, b, h, m;
};

// Each value is computed in double and rounded once when stored, and b, h and m build on the
// already rounded s or b. Keeping that order matters, because a different rounding would shift the
// bounds by a float step.
GateBlock GateSetUp(float shuffle, float gate_length) {
  GateBlock k;
  k.s = static_cast<float>(static_cast<double>(shuffle) / 10.0 * static_cast<double>(0.2f));
  k.g = static_cast<float>(static_cast<double>(gate_length) / 10.0);
  k.b = static_cast<float>(static_cast<double>(k.s) + 0.5);
  k.h = static_cast<float>((0.5 - static_cast<double>(k.s)) / 2.0);
  k.m = static_cast<float>(static_cast<double>(k.b) * 0.5);
  return k;
}

// One frame of the gate maker with the per-frame bounds and the slide ramp evaluated in Real:
// the block values are stored as floats, the arithmetic on them per frame is not fixed.
template <typename Real>
std::pair<float, float> GateFrame(const GateBlock& k, float f, float d, float l) {
  // Widening the stored floats is exact, so the two instantiations can differ only through the
  // arithmetic below.
  const Real b = k.b, h = k.h, g = k.g, s = k.s, m = k.m, x = f;
  bool high;
  // A NaN in d fails this test and falls to the gate length rule. In this branch neither g nor the
  // slide input affects the gate.
  if (d > LEVEL) {
    high = x < Real(0.125) || (x >= Real(0.25) && x < Real(0.375)) ||
           (x >= b && x < b + h / Real(2)) || (x >= b + h && x < b + h + h / Real(2));
  } else {
    // With b 0.6, s 0.1 and g 0.5 the gate is high below 0.3 and from 0.6 to below 0.8. A slide
    // input above the level holds it high everywhere, even for a NaN ramp.
    high = x < b * g || (x >= b && x < b + (Real(0.5) - s) * g) || l > LEVEL;
  }
  float slide = 0.0f;
  if (l > LEVEL) {
    // Testing this range first matters when h is 0: with shuffle 25, b and b + h are both 1, and a
    // ramp of 1 gives (1 - 0.5) / 0.5 = 1 here instead of 0 / 0 below.
    if (x >= m && x <= b) {
      slide = static_cast<float>((x - m) / m);
    } else if (x >= b + h && x <= Real(1)) {
      slide = static_cast<float>((x - (b + h)) / h);
    }
  }
  return {high ? 0.5f : -0.5f, slide};
}

// Ramp values at and next to the block's bounds in both readings.
float NearBound(Rng& rng, const GateBlock& k) {
  const double b = k.b, h = k.h, g = k.g, s = k.s;
  // Computed bounds appear once from double and once from float arithmetic, as the two can round
  // to neighbouring floats.
  const float bounds[] = {static_cast<float>(b * g),
                          k.b * k.g,
                          k.b,
                          k.m,
                          static_cast<float>(b + h / 2),
                          k.b + k.h / 2,
                          static_cast<float>(b + h),
                          k.b + k.h,
                          static_cast<float>(b + h + h / 2),
                          k.b + k.h + k.h / 2,
                          static_cast<float>(b + (0.5 - s) * g),
                          k.b + (0.5f - k.s) * k.g,
                          0.125f,
                          0.25f,
                          0.375f,
                          1.0f};
  const float bound = bounds[rng() % (sizeof bounds / sizeof bounds[0])];
  // A shift of -2 to 2 covers the bound itself and both sides of it, which tells a strict
  // comparison from an inclusive one.
  return Ulps(bound, std::uniform_int_distribution<int>(-2, 2)(rng));
}

TEST(ReferenceCompare, GateMakerMatchesItsRulesWhereBothArithmeticsAgree) {
  wvtest::Plugin plugin("vh_gatemaker");
  // 25 makes h zero and 50 makes it negative, while 24.9 stays just short of that edge.
  const std::vector<float> shuffle_pool = {0.0f,  10.0f, 5.0f, 25.0f, 24.9f, -10.0f, 50.0f,
                                           NAN_F, INF_F, 1.0f, 3.3f,  7.7f,  12.5f};
  const std::vector<float> gate_pool = {5.0f,  0.0f,  10.0f, 2.5f,  7.5f,  12.0f,
                                        -1.0f, 3.33f, 1.0f,  NAN_F, INF_F, 9.99f};
  const std::vector<float> ramp_pool = {0.0f,  1.0f,  0.5f,   0.125f, 0.25f, 0.375f, -0.0f,
                                        NAN_F, INF_F, -INF_F, 1.5f,   -0.5f, 0.75f,  0.875f};
  // Both counts run across all seeds, so the final ratio judges the whole test and not one
  // sequence.
  long disagreements = 0, frames_seen = 0;
  for (std::uint32_t seed = 1; seed <= 48; ++seed) {
    Tally tally("gate maker seed " + std::to_string(seed));
    Rng rng(seed);
    wvtest::MockHost host(plugin);
    host.Open(44100.0f, BLOCK);
    // Each signal draws its own seed in a separate statement, so the draws keep a fixed order and
    // a failing seed can be replayed.
    Signal shuffle(shuffle_pool, -5.0f, 30.0f, rng(), 0.5);
    Signal gate_length(gate_pool, -1.0f, 11.0f, rng(), 0.5);
    Signal ramp(ramp_pool, -0.05f, 1.05f, rng(), 0.3);
    Signal slide(LevelPool(6), -1.0f, 1.0f, rng(), 0.9);
    Signal twice(LevelPool(6), -1.0f, 1.0f, rng(), 0.9);
    std::vector<float>& ramp_in = host.Buffer("Gate Ramp");
    std::vector<float>& shuffle_in = host.Buffer("Shuffle");
    std::vector<float>& gate_in = host.Buffer("Gate %");
    std::vector<float>& slide_in = host.Buffer("Slide");
    std::vector<float>& double_in = host.Buffer("Double");
    std::vector<float>& gate_out = host.Buffer("Gate");
    std::vector<float>& slide_out = host.Buffer("Slide Ramp");
    long frame_total = 0;
    // Five failures end a seed early, which keeps the log readable.
    for (int call = 0; frame_total < 20000 && tally.failures < 5; ++call) {
      const auto [offset, frames] = PickStretch(rng);
      FillInput(shuffle_in, shuffle, offset, frames);
      FillInput(gate_in, gate_length, offset, frames);
      FillInput(slide_in, slide, offset, frames);
      FillInput(double_in, twice, offset, frames);
      FillInput(ramp_in, ramp, offset, frames);
      const auto first = static_cast<std::size_t>(offset);
      // Both settings may change later in the stretch, but the model takes only the first frame,
      // so a plugin that reads them per frame would fail.
      const GateBlock k = GateSetUp(shuffle_in[first], gate_in[first]);
      for (std::int32_t n = 0; n < frames; ++n) {
        // About one ramp value in four is replaced. This has to follow the set-up, because the
        // bounds depend on k.
        if (rng() % 4 == 0) {
          ramp_in[static_cast<std::size_t>(offset + n)] = NearBound(rng, k);
        }
      }
      // Must come before Process, so that a frame the plugin skips still shows the sentinel.
      Poison(gate_out);
      Poison(slide_out);
      host.Process(offset, frames);
      for (std::int32_t n = 0; n < frames && tally.failures < 5; ++n) {
        const auto i = static_cast<std::size_t>(offset + n);
        const auto in_double = GateFrame<double>(k, ramp_in[i], double_in[i], slide_in[i]);
        const auto in_float = GateFrame<float>(k, ramp_in[i], double_in[i], slide_in[i]);
        // Passed on inside lambdas, so the long text is not built here for each frame.
        const auto describe = [&](const char* pin, float expected, float actual) {
          return std::string(pin) + " at call " + std::to_string(call) + " frame " +
                 std::to_string(n) + ": ramp " + Show(ramp_in[i]) + ", shuffle " +
                 Show(shuffle_in[first]) + ", gate % " + Show(gate_in[first]) + ", slide " +
                 Show(slide_in[i]) + ", double " + Show(double_in[i]) + "; expected " +
                 Show(expected) + ", got " + Show(actual);
        };
        tally.Check(!IsSentinel(gate_out[i]) && !IsSentinel(slide_out[i]),
                    [&] { return describe("an output left unwritten", 0, gate_out[i]); });
        ++frames_seen;
        const bool gate_agrees = SameSample(in_double.first, in_float.first);
        const bool slide_agrees = SameSample(in_double.second, in_float.second);
        // A frame counts once even if both outputs differ; the closing check needs such frames to
        // stay below one in twenty.
        disagreements += (gate_agrees && slide_agrees) ? 0 : 1;
        // Each output is judged alone, so a disputed gate does not hide a wrong slide value.
        if (gate_agrees) {
          tally.Check(SameSample(in_double.first, gate_out[i]),
                      [&] { return describe("Gate", in_double.first, gate_out[i]); });
        } else {
          tally.Skip();
        }
        if (slide_agrees) {
          tally.Check(SameSample(in_double.second, slide_out[i]),
                      [&] { return describe("Slide Ramp", in_double.second, slide_out[i]); });
        } else {
          tally.Skip();
        }
      }
      // Frames outside the stretch must still hold the poison, which catches writes before the
      // offset or past the end.
      CheckUntouched(tally, gate_out, offset, frames, "Gate");
      CheckUntouched(tally, slide_out, offset, frames, "Slide Ramp");
      frame_total += frames;
    }
    EXPECT_TRUE(host.CallsWith(HC_SLEEP).empty());
  }
  // The two readings part only at a few ramp values right at a bound; the comparison must still
  // cover nearly every frame.
  EXPECT_LT(disagreements * 20, frames_seen);
}

} // namespace
