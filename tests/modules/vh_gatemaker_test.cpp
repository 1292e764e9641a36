// The gate maker deliverable, driven through its exported entry points by the recording mock host.
#include "mock_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Tests a gate generator through its plugin interface: a ramp from 0 to 1 covers two steps, and
// the plugin answers with a two-level gate and a slide ramp. The fixture opens a mock host, fills
// the settings once, then copies signals in, processes and collects outputs block by block.
// Single-frame cases pin down the edges and bad values, while longer runs check which inputs are
// read per frame or per block, which status messages go out, and that block size does not alter
// the result.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();
// Control inputs count as on only above 0.4, so 1 and 0 lie well clear of the threshold on either
// side.
constexpr float ON = 1.0f;
constexpr float OFF = 0.0f;
// Both gate levels are exact in binary floating point, so the tests can compare them with plain
// equality.
constexpr float HIGH = 0.5f;
constexpr float LOW = -0.5f;

// The function-local static is set up on first use and then shared, so every fixture runs on the
// same plugin object while owning its own host.
wvtest::Plugin& GatePlugin() {
  static wvtest::Plugin plugin("vh_gatemaker");
  return plugin;
}

struct Output {
  std::vector<float> gate;
  std::vector<float> slide;
};

// A gate maker instance; "Shuffle" and "Gate %" hold one value unless a test writes the buffers.
struct GateMaker {
  // Both settings are filled across the whole buffer, and Run never writes them, so they hold for
  // all later blocks until a test changes the buffers itself.
  explicit GateMaker(float shuffle, float gate_length, std::int32_t block = 64)
      : host(GatePlugin()) {
    host.Open(44100.0f, block);
    host.Fill("Shuffle", shuffle);
    host.Fill("Gate %", gate_length);
  }
  // Plays per-frame ramp, "Double" and "Slide" signals in whole blocks.
  Output Run(const std::vector<float>& ramp, std::vector<float> double_in = {},
             std::vector<float> slide_in = {}) {
    // The control signals are taken by value, so padding them leaves the caller's vectors alone.
    // An omitted signal becomes all OFF, and a short one is OFF from its end onwards.
    double_in.resize(ramp.size(), OFF);
    slide_in.resize(ramp.size(), OFF);
    Output out;
    const auto block = static_cast<std::size_t>(host.block_size());
    for (std::size_t done = 0; done < ramp.size(); done += block) {
      // The last block may be short: 301 frames in blocks of 64 make four full blocks and one of
      // 45. With an empty ramp the loop never runs and both outputs stay empty.
      const std::size_t n = std::min(block, ramp.size() - done);
      Load(ramp, double_in, slide_in, done, n);
      host.Process(0, static_cast<std::int32_t>(n));
      // Outputs must be copied out before the next pass, because each block reuses the same host
      // buffers.
      Append(n, out);
    }
    return out;
  }
  // Writes just the first n frames of each buffer. Anything behind them is left over from an
  // earlier block, which is why Process is given n and not the block size. All three vectors must
  // reach from + n, which the padding in Run ensures.
  void Load(const std::vector<float>& ramp, const std::vector<float>& double_in,
            const std::vector<float>& slide_in, std::size_t from, std::size_t n) {
    const auto a = static_cast<std::ptrdiff_t>(from);
    const auto b = static_cast<std::ptrdiff_t>(from + n);
    std::copy(ramp.begin() + a, ramp.begin() + b, host.Buffer("Gate Ramp").begin());
    std::copy(double_in.begin() + a, double_in.begin() + b, host.Buffer("Double").begin());
    std::copy(slide_in.begin() + a, slide_in.begin() + b, host.Buffer("Slide").begin());
  }
  void Append(std::size_t n, Output& out) {
    const auto end = static_cast<std::ptrdiff_t>(n);
    out.gate.insert(out.gate.end(), host.Buffer("Gate").begin(), host.Buffer("Gate").begin() + end);
    out.slide.insert(out.slide.end(), host.Buffer("Slide Ramp").begin(),
                     host.Buffer("Slide Ramp").begin() + end);
  }
  wvtest::MockHost host;
};

