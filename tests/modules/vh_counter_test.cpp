// The counter deliverable, driven through its exported entry points by the recording mock host.
#include "mock_host.h"
#include "modules/vh_counter/counter_core.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// Stands for a high Clock or Reset sample. The scripts below put the trigger level at 0.4, which
// itself does not count as high, so 1 lies above it and the low level 0 below it.
constexpr float HI = 1.0f;
constexpr float LO = 0.0f;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();
// This is the lowest 16-bit value, so a frame script cannot write it as a setting. The block size
// cases below still use -32768 as a mode, because they pass it through the constructor, where it
// has no special meaning.
constexpr std::int16_t KEEP = -32768; // "leave this setting as it is" in frame scripts

// The plugin is created at the first call and shared by the tests, while the counting state
// belongs to the host that each test opens for itself.
wvtest::Plugin& CounterPlugin() {
  static wvtest::Plugin plugin("vh_counter");
  return plugin;
}

// The division runs in double and is rounded to float once, so a count of 3 gives exactly 0.3f and
// tests can compare with EXPECT_EQ. Converting the count to float first would lose the low digits
// of counts near the ends of the 32-bit range.
float CountSample(std::int32_t count) {
  return static_cast<float>(count / 10.0);
}

// The generator formula written out independently: state * 214013 + 2531011, bits 16 to 30.
std::vector<float> ExpectedTable(std::int32_t seed) {
  // The cast keeps the bits of a negative seed, so -7 becomes 4294967289, and the unsigned
  // arithmetic that follows wraps modulo 2^32 with defined behaviour.
  std::uint32_t state = static_cast<std::uint32_t>(seed);
  std::vector<float> table(512);
  for (float& entry : table) {
    // The state advances before it is read, so entry 0 is the first draw and not the seed. Seed 1
    // gives 2745024, whose bits 16 to 30 are 41, then 18467 for entry 1.
    state = state * 214013u + 2531011u;
    // The divisor is the largest draw, so entries run from 0 to 1 with both ends included. The
    // upper end matters to the random mode, which can then pass its End setting by one.
    entry = static_cast<float>(((state >> 16) & 0x7FFFu) / 32767.0);
  }
  return table;
}

using Signals = std::map<std::string, std::vector<float>>;

