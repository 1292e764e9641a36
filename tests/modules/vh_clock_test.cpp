// The clock deliverable, driven through its exported entry points by the recording mock host.
#include "mock_host.h"
#include "modules/vh_clock/clock_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Runs clock instances on constant or hand-written input buffers and compares the pulses and ramp
// they put out with frame numbers worked out from tempo, division and shuffle. Clock opens a mock
// host on one shared plugin, Run processes it block by block and appends to an Output, and
// RisingEdges turns the pulse stream into start frames. The phase lives in the instance and
// carries over between Run calls, so indices into a shared Output simply continue. The last tests
// drive ClockCore directly through Open, BeginBlock and Step, in that order, to put the phase at
// chosen values.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float RATE = 44100.0f;

// The values are positions in the factor list that ClockDivision checks: DIV_1_3 is choice 2 with
// factor 0.6666, DIV_1_16 is choice 7 with factor 4. The 16-bit base type matches what the host's
// enum pins take.
enum Division : std::int16_t {
  DIV_1_1 = 0,
  DIV_1_3 = 2,
  DIV_1_4 = 3,
  DIV_1_8 = 5,
  DIV_1_16 = 7,
};

// The function-local static is built on the first call and then shared, so the tests create new
// host instances without creating the plugin again.
wvtest::Plugin& ClockPlugin() {
  static wvtest::Plugin plugin("vh_clock");
  return plugin;
}

struct Output {
  std::vector<float> clock;
  std::vector<float> ramp;
};

// A clock instance whose inputs hold one value per block unless a test writes the buffers itself.
struct Clock {
  explicit Clock(float tempo, std::int16_t division = DIV_1_4, float shuffle = 0.0f,
                 std::int32_t block = 64, float sync = 0.0f)
      : host(ClockPlugin()) {
    // Division is set before Open, so the choice is already in place when the first block runs.
    // The input buffers are filled after Open has been given the block length.
    host.SetEnum("Division", division);
    host.Open(RATE, block);
    host.Fill("Tempo", tempo);
    host.Fill("Shuffle", shuffle);
    host.Fill("Sync", sync);
  }
  // Processes whole blocks (the last one cut short) and appends the outputs.
  void Run(std::size_t frames, Output& out) {
    const auto block = static_cast<std::size_t>(host.block_size());
    for (std::size_t done = 0; done < frames; done += block) {
      // The last call gets what is left: 201 frames in blocks of 64 run as 64, 64, 64 and 9.
      const std::size_t n = std::min(block, frames - done);
      host.Process(0, static_cast<std::int32_t>(n));
      Append(n, out);
    }
  }
  Output Run(std::size_t frames) {
    Output out;
    Run(frames, out);
    return out;
  }
  // Copies the first n frames of the current output buffers, so it has to follow the Process calls
  // that wrote them and come before the next block overwrites them. n must not exceed the block
  // size.
  void Append(std::size_t n, Output& out) {
    const auto end = static_cast<std::ptrdiff_t>(n);
    out.clock.insert(out.clock.end(), host.Buffer("Clock").begin(),
                     host.Buffer("Clock").begin() + end);
    out.ramp.insert(out.ramp.end(), host.Buffer("Gate Ramp").begin(),
                    host.Buffer("Gate Ramp").begin() + end);
  }
  wvtest::MockHost host;
};

// Frames at which "Clock" goes from -0.5 to +0.5 (frame 0 counts when it starts high).
std::vector<std::size_t> RisingEdges(const std::vector<float>& clock) {
  std::vector<std::size_t> edges;
  // Starting from the low level is what makes a stream that begins high count frame 0 as an edge.
  float previous = -0.5f;
  for (std::size_t k = 0; k < clock.size(); ++k) {
    // The comparison is exact on both sides: a step to 0.5 from anything but -0.5 is not counted
    // as an edge.
    if (clock[k] == 0.5f && previous == -0.5f) {
      edges.push_back(k);
    }
    previous = clock[k];
  }
  return edges;
}

// Compares bit patterns instead of values: NaNs with equal bits match and 0.0 differs from -0.0,
// the reverse of what == would say. The size check comes first so that memcmp stays inside both
// vectors.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// --- Timing ------------------------------------------------------------------------------------

