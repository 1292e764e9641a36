// The modules' block loops (the forms that skip unchanged runs, compare in single precision or
// several frames at once) against the plain per-frame forms, to the bit, over seeded random
// inputs full of NaNs with different payloads, infinities, signed zeros, values on and beside
// every threshold, cut into calls of random sizes. The seeds take turns at inputs with long runs
// of repeated samples, with a few short ones, and with none (a change at nearly every frame), so
// that both the paths that copy runs and those that compute every frame are compared.
#include "modules/vh_arraytoseq/sequence_core.h"
#include "modules/vh_clock/clock_core.h"
#include "modules/vh_counter/counter_core.h"
#include "modules/vh_gatemaker/gate_core.h"
#include "modules/vh_multislider/slider_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr int SEEDS = 60;
constexpr std::int32_t FRAMES = 3000;
constexpr float INF = std::numeric_limits<float>::infinity();

// Percent of frames that repeat the previous frame's bits, by seed.
int RunsFor(int seed) {
  constexpr int RUNS[] = {55, 10, 0};
  return RUNS[seed % 3];
}

// Samples drawn from `special` and from a range, repeating the previous frame's bits at `runs`
// percent of the frames.
class Signal {
public:
  Signal(std::mt19937& rng, std::vector<float> special, float low, float high, int runs = 55)
      : m_rng(rng), m_special(std::move(special)), m_low(low), m_high(high), m_runs(runs) {}

  std::vector<float> Make(std::int32_t frames) {
    std::vector<float> v(static_cast<std::size_t>(frames));
    float previous = 0.0f;
    for (float& x : v) {
      // The kinds other than runs keep their shares of the rest.
      const int pick = Pick(100);
      const int kind = pick < m_runs ? 0 : 55 + (pick - m_runs) * 45 / (100 - m_runs);
      if (kind < 55) {
        x = previous; // runs
      } else if (kind < 75 && !m_special.empty()) {
        x = m_special[static_cast<std::size_t>(Pick(static_cast<int>(m_special.size())))];
      } else if (kind < 80) {
        // NaNs of either sign with random payloads.
        const std::uint32_t payload = static_cast<std::uint32_t>(Pick(0x3FFFFF)) + 1;
        x = std::bit_cast<float>(0x7FC00000u | payload | (Pick(2) != 0 ? 0x80000000u : 0u));
      } else if (kind < 83) {
        x = Pick(2) != 0 ? INF : -INF;
      } else if (kind < 86) {
        x = Pick(2) != 0 ? 0.0f : -0.0f;
      } else {
        x = std::uniform_real_distribution<float>(m_low, m_high)(m_rng);
      }
      previous = x;
    }
    return v;
  }

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

private:
  std::mt19937& m_rng;
  std::vector<float> m_special;
  float m_low;
  float m_high;
  int m_runs;
};

// A float and its neighbours on both sides.
std::vector<float> Around(std::initializer_list<double> values) {
  std::vector<float> out;
  for (double v : values) {
    const auto f = static_cast<float>(v);
    out.push_back(f);
    out.push_back(std::nextafter(f, INF));
    out.push_back(std::nextafter(f, -INF));
  }
  return out;
}

// Random call sizes over the whole buffer: many short ones, some long.
std::vector<std::pair<std::int32_t, std::int32_t>> Calls(std::mt19937& rng, std::int32_t frames) {
  std::vector<std::pair<std::int32_t, std::int32_t>> calls;
  for (std::int32_t at = 0; at < frames;) {
    const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
    const std::int32_t most = kind < 4 ? 3 : kind < 8 ? 70 : 600;
    const std::int32_t n =
        std::min(frames - at, std::uniform_int_distribution<std::int32_t>(1, most)(rng));
    calls.emplace_back(at, n);
    at += n;
  }
  return calls;
}

std::uint32_t Bits(float x) {
  return std::bit_cast<std::uint32_t>(x);
}
std::uint64_t Bits(double x) {
  return std::bit_cast<std::uint64_t>(x);
}

