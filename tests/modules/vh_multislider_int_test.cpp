// The integer multi-slider (vh_multislider_int) through its exported entry points: the sleeping
// processing side, and the editor's drag, random draws, array synchronisation
// and echo guard. Painting is covered in panel_paint_test.cpp.
#include "mock_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using wvtest::GuiCall;
using wvtest::MockEditorHost;
using wvtest::MockHost;

// Declared pin indexes.
constexpr std::int32_t SEED = 0;
constexpr std::int32_t FILL_RGB = 1;
constexpr std::int32_t RANDOMISE = 2;
constexpr std::int32_t ARRAY = 3;
constexpr std::int32_t STEPS = 4;
constexpr std::int32_t GAP = 5;
constexpr std::int32_t DEBUG = 6;

constexpr std::int32_t INT_MAX32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t INT_MIN32 = std::numeric_limits<std::int32_t>::min();

// One plugin shared by all tests here, created on the first call. The language runs the
// initialiser once even if that first call comes from one of the helper threads, and the object
// outlives the hosts made from it.
wvtest::Plugin& IntSlider() {
  static wvtest::Plugin plugin("vh_multislider_int");
  return plugin;
}

// A value-array text of sixteen integer items.
std::string ArrayText(const std::vector<std::int32_t>& values) {
  std::string text;
  for (std::size_t i = 0; i < 16; ++i) {
    // Missing values become 0 and values past the sixteenth are dropped. Every item, the last
    // included, ends in a comma, so {0, 5} gives "0,5," followed by fourteen times "0,".
    text += std::to_string(i < values.size() ? values[i] : 0) + ",";
  }
  return text;
}

// Keeps only the order of the requests and drops index, value and text, so a comparison with a
// literal list fails on an extra, missing or reordered request.
std::vector<std::int32_t> Opcodes(const MockEditorHost& host) {
  std::vector<std::int32_t> opcodes;
  for (const GuiCall& call : host.calls) {
    opcodes.push_back(call.opcode);
  }
  return opcodes;
}

// =================================================================================================
// Identity, pins, processing side

TEST(IntSliderProcessing, BindsNoPinWhateverTheHostCounts) {
  MockHost host(IntSlider());
  host.SetPinCount(3); // none of the descriptions is an audio pin: all three stay unbound
  host.Open();
  host.ProcessBlock();
  EXPECT_EQ(host.CallsWith(HC_SLEEP).size(), 1u);
  EXPECT_TRUE(host.CallsWith(HC_GET_PIN_BUFFER).empty());
}

TEST(IntSliderEditorRecord, MadeWithType2AndSendsTheConstructionRequests) {
  MockEditorHost host(IntSlider());
  ASSERT_NE(host.record(), nullptr);
  EXPECT_EQ(host.record()->magic, 0x5756504Du);
  // Open has not been called here, so these three requests come from making the editor alone.
  EXPECT_EQ(Opcodes(host), (std::vector<std::int32_t>{GH_INIT_11, GH_INIT_3, GH_INIT_4}));
}

// =================================================================================================
// Editor

class IntSliderEditor : public testing::Test {
protected:
  // With sixteen columns on 160 pixels, each is 10 wide, so column c lies between c * 10 and (c +
  // 1) * 10. Opening is left to the tests, because some must set pins first or choose between a
  // new and a stored instance.
  void SetUp() override { host.window = WVWindowInfo{160, 110}; }

  // A new instance (first values written) with an "Array" text already on the pin.
  void OpenWith(const std::string& array) {
    // Set without a notice, before Open, so the text is picked up by opening and not by a pin
    // change. The final clear lets a test count only its own requests.
    host.SetText(ARRAY, array, false);
    host.Open(false);
    host.ClearCalls();
  }

  // A press and release on a column boundary sets nothing and publishes the values as they are.
  std::string Published() {
    // x = 10 is the edge between columns 0 and 1. Going through a press shows the values the
    // editor holds, which the text on the pin alone would not prove.
    host.MouseDown(10, 50);
    host.MouseUp(10, 50);
    return host.Text(ARRAY);
  }

