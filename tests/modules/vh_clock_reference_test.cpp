// Sample-exact comparison of the clock with a small reference model of its rules, over many seeded
// random input sequences (tests/support/reference_compare.h): random stretch lengths and offsets,
// holds, ramps, noise, values at and around the levels and boundaries that matter, NaN and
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

constexpr float DIVISION_FACTORS[11] = {0.25f, 0.5f, 0.6666f, 1.0f, 1.5f, 2.0f,
                                        3.0f,  4.0f, 6.0f,    8.0f, 16.0f};

struct ClockReference {
  double phase = 0.0, increment = 0.0, period = 0.0;
  double window_start = 0.0, window_end = 0.0;
  float last_rate = -20.0f, last_sync = -20.0f, factor = 0.0f;
  bool phase_known = true;
  double reduced = 0.0; // the phase of the latest frame

  // The sample period is "1 divided by the sample rate" that the base holds as a float; whether
  // that division is done in float or in double is not fixed, so both models run.
  void Open(float sample_rate, bool float_period) {
    period = float_period ? static_cast<double>(1.0f / sample_rate)
                          : 1.0 / static_cast<double>(sample_rate);
    phase = 0.0;
    phase_known = true;
    last_rate = last_sync = -20.0f;
  }

  void Block(float tempo, float shuffle, float sync, std::int32_t division) {
    const float beat = static_cast<float>(static_cast<double>(tempo) / 60.0 / 2.0);
    if (division >= 0 && division <= 10) {
      factor = DIVISION_FACTORS[division];
    }
    const float rate = static_cast<float>(static_cast<double>(factor) * beat);
    const double offset = static_cast<double>(shuffle) / 10.0 * 0.2;
    window_start = 0.5 + offset;
    window_end = window_start + 0.03;
    if (rate != last_rate) {
      last_rate = rate;
      increment = static_cast<double>(rate) * 10.0 * period;
    }
    if (sync != last_sync && sync >= LEVEL) {
      phase = 0.0;
      phase_known = true;
    }
    last_sync = sync;
  }

  // Clock and ramp of the next frame; nothing while the phase has left the range that a 32-bit
  // integer truncation is defined for (until a sync restarts it).
  std::optional<std::pair<float, float>> Frame() {
    if (!(phase_known && phase > -2147483649.0 && phase < 2147483648.0)) {
      phase_known = false;
      phase += increment;
      return std::nullopt;
    }
    phase -= static_cast<double>(static_cast<std::int32_t>(phase));
    reduced = phase;
    const bool high = phase <= 0.03 || (phase >= window_start && phase < window_end);
    const std::pair<float, float> out{high ? 0.5f : -0.5f, static_cast<float>(phase)};
    phase += increment;
    return out;
  }
};

// A shuffle sample that puts the start or the end of the second pulse window within a step of
// the shuffle's float resolution of a phase that one of the stretch's frames will have, so that
// the precision of the shuffle offset decides that frame's clock value.
float EdgeShuffle(Rng& rng, ClockReference probe, float tempo, float sync, std::int32_t division,
                  std::int32_t frames) {
  probe.Block(tempo, 0.0f, sync, division);
  const std::int32_t target_frame = std::uniform_int_distribution<std::int32_t>(0, frames - 1)(rng);
  for (std::int32_t n = 0; n <= target_frame; ++n) {
    if (!probe.Frame()) {
      return 0.0f;
    }
  }
  const double target = probe.reduced - (rng() % 2 == 0 ? 0.0 : 0.03);
  const float guess = static_cast<float>((target - 0.5) * 50.0);
  float best = guess;
  double best_distance = INFINITY;
  for (int u = -64; u <= 64; ++u) {
    const float candidate = Ulps(guess, u);
    const double start = 0.5 + static_cast<double>(candidate) / 10.0 * 0.2;
    if (std::fabs(start - target) < best_distance) {
      best_distance = std::fabs(start - target);
      best = candidate;
    }
  }
  return Ulps(best, std::uniform_int_distribution<int>(-1, 1)(rng));
}