// The first frame at which two outputs differ in any bit, -1 when none does. With
// `any_nan_alike` two NaNs match whatever their payloads: the payload of a sum of two NaNs is the
// one of whichever operand the compiler puts first, which differs between optimisation levels
// for the very same source.
std::int64_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b,
                             bool any_nan_alike = false) {
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (any_nan_alike && std::isnan(a[k]) && std::isnan(b[k])) {
      continue;
    }
    if (Bits(a[k]) != Bits(b[k])) {
      return static_cast<std::int64_t>(k);
    }
  }
  return -1;
}

// Counter bounds: small ones, ones beside the ends of the counts whose samples the loop reads
// from its table (-128 to 127), and the ends of the pins' 16-bit range.
void PickBounds(Signal& pick, std::int32_t& start, std::int32_t& end) {
  constexpr std::int32_t BASES[] = {1, 1, 1, -130, -127, 124, 126, -32768, 32763};
  start = BASES[pick.Pick(9)] + pick.Pick(4);
  end = std::max<std::int32_t>(-32768, std::min<std::int32_t>(32767, start + pick.Pick(6) - 1));
}

TEST(BlockLoops, CounterRunMatchesThePlainStep) {
  for (int seed = 0; seed < SEEDS; ++seed) {
    std::mt19937 rng(static_cast<std::uint32_t>(seed));
    Signal trigger(rng, Around({0.4, 0.5, -0.5, 1.0, 0.6}), -2.0f, 2.0f, RunsFor(seed));
    std::vector<float> clock = trigger.Make(FRAMES);
    std::vector<float> reset = trigger.Make(FRAMES);
    CounterCore plain;
    CounterCore fast;
    std::int32_t mode = trigger.Pick(6);
    std::int32_t start = 0;
    std::int32_t end = 0;
    PickBounds(trigger, start, end);
    std::int32_t seed_pin = 1;
    plain.Open(mode, start, end);
    fast.Open(mode, start, end);
    // Counts a call may start with, in "Forward" (whose loop reads the samples of counts it can
    // reach from a table): beside the table's ends, and the ends of the 32-bit range (the counts
    // wrap around there), in a first call of two chunks, the first without a trigger.
    if (seed % 2 == 1) {
      constexpr std::int32_t COUNTS[] = {-129,
                                         -128,
                                         1,
                                         126,
                                         127,
                                         128,
                                         std::numeric_limits<std::int32_t>::max(),
                                         std::numeric_limits<std::int32_t>::min()};
      mode = MODE_FORWARD;
      plain.current_count = fast.current_count = COUNTS[trigger.Pick(8)];
      plain.next_count = fast.next_count = COUNTS[trigger.Pick(8)];
      plain.edge_counter = fast.edge_counter = std::numeric_limits<std::int32_t>::max() - 3;
      std::fill_n(clock.begin(), 8, -1.0f);
      std::fill_n(reset.begin(), 8, -1.0f);
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> calls = Calls(rng, FRAMES - 16);
    for (auto& call : calls) {
      call.first += 16;
    }
    calls.insert(calls.begin(), {0, 16});
    std::vector<float> plain_count(FRAMES), plain_next(FRAMES), fast_count(FRAMES),
        fast_next(FRAMES);
    for (auto [at, n] : calls) {
      // Pin values change only between calls.
      if (at != 0 && trigger.Pick(10) == 0) {
        mode = trigger.Pick(6);
        PickBounds(trigger, start, end);
        seed_pin = trigger.Pick(3);
      }
      for (std::int32_t k = at; k < at + n; ++k) {
        plain.Step(clock[k], reset[k], mode, start, end, seed_pin);
        plain_count[k] = CounterCore::CountSample(plain.current_count);
        plain_next[k] = CounterCore::CountSample(plain.next_count);
      }
      fast.Run(&clock[at], &reset[at], &fast_count[at], &fast_next[at], n, mode, start, end,
               seed_pin);
    }
    ASSERT_EQ(FirstDifference(plain_count, fast_count), -1) << "seed " << seed;
    ASSERT_EQ(FirstDifference(plain_next, fast_next), -1) << "seed " << seed;
    EXPECT_EQ(plain.current_count, fast.current_count) << "seed " << seed;
    EXPECT_EQ(plain.next_count, fast.next_count) << "seed " << seed;
    EXPECT_EQ(plain.edge_counter, fast.edge_counter) << "seed " << seed;
    EXPECT_EQ(plain.direction, fast.direction) << "seed " << seed;
    EXPECT_EQ(Bits(plain.previous_clock), Bits(fast.previous_clock)) << "seed " << seed;
    EXPECT_EQ(Bits(plain.previous_reset), Bits(fast.previous_reset)) << "seed " << seed;
  }
}

TEST(BlockLoops, ClockRunMatchesThePlainStep) {
  for (int seed = 0; seed < SEEDS; ++seed) {
    std::mt19937 rng(static_cast<std::uint32_t>(seed));
    // Tempos that keep the phase in 0 to 1, and ones that do not: negative, huge, NaN.
    Signal tempo(rng, {12.0f, 20.0f, 3.0f, -12.0f, 1e6f, 3e8f, 1e30f}, -40.0f, 40.0f);
    Signal shuffle(rng, {0.0f, 10.0f, 25.0f, -10.0f}, -30.0f, 30.0f);
    Signal sync(rng, Around({0.4, 1.0}), -1.0f, 1.0f);
    const std::vector<float> tempos = tempo.Make(FRAMES);
    const std::vector<float> shuffles = shuffle.Make(FRAMES);
    const std::vector<float> syncs = sync.Make(FRAMES);
    const float rates[] = {44100.0f, 1234.5678f, 96000.0f, 0.0f};
    ClockCore plain;
    ClockCore fast;
    const float rate = rates[tempo.Pick(4)];
    plain.Open(rate);
    fast.Open(rate);
    std::vector<float> plain_clock(FRAMES), plain_ramp(FRAMES), fast_clock(FRAMES),
        fast_ramp(FRAMES);
    for (auto [at, n] : Calls(rng, FRAMES)) {
      const std::int32_t division = tempo.Pick(13) - 1;
      plain.BeginBlock(tempos[at], shuffles[at], syncs[at], division);
      fast.BeginBlock(tempos[at], shuffles[at], syncs[at], division);
      for (std::int32_t k = at; k < at + n; ++k) {
        plain.Step(plain_clock[k], plain_ramp[k]);
      }
      fast.Run(&fast_clock[at], &fast_ramp[at], n);
    }
    ASSERT_EQ(FirstDifference(plain_clock, fast_clock), -1) << "seed " << seed;
    // The phase sums NaNs of two sources once a NaN tempo follows a NaN phase.
    ASSERT_EQ(FirstDifference(plain_ramp, fast_ramp, true), -1) << "seed " << seed;
    if (!std::isnan(plain.phase) || !std::isnan(fast.phase)) {
      EXPECT_EQ(Bits(plain.phase), Bits(fast.phase)) << "seed " << seed;
    }
    EXPECT_EQ(Bits(plain.clock_value), Bits(fast.clock_value)) << "seed " << seed;
  }
}

// The block set-up against the rule's steps in double precision, field by field, over pairs of
// samples on and beside the values where its steps change (half steps of length 0 at 25 and -25,
// a second step starting at 0, gates of length 0), zeros of both signs, subnormals, the ends of
// the float range, infinities and NaNs, and over random bit patterns. A NaN bound may carry
// either operand's payload (the two inputs' NaNs meet in a product or a sum), which changes no
// comparison with it.
TEST(BlockLoops, GateMakerSetUpMatchesThePlainOne) {
  constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> values =
      Around({0.0, 1.0, 5.0, 10.0, 12.5, 25.0, -25.0, 50.0, -50.0, 1e-38, 1e-45, 3.4e38, 1e30});
  for (float x : std::vector<float>(values)) {
    values.push_back(-x);
  }
  values.insert(values.end(), {-0.0f, INF, -INF, NaN, -NaN, std::bit_cast<float>(0x7F800001u),
                               std::bit_cast<float>(0xFFC12345u)});
  std::mt19937 rng(7);
  std::vector<std::pair<float, float>> pairs;
  for (float shuffle : values) {
    for (float length : values) {
      pairs.emplace_back(shuffle, length);
    }
  }
  std::uniform_real_distribution<float> phase_like(-40.0f, 40.0f);
  for (int i = 0; i < 100000; ++i) {
    pairs.emplace_back(std::bit_cast<float>(static_cast<std::uint32_t>(rng())),
                       std::bit_cast<float>(static_cast<std::uint32_t>(rng())));
    pairs.emplace_back(phase_like(rng), phase_like(rng));
  }
  const auto same = [](auto a, auto b) { return Bits(a) == Bits(b) || (a != a && b != b); };
  for (auto [shuffle, length] : pairs) {
    GateCore plain;
    GateCore fast;
    plain.BeginBlockPlain(shuffle, length);
    fast.BeginBlock(shuffle, length);
    // Streamed only where an assertion fails.
    const auto where = [&] {
      return ::testing::Message() << "shuffle " << shuffle << " (0x" << std::hex << Bits(shuffle)
                                  << "), gate % " << length << " (0x" << Bits(length) << ")";
    };
    // The floats made from one input carry its payload, whatever the compiler's operand order.
    ASSERT_EQ(Bits(plain.second_start), Bits(fast.second_start)) << where();
    ASSERT_EQ(Bits(plain.half_second), Bits(fast.half_second)) << where();
    ASSERT_EQ(Bits(plain.first_middle), Bits(fast.first_middle)) << where();
    ASSERT_TRUE(same(plain.first_gate_end, fast.first_gate_end)) << where();
    ASSERT_TRUE(same(plain.second_gate_end, fast.second_gate_end)) << where();
    ASSERT_TRUE(same(plain.second_middle, fast.second_middle)) << where();
    ASSERT_TRUE(same(plain.double_gate_a_end, fast.double_gate_a_end)) << where();
    ASSERT_TRUE(same(plain.double_gate_b_end, fast.double_gate_b_end)) << where();
    ASSERT_TRUE(same(plain.first_gate_end_f, fast.first_gate_end_f)) << where();
    ASSERT_TRUE(same(plain.second_gate_end_f, fast.second_gate_end_f)) << where();
    ASSERT_TRUE(same(plain.second_middle_f, fast.second_middle_f)) << where();
    ASSERT_TRUE(same(plain.double_gate_a_end_f, fast.double_gate_a_end_f)) << where();
    ASSERT_TRUE(same(plain.double_gate_b_end_f, fast.double_gate_b_end_f)) << where();
  }
}

TEST(BlockLoops, GateMakerRunMatchesThePlainStep) {
  for (int seed = 0; seed < SEEDS; ++seed) {
    std::mt19937 rng(static_cast<std::uint32_t>(seed));
    // 25 and -25 make a half step of length 0 (the slide ramps' zero divisors), their
    // neighbours the shortest ones.
    Signal shuffle(rng, Around({0.0, 1.0, 5.0, 25.0, -25.0, -10.0, 30.0}), -30.0f, 30.0f);
    Signal length(rng, {5.0f, 0.0f, 10.0f, 15.0f, -5.0f}, -12.0f, 12.0f);
    Signal level(rng, Around({0.4, 0.5, -0.5}), -1.0f, 1.0f, RunsFor(seed));
    const std::vector<float> shuffles = shuffle.Make(FRAMES);
    const std::vector<float> lengths = length.Make(FRAMES);
    const std::vector<float> doubles = level.Make(FRAMES);
    const std::vector<float> slides = level.Make(FRAMES);
    std::vector<float> ramp(FRAMES);
    GateCore plain;
    GateCore fast;
    plain.Open();
    fast.Open();
    std::vector<float> plain_gate(FRAMES), plain_slide(FRAMES), fast_gate(FRAMES),
        fast_slide(FRAMES);
    for (auto [at, n] : Calls(rng, FRAMES)) {
      // The plain form makes its set-up afresh in every block, as the rule states it.
      plain.BeginBlockPlain(shuffles[at], lengths[at]);
      fast.BeginBlock(shuffles[at], lengths[at]);
      // Ramp samples on and beside every bound of this block, and anywhere.
      Signal phase(rng,
                   Around({0.0, 0.125, 0.25, 0.375, 1.0, plain.second_start, plain.first_middle,
                           plain.first_gate_end, plain.second_gate_end, plain.second_middle,
                           plain.double_gate_a_end, plain.double_gate_b_end}),
                   -0.2f, 1.2f);
      const std::vector<float> block = phase.Make(n);
      std::copy(block.begin(), block.end(), ramp.begin() + at);
      for (std::int32_t k = at; k < at + n; ++k) {
        plain.Step(ramp[k], doubles[k], slides[k]);
        plain_gate[k] = plain.gate_value;
        plain_slide[k] = plain.slide_value;
      }
      fast.Run(&ramp[at], &doubles[at], &slides[at], &fast_gate[at], &fast_slide[at], n);
    }
    ASSERT_EQ(FirstDifference(plain_gate, fast_gate), -1) << "seed " << seed;
    ASSERT_EQ(FirstDifference(plain_slide, fast_slide), -1) << "seed " << seed;
    EXPECT_EQ(Bits(plain.gate_value), Bits(fast.gate_value)) << "seed " << seed;
    EXPECT_EQ(Bits(plain.slide_value), Bits(fast.slide_value)) << "seed " << seed;
  }
}

// Counts as count / 10 and the boundaries between steps.
// `v` with each sample held for 1 to `longest` frames.
std::vector<float> Held(std::mt19937& rng, std::vector<float> v, std::int32_t longest) {
  for (std::size_t k = 0; k < v.size();) {
    const auto n =
        static_cast<std::size_t>(std::uniform_int_distribution<std::int32_t>(1, longest)(rng));
    std::fill(v.begin() + static_cast<std::ptrdiff_t>(k),
              v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), k + n)), v[k]);
    k += n;
  }
  return v;
}