  // Counts the requests with the given opcode whose index is the given pin, so reads of other pins
  // do not blur the result.
  std::size_t ReadsOf(std::int32_t opcode, std::int32_t pin) const {
    std::size_t n = 0;
    for (const GuiCall& call : host.calls) {
      n += call.opcode == opcode && call.index == pin ? 1 : 0;
    }
    return n;
  }

  MockEditorHost host{IntSlider()};
};

TEST_F(IntSliderEditor, NewInstanceGetsItsFirstSettingsAndSixteenZeros) {
  host.Open(false);
  std::vector<std::pair<std::int32_t, std::int32_t>> settings;
  for (const GuiCall& call : host.CallsWith(GH_WRITE_PIN_VALUE)) {
    settings.emplace_back(call.index, call.value);
  }
  // The comparison covers pin, value and order, and a fourth value write would fail it too.
  EXPECT_EQ(settings,
            (std::vector<std::pair<std::int32_t, std::int32_t>>{{SEED, 5}, {STEPS, 11}, {GAP, 0}}));
  const std::vector<GuiCall> writes = host.CallsWith(GH_WRITE_PIN_TEXT);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].index, ARRAY);
  EXPECT_EQ(writes[0].text, "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
  EXPECT_TRUE(host.CallsWith(GH_REDRAW).empty());
}

TEST_F(IntSliderEditor, ReopenedInstanceKeepsItsSettingsAndLoadsTheArray) {
  host.SetValue(STEPS, 7, false);
  // Covers the parsing cases by position: 2.9 becomes 2, -1.5 becomes -1, "abc" and the empty item
  // each become 0 but still take a place, so 5 lands in cell 7.
  host.SetText(ARRAY, "3,7,-2,2.9,-1.5,abc,,5,", false);
  host.Open(true);
  EXPECT_TRUE(host.CallsWith(GH_WRITE_PIN_VALUE).empty());
  EXPECT_TRUE(host.CallsWith(GH_WRITE_PIN_TEXT).empty());
  EXPECT_EQ(host.CallsWith(GH_REDRAW).size(), 1u);
  EXPECT_EQ(host.Value(STEPS), 7);
  // Items truncate toward zero; values beyond the items taken keep their zeros.
  EXPECT_EQ(Published(), ArrayText({3, 7, -2, 2, -1, 0, 0, 5}));
}

TEST_F(IntSliderEditor, EmptyArrayReportedBackIsReadHarmlessly) {
  // Opening with an empty text publishes sixteen zeros, which the host now reports back at once.
  // The single write expected below shows that reading the report does not publish again.
  host.echo_writes = true;
  host.Open(false);
  EXPECT_EQ(host.Text(ARRAY), ArrayText({}));
  EXPECT_EQ(host.CallsWith(GH_WRITE_PIN_TEXT).size(), 1u);
}

TEST_F(IntSliderEditor, PressAt15_55SetsStep1ToFive) {
  OpenWith(ArrayText({}));
  // A gap of 2 leaves both the column hit and the value unchanged for this press: x = 15 is in
  // column 1, and y = 55 is half of 110, giving 5 of 0 to 10.
  host.SetValue(GAP, 2);
  host.ClearCalls();
  host.MouseDown(15, 55);
  EXPECT_EQ(host.Text(DEBUG), "5");
  EXPECT_EQ(host.Text(ARRAY), ArrayText({0, 5}));
  const std::vector<GuiCall> writes = host.CallsWith(GH_WRITE_PIN_TEXT);
  ASSERT_EQ(writes.size(), 2u);
  // The order is part of the check: the single value goes to "Debug" first, then the whole row to
  // "Array", and the redraw comes last.
  EXPECT_EQ(writes[0].index, DEBUG);
  EXPECT_EQ(writes[1].index, ARRAY);
  EXPECT_EQ(host.calls.back().opcode, GH_REDRAW);
  host.ClearCalls();
  host.MouseUp(15, 55);
  EXPECT_EQ(Opcodes(host),
            (std::vector<std::int32_t>{GH_IS_MOUSE_CAPTURED, GH_RELEASE_MOUSE, GH_REDRAW}));
}