// Tempo 12 at "1/4" is one cycle of 44100 frames with two pulses: one every half second.
TEST(ClockTiming, TempoTwelveQuarterPulsesEveryHalfSecond) {
  // Blocks of 4096 do not divide the 22050-frame pulse spacing, so pulses start at changing places
  // within a block and the phase has to carry over exactly.
  Clock clock(12.0f, DIV_1_4, 0.0f, 4096);
  const Output out = clock.Run(60 * 44100);
  const std::vector<std::size_t> edges = RisingEdges(out.clock);
  ASSERT_EQ(edges.size(), 120u) << "120 pulses a minute";
  for (std::size_t i = 0; i < edges.size(); ++i) {
    // Even pulses sit at phase 0 and odd ones at phase 0.5 of a 44100-frame cycle. No drift is
    // tolerated, even after 60 cycles.
    ASSERT_EQ(edges[i], 22050 * i) << "pulse " << i;
    // Each pulse lasts 0.03 of a cycle: 1323 frames.
    for (std::size_t k = edges[i]; k < edges[i] + 1323; ++k) {
      ASSERT_EQ(out.clock[k], 0.5f) << "frame " << k;
    }
    // Frame 1323 of a cycle is nominally at phase 0.03, which the first window still includes. The
    // low level expected here therefore depends on how the summed phase rounds, and a change to
    // the phase arithmetic can move this edge by a frame.
    ASSERT_EQ(out.clock[edges[i] + 1323], -0.5f) << "pulse " << i;
  }
  // "Gate Ramp" is the phase: it restarts from 0 at every cycle and rises in between.
  for (std::size_t cycle = 1; cycle < 60; ++cycle) {
    const std::size_t k = 44100 * cycle;
    // One frame is about 0.0000227 of a cycle, so the last frame before a restart is near 0.99998
    // and both limits leave room for rounding.
    ASSERT_LT(out.ramp[k], out.ramp[k - 1]);
    ASSERT_LT(out.ramp[k], 1e-4f);
    ASSERT_GT(out.ramp[k - 1], 0.9999f);
  }
}

// edges is the complete list of pulse starts within the given number of frames, so a surplus pulse
// fails a case just as a missing one does.
struct EdgeCase {
  const char* name;
  float tempo;
  std::int16_t division;
  float shuffle;
  std::size_t frames;
  std::vector<std::size_t> edges;
};

class ClockEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(ClockEdges, PulsesStartAt) {
  const EdgeCase& c = GetParam();
  Clock clock(c.tempo, c.division, c.shuffle);
  EXPECT_EQ(RisingEdges(clock.Run(c.frames).clock), c.edges);
}

// A pulse starts at the first whole frame whose phase has reached the window. At tempo 120 and
// factor 4 a cycle lasts 1102.5 frames, so the nominal starts 551.25, 1102.5 and 1653.75 become
// 552, 1103 and 1654. The second window opens at 0.5 + shuffle / 10 x 0.2: shuffle -10 gives 0.3,
// which is frame 13230 of 44100.
INSTANTIATE_TEST_SUITE_P(
    Cycles, ClockEdges,
    ::testing::Values(
        EdgeCase{"QuarterAtTwelve", 12.0f, DIV_1_4, 0.0f, 88200, {0, 22050, 44100, 66150}},
        // Shuffle 10 delays the second pulse by 0.2 of the cycle.
        EdgeCase{"Swing", 12.0f, DIV_1_4, 10.0f, 88200, {0, 30870, 44100, 74970}},
        EdgeCase{"NegativeShuffleIsEarly", 12.0f, DIV_1_4, -10.0f, 88200, {0, 13230, 44100, 57330}},
        // An offset of 0.5 or more puts the second window at or past phase 1.
        EdgeCase{"OversizedShuffleLeavesTheFirstPulse", 12.0f, DIV_1_4, 25.0f, 88200, {0, 44100}},
        EdgeCase{"FarOversizedShuffle", 12.0f, DIV_1_4, 100.0f, 88200, {0, 44100}},
        // 0.6666, neither 2/3 (33075, 66150) nor 0.75 (29400, 58800).
        EdgeCase{"OneThirdUsesPointSixSixSixSix", 12.0f, DIV_1_3, 0.0f, 70000, {0, 33079, 66157}},
        EdgeCase{"SixteenthAtOneTwenty", 120.0f, DIV_1_16, 0.0f, 2200, {0, 552, 1103, 1654}},
        EdgeCase{"WholeAtOneTen", 110.0f, DIV_1_1, 0.0f, 20000, {0, 9622, 19244}}),
    [](const auto& info) { return std::string(info.param.name); });