// Replaces stretches of 1 to 200 frames of the index `x`, one in two, by samples that move at
// every frame within one of the first `steps` steps (count n as n / 10, the step's samples lying
// from about (n - 0.1) / 10 to below (n + 0.9) / 10), and now and then on or beside its ends.
void WithinSteps(std::mt19937& rng, std::vector<float>& x, std::int32_t steps) {
  for (std::size_t k = 0; k < x.size();) {
    const auto n = static_cast<std::size_t>(std::uniform_int_distribution<int>(1, 200)(rng));
    if (std::uniform_int_distribution<int>(0, 1)(rng) == 0) {
      const auto count = static_cast<float>(std::uniform_int_distribution<int>(1, steps)(rng));
      std::uniform_real_distribution<float> within((count - 0.05f) / 10.0f,
                                                   (count + 0.85f) / 10.0f);
      // Now and then a sample on or beside either end of the step.
      const std::vector<float> ends = Around({(count - 0.1) / 10.0, (count + 0.9) / 10.0});
      for (std::size_t j = k; j < std::min(x.size(), k + n); ++j) {
        const int pick = std::uniform_int_distribution<int>(0, 59)(rng);
        x[j] = pick < static_cast<int>(ends.size()) ? ends[static_cast<std::size_t>(pick)]
                                                    : within(rng);
      }
    }
    k += n;
  }
}