// Feeds per-frame input signals through the host in blocks of its block size and collects the
// outputs. Output buffers are pre-filled with a sentinel to show that every frame is written.
Signals RunSignals(wvtest::MockHost& host, const Signals& inputs,
                   const std::vector<std::string>& outputs, std::size_t frames) {
  // Samples of whole counts are tenths, so none of them can have the bit pattern of this value.
  constexpr float SENTINEL = -12345.678f;
  Signals result;
  const auto block = static_cast<std::size_t>(host.block_size());
  for (std::size_t base = 0; base < frames; base += block) {
    // The last block is cut to what is left: 70 frames in blocks of 64 are processed as 64 and
    // then 6.
    const std::size_t n = std::min(block, frames - base);
    for (const auto& [name, signal] : inputs) {
      // Each block is copied to the start of the host buffer and processed at offset 0. The copy
      // checks no bounds, so each signal must hold at least as many samples as there are frames.
      std::copy(signal.begin() + static_cast<std::ptrdiff_t>(base),
                signal.begin() + static_cast<std::ptrdiff_t>(base + n), host.Buffer(name).begin());
    }
    for (const std::string& name : outputs) {
      // The outputs are filled again before each call, since a value left by the previous block
      // would otherwise pass as written.
      host.Fill(name, SENTINEL);
    }
    host.Process(0, static_cast<std::int32_t>(n));
    for (const std::string& name : outputs) {
      const std::vector<float>& buffer = host.Buffer(name);
      for (std::size_t k = 0; k < n; ++k) {
        // Comparing bits makes just the exact sentinel count as unwritten. The check has to be an
        // EXPECT, because the ASSERT macros need a function that returns void.
        EXPECT_NE(std::bit_cast<std::uint32_t>(buffer[k]), std::bit_cast<std::uint32_t>(SENTINEL))
            << name << " not written at frame " << base + k;
      }
      result[name].insert(result[name].end(), buffer.begin(),
                          buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
  }
  return result;
}

// Owns one opened counter instance. The settings are written before Open because the first next
// count is formed from them: mode Back with 1 to 4 must show a NextCount of 4 at frame 0, before
// an edge has arrived.
struct Counter {
  explicit Counter(std::int16_t mode, std::int16_t start = 1, std::int16_t end = 4,
                   std::int32_t seed = 1, std::int32_t block = 64)
      : host(CounterPlugin()) {
    host.SetEnum("Mode", mode);
    host.SetEnum("Start", start);
    host.SetEnum("End", end);
    host.SetInt("Random Seed", seed);
    host.Open(44100.0f, block);
  }
  // Takes the reset signal by value, so that it can be padded with low samples, or cut, to the
  // length of the clock without changing the caller's vector. Nothing is reopened here: a second
  // Run goes on from the count, the edge counter and the previous samples that the first one left.
  Signals Run(const std::vector<float>& clock, std::vector<float> reset = {}) {
    reset.resize(clock.size(), LO);
    return RunSignals(host, {{"Clock", clock}, {"Reset", reset}}, {"Count", "NextCount"},
                      clock.size());
  }
  wvtest::MockHost host;
};

// A clock that is low at frame 0 and rises at every odd frame: edge n (from 1) is frame 2n - 1.
std::vector<float> Edges(std::size_t count) {
  // The extra frame leaves the clock low after the last edge. It gives the held-count check a
  // frame to read there, and lets a following Run begin with a new edge. Three edges make seven
  // frames, high at 1, 3 and 5.
  std::vector<float> clock(2 * count + 1, LO);
  for (std::size_t n = 1; n <= count; ++n) {
    clock[2 * n - 1] = HI;
  }
  return clock;
}

// --- The worked sequences ----------------------------------------------------------------------

struct SequenceCase {
  const char* name;
  std::int16_t mode;
  std::vector<std::int32_t> counts; // Count after edge 1, 2, ...; the first is NextCount at open
};

class CounterSequence : public ::testing::TestWithParam<SequenceCase> {};

// Each edge moves the next count into Count and works out a new next count, so one list of counts
// predicts both outputs, with NextCount one place ahead.
TEST_P(CounterSequence, StartOneEndFour) {
  const SequenceCase& c = GetParam();
  Counter counter(c.mode, 1, 4);
  const std::size_t edges = c.counts.size();
  const Signals out = counter.Run(Edges(edges));
  // Before the first edge the current count is 0 and the next count is the first of the run.
  EXPECT_EQ(out.at("Count")[0], 0.0f);
  EXPECT_EQ(out.at("NextCount")[0], CountSample(c.counts[0]));
  for (std::size_t n = 1; n <= edges; ++n) {
    SCOPED_TRACE("edge " + std::to_string(n));
    EXPECT_EQ(out.at("Count")[2 * n - 1], CountSample(c.counts[n - 1]));
    EXPECT_EQ(out.at("Count")[2 * n], CountSample(c.counts[n - 1])); // held between edges
    // The last edge has no successor in the list to compare with. In the Forward case, edge 4 is
    // frame 7, where Count shows 4 and NextCount already shows 1.
    if (n < edges) {
      EXPECT_EQ(out.at("NextCount")[2 * n - 1], CountSample(c.counts[n]));
    }
  }
}

// FwdBack visits each end once per turn, so 1 to 4 repeats after six edges and not after eight.
INSTANTIATE_TEST_SUITE_P(
    Modes, CounterSequence,
    ::testing::Values(SequenceCase{"Off", MODE_OFF, {0, 0, 0, 0, 0}},
                      SequenceCase{"Forward", MODE_FORWARD, {1, 2, 3, 4, 1, 2, 3, 4, 1}},
                      SequenceCase{"Back", MODE_BACK, {4, 3, 2, 1, 4, 3, 2, 1, 4}},
                      SequenceCase{"FwdBack", MODE_FWD_BACK, {1, 2, 3, 4, 3, 2, 1, 2, 3, 4, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Frame scripts for the edge cases ----------------------------------------------------------

struct Frame {
  // The scripts name these fields in their initializers, and C++ requires such names to follow the
  // order of declaration, so moving a field breaks the scripts that use it.
  float clock;
  float reset = LO;
  std::int16_t mode = KEEP; // settings written by the host before this frame
  std::int16_t start = KEEP;
  std::int16_t end = KEEP;
  // The expected outputs after this frame, as whole counts; the test turns them into samples.
  std::int32_t count;
  std::int32_t next;
};

// The settings here apply from Open, and those in the frames replace them later. A reset edge is
// expected to act by mode: Forward sets the count to Start and the next count to Start + 1, Back
// uses End and End - 1, FwdBack changes the next count alone, and Off and Random ignore it.
struct ScriptCase {
  const char* name;
  std::int16_t mode, start, end;
  std::vector<Frame> frames;
};

class CounterScript : public ::testing::TestWithParam<ScriptCase> {};

// One frame per process call, so that settings can change between any two frames.
TEST_P(CounterScript, FrameByFrame) {
  const ScriptCase& c = GetParam();
  Counter counter(c.mode, c.start, c.end, 1, 1);
  wvtest::MockHost& host = counter.host;
  for (std::size_t i = 0; i < c.frames.size(); ++i) {
    const Frame& f = c.frames[i];
    SCOPED_TRACE("frame " + std::to_string(i));
    // A setting that is not rewritten keeps its last value in the host, so a change made in one
    // frame also holds for the frames after it.
    if (f.mode != KEEP) {
      host.SetEnum("Mode", f.mode);
    }
    if (f.start != KEEP) {
      host.SetEnum("Start", f.start);
    }
    if (f.end != KEEP) {
      host.SetEnum("End", f.end);
    }
    host.Fill("Clock", f.clock);
    host.Fill("Reset", f.reset);
    host.ProcessBlock();
    EXPECT_EQ(host.Buffer("Count")[0], CountSample(f.count));
    EXPECT_EQ(host.Buffer("NextCount")[0], CountSample(f.next));
  }
}

// The smallest float greater than 0.4f, so the pair of frames that uses it pins the trigger level
// down to a single float step.
const float ABOVE_POINT_FOUR = std::nextafter(0.4f, 1.0f);

// An edge is a sample above 0.4 that differs from the sample before it: 0.5, 0.6, 0.7, 0.5 makes
// four edges, the last on a falling value, while a held 0.5 makes one. The bounds in force at the
// edge decide the new next count. Back and FwdBack turn only on meeting a bound exactly, so with
// Start raised to 3 while the next count is 2, Back goes on to 1, 0 and -1.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, CounterScript,
    ::testing::Values(
        ScriptCase{"HeldClockIsOneEdge",
                   MODE_FORWARD,
                   1,
                   4,
                   {{.clock = 0.5f, .count = 1, .next = 2},
                    {.clock = 0.5f, .count = 1, .next = 2},
                    {.clock = 0.5f, .count = 1, .next = 2}}},
        ScriptCase{"RisingAboveThresholdIsAnEdgeEveryFrame",
                   MODE_FORWARD,
                   1,
                   4,
                   {{.clock = 0.5f, .count = 1, .next = 2},
                    {.clock = 0.6f, .count = 2, .next = 3},
                    {.clock = 0.7f, .count = 3, .next = 4},
                    {.clock = 0.5f, .count = 4, .next = 1}}},
        ScriptCase{"PointFourItselfIsNotAbove",
                   MODE_FORWARD,
                   1,
                   4,
                   {{.clock = 0.4f, .count = 0, .next = 1},
                    {.clock = ABOVE_POINT_FOUR, .count = 1, .next = 2}}},
        ScriptCase{"NaNNeverTriggers",
                   MODE_FORWARD,
                   1,
                   4,
                   {{.clock = NaN, .count = 0, .next = 1},
                    {.clock = HI, .count = 1, .next = 2},
                    {.clock = NaN, .count = 1, .next = 2},
                    {.clock = NaN, .reset = NaN, .count = 1, .next = 2},
                    {.clock = HI, .count = 2, .next = 3}}},
        ScriptCase{"InfinityTriggersOnce",
                   MODE_FORWARD,
                   1,
                   4,
                   {{.clock = INF, .count = 1, .next = 2},
                    {.clock = INF, .count = 1, .next = 2},
                    {.clock = -INF, .count = 1, .next = 2},
                    {.clock = INF, .count = 2, .next = 3}}},
        ScriptCase{"ResetWinsOverClockOnTheSameFrame",
                   MODE_FORWARD,
                   1,
                   4,
                   {{.clock = HI, .count = 1, .next = 2},
                    {.clock = LO, .count = 1, .next = 2},
                    {.clock = HI, .count = 2, .next = 3},
                    {.clock = LO, .count = 2, .next = 3},
                    {.clock = HI, .reset = HI, .count = 1, .next = 2},
                    {.clock = HI, .count = 1, .next = 2}, // the lost edge does not come later
                    {.clock = LO, .count = 1, .next = 2},
                    {.clock = HI, .count = 2, .next = 3}}},
        ScriptCase{"ForwardStartEqualsEnd",
                   MODE_FORWARD,
                   3,
                   3,
                   {{.clock = HI, .count = 3, .next = 3},
                    {.clock = LO, .count = 3, .next = 3},
                    {.clock = HI, .count = 3, .next = 3},
                    {.clock = LO, .reset = HI, .count = 3, .next = 4},
                    {.clock = HI, .count = 4, .next = 3},
                    {.clock = LO, .count = 4, .next = 3},
                    {.clock = HI, .count = 3, .next = 3}}},
        ScriptCase{"BackKeepsFallingBelowARaisedStart",
                   MODE_BACK,
                   1,
                   4,
                   {{.clock = HI, .count = 4, .next = 3},
                    {.clock = LO, .count = 4, .next = 3},
                    {.clock = HI, .count = 3, .next = 2},
                    {.clock = LO, .start = 3, .count = 3, .next = 2},
                    {.clock = HI, .count = 2, .next = 1},
                    {.clock = LO, .count = 2, .next = 1},
                    {.clock = HI, .count = 1, .next = 0},
                    {.clock = LO, .count = 1, .next = 0},
                    {.clock = HI, .count = 0, .next = -1}}},
        ScriptCase{"BackStartEqualsEndFallsWithoutBoundAfterReset",
                   MODE_BACK,
                   2,
                   2,
                   {{.clock = HI, .count = 2, .next = 2},
                    {.clock = LO, .reset = HI, .count = 2, .next = 1},
                    {.clock = HI, .reset = HI, .count = 1, .next = 0},
                    {.clock = LO, .count = 1, .next = 0},
                    {.clock = HI, .count = 0, .next = -1},
                    {.clock = LO, .count = 0, .next = -1},
                    {.clock = HI, .count = -1, .next = -2}}},
        ScriptCase{"FwdBackStartEqualsEndRisesWithoutBound",
                   MODE_FWD_BACK,
                   3,
                   3,
                   {{.clock = HI, .count = 3, .next = 4},
                    {.clock = LO, .count = 3, .next = 4},
                    {.clock = HI, .count = 4, .next = 5},
                    {.clock = LO, .count = 4, .next = 5},
                    {.clock = HI, .count = 5, .next = 6}}},
        ScriptCase{"FwdBackOutsideTheBoundsKeepsItsDirection",
                   MODE_FWD_BACK,
                   1,
                   4,
                   {{.clock = HI, .count = 1, .next = 2},
                    {.clock = LO, .count = 1, .next = 2},
                    {.clock = HI, .count = 2, .next = 3},
                    {.clock = LO, .end = 2, .count = 2, .next = 3},
                    {.clock = HI, .count = 3, .next = 4},
                    {.clock = LO, .count = 3, .next = 4},
                    {.clock = HI, .count = 4, .next = 5}}},
        ScriptCase{"FwdBackResetMovesOnlyTheNextCount",
                   MODE_FWD_BACK,
                   1,
                   4,
                   {{.clock = HI, .count = 1, .next = 2},
                    {.clock = LO, .count = 1, .next = 2},
                    {.clock = HI, .count = 2, .next = 3},
                    {.clock = LO, .reset = HI, .count = 2, .next = 1}, // moving up: Start
                    {.clock = HI, .reset = HI, .count = 1, .next = 2},
                    {.clock = LO, .count = 1, .next = 2},
                    {.clock = HI, .count = 2, .next = 3},
                    {.clock = LO, .count = 2, .next = 3},
                    {.clock = HI, .count = 3, .next = 4},
                    {.clock = LO, .count = 3, .next = 4},
                    {.clock = HI, .count = 4, .next = 3},
                    {.clock = LO, .reset = HI, .count = 4, .next = 4}, // moving down: End
                    {.clock = HI, .count = 4, .next = 3}}},
        ScriptCase{"OffIgnoresTheBounds",
                   MODE_OFF,
                   5,
                   9,
                   {{.clock = HI, .count = 0, .next = 0},
                    {.clock = LO, .reset = HI, .count = 0, .next = 0},
                    {.clock = HI, .count = 0, .next = 0}}},
        ScriptCase{"RandomStartEqualsEndGivesStart",
                   MODE_RANDOM,
                   5,
                   5,
                   {{.clock = HI, .count = 0, .next = 5},
                    {.clock = LO, .reset = HI, .count = 0, .next = 5},
                    {.clock = HI, .count = 5, .next = 5}}},
        ScriptCase{"ModeChangeActsAtTheNextEdge",
                   MODE_FORWARD,
                   1,
                   4,
                   {{.clock = HI, .count = 1, .next = 2},
                    {.clock = LO, .mode = MODE_BACK, .count = 1, .next = 2},
                    {.clock = HI, .count = 2, .next = 1},
                    {.clock = LO, .count = 2, .next = 1},
                    {.clock = HI, .count = 1, .next = 4}}},
        ScriptCase{"UnknownModeOnlyTakesTheNextCount",
                   MODE_FORWARD,
                   1,
                   4,
                   {{.clock = HI, .count = 1, .next = 2},
                    {.clock = LO, .mode = 7, .count = 1, .next = 2},
                    {.clock = HI, .count = 2, .next = 2},
                    {.clock = LO, .reset = HI, .mode = -1, .count = 2, .next = 2},
                    {.clock = HI, .mode = 32767, .count = 2, .next = 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Ten blocks of seven frames hold one steady level. If the previous clock sample were forgotten
// between calls, each block start would count as an edge and Count would leave 1.
TEST(CounterOpen, PreviousSamplesPersistAcrossBlocks) {
  Counter counter(MODE_FORWARD, 1, 4, 1, 7);
  const Signals out = counter.Run(std::vector<float>(70, 0.5f));
  for (float count : out.at("Count")) {
    EXPECT_EQ(count, CountSample(1));
  }
}

// The reset edge at frame 0 sets the count to End, 4, and the next count to 3. The reset then
// stays at 0.5, which is no new edge, so the clock edges at frames 1 and 3 step down to 3 and 2.
TEST(CounterOpen, ResetAlreadyHighAtTheFirstFrameTriggersOnce) {
  Counter counter(MODE_BACK, 1, 4);
  const Signals out = counter.Run({LO, HI, LO, HI}, {0.5f, 0.5f, 0.5f, 0.5f});
  EXPECT_EQ(out.at("Count"),
            (std::vector<float>{CountSample(4), CountSample(3), CountSample(3), CountSample(2)}));
}

// --- Random mode -------------------------------------------------------------------------------

class CounterRandom : public ::testing::TestWithParam<std::int32_t> {};

// Edge n reads entry n mod 512 (the edge counter has already advanced), so 1100 edges wrap the
// table twice.
TEST_P(CounterRandom, FollowsTheSeededTable) {
  const std::int32_t seed = GetParam();
  const std::vector<float> table = ExpectedTable(seed);
  Counter counter(MODE_RANDOM, 3, 10, seed);
  const std::size_t edges = 1100;
  const Signals out = counter.Run(Edges(edges));
  // Random mode opens with a next count of 0 whatever the bounds are, so the first edge shows 0
  // and the first drawn value appears one edge later.
  std::int32_t next = 0;
  for (std::size_t n = 1; n <= edges; ++n) {
    const std::int32_t current = next;
    // The factor 8 is the number of values from 3 to 10, and the cast drops the fraction. With
    // seed 1, entry 1 is 18467 / 32767, times 8 is 4.5, so the first draw gives 3 + 4 = 7. Entry 0
    // is first read at edge 512.
    next = 3 + static_cast<std::int32_t>(8.0f * table[n % 512]);
    ASSERT_EQ(out.at("Count")[2 * n - 1], CountSample(current)) << "edge " << n;
    ASSERT_EQ(out.at("NextCount")[2 * n - 1], CountSample(next)) << "edge " << n;
  }
}

// The negative seeds exercise the conversion to unsigned. INT32_MIN differs from 0 in the top bit
// alone, which never reaches bits 16 to 30, so both give the same table.
INSTANTIATE_TEST_SUITE_P(Seeds, CounterRandom, ::testing::Values(1, 12345, -7, INT32_MIN));

TEST(CounterRandomTable, EntryOfExactlyOneGivesEndPlusOne) {
  // Find a seed whose second draw (entry 1, read by the first edge) is 32767.
  std::int32_t seed = 0;
  // The loop ends: the generator step maps 32-bit states one to one and the top bit of the seed
  // has no effect on the draws, so some non-negative seed leads to this draw. A draw of 32766
  // still gives a float below 1.
  while (ExpectedTable(seed)[1] != 1.0f) {
    ++seed;
  }
  Counter counter(MODE_RANDOM, 1, 4, seed);
  const Signals out = counter.Run(Edges(2));
  // The draw gives 1 + 4 x 1.0 = 5, one past End. The next edge, at frame 3, takes it over as the
  // count without limiting it.
  EXPECT_EQ(out.at("NextCount")[1], CountSample(5));
  EXPECT_EQ(out.at("Count")[3], CountSample(5));
}

TEST(CounterRandomTable, NewSeedRefillsAtTheNextFrameAndKeepsTheEdgeCounter) {
  const std::vector<float> first = ExpectedTable(1);
  const std::vector<float> second = ExpectedTable(99);
  Counter counter(MODE_RANDOM, 1, 16, 1);
  counter.Run(Edges(10));
  counter.host.SetInt("Random Seed", 99);
  const Signals out = counter.Run({LO, HI, LO, HI});
  // This value was drawn from the old table at edge 10 and is already waiting as the next count,
  // so the new seed does not change it. The edges after the new seed read entries 11 and 12 of the
  // new table, not entries 1 and 2.
  const std::int32_t after_ten = 1 + static_cast<std::int32_t>(16.0f * first[10]);
  const std::int32_t after_eleven = 1 + static_cast<std::int32_t>(16.0f * second[11]);
  const std::int32_t after_twelve = 1 + static_cast<std::int32_t>(16.0f * second[12]);
  EXPECT_EQ(out.at("Count")[1], CountSample(after_ten));
  EXPECT_EQ(out.at("NextCount")[1], CountSample(after_eleven));
  EXPECT_EQ(out.at("NextCount")[3], CountSample(after_twelve));
}

TEST(CounterRandomTable, ResetNeitherMovesTheCountNorRestartsTheSequence) {
  const std::vector<float> table = ExpectedTable(1);
  Counter counter(MODE_RANDOM, 1, 16, 1);
  counter.Run(Edges(3));
  const Signals out = counter.Run({LO, LO, HI}, {LO, HI, LO});
  // With seed 1, entry 3 is 26500 / 32767, times 16 is 12.9, so the waiting count is 13. The reset
  // at frame 1 must leave it there, and the edge at frame 2 must read entry 4, which gives 10.
  const std::int32_t after_three = 1 + static_cast<std::int32_t>(16.0f * table[3]);
  EXPECT_EQ(out.at("NextCount")[1], CountSample(after_three));
  EXPECT_EQ(out.at("NextCount")[2], CountSample(1 + static_cast<std::int32_t>(16.0f * table[4])));
}

// --- Host traffic ------------------------------------------------------------------------------

TEST(CounterStatus, AnyInputChangeAnnouncesBothOutputsRunning) {
  Counter counter(MODE_FORWARD);
  wvtest::MockHost& host = counter.host;
  EXPECT_TRUE(host.CallsWith(HC_PIN_STATUS).empty()) << "Open announces nothing";
  // These 20 frames make the time carried by the announcements differ from zero; each one is
  // expected to report 20, the frames processed since Open.
  host.Process(0, 20);
  for (const char* pin : {"Clock", "Reset", "Start", "End", "Mode", "Random Seed"}) {
    for (std::int32_t status : {ST_STATIC, ST_ONE_CHANGE, ST_RUNNING, 9}) {
      SCOPED_TRACE(std::string(pin) + " status " + std::to_string(status));
      // Without this, the announcements of the previous round would add to the two expected here.
      host.ClearCalls();
      host.DeliverStatus(pin, status);
      const std::vector<wvtest::HostCall> sent = host.CallsWith(HC_PIN_STATUS);
      ASSERT_EQ(sent.size(), 2u);
      EXPECT_EQ(sent[0].index, 5);
      EXPECT_EQ(sent[1].index, 6);
      for (const wvtest::HostCall& call : sent) {
        EXPECT_EQ(call.value, ST_RUNNING);
        EXPECT_EQ(call.ptr, 20);
      }
    }
  }
}

// Clearing the list drops the calls made while opening, so what remains would have come from
// processing.
TEST(CounterStatus, ProcessingNeverCallsTheHost) {
  Counter counter(MODE_RANDOM);
  counter.host.ClearCalls();
  counter.Run(Edges(100));
  EXPECT_TRUE(counter.host.calls.empty());
}

TEST(CounterStatus, HostWithFewerPinsGetsOnlyThePinsItHas) {
  wvtest::MockHost host(CounterPlugin());
  // Six pins have the indices 0 to 5, so Count at 5 can be announced and NextCount at 6 cannot.
  host.SetPinCount(6);
  host.Open();
  host.DeliverStatus(0, ST_RUNNING);
  const std::vector<wvtest::HostCall> sent = host.CallsWith(HC_PIN_STATUS);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].index, 5);
}

// --- Block sizes and bad input -------------------------------------------------------------------

// Clock and reset signals mixing steady stretches, re-triggers, NaN and infinities.
Signals Noise(std::size_t frames) {
  // The three entries of 0.9 make equal neighbours more frequent, which gives held levels as well
  // as changes between different high values.
  const float levels[] = {-1.0f, 0.2f, 0.4f, 0.5f, 0.9f, 0.9f, 0.9f, NaN, INF, -INF, 5.0f, LO};
  std::uint32_t state = 2024;
  Signals s{{"Clock", {}}, {"Reset", {}}};
  for (std::size_t k = 0; k < frames; ++k) {
    // The start value is fixed, so a failure can be repeated. The level is picked from higher bits
    // because the low bits of such a generator repeat after short periods.
    state = state * 1664525u + 1013904223u;
    s["Clock"].push_back(levels[(state >> 8) % 12]);
    // About one frame in 17 draws a reset level and the others stay low; otherwise constant resets
    // would hide most of the counting.
    s["Reset"].push_back((state >> 20) % 17 == 0 ? levels[(state >> 12) % 12] : LO);
  }
  return s;
}

// Compares the stored bits, so 0.0 and -0.0 differ, and NaNs match if their bits do. The size
// check comes first because memcmp reads as many elements from b as a holds.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

struct BadInputCase {
  std::int16_t mode;
  std::int32_t block;
};

class CounterBadInput : public ::testing::TestWithParam<BadInputCase> {};

// Whatever the input and block size, every frame is written, the counts stay whole numbers and
// the result does not depend on how the host cuts the stream.
TEST_P(CounterBadInput, AnyModeAnyBlockSize) {
  const BadInputCase& c = GetParam();
  const std::size_t frames = 5000;
  const Signals in = Noise(frames);
  Counter reference(c.mode, 2, 9, 5, 64);
  const Signals expected = reference.Run(in.at("Clock"), in.at("Reset"));
  Counter counter(c.mode, 2, 9, 5, c.block);
  const Signals got = counter.Run(in.at("Clock"), in.at("Reset"));
  EXPECT_TRUE(SameBits(got.at("Count"), expected.at("Count")));
  EXPECT_TRUE(SameBits(got.at("NextCount"), expected.at("NextCount")));
  for (float v : got.at("Count")) {
    // Rounding to the nearest whole count and converting back must return the very same float, so
    // an output between two tenths fails.
    ASSERT_EQ(CountSample(static_cast<std::int32_t>(std::lround(v * 10.0))), v);
  }
}

std::vector<BadInputCase> BadInputCases() {
  std::vector<BadInputCase> cases;
  for (std::int16_t mode :
       {std::int16_t{-32768}, std::int16_t{-1}, std::int16_t{0}, std::int16_t{1}, std::int16_t{2},
        std::int16_t{3}, std::int16_t{4}, std::int16_t{5}, std::int16_t{32767}}) {
    // With 5000 frames, a block of 4096 leaves a short second block of 904, and a block of 1 puts
    // a call boundary between each pair of frames.
    for (std::int32_t block : {1, 7, 64, 4096}) {
      cases.push_back({mode, block});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(ModesAndBlocks, CounterBadInput, ::testing::ValuesIn(BadInputCases()),
                         [](const auto& info) {
                           // Test names may not contain a minus sign, so mode -1 is written as
                           // "Minus1".
                           const std::int16_t m = info.param.mode;
                           return "Mode" +
                                  (m < 0 ? "Minus" + std::to_string(-m) : std::to_string(m)) +
                                  "Block" + std::to_string(info.param.block);
                         });

// Covers no frames, a negative offset and a negative length. Besides the untouched output, the
// clock sample must not be remembered: if it were, the high clock would no longer be an edge at
// the final call and Count would stay 0.
TEST(CounterProcess, EmptyOrNegativeCallsChangeNothing) {
  Counter counter(MODE_FORWARD, 1, 4, 1, 8);
  counter.host.Fill("Clock", HI);
  counter.host.Fill("Count", 7.0f);
  counter.host.Process(0, 0);
  counter.host.Process(-3, 4);
  counter.host.Process(0, -5);
  EXPECT_EQ(counter.host.Buffer("Count")[0], 7.0f);
  counter.host.Process(0, 1);
  EXPECT_EQ(counter.host.Buffer("Count")[0], CountSample(1)) << "the edge was still pending";
}

// --- The counting logic alone: the ends of the 32-bit range -------------------------------------

TEST(CounterCoreRange, CountsWrapAroundInsteadOfOverflowing) {
  CounterCore core;
  core.Open(MODE_BACK, 5, 5);
  // The bounds are 5 and 5, so this count meets neither and the step subtracts 1 from the lowest
  // 32-bit value, which must wrap to the highest.
  core.next_count = std::numeric_limits<std::int32_t>::min();
  core.Step(HI, LO, MODE_BACK, 5, 5, 1);
  EXPECT_EQ(core.current_count, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(core.next_count, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(CounterCore::CountSample(core.current_count), -214748364.8f);

  core.direction = 1;
  core.next_count = std::numeric_limits<std::int32_t>::max();
  // The previous step left the clock high, so a second high sample would not be an edge. This low
  // step makes the following one count, and there the highest value plus 1 must wrap to the
  // lowest.
  core.Step(LO, LO, MODE_FWD_BACK, 1, 4, 1);
  core.Step(HI, LO, MODE_FWD_BACK, 1, 4, 1);
  EXPECT_EQ(core.next_count, std::numeric_limits<std::int32_t>::min());
}

TEST(CounterCoreRange, EdgeCounterWrapsToEntryZero) {
  const std::vector<float> table = ExpectedTable(1);
  CounterCore core;
  core.Open(MODE_RANDOM, 1, 16);
  // The edge advances the counter before the table is read, so it wraps to -2^31. That is a
  // multiple of 512 and selects entry 0, which for seed 1 is 41 / 32767; times 16 it is below 1,
  // so the next count is 1.
  core.edge_counter = std::numeric_limits<std::int32_t>::max();
  core.Step(HI, LO, MODE_RANDOM, 1, 16, 1);
  EXPECT_EQ(core.edge_counter, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(core.next_count, 1 + static_cast<std::int32_t>(16.0f * table[0]));
}

} // namespace