TEST(ReferenceCompare, ClockMatchesItsRulesAtEveryFrame) {
  wvtest::Plugin plugin("vh_clock");
  long compared = 0, skipped = 0; // frames over all runs
  // Power-of-two rates have the same period in both readings; the others tell them apart.
  static constexpr float RATES[] = {32768.0f, 65536.0f, 8192.0f,  131072.0f,
                                    44100.0f, 48000.0f, 96000.0f, 22050.0f};
  const std::vector<float> tempo_pool = {120.0f, 30.0f,   200.0f, 60.0f, 12.0f,
                                         0.0f,   -120.0f, 1e5f,   90.5f, 133.3f};
  const std::vector<float> tempo_rare = {NAN_F, INF_F, -INF_F, 1e30f};
  const std::vector<float> shuffle_pool = {0.0f,  10.0f,  5.0f,  25.0f, 24.9f, -10.0f,
                                           50.0f, 100.0f, NAN_F, INF_F, 1e-30f};
  for (std::uint32_t seed = 1; seed <= 48; ++seed) {
    Rng rng(seed);
    const float rate = RATES[seed % 8];
    Tally tally("clock seed " + std::to_string(seed) + " rate " + std::to_string(rate));
    wvtest::MockHost host(plugin);
    std::int32_t division = static_cast<std::int32_t>(rng() % 11);
    host.SetEnum("Division", static_cast<std::int16_t>(division));
    host.Open(rate, BLOCK);
    ClockReference refs[2];
    refs[0].Open(rate, false);
    refs[1].Open(rate, true);
    const bool same_period = refs[0].period == refs[1].period;
    // Runs through the frames with both models; a model that missed once is dropped.
    bool alive[2] = {true, true};
    std::string first_miss[2];

    Signal tempo(tempo_pool, 30.0f, 200.0f, rng(), 0.5, tempo_rare);
    Signal shuffle(shuffle_pool, 0.0f, 100.0f, rng(), 0.5);
    Signal sync(LevelPool(20), -1.0f, 1.0f, rng(), 0.95);
    std::vector<float>& tempo_in = host.Buffer("Tempo");
    std::vector<float>& shuffle_in = host.Buffer("Shuffle");
    std::vector<float>& sync_in = host.Buffer("Sync");
    std::vector<float>& clock_out = host.Buffer("Clock");
    std::vector<float>& ramp_out = host.Buffer("Gate Ramp");
    long frame_total = 0;
    for (int call = 0; frame_total < 30000 && (alive[0] || alive[1]); ++call) {
      if (call > 0 && rng() % 16 == 0) {
        division = PickEnum(rng, 0, 10);
        host.SetEnum("Division", static_cast<std::int16_t>(division));
        host.DeliverStatus("Division", ST_ONE_CHANGE);
      }
      const auto [offset, frames] = PickStretch(rng);
      FillInput(tempo_in, tempo, offset, frames);
      FillInput(shuffle_in, shuffle, offset, frames);
      FillInput(sync_in, sync, offset, frames);
      const auto first = static_cast<std::size_t>(offset);
      if (rng() % 3 == 0) {
        shuffle_in[first] =
            EdgeShuffle(rng, refs[0], tempo_in[first], sync_in[first], division, frames);
      }
      Poison(clock_out);
      Poison(ramp_out);
      host.Process(offset, frames);
      for (int r = 0; r < 2; ++r) {
        refs[r].Block(tempo_in[first], shuffle_in[first], sync_in[first], division);
        for (std::int32_t n = 0; n < frames; ++n) {
          const auto i = static_cast<std::size_t>(offset + n);
          const auto expected = refs[r].Frame();
          if (r == 0) {
            tally.Check(!IsSentinel(clock_out[i]) && !IsSentinel(ramp_out[i]),
                        [&] { return "output left unwritten at frame " + std::to_string(n); });
          }
          if (!expected) {
            tally.Skip();
            continue;
          }
          const bool ok = SameSample(expected->first, clock_out[i]) &&
                          SameSample(expected->second, ramp_out[i]);
          tally.compared += 1;
          if (!ok && alive[r]) {
            alive[r] = false;
            first_miss[r] = "call " + std::to_string(call) + " frame " + std::to_string(n) +
                            " (frame " + std::to_string(frame_total + n) + " since open): tempo " +
                            Show(tempo_in[first]) + ", shuffle " + Show(shuffle_in[first]) +
                            ", sync " + Show(sync_in[first]) + ", division " +
                            std::to_string(division) + "; expected clock " + Show(expected->first) +
                            " ramp " + Show(expected->second) + ", got clock " +
                            Show(clock_out[i]) + " ramp " + Show(ramp_out[i]);
          }
        }
      }
      CheckUntouched(tally, clock_out, offset, frames, "Clock");
      CheckUntouched(tally, ramp_out, offset, frames, "Gate Ramp");
      frame_total += frames;
    }
    EXPECT_TRUE(alive[0] || alive[1]) << "clock seed " << seed << " rate " << rate
                                      << "\n  period 1.0/rate in double: " << first_miss[0]
                                      << "\n  period 1.0f/rate in float: " << first_miss[1];
    if (same_period) {
      EXPECT_TRUE(alive[0] && alive[1]);
    }
    EXPECT_TRUE(host.CallsWith(HC_SLEEP).empty());
    compared += tally.compared;
    skipped += tally.skipped;
  }
  // Frames left open by the rules must stay the exception, or the comparison proves little.
  EXPECT_GT(compared, 4 * skipped);
}

} // namespace