// One press in column 1: the step count on the pin, the y position, which may lie outside the
// panel, and the value expected from them.
struct DragCase {
  const char* name;
  std::int32_t steps;
  std::int32_t y;
  std::int32_t value;
};
// GoogleTest finds this overload by argument lookup and prints the case name in failures instead
// of the bytes of the struct.
void PrintTo(const DragCase& c, std::ostream* os) {
  *os << c.name;
}

class IntSliderDrag : public IntSliderEditor, public testing::WithParamInterface<DragCase> {};

TEST_P(IntSliderDrag, ValueGrowsDownward) {
  OpenWith(ArrayText({}));
  // No notice is sent, yet the drag must use this count and not the 11 written by Open, so the
  // editor has to take the steps from the pin when the press arrives.
  host.SetValue(STEPS, GetParam().steps, false);
  host.MouseDown(15, GetParam().y);
  EXPECT_EQ(host.Text(DEBUG), std::to_string(GetParam().value));
  EXPECT_EQ(host.Text(ARRAY), ArrayText({0, GetParam().value}));
}

// The expected values follow y, limited to 0 to 110, times (steps - 1) / 110, cut to a whole
// number. With 11 steps a level is 11 pixels high: y = 10 gives 0.9 and so 0, y = 11 gives 1, y =
// 109 gives 9.9 and so 9. Counts of 1 or less give 0; for the lowest integer, steps - 1 would not
// even fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntSliderDrag,
    testing::Values(
        DragCase{"Top", 11, 0, 0}, DragCase{"Middle", 11, 55, 5},
        DragCase{"JustAboveLevel1", 11, 10, 0}, DragCase{"Level1", 11, 11, 1},
        DragCase{"LastPixelRowIs9", 11, 109, 9}, DragCase{"BottomEdgeIs10", 11, 110, 10},
        DragCase{"BelowThePanelIs10", 11, 500, 10}, DragCase{"AboveThePanelIs0", 11, -20, 0},
        DragCase{"OneStepIsAlways0", 1, 110, 0}, DragCase{"NoStepsSets0", 0, 110, 0},
        DragCase{"NegativeStepsSet0", -3, 110, 0}, DragCase{"LowestStepsSet0", INT_MIN32, 110, 0},
        DragCase{"HighestStepsSaturate", INT_MAX32, 110, INT_MAX32}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IntSliderEditor, ColumnBoundaryWritesOnlyTheArray) {
  OpenWith(ArrayText({4, 4, 4}));
  host.MouseDown(10, 55);
  // A hit would have written "Debug" as well, so a single text write, to "Array", shows that no
  // column was taken.
  EXPECT_EQ(host.CallsWith(GH_WRITE_PIN_TEXT).size(), 1u);
  EXPECT_EQ(host.CallsWith(GH_WRITE_PIN_TEXT)[0].index, ARRAY);
  EXPECT_EQ(host.Text(ARRAY), ArrayText({4, 4, 4}));
  EXPECT_EQ(host.calls.back().opcode, GH_REDRAW);
}

TEST_F(IntSliderEditor, PanelWithoutHeightSetsNothingButStillPublishes) {
  OpenWith(ArrayText({4, 4, 4}));
  // The size is changed after opening, so the press must work with the current height. With height
  // 0 there is no ratio of y to height to form, and the values must stay as loaded.
  host.window = WVWindowInfo{160, 0};
  host.MouseDown(15, 0);
  host.MouseUp(15, 0);
  EXPECT_EQ(host.Text(DEBUG), "");
  // The one write belongs to the press; the release publishes nothing.
  EXPECT_EQ(host.CallsWith(GH_WRITE_PIN_TEXT).size(), 1u);
  EXPECT_EQ(host.Text(ARRAY), ArrayText({4, 4, 4}));
}

