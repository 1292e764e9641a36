// The multi-slider (vh_multislider) through its exported entry points: the editor record, the
// processing side (step selection, step reports, sleep countdown, shape texts) and the editor
// (drag, shape text, defaults). Painting is covered in panel_paint_test.cpp.
#include "comma_locale.h"
#include "mock_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using wvtest::HostCall;
using wvtest::MockEditorHost;
using wvtest::MockHost;

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Declared pin indexes (the editor's numbering).
constexpr std::int32_t SHAPE = 0;
constexpr std::int32_t VAL_FROM_DSP = 2;

wvtest::Plugin& MultiSlider() {
  static wvtest::Plugin plugin("vh_multislider");
  return plugin;
}

// The five-decimal items the editor writes, one per value.
std::string Items(const std::vector<const char*>& items) {
  std::string text;
  for (std::size_t i = 0; i < 16; ++i) {
    text += "(";
    text += i < items.size() ? items[i] : "0.00000";
    text += ")";
  }
  return text;
}

// Runs a test body under a locale whose decimal separator is the comma, when one is installed.
class CommaLocale {
public:
  CommaLocale() : m_saved(std::setlocale(LC_ALL, nullptr)) { m_active = wvtest::SetCommaLocale(); }
  ~CommaLocale() { std::setlocale(LC_ALL, m_saved.c_str()); }
  bool active() const { return m_active; }

private:
  std::string m_saved;
  bool m_active = false;
};

// =================================================================================================
// The editor record

TEST(MultiSliderEditorRecord, MadeWithType2AndSendsTheConstructionRequests) {
  MockEditorHost host(MultiSlider());
  ASSERT_NE(host.record(), nullptr);
  EXPECT_EQ(host.record()->magic, 0x5756504Du);
  EXPECT_EQ(host.record()->version, 1);
  ASSERT_EQ(host.calls.size(), 3u);
  EXPECT_EQ(host.calls[0].opcode, GH_INIT_11);
  EXPECT_EQ(host.calls[1].opcode, GH_INIT_3);
  EXPECT_EQ(host.calls[1].index, 100);
  EXPECT_EQ(host.calls[1].value, 100);
  EXPECT_EQ(host.calls[2].opcode, GH_INIT_4);
  EXPECT_EQ(host.calls[2].index, 1);
  EXPECT_EQ(host.calls[2].value, 0);
}

// =================================================================================================
// Processing side

class MultiSliderProcessing : public testing::Test {
protected:
  static constexpr std::int32_t BLOCK = 64;

  void SetUp() override {
    host.Open(44100.0f, BLOCK);
    host.Fill("High Value", 1.0f);
    host.Fill("Low Value", 0.0f);
  }

  // Sets "shape" and tells the module, as the host does.
  void SetShape(const std::string& text) {
    host.SetText("shape", text);
    host.DeliverStatus("shape", ST_ONE_CHANGE);
  }

  std::int32_t CurrentStep() {
    return *static_cast<const std::int32_t*>(host.Descriptions()[1].variable_ptr);
  }

  // The level of each slider as played: frame k of one call selects step k. With "High Value" 1
  // and "Low Value" 0 a slider at v plays 1 - v.
  std::array<float, 16> Played() {
    std::vector<float>& index = host.Buffer("Index");
    for (std::size_t k = 0; k < 16; ++k) {
      index[k] = (static_cast<float>(k) + 1.4f) / 10.0f;
    }
    host.Process(0, 16);
    std::array<float, 16> played;
    std::copy_n(host.Buffer("Output").begin(), 16, played.begin());
    return played;
  }

  std::vector<HostCall> StatusReports(std::int32_t position) const {
    std::vector<HostCall> reports;
    for (const HostCall& call : host.CallsWith(HC_PIN_STATUS)) {
      if (call.index == position) {
        reports.push_back(call);
      }
    }
    return reports;
  }

  MockHost host{MultiSlider()};
};

// The level a slider at `value` plays with "High Value" 1 and "Low Value" 0.
float PlayedLevel(float value) {
  return static_cast<float>(1.0 - static_cast<double>(value));
}

TEST_F(MultiSliderProcessing, OpenInstallsTheProcessFunctionAndAnnouncesTheOutput) {
  EXPECT_EQ(host.CallsWith(HC_PROCESS_FUNCTION_CHANGED).size(), 1u);
  const std::vector<HostCall> reports = StatusReports(5);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].value, ST_ONE_CHANGE);
  // Before any shape text the sliders stand at 0.
  for (const float level : Played()) {
    EXPECT_EQ(level, 1.0f);
  }
}