struct DivisionCase {
  std::int16_t division;
  double factor;
};

class ClockDivision : public ::testing::TestWithParam<DivisionCase> {};

// At tempo 120 the beat rate is 1, so the phase advances factor x 10 / 44100 per frame.
TEST_P(ClockDivision, SetsTheCycleRate) {
  const DivisionCase& c = GetParam();
  Clock clock(120.0f, c.division);
  // The ramp shows the phase before it advances, so frame 200 has seen 200 increments and 201
  // frames are needed. Even factor 16 only reaches about 0.726 there, so no restart disturbs the
  // comparison.
  const Output out = clock.Run(201);
  EXPECT_EQ(out.ramp[0], 0.0f);
  EXPECT_NEAR(out.ramp[200], 200.0 * c.factor * 10.0 / 44100.0, 1e-7);
}

INSTANTIATE_TEST_SUITE_P(
    Factors, ClockDivision,
    ::testing::Values(DivisionCase{0, 0.25}, DivisionCase{1, 0.5}, DivisionCase{2, 0.6666},
                      DivisionCase{3, 1.0}, DivisionCase{4, 1.5}, DivisionCase{5, 2.0},
                      DivisionCase{6, 3.0}, DivisionCase{7, 4.0}, DivisionCase{8, 6.0},
                      DivisionCase{9, 8.0}, DivisionCase{10, 16.0}),
    [](const auto& info) { return "Value" + std::to_string(info.param.division); });

TEST(ClockDivisionRange, OutOfRangeKeepsThePreviousFactor) {
  Clock clock(120.0f, DIV_1_8, 0.0f, 100);
  // A first block with a valid choice establishes factor 2, the one that must survive the bad
  // values.
  clock.Run(100);
  for (std::int16_t bad : {std::int16_t{11}, std::int16_t{-1}, std::int16_t{32767}}) {
    clock.host.SetEnum("Division", bad);
    const Output out = clock.Run(100);
    // The phase keeps running from one bad value to the next, so the slope within the run is
    // compared and not the absolute ramp. The four runs together cover about 0.18 of a cycle, well
    // short of a restart.
    EXPECT_NEAR(out.ramp[99] - out.ramp[0], 99 * 2.0 * 10.0 / 44100.0, 1e-6) << bad;
  }
}

TEST(ClockDivisionRange, OutOfRangeAtTheFirstBlockRunsAtOneOne) {
  Clock clock(120.0f, 11);
  const Output out = clock.Run(100);
  // With no earlier valid choice to keep, the factor is 0.25, the same as for choice 0.
  EXPECT_NEAR(out.ramp[99], 99 * 0.25 * 10.0 / 44100.0, 1e-7);
}

// --- Block set-up ------------------------------------------------------------------------------

TEST(ClockBlock, TempoIsReadAtTheFirstFrameOfEachCall) {
  Clock clock(120.0f, DIV_1_4, 0.0f, 64);
  std::vector<float>& tempo = clock.host.Buffer("Tempo");
  // Only the second half of the buffer changes. If tempo were read per frame, the rise measured
  // from frame 31 to 63 would be close to half of what is expected.
  std::fill(tempo.begin() + 32, tempo.end(), 60.0f);
  Output out = clock.Run(64);
  const double fast = 10.0 / 44100.0;
  EXPECT_NEAR(out.ramp[63] - out.ramp[31], 32 * fast, 1e-7) << "the change waits for the block";

  // The next block starts at 60: half the increment.
  std::fill(tempo.begin(), tempo.end(), 60.0f);
  clock.Run(64, out);
  EXPECT_NEAR(out.ramp[127] - out.ramp[64], 63 * fast / 2.0, 1e-7);

  // A host that splits the block at an event makes the second part a block of its own.
  std::fill(tempo.begin(), tempo.begin() + 32, 120.0f);
  // The second Process call starts at offset 32, so it takes its tempo from frame 32 of the
  // buffer, which still holds 60.
  clock.host.Process(0, 32);
  const float before = clock.host.Buffer("Gate Ramp")[31];
  clock.host.DeliverStatus("Tempo", ST_RUNNING);
  clock.host.Process(32, 32);
  // Frame 31 still advanced at the old rate; frames 32 on advance at the new one.
  EXPECT_NEAR(clock.host.Buffer("Gate Ramp")[63] - before, fast + 31 * fast / 2.0, 1e-7);
}