TEST_F(IntSliderEditor, OwnWriteReportedBackIsNotReadAgain) {
  OpenWith(ArrayText({}));
  // Both passes set cell 2 to 5, so the resulting text is the same and only the number of reads
  // may differ between them.
  for (const bool echo : {false, true}) {
    SCOPED_TRACE(echo ? "reported back" : "not reported back");
    host.echo_writes = echo;
    host.ClearCalls();
    host.MouseDown(25, 55);
    host.MouseUp(25, 55);
    // The report is looked at (one read finds the text not empty) but not loaded: no second
    // read and no repaint beyond the drag's and the release's.
    EXPECT_EQ(ReadsOf(GH_READ_PIN_TEXT, ARRAY), echo ? 1u : 0u);
    EXPECT_EQ(host.CallsWith(GH_REDRAW).size(), 2u);
    EXPECT_EQ(host.Text(ARRAY), ArrayText({0, 0, 5}));
  }
  // A change that comes from the host is read.
  host.echo_writes = false;
  host.ClearCalls();
  host.SetText(ARRAY, ArrayText({7, 7}));
  // One read tests whether the text is empty and the second loads it. This also shows that the
  // guard ends with the editor's own write; if it stayed set, this outside change would be
  // ignored.
  EXPECT_EQ(ReadsOf(GH_READ_PIN_TEXT, ARRAY), 2u);
  EXPECT_EQ(host.calls.back().opcode, GH_REDRAW);
  EXPECT_EQ(Published(), ArrayText({7, 7}));
}

TEST_F(IntSliderEditor, PinChangesRepaintOrNot) {
  OpenWith(ArrayText({}));
  for (const std::int32_t pin : {FILL_RGB, STEPS, GAP}) {
    host.ClearCalls();
    host.PinChanged(pin);
    EXPECT_EQ(Opcodes(host), (std::vector<std::int32_t>{GH_REDRAW})) << pin;
  }
  // "Debug" is written by the editor itself, and 7 and -1 are not declared pins; none of them may
  // lead to even a read.
  for (const std::int32_t pin : {DEBUG, 7, -1}) {
    host.ClearCalls();
    host.PinChanged(pin);
    EXPECT_TRUE(host.calls.empty()) << pin;
  }
  // "Randomise" is read; anything but 1 is no request.
  for (const std::int32_t value : {0, 2, -1}) {
    host.ClearCalls();
    host.SetValue(RANDOMISE, value);
    EXPECT_EQ(Opcodes(host), (std::vector<std::int32_t>{GH_READ_PIN_VALUE})) << value;
  }
  EXPECT_EQ(host.Text(ARRAY), ArrayText({}));
}

TEST_F(IntSliderEditor, PinChangeBeforeOpenIsIgnored) {
  host.ClearCalls();
  // Both changes are sent with a notice, so the editor does hear of them and must ignore them for
  // lack of an open state.
  host.SetText(ARRAY, ArrayText({1}));
  host.SetValue(RANDOMISE, 1);
  EXPECT_TRUE(host.CallsWith(GH_READ_PIN_TEXT).empty());
  EXPECT_TRUE(host.CallsWith(GH_WRITE_PIN_TEXT).empty());
  host.ClearCalls();
  // A null device context is enough here, since painting before Open must return without asking
  // the host for anything.
  host.Paint(0);
  EXPECT_TRUE(host.calls.empty());
}

// ---- Random draws. Each runs in a fresh thread, so that the per-thread generator starts clean.

template <class Body> void InFreshThread(Body body) {
  // Joining before the return lets the bodies capture locals of the test by reference. Tests copy
  // their results into such locals and check them after the join.
  std::thread thread(body);
  thread.join();
}