struct OutputCase {
  const char* name;
  const char* shape;
  float high;
  float low;
  float index;
  float output;
};
void PrintTo(const OutputCase& c, std::ostream* os) {
  *os << c.name;
}

class MultiSliderOutput : public MultiSliderProcessing,
                          public testing::WithParamInterface<OutputCase> {};

TEST_P(MultiSliderOutput, EveryFrameCarriesTheScaledLevel) {
  const OutputCase& c = GetParam();
  SetShape(c.shape);
  host.Fill("High Value", c.high);
  host.Fill("Low Value", c.low);
  host.Fill("Index", c.index);
  host.ProcessBlock();
  for (const float sample : host.Buffer("Output")) {
    ASSERT_EQ(sample, c.output);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MultiSliderOutput,
    testing::Values(OutputCase{"QuarterFromTheTop", "(0.25)", 10.0f, 0.0f, 0.1f, 7.5f},
                    // "Low Value" narrows the span; it does not offset the output.
                    OutputCase{"TopWithLow2", "(0)", 10.0f, 2.0f, 0.1f, 8.0f},
                    OutputCase{"BottomWithLow2", "(1)", 10.0f, 2.0f, 0.1f, 0.0f},
                    OutputCase{"SecondStep", "(0)(0.5)", 10.0f, 0.0f, 0.2f, 5.0f},
                    OutputCase{"LowAboveHigh", "(0)", 0.0f, 4.0f, 0.1f, -4.0f}),
    [](const auto& info) { return std::string(info.param.name); });

struct StepCase {
  const char* name;
  float index;
  std::int32_t step;
};
void PrintTo(const StepCase& c, std::ostream* os) {
  *os << c.name;
}

class MultiSliderStep : public MultiSliderProcessing,
                        public testing::WithParamInterface<StepCase> {};

// Slider k stands at k / 16, so the level tells the step; the step reported on "gui_com_pin" is
// the one played. Indexes beyond the sixteen sliders play (and report) the nearest one.
TEST_P(MultiSliderStep, IndexSelectsTheSliderAndReportsIt) {
  SetShape("(0)(0.0625)(0.125)(0.1875)(0.25)(0.3125)(0.375)(0.4375)(0.5)(0.5625)(0.625)(0.6875)"
           "(0.75)(0.8125)(0.875)(0.9375)");
  host.Fill("Index", GetParam().index);
  host.ProcessBlock();
  for (const float sample : host.Buffer("Output")) {
    ASSERT_EQ(sample, 1.0f - static_cast<float>(GetParam().step) / 16.0f);
  }
  EXPECT_EQ(CurrentStep(), GetParam().step);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MultiSliderStep,
    testing::Values(StepCase{"Zero", 0.0f, 0}, StepCase{"PointOne", 0.1f, 0},
                    StepCase{"JustAboveMinusPointZeroOne", -0.0099f, 0},
                    StepCase{"PointOneEight", 0.18f, 0}, StepCase{"PointOneNine", 0.19f, 1},
                    StepCase{"PointTwo", 0.2f, 1}, StepCase{"PointNine", 0.9f, 8},
                    StepCase{"OnePointSix", 1.6f, 15}, StepCase{"OnePointSixEight", 1.68f, 15},
                    StepCase{"OnePointSevenClampsTo15", 1.7f, 15},
                    StepCase{"FiveClampsTo15", 5.0f, 15}, StepCase{"HugeClampsTo15", 1e30f, 15},
                    StepCase{"InfinityClampsTo15", INF, 15},
                    StepCase{"MinusPointZeroTwoClampsTo0", -0.02f, 0},
                    StepCase{"MinusThreeClampsTo0", -3.0f, 0},
                    StepCase{"MinusInfinityClampsTo0", -INF, 0}, StepCase{"NaNPlaysStep0", NaN, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MultiSliderProcessing, FirstFrameReportsItsStepAndAConstantIndexNothingMore) {
  host.Fill("Index", 0.1f);
  host.ClearCalls();
  host.ProcessBlock();
  std::vector<HostCall> reports = StatusReports(1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].value, ST_ONE_CHANGE);
  EXPECT_EQ(CurrentStep(), 0);
  host.ProcessBlock();
  host.ProcessBlock();
  EXPECT_EQ(StatusReports(1).size(), 1u);
}

TEST_F(MultiSliderProcessing, AStepChangeInsideABlockReportsOnceAtThatFrame) {
  std::vector<float>& index = host.Buffer("Index");
  std::fill(index.begin(), index.end(), 0.1f);
  std::fill(index.begin() + 20, index.end(), 0.2f);
  const std::uint32_t start = host.clock();
  // One frame per call, so that each report can be placed at its frame.
  std::vector<std::int32_t> reported_at;
  for (std::int32_t n = 0; n < BLOCK; ++n) {
    host.ClearCalls();
    host.Process(n, 1);
    for (const HostCall& call : StatusReports(1)) {
      reported_at.push_back(n);
      EXPECT_EQ(call.ptr, static_cast<wv_intptr>(start + static_cast<std::uint32_t>(n)));
    }
  }
  EXPECT_EQ(reported_at, (std::vector<std::int32_t>{0, 20}));
  EXPECT_EQ(CurrentStep(), 1);
}

TEST_F(MultiSliderProcessing, IndexesClampedToTheSameStepReportNothingMore) {
  std::vector<float>& index = host.Buffer("Index");
  const float sequence[] = {1.6f, 1.7f, 5.0f, INF, NaN, -1.0f, 0.1f};
  std::copy(std::begin(sequence), std::end(sequence), index.begin());
  host.Process(0, 7);
  const std::vector<HostCall> reports = StatusReports(1);
  EXPECT_EQ(reports.size(), 2u); // 15 at the first frame, then 0 from the NaN on
  EXPECT_EQ(CurrentStep(), 0);
}

TEST_F(MultiSliderProcessing, StaticIndexSleepsAfterABlockOfFramesAndChangesRearm) {
  host.Fill("Index", 0.1f);
  host.ClearCalls();
  SetShape("(0.5)");
  EXPECT_EQ(host.CallsWith(HC_PROCESS_FUNCTION_CHANGED).size(), 1u);
  // Output announces the new level, since the index is not running.
  ASSERT_EQ(StatusReports(5).size(), 1u);
  EXPECT_EQ(StatusReports(5)[0].value, ST_ONE_CHANGE);

  const auto sleeps = [&] { return host.CallsWith(HC_SLEEP).size(); };
  host.Process(0, 30);
  host.Process(30, 30);
  EXPECT_EQ(sleeps(), 0u); // 60 of 64 frames
  host.Process(60, 4);
  EXPECT_EQ(sleeps(), 1u); // the call that reaches the block size
  host.Process(0, 1);
  EXPECT_EQ(sleeps(), 2u); // and every call after it
  EXPECT_EQ(host.Buffer("Output")[0], 0.5f);

  // A change of "Index" restarts the countdown; the function stays, so the host is not told.
  host.ClearCalls();
  host.DeliverStatus("Index", ST_ONE_CHANGE);
  EXPECT_TRUE(host.CallsWith(HC_PROCESS_FUNCTION_CHANGED).empty());
  ASSERT_EQ(StatusReports(5).size(), 1u);
  EXPECT_EQ(StatusReports(5)[0].value, ST_ONE_CHANGE); // "Output" follows "Index"
  host.Process(0, 63);
  EXPECT_EQ(sleeps(), 0u);
  host.Process(0, 1);
  EXPECT_EQ(sleeps(), 1u);
}

TEST_F(MultiSliderProcessing, RunningIndexNeverSleepsAndOutputRunsWithIt) {
  host.Fill("Index", 0.1f);
  host.ClearCalls();
  host.DeliverStatus("Index", ST_RUNNING);
  ASSERT_EQ(StatusReports(5).size(), 1u);
  EXPECT_EQ(StatusReports(5)[0].value, ST_RUNNING);
  for (int i = 0; i < 4; ++i) {
    host.ProcessBlock();
  }
  EXPECT_TRUE(host.CallsWith(HC_SLEEP).empty());

  // A shape change while the index runs announces nothing: "Output" already runs.
  host.ClearCalls();
  SetShape("(0.25)");
  EXPECT_TRUE(StatusReports(5).empty());
  host.ProcessBlock();
  EXPECT_EQ(host.Buffer("Output")[0], 0.75f);
  EXPECT_TRUE(host.CallsWith(HC_SLEEP).empty());

  // Back to static: the countdown idiom takes over again.
  host.DeliverStatus("Index", ST_STATIC);
  host.ProcessBlock();
  EXPECT_EQ(host.CallsWith(HC_SLEEP).size(), 1u);
}

TEST_F(MultiSliderProcessing, HighAndLowChangesChangeNothing) {
  host.ClearCalls();
  host.DeliverStatus("High Value", ST_RUNNING);
  host.DeliverStatus("Low Value", ST_ONE_CHANGE);
  // (Debug builds ask for the clock to check each event's time.)
  for (const HostCall& call : host.calls) {
    EXPECT_EQ(call.opcode, HC_GET_SAMPLE_CLOCK);
  }
}

// The countdown stops at zero instead of running on: with a negative block size it starts there,
// and every call asks to sleep without ever winding it past the integer range.
TEST_F(MultiSliderProcessing, CountdownFromANegativeBlockSizeSleepsAtOnce) {
  host.Dispatch(MD_BLOCK_SIZE, 0, std::numeric_limits<std::int32_t>::min());
  host.DeliverStatus("Index", ST_ONE_CHANGE);
  host.ClearCalls();
  for (int i = 0; i < 3; ++i) {
    host.ProcessBlock();
  }
  EXPECT_EQ(host.CallsWith(HC_SLEEP).size(), 3u);
}

TEST_F(MultiSliderProcessing, NullShapeTextReadsAsEmpty) {
  SetShape("(0.5)");
  *static_cast<const char**>(host.Descriptions()[0].variable_ptr) = nullptr;
  host.DeliverStatus("shape", ST_ONE_CHANGE);
  EXPECT_EQ(Played()[0], 0.5f);
}

TEST_F(MultiSliderProcessing, SecondOpenStartsAfreshWithoutLeaking) {
  SetShape("(0.5)");
  host.Dispatch(MD_OPEN);
  EXPECT_EQ(Played()[0], 1.0f);
}

struct ShapeCase {
  const char* name;
  std::vector<std::string> texts;                     // delivered in order after the base text
  std::vector<std::pair<std::size_t, float>> changed; // entries that differ from the base
};
void PrintTo(const ShapeCase& c, std::ostream* os) {
  *os << c.name;
}

class MultiSliderShape : public MultiSliderProcessing,
                         public testing::WithParamInterface<ShapeCase> {};

// Each case starts from sliders at k / 32 (exact in binary) and delivers its texts.
TEST_P(MultiSliderShape, ReadsTheItemsItTakes) {
  std::array<float, 16> expected;
  std::string base;
  for (std::size_t k = 0; k < 16; ++k) {
    expected[k] = static_cast<float>(k) / 32.0f;
    base.append("(").append(std::to_string(expected[k])).append(")");
  }
  SetShape(base);
  for (const std::string& text : GetParam().texts) {
    SetShape(text);
  }
  for (const auto& [k, value] : GetParam().changed) {
    expected[k] = value;
  }
  const std::array<float, 16> played = Played();
  for (std::size_t k = 0; k < 16; ++k) {
    EXPECT_EQ(played[k], PlayedLevel(expected[k])) << "slider " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MultiSliderShape,
    testing::Values(
        ShapeCase{"TwentyItemsFillSixteen",
                  {"(1)(2)(3)(4)(5)(6)(7)(8)(9)(10)(11)(12)(13)(14)(15)(16)(17)(18)(19)(20)"},
                  {{0, 1},
                   {1, 2},
                   {2, 3},
                   {3, 4},
                   {4, 5},
                   {5, 6},
                   {6, 7},
                   {7, 8},
                   {8, 9},
                   {9, 10},
                   {10, 11},
                   {11, 12},
                   {12, 13},
                   {13, 14},
                   {14, 15},
                   {15, 16}}},
        ShapeCase{"OneItemThenTwo", {"(0.5)", "(0.1)(0.2)"}, {{0, 0.1f}, {1, 0.2f}}},
        ShapeCase{"CloseBracketFirstChangesNothing", {")(0.5)(0.5)"}, {}},
        ShapeCase{"NoCloseBracketChangesNothing", {"(0.5(0.5"}, {}},
        ShapeCase{"EmptyTextChangesNothing", {""}, {}},
        ShapeCase{"NotANumberReadsAsZero", {"(abc)(0.5)"}, {{0, 0.0f}, {1, 0.5f}}},
        ShapeCase{"EmptyItemReadsAsZero", {"()(0.5)"}, {{0, 0.0f}, {1, 0.5f}}},
        ShapeCase{"BlanksSkippedTrailingTextIgnored",
                  {"( 0.5)(0.25xyz)(\t-0.5)(+2)(5e-1)(2.5E-1)(.5)"},
                  {{0, 0.5f}, {1, 0.25f}, {2, -0.5f}, {3, 2.0f}, {4, 0.5f}, {5, 0.25f}, {6, 0.5f}}},
        ShapeCase{"TwoSignsReadAsZero", {"(+-1)(--1)(1)"}, {{0, 0.0f}, {1, 0.0f}, {2, 1.0f}}},
        // Without "(" the item starts at the text's start and is one character shorter than the
        // distance to ")".
        ShapeCase{"NoOpenBracket", {"25)"}, {{0, 2.0f}}},
        ShapeCase{
            "CloseBeforeOpenGivesAnEmptyItem", {"(1)x)(0.5)"}, {{0, 1.0f}, {1, 0.0f}, {2, 0.5f}}},
        ShapeCase{"TextAfterTheLastItemIsIgnored", {"(0.5)(0.25)tail"}, {{0, 0.5f}, {1, 0.25f}}},
        ShapeCase{"OutOfRangeBecomesInfiniteOrZero",
                  {"(1e39)(-1e400)(1e-50)(-1e-400)(1e38)"},
                  {{0, INF}, {1, -INF}, {2, 0.0f}, {3, -0.0f}, {4, 1e38f}}},
        ShapeCase{"LongDigitStrings",
                  {"(0." + std::string(400, '0') + "1)(1" + std::string(400, '0') + ")(0." +
                   std::string(400, '0') + "1e405)(" + std::string(400, '0') + "5)(1" +
                   std::string(400, '0') + "e-400)(-0." + std::string(400, '0') + "1e+99999999)"},
                  {{0, 0.0f}, {1, INF}, {2, 1e4f}, {3, 5.0f}, {4, 1.0f}, {5, -INF}}},
        ShapeCase{"Hexadecimal",
                  {"(0x10)(0x1.8p1)(-0X.8P-1)(0x)(0x1p99999)(0x1p-99999)"},
                  {{0, 16.0f}, {1, 3.0f}, {2, -0.25f}, {3, 0.0f}, {4, INF}, {5, 0.0f}}},
        ShapeCase{"InfinityIsANumber", {"(inf)(-Infinity)"}, {{0, INF}, {1, -INF}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MultiSliderProcessing, NaNItemPlaysNaN) {
  SetShape("(nan)(0.5)");
  const std::array<float, 16> played = Played();
  EXPECT_TRUE(std::isnan(played[0]));
  EXPECT_EQ(played[1], 0.5f);
}

TEST_F(MultiSliderProcessing, ReadsWithAFullStopWhateverTheLocale) {
  const CommaLocale locale;
  if (!locale.active()) {
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  SetShape("(0.25)(0,5)");
  const std::array<float, 16> played = Played();
  EXPECT_EQ(played[0], 0.75f);
  EXPECT_EQ(played[1], 1.0f); // "0,5" is 0 followed by other text
}

// =================================================================================================
// Editor

class MultiSliderEditor : public testing::Test {
protected:
  void SetUp() override { host.window = WVWindowInfo{160, 100}; }

  // Opens with a shape text already on the pin.
  void OpenWith(const std::string& shape) {
    host.SetText(SHAPE, shape, false);
    host.Open();
    host.ClearCalls();
  }

  // A press and release on a column boundary sets nothing and publishes the values as they are.
  std::string Published() {
    host.MouseDown(10, 50);
    host.MouseUp(10, 50);
    return host.Text(SHAPE);
  }

  std::vector<std::int32_t> Opcodes() const {
    std::vector<std::int32_t> opcodes;
    for (const auto& call : host.calls) {
      opcodes.push_back(call.opcode);
    }
    return opcodes;
  }

  MockEditorHost host{MultiSlider()};
};

TEST_F(MultiSliderEditor, EmptyShapeGetsTheDefaultTextAndValuesFollowItsReport) {
  host.Open();
  const std::vector<wvtest::GuiCall> writes = host.CallsWith(GH_WRITE_PIN_TEXT);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].index, SHAPE);
  std::string expected;
  for (int i = 0; i < 16; ++i) {
    expected += "(0.0000)";
  }
  EXPECT_EQ(writes[0].text, expected);
  EXPECT_EQ(writes[0].text.size(), 128u);
  // The values do not change until the host reports the text back.
  EXPECT_TRUE(host.CallsWith(GH_REDRAW).empty());
  host.PinChanged(SHAPE);
  EXPECT_EQ(host.CallsWith(GH_REDRAW).size(), 1u);
  EXPECT_EQ(host.CallsWith(GH_WRITE_PIN_TEXT).size(), 1u);
  EXPECT_EQ(Published(), Items({}));
}

TEST_F(MultiSliderEditor, EmptyShapeReportedBackAtOnceLoadsTheDefault) {
  host.echo_writes = true;
  host.Open();
  EXPECT_EQ(host.CallsWith(GH_WRITE_PIN_TEXT).size(), 1u);
  EXPECT_EQ(host.CallsWith(GH_REDRAW).size(), 1u);
  EXPECT_EQ(host.Text(SHAPE).size(), 128u);
}

TEST_F(MultiSliderEditor, UnusableTextIsKeptAndLeavesTheValues) {
  OpenWith("(0.5)(0.25)");
  for (const char* text : {")(0.75)", "no brackets", "(0.75"}) {
    host.SetText(SHAPE, text);
    EXPECT_EQ(host.Text(SHAPE), text); // not replaced by the default
  }
  EXPECT_EQ(Published(), Items({"0.50000", "0.25000"}));
}

TEST_F(MultiSliderEditor, PressAt15_25SetsStep1ToAQuarterAndPublishes) {
  OpenWith(Items({}));
  host.MouseDown(15, 25);
  EXPECT_EQ(Opcodes(), (std::vector<std::int32_t>{GH_CAPTURE_MOUSE, GH_IS_MOUSE_CAPTURED,
                                                  GH_WRITE_PIN_TEXT, GH_REDRAW}));
  const std::string text = host.Text(SHAPE);
  EXPECT_EQ(text, Items({"0.00000", "0.25000"}));
  EXPECT_EQ(text.substr(9, 9), "(0.25000)");
  EXPECT_EQ(text.size(), 144u);
  host.ClearCalls();
  host.MouseUp(15, 25);
  EXPECT_EQ(Opcodes(),
            (std::vector<std::int32_t>{GH_IS_MOUSE_CAPTURED, GH_RELEASE_MOUSE, GH_REDRAW}));
  // Released: moving changes nothing.
  host.ClearCalls();
  host.MouseMove(15, 90);
  EXPECT_EQ(Opcodes(), (std::vector<std::int32_t>{GH_IS_MOUSE_CAPTURED}));
  EXPECT_EQ(host.Text(SHAPE), text);
}

struct DragCase {
  const char* name;
  std::int32_t x;
  std::int32_t y;
  std::int32_t column; // -1 for none
  const char* item;
};
void PrintTo(const DragCase& c, std::ostream* os) {
  *os << c.name;
}

class MultiSliderDrag : public MultiSliderEditor, public testing::WithParamInterface<DragCase> {};

// All sliders start at 0.5, so that a column that is not hit keeps a value of its own.
TEST_P(MultiSliderDrag, SetsTheHitColumnFromThePointerHeight) {
  std::vector<const char*> items(16, "0.50000");
  OpenWith(Items(items));
  host.MouseDown(GetParam().x, GetParam().y);
  if (GetParam().column >= 0) {
    items[static_cast<std::size_t>(GetParam().column)] = GetParam().item;
  }
  EXPECT_EQ(host.Text(SHAPE), Items(items));
  EXPECT_EQ(host.CallsWith(GH_WRITE_PIN_TEXT).size(), 1u);
  EXPECT_EQ(host.CallsWith(GH_REDRAW).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, MultiSliderDrag,
                         testing::Values(DragCase{"Step1Quarter", 15, 25, 1, "0.25000"},
                                         DragCase{"ColumnBoundaryChangesNothing", 10, 25, -1, ""},
                                         DragCase{"LeftEdgeChangesNothing", -5, 25, -1, ""},
                                         DragCase{"RightOfThePanelChangesNothing", 500, 25, -1, ""},
                                         DragCase{"FirstColumn", 1, 10, 0, "0.10000"},
                                         DragCase{"LastColumn", 159, 80, 15, "0.80000"},
                                         DragCase{"BelowThePanelIsExactlyOne", 15, 250, 1,
                                                  "1.00000"},
                                         DragCase{"AboveThePanelIsZero", 15, -40, 1, "0.00000"},
                                         DragCase{"FiveDecimals", 15, 33, 1, "0.33000"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MultiSliderEditor, DragFollowsThePointerWhileCaptured) {
  OpenWith(Items({}));
  host.MouseDown(15, 25);
  host.MouseMove(25, 50);
  host.MouseMove(35, 75);
  host.MouseUp(35, 75);
  EXPECT_EQ(host.Text(SHAPE), Items({"0.00000", "0.25000", "0.50000", "0.75000"}));
}

TEST_F(MultiSliderEditor, PanelWithoutHeightSetsNothingButStillPublishes) {
  OpenWith(Items({"0.50000"}));
  for (const std::int32_t height : {0, -20}) {
    host.window = WVWindowInfo{160, height};
    host.ClearCalls();
    host.MouseDown(5, 10);
    host.MouseUp(5, 10);
    EXPECT_EQ(host.CallsWith(GH_WRITE_PIN_TEXT).size(), 1u);
    EXPECT_EQ(host.Text(SHAPE), Items({"0.50000"}));
  }
}

TEST_F(MultiSliderEditor, ShapeChangesReloadAndPlayingStepRepaints) {
  OpenWith(Items({}));
  host.SetText(SHAPE, "(0.5)(0.25)");
  EXPECT_EQ(Opcodes(), (std::vector<std::int32_t>{GH_READ_PIN_TEXT, GH_READ_PIN_TEXT, GH_REDRAW}));
  host.ClearCalls();
  host.SetValue(VAL_FROM_DSP, 3);
  EXPECT_EQ(Opcodes(), (std::vector<std::int32_t>{GH_REDRAW}));
  host.ClearCalls();
  for (const std::int32_t pin : {1, 3, 4, 5, 6, 99, -1}) {
    host.PinChanged(pin);
  }
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(Published(), Items({"0.50000", "0.25000"}));
}

TEST_F(MultiSliderEditor, OwnWriteReportedBackLoadsTheFiveDecimalText) {
  OpenWith(Items({}));
  host.echo_writes = true;
  host.window = WVWindowInfo{160, 30};
  host.MouseDown(15, 10); // 1/3
  host.MouseUp(15, 10);
  // The report came back inside the write: the editor read the text again and redrew.
  const std::vector<std::int32_t> opcodes = Opcodes();
  const auto write = std::find(opcodes.begin(), opcodes.end(), GH_WRITE_PIN_TEXT);
  ASSERT_NE(write, opcodes.end());
  EXPECT_EQ(std::count(write, opcodes.end(), GH_READ_PIN_TEXT), 2);
  EXPECT_EQ(host.Text(SHAPE), Items({"0.00000", "0.33333"}));
  EXPECT_EQ(Published(), Items({"0.00000", "0.33333"}));
}

TEST_F(MultiSliderEditor, PinChangeBeforeOpenIsIgnored) {
  host.ClearCalls();
  host.SetText(SHAPE, "(0.5)");
  host.Paint(0);
  EXPECT_TRUE(host.calls.empty());
}

// Every item is "(%6.5f)" of the value widened to double, as the C library writes it in the C
// locale, however long: the reference here is snprintf itself.
TEST_F(MultiSliderEditor, LongValuesAreWrittenInFullWithoutLimit) {
  const std::vector<const char*> items = {"1e30",     "-3.4028235e38", "3.4028235e38", "1e39",
                                          "-1e39",    "123456.789",    "1e9",          "-999999999",
                                          "0.000005", "0.0000049",     "1e-30",        "-0.5",
                                          "0.9999",   "16777217",      "nan",          "2"};
  std::string shape;
  std::string expected;
  for (const char* item : items) {
    shape += std::string("(") + item + ")";
    char reference[80];
    std::snprintf(reference, sizeof reference, "(%6.5f)",
                  static_cast<double>(std::strtof(item, nullptr)));
    expected += reference;
  }
  ASSERT_STREQ(std::localeconv()->decimal_point, ".");
  OpenWith(shape);
  EXPECT_EQ(Published(), expected);
}

TEST_F(MultiSliderEditor, WritesAndReadsWithAFullStopWhateverTheLocale) {
  const CommaLocale locale;
  if (!locale.active()) {
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  OpenWith("(0.5)");
  host.MouseDown(15, 25);
  EXPECT_EQ(host.Text(SHAPE), Items({"0.50000", "0.25000"}));
}

} // namespace