std::vector<float> IndexSpecials() {
  std::vector<float> v = Around({-0.01, 0.19, 6.49, 1.69, 1e9});
  for (int n = 0; n <= 66; ++n) {
    v.push_back(static_cast<float>(n) / 10.0f);
    v.push_back(std::nextafter(static_cast<float>(n + 0.9) / 10.0f, -INF));
    v.push_back(static_cast<float>(n + 0.9) / 10.0f);
  }
  return v;
}

TEST(BlockLoops, ArrayToSequenceMatchesThePlainLoop) {
  std::vector<float> table(AS_TABLE_SIZE);
  for (std::int32_t i = 0; i < AS_TABLE_SIZE; ++i) {
    table[static_cast<std::size_t>(i)] = i % 3 == 0 ? -0.0f : static_cast<float>(i) * 0.25f;
  }
  for (int seed = 0; seed < SEEDS; ++seed) {
    std::mt19937 rng(static_cast<std::uint32_t>(seed));
    Signal index(rng, IndexSpecials(), -1.0f, 7.0f, RunsFor(seed));
    std::vector<float> x = index.Make(FRAMES);
    if (seed % 2 == 1) {
      x = Held(rng, x, 40); // long runs: whole chunks copied
    }
    std::vector<float> plain(FRAMES), fast(FRAMES);
    for (auto [at, n] : Calls(rng, FRAMES)) {
      for (std::int32_t k = at; k < at + n; ++k) {
        plain[k] = table[static_cast<std::size_t>(ElementOf(x[k]))];
      }
      PlaySequence(&x[at], &fast[at], n, table.data());
    }
    ASSERT_EQ(FirstDifference(plain, fast), -1) << "seed " << seed;
  }
}