// What a random draw of sixteen values gives from a generator state, by the generator's rule.
std::string ExpectedDraw(std::uint32_t state, std::int32_t steps) {
  std::vector<std::int32_t> values;
  for (int i = 0; i < 16; ++i) {
    // Unsigned arithmetic wraps modulo 2 to the 32nd, which the rule relies on; a signed state
    // would overflow.
    state = state * 214013u + 2531011u;
    // Bits 16 to 30 give 0 to 32767, scaled to 0 to 1 with both ends included. From state 5 the
    // next state is 3601076, whose upper bits are 54, so 54 / 32767 * 11 is about 0.02 and the
    // first item is 0. The second takes 28693, about 9.63, and gives 9.
    const auto q = static_cast<float>(((state >> 16) & 0x7FFF) / 32767.0);
    // The product is formed in double, narrowed to float and only then truncated. Keep this order
    // of casts, because rounding to float can lift a product to the next whole number.
    values.push_back(static_cast<std::int32_t>(static_cast<float>(steps * static_cast<double>(q))));
  }
  return ArrayText(values);
}

std::string RandomiseIn(MockEditorHost& host) {
  // The change to 1 triggers the draw during this call. The pin then goes back to 0 without a
  // notice, so the editor makes no extra read and the next call again starts from 0.
  host.SetValue(RANDOMISE, 1);
  host.SetValue(RANDOMISE, 0, false);
  return host.Text(ARRAY);
}

TEST(IntSliderRandom, SeedFiveWithElevenStepsGivesTheFirstPattern) {
  std::string text;
  std::vector<std::int32_t> redraws_and_writes;
  InFreshThread([&] {
    MockEditorHost host(IntSlider());
    host.window = WVWindowInfo{160, 110};
    host.Open(false);
    // Open wrote the same 5, but this host does not report writes back, so the generator is seeded
    // only by this notified change.
    host.SetValue(SEED, 5);
    host.SetValue(STEPS, 11, false);
    host.ClearCalls();
    text = RandomiseIn(host);
    redraws_and_writes = {static_cast<std::int32_t>(host.CallsWith(GH_WRITE_PIN_TEXT).size()),
                          static_cast<std::int32_t>(host.CallsWith(GH_REDRAW).size())};
  });
  EXPECT_EQ(text, ArrayText({0, 9, 4, 8, 9, 10, 8, 5, 9, 10, 1, 9, 4, 5, 0, 1}));
  EXPECT_EQ(text, "0,9,4,8,9,10,8,5,9,10,1,9,4,5,0,1,");
  // One write and one redraw for the whole draw, not one for each of the sixteen values.
  EXPECT_EQ(redraws_and_writes, (std::vector<std::int32_t>{1, 1}));
}

TEST(IntSliderRandom, TheTextReadsBackWithTheTwoDigitItems) {
  std::string published;
  InFreshThread([&] {
    MockEditorHost host(IntSlider());
    host.window = WVWindowInfo{160, 110};
    host.Open(false);
    host.SetValue(SEED, 5);
    host.echo_writes = true; // the draw is published without the guard: its echo is read back
    RandomiseIn(host);
    host.echo_writes = false;
    host.MouseDown(10, 50); // publishes what the editor holds now
    published = host.Text(ARRAY);
  });
  // The row holds 10 twice, so a reader that took one character per item would shift or split the
  // values after it.
  EXPECT_EQ(published, "0,9,4,8,9,10,8,5,9,10,1,9,4,5,0,1,");
}

TEST(IntSliderRandom, GeneratorRunsOnAndReseedsOnEverySeedChange) {
  std::vector<std::string> texts;
  InFreshThread([&] {
    MockEditorHost host(IntSlider());
    host.Open(false);
    host.SetValue(SEED, 5);
    texts.push_back(RandomiseIn(host));
    texts.push_back(RandomiseIn(host));
    // The value is the same as before; the notice alone must restart the sequence.
    host.SetValue(SEED, 5);
    texts.push_back(RandomiseIn(host));
  });
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "0,9,4,8,9,10,8,5,9,10,1,9,4,5,0,1,");
  // Each value advances the state once, so sixteen steps from the seed lead to the state in which
  // the second draw begins.
  std::uint32_t after_first = 5;
  for (int i = 0; i < 16; ++i) {
    after_first = after_first * 214013u + 2531011u;
  }
  EXPECT_EQ(texts[1], ExpectedDraw(after_first, 11)); // the second pattern
  EXPECT_EQ(texts[2], texts[0]);
}