TEST(ClockBlock, SyncRestartsThePhaseOnlyAtBlockStarts) {
  Clock clock(120.0f, DIV_1_4, 0.0f, 64);
  std::vector<float>& sync = clock.host.Buffer("Sync");
  Output out = clock.Run(64 * 10);
  // The phase must be well away from 0 first, or the restart below could not be told from normal
  // running.
  ASSERT_GT(out.ramp.back(), 0.1f);

  // A sync high at the first frame of a block restarts the phase there.
  std::fill(sync.begin(), sync.end(), 1.0f);
  clock.Run(64, out);
  EXPECT_EQ(out.ramp[640], 0.0f);
  EXPECT_EQ(out.clock[640], 0.5f);
  // Held high: the same value at the next block start restarts nothing.
  clock.Run(64, out);
  EXPECT_GT(out.ramp[704], out.ramp[703]);

  // A pulse that rises and falls inside a block is not seen.
  std::fill(sync.begin(), sync.end(), 0.0f);
  // A low block comes between the held sync and the short pulse, so that the pulse is a new rise
  // inside a block that starts low.
  clock.Run(64, out);
  std::fill(sync.begin() + 10, sync.begin() + 20, 1.0f);
  clock.Run(64, out);
  std::fill(sync.begin(), sync.end(), 0.0f);
  for (std::size_t k = 705; k < out.ramp.size(); ++k) {
    ASSERT_GT(out.ramp[k], out.ramp[k - 1]) << "frame " << k;
  }

  // Exactly 0.4 counts; just below it does not.
  std::fill(sync.begin(), sync.end(), std::nextafter(0.4f, 0.0f));
  clock.Run(64, out);
  EXPECT_GT(out.ramp[896], out.ramp[895]);
  std::fill(sync.begin(), sync.end(), 0.4f);
  clock.Run(64, out);
  EXPECT_EQ(out.ramp[960], 0.0f);
}

TEST(ClockBlock, SamplePeriodIsTakenAtOpen) {
  wvtest::MockHost host(ClockPlugin());
  host.SetEnum("Division", DIV_1_4);
  // 101 frames give exactly 100 increments between the first and the last sample.
  host.Open(48000.0f, 101);
  host.Fill("Tempo", 120.0f);
  host.ProcessBlock();
  EXPECT_NEAR(host.Buffer("Gate Ramp")[100] - host.Buffer("Gate Ramp")[0], 100 * 10.0 / 48000.0,
              1e-7);
  // A rate message after Open must not alter the increment: the expectation below still divides by
  // 48000, although the tempo change forces a recalculation.
  host.Dispatch(MD_SAMPLE_RATE, 0, 0, nullptr, 22050.0f);
  host.Fill("Tempo", 60.0f); // a new cycle rate recomputes the increment
  host.ProcessBlock();
  EXPECT_NEAR(host.Buffer("Gate Ramp")[100] - host.Buffer("Gate Ramp")[0],
              100 * 0.5 * 10.0 / 48000.0, 1e-7);
}

// The phase runs downwards from 0 and its fraction keeps the negative sign. The first window has
// no lower bound, so each of these phases lies inside it. 20000 frames cover about 18 cycles.
TEST(ClockBlock, NegativeTempoHoldsTheClockHigh) {
  Clock clock(-120.0f, DIV_1_16);
  const Output out = clock.Run(20000);
  for (std::size_t k = 0; k < out.clock.size(); ++k) {
    ASSERT_EQ(out.clock[k], 0.5f) << "frame " << k;
    ASSERT_LE(out.ramp[k], 0.0f) << "frame " << k;
    ASSERT_GE(out.ramp[k], -1.0f) << "frame " << k;
  }
}

