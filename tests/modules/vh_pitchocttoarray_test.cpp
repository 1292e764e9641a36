// Pitch/octave to array: the editor's conversion of step numbers on "Pitch" into the fixed-point
// text on "Out" (its sleeping processing side is the runtime's, checked by ModuleContract).
#include "mock_host.h"
#include "wv_sdk2/value_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t PITCH = 0;
constexpr std::int32_t OCTAVE = 1;
constexpr std::int32_t OUT = 2;

// "%f," of step n times the single-precision 0.083333, computed in double and rounded to float.
std::string PitchItem(double step) {
  const auto value = static_cast<float>(step * static_cast<double>(0.083333f));
  char item[64];
  std::snprintf(item, sizeof item, "%f,", static_cast<double>(value));
  return item;
}

std::string Repeat(const std::string& item, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) {
    text += item;
  }
  return text;
}

std::vector<std::string> Items(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (std::size_t comma = text.find(','); comma != std::string::npos;
       comma = text.find(',', start)) {
    items.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  EXPECT_EQ(start, text.size()) << "every item ends with its comma: " << text;
  return items;
}

std::vector<std::int32_t> Opcodes(const std::vector<wvtest::GuiCall>& calls) {
  std::vector<std::int32_t> opcodes;
  for (const wvtest::GuiCall& call : calls) {
    opcodes.push_back(call.opcode);
  }
  return opcodes;
}

TEST(PitchOctToArrayEditorMade, WithType2AsksNothingUntilAnInputChanges) {
  wvtest::Plugin plugin("vh_pitchocttoarray");
  wvtest::MockEditorHost host(plugin);
  ASSERT_NE(host.record(), nullptr);
  EXPECT_EQ(host.record()->magic, 0x5756504Du);
  host.Open(false);
  host.Open(true);
  EXPECT_TRUE(host.calls.empty());
}

// An opened editor whose values start at zero.
class PitchOctToArray : public ::testing::Test {
protected:
  void SetUp() override { host.Open(false); }

  wvtest::Plugin plugin{"vh_pitchocttoarray"};
  wvtest::MockEditorHost host{plugin};
};

struct StepCase {
  const char* name;
  const char* pitch;
  const char* first_item;
};

class PitchOctToArrayStep : public PitchOctToArray,
                            public ::testing::WithParamInterface<StepCase> {};

// The step number is truncated toward zero and multiplied by 0.083333f (a little below a twelfth).
TEST_P(PitchOctToArrayStep, ConvertsTheFirstItem) {
  host.SetText(PITCH, GetParam().pitch);
  const std::vector<std::string> items = Items(host.Text(OUT));
  ASSERT_EQ(items.size(), 16u);
  EXPECT_EQ(items[0], GetParam().first_item);
  EXPECT_EQ(items[1], "0.000000");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PitchOctToArrayStep,
    ::testing::Values(StepCase{"Zero", "0,", "0.000000"}, StepCase{"One", "1,", "0.083333"},
                      StepCase{"Two", "2,", "0.166666"}, StepCase{"Three", "3,", "0.249999"},
                      StepCase{"Seven", "7,", "0.583331"}, StepCase{"Ten", "10,", "0.833330"},
                      StepCase{"Eleven", "11,", "0.916663"}, StepCase{"Twelve", "12,", "0.999996"},
                      StepCase{"Fifteen", "15,", "1.249995"},
                      StepCase{"FractionTruncated", "2.9,", "0.166666"},
                      StepCase{"NegativeTruncatedTowardZero", "-1.5,", "-0.083333"},
                      StepCase{"NegativeOctave", "-12,", "-0.999996"},
                      StepCase{"NotANumber", "x,", "0.000000"}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

TEST_F(PitchOctToArray, SixteenStepsGiveSixteenPitchItems) {
  std::string pitch;
  std::string expected;
  for (int n = 0; n < 16; ++n) {
    pitch += std::to_string(n) + ",";
    expected += PitchItem(n);
  }
  host.SetText(PITCH, pitch + "99,99,"); // items beyond the sixteenth are ignored
  EXPECT_EQ(host.Text(OUT), expected);
  EXPECT_EQ(expected.substr(0, 9), "0.000000,");
  EXPECT_EQ(expected.substr(expected.size() - 9), "1.249995,");
}

TEST_F(PitchOctToArray, FewerItemsKeepThePreviousConversionForTheRest) {
  host.SetText(PITCH, "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,");
  host.SetText(PITCH, "12,5,");
  std::string expected = PitchItem(12) + PitchItem(5);
  for (int n = 2; n < 16; ++n) {
    expected += PitchItem(n);
  }
  EXPECT_EQ(host.Text(OUT), expected);
}

// "Out" is resent at every change of "Pitch" or "Octave", also when it stays the same; the
// editor's own write reported back, and any other change of "Out", is ignored.
TEST_F(PitchOctToArray, OutIsResentOnEveryInputChange) {
  host.echo_writes = true;
  host.SetText(PITCH, "3,");
  const std::string first = host.Text(OUT);
  EXPECT_EQ(Opcodes(host.calls), (std::vector<std::int32_t>{GH_READ_PIN_TEXT, GH_WRITE_PIN_TEXT}));
  host.SetText(OCTAVE, "2");
  host.SetText(PITCH, "");
  host.PinChanged(OUT);
  const std::vector<wvtest::GuiCall> writes = host.CallsWith(GH_WRITE_PIN_TEXT);
  ASSERT_EQ(writes.size(), 3u);
  for (const wvtest::GuiCall& write : writes) {
    EXPECT_EQ(write.index, OUT);
    EXPECT_EQ(write.text, first);
  }
  EXPECT_EQ(first, PitchItem(3) + Repeat("0.000000,", 15));
}

TEST_F(PitchOctToArray, EmptyPitchBeforeAnyStepsSendsSixteenZeros) {
  host.SetText(OCTAVE, "");
  EXPECT_EQ(host.Text(OUT), Repeat("0.000000,", 16));
}

// Step numbers beyond the 32-bit range saturate before the multiplication, so the product stays
// within the text's limits and reads back as the product of the saturated step.
TEST_F(PitchOctToArray, HugeStepNumbersSaturate) {
  host.SetText(PITCH, "1e999,-1e999,3e9,-3e9,1e30,nan,");
  const std::string out = host.Text(OUT);
  EXPECT_LT(out.size(), 280u);
  float values[16];
  ASSERT_EQ(ParseValueArray(out.c_str(), 16, values), 16);
  const auto top = static_cast<float>(2147483647.0 * static_cast<double>(0.083333f));
  const auto bottom = static_cast<float>(-2147483648.0 * static_cast<double>(0.083333f));
  EXPECT_EQ(values[0], top);
  EXPECT_EQ(values[1], bottom);
  EXPECT_EQ(values[2], top);
  EXPECT_EQ(values[3], bottom);
  EXPECT_EQ(values[4], top);
  EXPECT_EQ(values[5], 0.0f);
}

} // namespace