TEST(IntSliderRandom, OneStatePerThreadStartingFromOne) {
  // A thread that seeds does not move another thread's generator, which starts from state 1.
  InFreshThread([] {
    MockEditorHost host(IntSlider());
    host.Open(false);
    host.SetValue(SEED, 12345);
    RandomiseIn(host);
  });
  std::string unseeded;
  InFreshThread([&] {
    MockEditorHost host(IntSlider());
    host.Open(false); // "Seed" 5 is written, but the host does not report it back
    unseeded = RandomiseIn(host);
  });
  // The 11 is the step count Open wrote for the new instance. Seeding with 5 or 12345 would lead
  // to other states than the 1 used here.
  EXPECT_EQ(unseeded, ExpectedDraw(1, 11));
}

TEST(IntSliderRandom, StepsAreReadForEachValue) {
  std::string text;
  std::vector<std::int32_t> steps_reads;
  InFreshThread([&] {
    MockEditorHost host(IntSlider());
    host.Open(false);
    host.SetValue(SEED, 5);
    host.ClearCalls();
    text = RandomiseIn(host);
    for (const GuiCall& call : host.CallsWith(GH_READ_PIN_VALUE)) {
      steps_reads.push_back(call.index);
    }
  });
  // One read of "Randomise" to see the request, then "Steps" sixteen times, once per value.
  // Reading it once before the loop would fail this comparison.
  std::vector<std::int32_t> expected(1, RANDOMISE);
  expected.insert(expected.end(), 16, STEPS);
  EXPECT_EQ(steps_reads, expected);
}

struct NoStepsCase {
  const char* name;
  std::int32_t steps;
};
void PrintTo(const NoStepsCase& c, std::ostream* os) {
  *os << c.name;
}

class IntSliderRandomWithoutSteps : public testing::TestWithParam<NoStepsCase> {};

TEST_P(IntSliderRandomWithoutSteps, EveryValueIsZero) {
  std::string text;
  InFreshThread([&] {
    MockEditorHost host(IntSlider());
    // Starting from 3s makes the zeros below the result of the draw and not of a row that was
    // empty already. Opening as a stored instance keeps this text.
    host.SetText(ARRAY, ArrayText({3, 3, 3}), false);
    host.Open(true);
    host.SetValue(SEED, 5);
    host.SetValue(STEPS, GetParam().steps, false);
    text = RandomiseIn(host);
  });
  EXPECT_EQ(text, ArrayText({}));
}

INSTANTIATE_TEST_SUITE_P(Cases, IntSliderRandomWithoutSteps,
                         testing::Values(NoStepsCase{"Zero", 0}, NoStepsCase{"MinusOne", -1},
                                         NoStepsCase{"Lowest", INT_MIN32}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IntSliderRandom, HighestStepsSaturate) {
  std::string text;
  InFreshThread([&] {
    MockEditorHost host(IntSlider());
    host.Open(false);
    host.SetValue(SEED, 5);
    // As a float this count rounds up to 2147483648, one more than a 32-bit integer holds, so a
    // product at the top of the range must be limited before it is converted.
    host.SetValue(STEPS, INT_MAX32, false);
    text = RandomiseIn(host);
  });
  // Every item is a whole number in 0 to the highest 32-bit value (no wrap to negative).
  std::size_t start = 0;
  for (int i = 0; i < 16; ++i) {
    const std::size_t comma = text.find(',', start);
    // Stops the test if an item lacks its comma, before the missing position is used to cut the
    // text.
    ASSERT_NE(comma, std::string::npos) << text;
    // Parsed as long long so that a value beyond 32 bits would fail the range check below instead
    // of making the parse throw.
    const long long value = std::stoll(text.substr(start, comma - start));
    EXPECT_GE(value, 0);
    EXPECT_LE(value, INT_MAX32);
    start = comma + 1;
  }
}

} // namespace