// --- Host traffic and bad input ------------------------------------------------------------------

TEST(ClockStatus, AnyInputChangeAnnouncesBothOutputsRunning) {
  Clock clock(120.0f);
  wvtest::MockHost& host = clock.host;
  EXPECT_TRUE(host.CallsWith(HC_PIN_STATUS).empty()) << "Open announces nothing";
  host.ClearCalls();
  clock.Run(1000);
  EXPECT_TRUE(host.calls.empty()) << "processing never calls the host";
  for (const char* pin : {"Tempo", "Shuffle", "Sync", "Division"}) {
    SCOPED_TRACE(pin);
    host.ClearCalls();
    host.DeliverStatus(pin, ST_ONE_CHANGE);
    const std::vector<wvtest::HostCall> sent = host.CallsWith(HC_PIN_STATUS);
    ASSERT_EQ(sent.size(), 2u);
    // Pins 4 and 5 are the two outputs, behind the four inputs. The announced position stays at
    // 1000 because nothing is processed between the deliveries.
    EXPECT_EQ(sent[0].index, 4);
    EXPECT_EQ(sent[1].index, 5);
    for (const wvtest::HostCall& call : sent) {
      EXPECT_EQ(call.value, ST_RUNNING);
      EXPECT_EQ(call.ptr, 1000);
    }
  }
}

struct BadInputCase {
  const char* name;
  float tempo;
  float shuffle;
  float sync;
  std::int16_t division;
};

class ClockBadInput : public ::testing::TestWithParam<std::tuple<BadInputCase, std::int32_t>> {};