// The chunks that hold one step are found by the index's bounds: each step starts at its start
// and not at the float before it (the whole order was checked once, all 2^32 floats).
TEST(BlockLoops, MultiSliderStepsStartWhereTheTableSays) {
  EXPECT_EQ(MS_STEP_STARTS.front(), -INF);
  EXPECT_EQ(MS_STEP_STARTS.back(), INF);
  for (std::int32_t step = 1; step <= MS_LAST_STEP; ++step) {
    const float start = MS_STEP_STARTS[static_cast<std::size_t>(step)];
    EXPECT_EQ(SliderStepOf(start), step) << start;
    EXPECT_EQ(SliderStepOf(std::nextafter(start, -INF)), step - 1) << start;
  }
}

TEST(BlockLoops, MultiSliderMatchesThePlainLoopAndReportsTheSameSteps) {
  for (int seed = 0; seed < SEEDS; ++seed) {
    std::mt19937 rng(static_cast<std::uint32_t>(seed));
    std::vector<float> values(BV_ITEM_COUNT);
    const auto new_values = [&] {
      for (std::int32_t i = 0; i < BV_ITEM_COUNT; ++i) {
        values[static_cast<std::size_t>(i)] =
            static_cast<float>(std::uniform_int_distribution<int>(0, 15)(rng)) / 15.0f;
      }
      values[3] = 1.0f; // a level of +0 or -0, by the sign of the span
    };
    new_values();
    Signal index(rng, IndexSpecials(), -1.0f, 2.0f, RunsFor(seed));
    Signal span(rng, {0.0f, -0.0f, 1.0f, 0.8f, 8.0f}, -10.0f, 10.0f, RunsFor(seed));
    std::vector<float> x = index.Make(FRAMES);
    std::vector<float> high = span.Make(FRAMES);
    std::vector<float> low = span.Make(FRAMES);
    if (seed % 2 == 1) {
      // Every other seed: "High Value" and "Low Value" held for stretches, and an index that
      // moves within one step for stretches, so that the levels are kept, hit and made again
      // and chunks hold one step while their index changes.
      high = Held(rng, high, 300);
      low = Held(rng, low, 300);
      WithinSteps(rng, x, BV_ITEM_COUNT);
      if (seed % 4 == 3) {
        x = Held(rng, x, 40);
      }
    }
    std::vector<float> plain(FRAMES), fast(FRAMES);
    // Each report with the frame it was made at.
    std::vector<std::pair<std::int32_t, std::int32_t>> plain_reports, fast_reports;
    std::int32_t plain_last = 20;
    std::int32_t fast_last = 20;
    SliderLevels levels;
    for (auto [at, n] : Calls(rng, FRAMES)) {
      if (index.Pick(50) == 0) { // the slider values change between calls, as a new shape does
        new_values();
        levels.valid = false;
      }
      for (std::int32_t k = at; k < at + n; ++k) {
        const std::int32_t step = SliderStepOf(x[k]);
        plain[k] = SliderLevel(values[static_cast<std::size_t>(step)], high[k], low[k]);
        if (step != plain_last) {
          plain_reports.emplace_back(k, step);
        }
        plain_last = step;
      }
      PlaySliders(&x[at], &high[at], &low[at], &fast[at], n, values.data(), fast_last, levels,
                  [&, at = at](std::int32_t k, std::int32_t step) {
                    fast_reports.emplace_back(at + k, step);
                  });
    }
    ASSERT_EQ(FirstDifference(plain, fast), -1) << "seed " << seed;
    EXPECT_EQ(plain_reports, fast_reports) << "seed " << seed;
    EXPECT_EQ(plain_last, fast_last) << "seed " << seed;
  }
}

} // namespace