// A ramp sweeping 0 to 1 in `steps` equal steps, 1.0 included.
std::vector<float> Sweep(std::size_t steps) {
  std::vector<float> ramp(steps + 1);
  for (std::size_t k = 0; k <= steps; ++k) {
    // Dividing in double and rounding once keeps errors from adding up along the ramp, so 250 of
    // 1000 gives exactly 0.25 and lands on the gate edge. Steps must not be zero, since 0 / 0
    // would give NaN.
    ramp[k] = static_cast<float>(static_cast<double>(k) / static_cast<double>(steps));
  }
  return ramp;
}

// Compares bytes, not values: identical NaNs match, although == would reject them, and 0 differs
// from -0. The size check comes first so that memcmp cannot read past the shorter vector.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// --- Gate and slide values, one frame at a time ------------------------------------------------

struct FrameCase {
  // Becomes part of the test name, so it must be unique within the suite and limited to letters,
  // digits and underscores.
  const char* name;
  float shuffle;     // "Shuffle": 5 is an offset of 0.1
  float gate_length; // "Gate %": 5 is a fraction of 0.5
  float double_in;
  float slide_in;
  float ramp;
  float gate;
  float slide;
};

// Each case gets a fresh instance with a block size of 1, so no earlier frame can influence the
// result.
class GateFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(GateFrame, Output) {
  const FrameCase& c = GetParam();
  GateMaker maker(c.shuffle, c.gate_length, 1);
  const Output out = maker.Run({c.ramp}, {c.double_in}, {c.slide_in});
  // The gate has two exact levels and is compared exactly. The slide value comes from a division,
  // so it is allowed a few units of rounding error.
  EXPECT_EQ(out.gate[0], c.gate);
  EXPECT_FLOAT_EQ(out.slide[0], c.slide);
}

// Halving a float is exact here, so SIX_TENTHS * 0.5f falls right on the end of the first swung
// gate instead of next to it.
const float SIX_TENTHS = 0.6f; // b for an offset of 0.1 (0.1f + 0.5 stored as a float)