// Steady inputs give the same stream whatever the block size; "Clock" is always +-0.5.
TEST_P(ClockBadInput, ProcessesAtAnyBlockSize) {
  const auto& [c, block] = GetParam();
  const std::size_t frames = 9000;
  // The reference runs at block size 64. Where the tested size is 64 too, this checks that two
  // separate instances agree.
  Clock reference(c.tempo, c.division, c.shuffle, 64, c.sync);
  const Output expected = reference.Run(frames);
  Clock clock(c.tempo, c.division, c.shuffle, block, c.sync);
  const Output out = clock.Run(frames);
  EXPECT_TRUE(SameBits(out.clock, expected.clock));
  EXPECT_TRUE(SameBits(out.ramp, expected.ramp));
  for (float v : out.clock) {
    ASSERT_TRUE(v == 0.5f || v == -0.5f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ClockBadInput,
    ::testing::Combine(
        ::testing::Values(BadInputCase{"NaNTempo", NaN, 0.0f, 0.0f, DIV_1_4},
                          BadInputCase{"InfiniteTempo", INF, 0.0f, 0.0f, DIV_1_4},
                          BadInputCase{"MinusInfiniteTempo", -INF, 0.0f, 0.0f, DIV_1_4},
                          BadInputCase{"HugeTempo", 1e30f, 0.0f, 0.0f, 10},
                          BadInputCase{"LargestTempo", 3.4e38f, 0.0f, 0.0f, 10},
                          BadInputCase{"NaNShuffle", 120.0f, NaN, 0.0f, DIV_1_4},
                          BadInputCase{"InfiniteShuffle", 120.0f, -INF, 0.0f, DIV_1_4},
                          BadInputCase{"NaNSync", 120.0f, 0.0f, NaN, DIV_1_4},
                          BadInputCase{"InfiniteSync", 120.0f, 0.0f, INF, DIV_1_4},
                          BadInputCase{"DivisionMinus", 120.0f, 0.0f, 0.0f, -32768},
                          BadInputCase{"DivisionEleven", 120.0f, 0.0f, 0.0f, 11}),
        ::testing::Values(1, 7, 64, 4096)),
    [](const auto& info) {
      // The block size is part of the name because test names within a suite must be unique.
      return std::string(std::get<0>(info.param).name) + "Block" +
             std::to_string(std::get<1>(info.param));
    });

// --- The clock logic alone: pulse windows and the phase reduction -------------------------------

struct WindowCase {
  const char* name;
  double phase;
  float shuffle;
  bool high;
};

class ClockWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(ClockWindow, Membership) {
  const WindowCase& c = GetParam();
  ClockCore core;
  core.Open(RATE);
  core.BeginBlock(0.0f, c.shuffle, 0.0f, DIV_1_4); // tempo 0: the phase stands still
  // The phase is written after Open and BeginBlock, so it is the value that Step starts from.
  core.phase = c.phase;
  float clock = 0.0f;
  float ramp = 0.0f;
  core.Step(clock, ramp);
  EXPECT_EQ(clock, c.high ? 0.5f : -0.5f);
  // Truncation goes towards zero, so 3.5 gives 0.5 while -0.4 stays -0.4 instead of becoming 0.6.
  EXPECT_EQ(ramp, static_cast<float>(c.phase - std::trunc(c.phase)));
}

// The first window includes its end and the second does not: 0.03 is high, 0.53 is low. In
// ShuffleScaleIsDouble, a scale of 0.2f widened to double would open the window near 0.710000003,
// and phase 0.71 would be low.
INSTANTIATE_TEST_SUITE_P(
    Phases, ClockWindow,
    ::testing::Values(WindowCase{"CycleStart", 0.0, 0.0f, true},
                      WindowCase{"FirstWindowIncludesItsEnd", 0.03, 0.0f, true},
                      WindowCase{"AfterTheFirstWindow", 0.0300001, 0.0f, false},
                      WindowCase{"BeforeTheSecondWindow", 0.4999999, 0.0f, false},
                      WindowCase{"SecondWindowStart", 0.5, 0.0f, true},
                      WindowCase{"InsideTheSecondWindow", 0.5299999, 0.0f, true},
                      WindowCase{"SecondWindowExcludesItsEnd", 0.53, 0.0f, false},
                      WindowCase{"SwungWindowStart", 0.7, 10.0f, true},
                      WindowCase{"SwungAwayFromHalf", 0.5, 10.0f, false},
                      // The shuffle scale is the double 0.2: 0.5 + 10.5 / 10 x 0.2 is 0.71.
                      WindowCase{"ShuffleScaleIsDouble", 0.71, 10.5f, true},
                      WindowCase{"ReducedToItsFraction", 3.5, 0.0f, true},
                      WindowCase{"NegativeStaysNegative", -0.4, 0.0f, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClockCoreTruncation, SaturatesInsteadOfOverflowing) {
  // Converting a double outside the int range is undefined in C++, so the limits, the infinity and
  // NaN each need a defined result.
  EXPECT_EQ(ClockCore::TruncateToInt32(2.9), 2);
  EXPECT_EQ(ClockCore::TruncateToInt32(-1.5), -1);
  EXPECT_EQ(ClockCore::TruncateToInt32(2147483647.5), INT32_MAX);
  EXPECT_EQ(ClockCore::TruncateToInt32(-2147483648.5), INT32_MIN);
  EXPECT_EQ(ClockCore::TruncateToInt32(1e300), INT32_MAX);
  EXPECT_EQ(ClockCore::TruncateToInt32(-std::numeric_limits<double>::infinity()), INT32_MIN);
  EXPECT_EQ(ClockCore::TruncateToInt32(std::numeric_limits<double>::quiet_NaN()), 0);

  // A phase beyond 32 bits comes down by 2^31 - 1 per frame until it can be reduced.
  ClockCore core;
  core.Open(RATE);
  core.BeginBlock(0.0f, 0.0f, 0.0f, DIV_1_4);
  // With M = 2^31 - 1, the steps bring the phase from 3M + 0.25 to 2M + 0.25, M + 0.25 and 0.25.
  // The fourth step shows that it then stays put, since tempo 0 adds nothing.
  core.phase = 3.0 * 2147483647.0 + 0.25;
  float clock = 0.0f;
  float ramp = 0.0f;
  for (int i = 0; i < 4; ++i) {
    core.Step(clock, ramp);
  }
  EXPECT_EQ(ramp, 0.25f);
}

} // namespace