// With b = 0.5 + offset, the first gate ends at b times the fraction. A length of 15 is a fraction
// of 1.5, so that gate lasts until 0.75 and 0.7 is still high. Shuffle 25 puts b at 1, which
// leaves no second step, and -25 puts b at 0. The 0.4f cases also fix the precision of the
// threshold: 0.4f is slightly larger than the double 0.4, so it reads as off only if the
// comparison is made in single precision.
INSTANTIATE_TEST_SUITE_P(
    WorkedValues, GateFrame,
    ::testing::Values(
        // Offset 0, fraction 0.5: high in 0 to below 0.25 and 0.5 to below 0.75.
        FrameCase{"Even0", 0, 5, OFF, OFF, 0.0f, HIGH, 0},
        FrameCase{"Even0249", 0, 5, OFF, OFF, 0.249f, HIGH, 0},
        FrameCase{"EvenFirstGateEndsAtBTimesG", 0, 5, OFF, OFF, 0.25f, LOW, 0},
        FrameCase{"Even0499", 0, 5, OFF, OFF, 0.499f, LOW, 0},
        FrameCase{"EvenSecondGateStartsAtB", 0, 5, OFF, OFF, 0.5f, HIGH, 0},
        FrameCase{"Even0749", 0, 5, OFF, OFF, 0.749f, HIGH, 0},
        FrameCase{"Even075", 0, 5, OFF, OFF, 0.75f, LOW, 0},
        FrameCase{"Even1", 0, 5, OFF, OFF, 1.0f, LOW, 0},
        // Offset 0.1, fraction 0.5: high below 0.3 and from 0.6 to below 0.8.
        FrameCase{"Swung029", 5, 5, OFF, OFF, 0.29f, HIGH, 0},
        FrameCase{"SwungFirstGateEndsAtBTimesG", 5, 5, OFF, OFF, SIX_TENTHS * 0.5f, LOW, 0},
        FrameCase{"Swung059", 5, 5, OFF, OFF, 0.59f, LOW, 0},
        FrameCase{"SwungSecondGateStartsAtB", 5, 5, OFF, OFF, SIX_TENTHS, HIGH, 0},
        FrameCase{"Swung079", 5, 5, OFF, OFF, 0.79f, HIGH, 0},
        FrameCase{"Swung081", 5, 5, OFF, OFF, 0.81f, LOW, 0},
        // The 0.2 of the shuffle scale is the single-precision constant: with "Shuffle" 10.5, b
        // is 0.71000004, not 0.70999998 (0.71f) as a double 0.2 would give.
        FrameCase{"ShuffleScaleBelowB", 10.5f, 5, OFF, OFF, 0.71f, LOW, 0},
        FrameCase{"ShuffleScaleAtB", 10.5f, 5, OFF, OFF, std::nextafter(0.71f, 1.0f), HIGH, 0},
        // "Double" with offset 0: 0-0.125, 0.25-0.375, 0.5-0.625, 0.75-0.875.
        FrameCase{"Double0124", 0, 5, ON, OFF, 0.124f, HIGH, 0},
        FrameCase{"Double0125", 0, 5, ON, OFF, 0.125f, LOW, 0},
        FrameCase{"Double025", 0, 5, ON, OFF, 0.25f, HIGH, 0},
        FrameCase{"Double0375", 0, 5, ON, OFF, 0.375f, LOW, 0},
        FrameCase{"Double05", 0, 5, ON, OFF, 0.5f, HIGH, 0},
        FrameCase{"Double0625", 0, 5, ON, OFF, 0.625f, LOW, 0},
        FrameCase{"Double075", 0, 5, ON, OFF, 0.75f, HIGH, 0},
        FrameCase{"Double0874", 0, 5, ON, OFF, 0.874f, HIGH, 0},
        FrameCase{"Double0875", 0, 5, ON, OFF, 0.875f, LOW, 0},
        FrameCase{"DoubleIgnoresGateLength", 0, 10, ON, OFF, 0.2f, LOW, 0},
        FrameCase{"DoubleIsStrictlyAbovePointFour", 0, 5, 0.4f, OFF, 0.2f, HIGH, 0},
        // "Double" with offset 0.1: the first step keeps 0 and 0.25, the second moves (b = 0.6,
        // h = 0.2), and 0.5 to b carries no gate.
        FrameCase{"DoubleSwungFirstStepFixed", 5, 5, ON, OFF, 0.26f, HIGH, 0},
        FrameCase{"DoubleSwungNoGateBeforeB", 5, 5, ON, OFF, 0.55f, LOW, 0},
        FrameCase{"DoubleSwungSecondStep", 5, 5, ON, OFF, 0.65f, HIGH, 0},
        FrameCase{"DoubleSwungSecondStepGap", 5, 5, ON, OFF, 0.75f, LOW, 0},
        FrameCase{"DoubleSwungSecondHalf", 5, 5, ON, OFF, 0.85f, HIGH, 0},
        FrameCase{"DoubleSwungEnd", 5, 5, ON, OFF, 0.95f, LOW, 0},
        // A slide holds the gate open; the slide ramp rises over each step's second half
        // (m = 0.25 to b = 0.5, b + h = 0.75 to 1).
        FrameCase{"SlideHoldsTheGate", 0, 5, OFF, ON, 0.45f, HIGH, 0.8f},
        FrameCase{"SlideZeroAtM", 0, 5, OFF, ON, 0.25f, HIGH, 0},
        FrameCase{"SlideHalfway", 0, 5, OFF, ON, 0.375f, HIGH, 0.5f},
        FrameCase{"SlideOneAtB", 0, 5, OFF, ON, 0.5f, HIGH, 1.0f},
        FrameCase{"SlideZeroBetweenBAndBPlusH", 0, 5, OFF, ON, 0.6f, HIGH, 0},
        FrameCase{"SlideZeroAtBPlusH", 0, 5, OFF, ON, 0.75f, HIGH, 0},
        FrameCase{"SlideSecondHalfway", 0, 5, OFF, ON, 0.875f, HIGH, 0.5f},
        FrameCase{"SlideOneAtTheEnd", 0, 5, OFF, ON, 1.0f, HIGH, 1.0f},
        FrameCase{"SlideZeroBeforeM", 0, 5, OFF, ON, 0.1f, HIGH, 0},
        FrameCase{"SlideBeyondOne", 0, 5, OFF, ON, 1.5f, HIGH, 0},
        FrameCase{"SlideSwungRampUsesM", 5, 5, OFF, ON, 0.45f, HIGH, (0.45f - 0.3f) / 0.3f},
        FrameCase{"SlideIsStrictlyAbovePointFour", 0, 5, OFF, 0.4f, 0.45f, LOW, 0},
        FrameCase{"SlideDoesNotOpenDoubleGates", 0, 5, ON, ON, 0.45f, LOW, 0.8f},
        FrameCase{"SlideStillRampsInDouble", 0, 5, ON, ON, 0.375f, LOW, 0.5f},
        // Out-of-range settings are used as they come.
        FrameCase{"LongGateRunsIntoTheSecondStep", 0, 15, OFF, OFF, 0.7f, HIGH, 0},
        FrameCase{"ZeroGateLeavesOnlySlides", 0, 0, OFF, OFF, 0.0f, LOW, 0},
        FrameCase{"NegativeGateLeavesOnlySlides", 0, -5, OFF, OFF, 0.5f, LOW, 0},
        FrameCase{"OversizedShuffleHasNoSecondStep", 25, 5, OFF, OFF, 0.75f, LOW, 0},
        FrameCase{"OversizedShuffleFirstStep", 25, 5, OFF, OFF, 0.45f, HIGH, 0},
        FrameCase{"OversizedShuffleSlide", 25, 5, OFF, ON, 1.0f, HIGH, 1.0f},
        FrameCase{"ShuffleMinusHalfSlideAtZero", -25, 5, OFF, ON, 0.0f, HIGH, 0},
        FrameCase{"ShuffleMinusHalfGate", -25, 5, OFF, OFF, 0.2f, HIGH, 0},
        // Bad values never open a gate by themselves.
        FrameCase{"NaNRamp", 0, 5, OFF, OFF, NaN, LOW, 0},
        FrameCase{"NaNRampWithSlide", 0, 5, OFF, ON, NaN, HIGH, 0},
        FrameCase{"NaNDouble", 0, 5, NaN, OFF, 0.6f, HIGH, 0},
        FrameCase{"NaNSlide", 0, 5, OFF, NaN, 0.3f, LOW, 0},
        FrameCase{"NaNShuffle", NaN, 5, OFF, OFF, 0.1f, LOW, 0},
        FrameCase{"NaNGateLength", 0, NaN, OFF, OFF, 0.1f, LOW, 0},
        FrameCase{"InfiniteRamp", 0, 5, OFF, ON, INF, HIGH, 0},
        FrameCase{"MinusInfiniteRamp", 0, 5, OFF, OFF, -INF, HIGH, 0},
        FrameCase{"InfiniteShuffle", INF, 5, OFF, ON, 0.5f, HIGH, 0},
        FrameCase{"InfiniteGateLength", 0, INF, OFF, OFF, 0.9f, HIGH, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Per-frame and per-block reading ------------------------------------------------------------

TEST(GateMakerSweep, RampDoubleAndSlideAreReadAtEveryFrame) {
  // The switches at frames 300, 400 and 500 all fall inside a 64-frame block (500 is 52 frames
  // into its block), so a plugin that sampled these inputs once per block would fail.
  GateMaker maker(0, 5, 64);
  const std::vector<float> ramp = Sweep(1000);
  std::vector<float> double_in(ramp.size(), OFF);
  std::vector<float> slide_in(ramp.size(), OFF);
  std::fill(double_in.begin() + 500, double_in.end(), ON); // "Double" for the second step
  std::fill(slide_in.begin() + 300, slide_in.begin() + 400, ON);
  const Output out = maker.Run(ramp, double_in, slide_in);
  for (std::size_t k = 0; k < ramp.size(); ++k) {
    const bool slide = k >= 300 && k < 400;
    // Frame k carries k / 1000, so the plain first gate ends at frame 250. The slide then reopens
    // it for frames 300 to 399.
    bool high = k < 250 || slide;
    if (k >= 500) {
      // With "Double" on and offset 0, the second step holds two short gates, 0.5 to 0.625 and
      // 0.75 to 0.875.
      high = k < 625 || (k >= 750 && k < 875);
    }
    ASSERT_EQ(out.gate[k], high ? HIGH : LOW) << "frame " << k;
    // While the slide is on, the ramp lies in the first step's second half (m = 0.25).
    ASSERT_FLOAT_EQ(out.slide[k], slide ? (ramp[k] - 0.25f) / 0.25f : 0.0f) << "frame " << k;
  }
}

TEST(GateMakerBlock, ShuffleAndGateLengthWaitForTheNextBlock) {
  GateMaker maker(0, 5, 64);
  std::vector<float>& gate_length = maker.host.Buffer("Gate %");
  // The change starts at frame 32 of the only block played. If it were picked up there, the
  // fraction would be 1, the first gate would last until 0.5, and 0.3 would read high.
  std::fill(gate_length.begin() + 32, gate_length.end(), 10.0f);
  Output out = maker.Run(std::vector<float>(64, 0.3f));
  for (float v : out.gate) {
    ASSERT_EQ(v, LOW) << "fraction 0.5 ends the gate at 0.25";
  }
  std::fill(gate_length.begin(), gate_length.end(), 10.0f);
  std::vector<float>& shuffle = maker.host.Buffer("Shuffle");
  std::fill(shuffle.begin() + 10, shuffle.end(), 25.0f);
  out = maker.Run(std::vector<float>(64, 0.55f));
  for (float v : out.gate) {
    ASSERT_EQ(v, HIGH) << "offset 0, fraction 1: 0.55 lies in the second step's gate";
  }
  // Offset 0.5 moves b to 1, so the first gate ends at 1 * 0.5 = 0.5 and 0.55 is low. With offset
  // 0 the same ramp value would lie in the second step's gate, so a low result shows that the new
  // shuffle took effect.
  std::fill(shuffle.begin(), shuffle.end(), 25.0f);
  maker.host.Fill("Gate %", 5.0f);
  out = maker.Run(std::vector<float>(64, 0.55f));
  for (float v : out.gate) {
    ASSERT_EQ(v, LOW) << "offset 0.5, fraction 0.5: the first step's gate ends at 0.5";
  }
}

// --- Host traffic and bad input ------------------------------------------------------------------

TEST(GateMakerStatus, AnyInputChangeAnnouncesBothOutputsRunning) {
  GateMaker maker(0, 5);
  wvtest::MockHost& host = maker.host;
  EXPECT_TRUE(host.CallsWith(HC_PIN_STATUS).empty()) << "Open announces nothing";
  // Drops whatever opening the host recorded, so that the emptiness check after the run covers
  // processing alone.
  host.ClearCalls();
  maker.Run(Sweep(300));
  EXPECT_TRUE(host.calls.empty()) << "processing never calls the host";
  for (const char* pin : {"Gate Ramp", "Shuffle", "Gate %", "Slide", "Double"}) {
    SCOPED_TRACE(pin);
    // Clearing inside the loop makes the count of two apply to one input pin at a time.
    host.ClearCalls();
    host.DeliverStatus(pin, ST_STATIC);
    const std::vector<wvtest::HostCall> sent = host.CallsWith(HC_PIN_STATUS);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].index, 5);
    EXPECT_EQ(sent[1].index, 6);
    for (const wvtest::HostCall& call : sent) {
      // The input is reported as static, yet both outputs must still be announced as running.
      EXPECT_EQ(call.value, ST_RUNNING);
      // Sweep(300) has 301 frames because it includes both ends. Nothing is processed inside the
      // loop, so the expected position is the same for all five pins.
      EXPECT_EQ(call.ptr, 301);
    }
  }
}

// Per-frame signals mixing sweeps, slides, doubles and bad values.
struct Signals {
  std::vector<float> ramp, double_in, slide_in;
};
// The fixed seed makes each call return the same signals, so a failure can be reproduced. Unsigned
// arithmetic wraps by definition, which the generator relies on.
Signals Noise(std::size_t frames) {
  // 0.4f and 0.41f sit on either side of the on threshold: the first must read as off, the second
  // as on.
  const float levels[] = {OFF, ON, 0.4f, NaN, INF, -INF, 0.41f};
  Signals s;
  std::uint32_t state = 77;
  for (std::size_t k = 0; k < frames; ++k) {
    state = state * 1664525u + 1013904223u;
    // Mostly a sawtooth of 173 frames that reaches both 0 and 1. Roughly one frame in 97 is
    // replaced by a level, which may be NaN or infinite. The period shares no factor with the
    // tested block sizes, so block borders drift across the ramp.
    s.ramp.push_back(state % 97 == 0 ? levels[(state >> 9) % 7]
                                     : static_cast<float>((k % 173) / 172.0));
    // Picks from higher bits than the modulo test above, and the slide from higher ones still,
    // because the low bits of such a generator repeat quickly.
    s.double_in.push_back(levels[(state >> 12) % 7]);
    s.slide_in.push_back(levels[(state >> 16) % 7]);
  }
  return s;
}

struct BadSetting {
  const char* name;
  float shuffle;
  float gate_length;
};

class GateMakerBadInput : public ::testing::TestWithParam<std::tuple<BadSetting, std::int32_t>> {};

// Steady settings give the same stream whatever the block size; "Gate" is always +-0.5.
TEST_P(GateMakerBadInput, ProcessesAtAnyBlockSize) {
  const auto& [setting, block] = GetParam();
  // 9000 frames do not divide evenly by 7, 64 or 4096, so those sizes also exercise a short last
  // block, of 5, 40 and 808 frames.
  const Signals in = Noise(9000);
  GateMaker reference(setting.shuffle, setting.gate_length, 64);
  const Output expected = reference.Run(in.ramp, in.double_in, in.slide_in);
  GateMaker maker(setting.shuffle, setting.gate_length, block);
  const Output out = maker.Run(in.ramp, in.double_in, in.slide_in);
  // Bit comparison also covers runs with NaN or infinite settings, where == on floats could reject
  // equal streams.
  EXPECT_TRUE(SameBits(out.gate, expected.gate));
  EXPECT_TRUE(SameBits(out.slide, expected.slide));
  for (float v : out.gate) {
    // A NaN gate would equal neither level, so this check catches it too.
    ASSERT_TRUE(v == HIGH || v == LOW);
  }
}

// Six settings times four block sizes give 24 tests. "Largest" is finite but close to the float
// limit, so arithmetic on it can overflow to infinity. The two half-shuffle settings shrink one of
// the steps to zero length.
INSTANTIATE_TEST_SUITE_P(
    Settings, GateMakerBadInput,
    ::testing::Combine(::testing::Values(BadSetting{"Plain", 0, 5}, BadSetting{"NaN", NaN, NaN},
                                         BadSetting{"Infinite", INF, -INF},
                                         BadSetting{"Largest", 3.4e38f, -3.4e38f},
                                         BadSetting{"HalfShuffle", 25, 5},
                                         BadSetting{"MinusHalfShuffle", -25, 5}),
                       ::testing::Values(1, 7, 64, 4096)),
    [](const auto& info) {
      // Joins both parameters into names such as PlainBlock64, which stay unique across the
      // combinations.
      return std::string(std::get<0>(info.param).name) + "Block" +
             std::to_string(std::get<1>(info.param));
    });

} // namespace
