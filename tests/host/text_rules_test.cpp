// The host's shared rules, each written once and used by every tool: blanks, numbers read from
// texts (the user's reading and the checker's strict one), the shortest float text, quoting,
// printable texts, a pin's first value read from its default, and a pin variable written and read
// by data type.
#include "host/core/boundary.h"
#include "host/core/text_rules.h"
#include "host/core/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace {

using wvhost::WVPinInfo;
using wvhost::WVValue;

// The blanks are space, tab, carriage return and line feed. Those between the first and last other
// character stay, and a text of blanks alone becomes empty.
TEST(TextRules, TrimTakesTheFourBlanksAtBothEndsOnly) {
  EXPECT_EQ(wvhost::Trim(" \t\r\n a b \n\t"), "a b");
  EXPECT_EQ(wvhost::Trim(" \r\n\t"), "");
  EXPECT_EQ(wvhost::Trim("\va\f"), "\va\f") << "vertical tab and form feed are no blanks";
}

// An empty optional means that reading refuses the text. For " 5" the user's reading gives 5 while
// the strict one gives nothing, so the two columns differ there.
struct NumberCase {
  const char* text;
  std::optional<double> number; // the user's reading
  std::optional<double> strict; // the checker's reading
};
// Case names are the texts: printing the case's bytes would read its padding.
void PrintTo(const NumberCase& c, std::ostream* out) {
  *out << '"' << c.text << '"';
}

class Numbers : public ::testing::TestWithParam<NumberCase> {};

// Comparing optionals checks both whether a number was found and which one, so a refused text must
// come back empty and not as 0.
TEST_P(Numbers, AreReadTheUsersWayAndStrictly) {
  const NumberCase& c = GetParam();
  EXPECT_EQ(wvhost::ParseNumber(c.text), c.number) << '"' << c.text << '"';
  EXPECT_EQ(wvhost::ParseNumberStrict(c.text), c.strict) << '"' << c.text << '"';
  // Whole numbers follow the same rules.
  const bool whole = c.number && *c.number == std::trunc(*c.number) &&
                     std::string(c.text).find_first_of(".e") == std::string::npos;
  // "1e3" equals 1000 but is skipped here for its "e", so these cases leave open how the integer
  // readers take it. Refused texts are skipped too, as they have no number to compare.
  if (whole) {
    EXPECT_EQ(wvhost::ParseInteger(c.text), static_cast<std::int64_t>(*c.number)) << c.text;
    // For the strict reader just acceptance is compared: "+5" must be refused here although the
    // line above reads it as 5.
    EXPECT_EQ(wvhost::ParseIntegerStrict(c.text).has_value(), c.strict.has_value()) << c.text;
  }
}

// The C library's strtod would take "0x10", "inf" and "nan", so these rows pin down that both
// readings are narrower than it. "1e309" is well formed but beyond the range of a double, and must
// be refused rather than become infinity.
INSTANTIATE_TEST_SUITE_P(
    Texts, Numbers,
    ::testing::Values(NumberCase{"5", 5.0, 5.0}, NumberCase{"-0.25", -0.25, -0.25},
                      NumberCase{" 5", 5.0, std::nullopt}, NumberCase{"5\n", 5.0, std::nullopt},
                      NumberCase{"+5", 5.0, std::nullopt}, NumberCase{" +12 ", 12.0, std::nullopt},
                      NumberCase{"1e3", 1000.0, 1000.0}, NumberCase{"", std::nullopt, std::nullopt},
                      NumberCase{"+", std::nullopt, std::nullopt},
                      NumberCase{"5 V", std::nullopt, std::nullopt},
                      NumberCase{"0x10", std::nullopt, std::nullopt},
                      NumberCase{"inf", std::nullopt, std::nullopt},
                      NumberCase{"nan", std::nullopt, std::nullopt},
                      NumberCase{"1e309", std::nullopt, std::nullopt}));

// The first text is 2^63 - 1, the largest value that fits. One more must give no value, not a
// clamped or wrapped one, and a fraction is refused rather than cut to 1.
TEST(TextRules, IntegersOutsideSixtyFourBitsAreNoIntegers) {
  EXPECT_EQ(wvhost::ParseInteger("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(wvhost::ParseInteger("9223372036854775808"), std::nullopt);
  EXPECT_EQ(wvhost::ParseInteger("1.5"), std::nullopt);
}

// The text serves twice: as the output expected for the value, and as the input that must read
// back to it.
struct FloatCase {
  float value;
  const char* text;
};
// gtest finds this overload by argument-dependent lookup, so it has to stay in the same namespace
// as its type.
void PrintTo(const FloatCase& c, std::ostream* out) {
  *out << c.text;
}

class ShortestText : public ::testing::TestWithParam<FloatCase> {};

TEST_P(ShortestText, ReadsBackAsTheSameFloat) {
  const FloatCase& c = GetParam();
  EXPECT_EQ(wvhost::ShortestText(c.value), c.text);
  // Infinities and NaN are checked as text alone. Both NaNs print "nan", so the sign of a NaN is
  // lost and its bits could not be compared.
  if (std::isfinite(c.value)) {
    const float back = std::strtof(c.text, nullptr);
    // Bits are compared because -0.0f == 0.0f holds: with == a lost minus sign in "-0" would go
    // unnoticed.
    EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << c.text << " reads back other bits";
  }
}

// 1e-45f rounds to the smallest subnormal float, whose short text must still lead back to it.
// 16777216 is 2^24 and must come out in plain digits, without an exponent.
INSTANTIATE_TEST_SUITE_P(
    Floats, ShortestText,
    ::testing::Values(FloatCase{0.1f, "0.1"}, FloatCase{120.0f, "120"}, FloatCase{-0.5f, "-0.5"},
                      FloatCase{0.0f, "0"}, FloatCase{-0.0f, "-0"}, FloatCase{1e-45f, "1e-45"},
                      FloatCase{16777216.0f, "16777216"},
                      FloatCase{std::numeric_limits<float>::infinity(), "inf"},
                      FloatCase{-std::numeric_limits<float>::infinity(), "-inf"},
                      FloatCase{std::numeric_limits<float>::quiet_NaN(), "nan"},
                      FloatCase{-std::numeric_limits<float>::quiet_NaN(), "nan"}));

TEST(TextRules, QuoteMarksANameOrAModulesText) {
  EXPECT_EQ(wvhost::Quote("clock"), "'clock'");
  EXPECT_EQ(wvhost::Quote("Mode", wvhost::QuoteMark::Double), "\"Mode\"");
  EXPECT_EQ(wvhost::Quote(""), "''");
}

// What reaches a terminal or a message from outside is kept printable.
TEST(TextRules, PrintableEscapesControlsDirectionMarksAndBytesThatAreNoUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"clock.Tempo 120", "clock.Tempo 120"},
      {"Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x86\x92 \xf0\x9f\x8e\xb5",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x86\x92 \xf0\x9f\x8e\xb5"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b[31mred\x1b[0m\r\n\t", "\\x1b[31mred\\x1b[0m\\x0d\\x0a\\x09"},
      {"\x7f", "\\x7f"},
      {"\xc2\x9b"
       "2J",
       "\\u009b2J"}, // C1 control sequence introducer
      {"abc\xe2\x80\xae"
       "fdp.exe",
       "abc\\u202efdp.exe"},                                 // right-to-left override
      {"\xe2\x81\xa6x\xe2\x80\x8f", "\\u2066x\\u200f"},      // isolate, right-to-left mark
      {"\xff\xc3", "\\xff\\xc3"},                            // no UTF-8, cut short
      {"\xc0\xaf\xed\xa0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"}, // overlong, surrogate
      {"C:\\path", "C:\\\\path"},
  };
  for (const auto& [text, printable] : cases) {
    EXPECT_EQ(wvhost::Printable(text), printable);
  }
}

// --- A pin's first value ---------------------------------------------------------------------

struct DefaultCase {
  // Also becomes part of the gtest test name, so it must be unique in the table and hold nothing
  // but letters, digits and underscores.
  const char* name;
  std::int32_t datatype;
  const char* default_text; // null: none
  const char* list_text;    // null: none
  std::int32_t integer;
  float number;
  const char* text;
  // Tells a default that could not be read from one that reads as 0 or is absent: "five" and no
  // default both give 0, but just the first sets this.
  bool unreadable;
};
void PrintTo(const DefaultCase& c, std::ostream* out) {
  *out << c.name;
}

class DefaultValue : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultValue, IsReadAsWvhostReadsIt) {
  const DefaultCase& c = GetParam();
  WVPinInfo pin;
  pin.datatype = c.datatype;
  // Without a text the field stays as constructed, which is how a pin without a default looks to
  // the function under test.
  if (c.default_text != nullptr) {
    pin.default_text = c.default_text;
  }
  if (c.list_text != nullptr) {
    pin.list_text = c.list_text;
  }
  bool unreadable = false;
  const WVValue value = wvhost::detail::DefaultValue(pin, &unreadable);
  EXPECT_EQ(value.datatype, c.datatype);
  EXPECT_EQ(value.integer, c.integer);
  // Exact comparison; sample pins are given in volts and stored as a tenth of that, so "120"
  // becomes 12 and "5" becomes 0.5.
  EXPECT_EQ(value.number, c.number);
  EXPECT_EQ(value.text, c.text);
  EXPECT_EQ(unreadable, c.unreadable);
}

// For an enum, names are tried before numbers: with "1=5,2=7" the text "1" is the name of the
// choice 5, so the result is 5 and not 1. A number that is not in the list is kept, as 9 is. An
// unreadable text gives 0 even where the list has no 0, whereas a missing default gives the first
// choice, here 3.
INSTANTIATE_TEST_SUITE_P(
    Defaults, DefaultValue,
    ::testing::Values(
        DefaultCase{"IntWithBlanks", DT_INT, " 5", nullptr, 5, 0.0f, "", false},
        DefaultCase{"IntWithPlus", DT_INT, "+5", nullptr, 5, 0.0f, "", false},
        DefaultCase{"IntUnreadable", DT_INT, "five", nullptr, 0, 0.0f, "", true},
        DefaultCase{"SampleInVolts", DT_FSAMPLE, "120", nullptr, 0, 12.0f, "", false},
        DefaultCase{"SampleWithBlanks", DT_FSAMPLE, " 5 ", nullptr, 0, 0.5f, "", false},
        DefaultCase{"FloatNotFinite", DT_FLOAT, "inf", nullptr, 0, 0.0f, "", true},
        DefaultCase{"FloatNone", DT_FLOAT, nullptr, nullptr, 0, 0.0f, "", false},
        DefaultCase{"BoolTrue", DT_BOOL, "true", nullptr, 1, 0.0f, "", false},
        DefaultCase{"BoolNumberIsOne", DT_BOOL, "5", nullptr, 1, 0.0f, "", false},
        DefaultCase{"EnumByName", DT_ENUM, "Back", "Off=0,Forward=1,Back=2", 2, 0.0f, "", false},
        DefaultCase{"EnumNameBeforeNumber", DT_ENUM, "1", "1=5,2=7", 5, 0.0f, "", false},
        DefaultCase{"EnumNumberOutsideTheList", DT_ENUM, "9", "Off=0,On=1", 9, 0.0f, "", false},
        DefaultCase{"EnumUnreadableIsZero", DT_ENUM, "Sideways", "Off=3,On=4", 0, 0.0f, "", true},
        DefaultCase{"EnumNoneIsTheFirstChoice", DT_ENUM, nullptr, "Off=3,On=4", 3, 0.0f, "", false},
        DefaultCase{"TextAsItStands", DT_TEXT, " 1,2, ", nullptr, 0, 0.0f, " 1,2, ", false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Pin variables ---------------------------------------------------------------------------

TEST(PinVariables, AreWrittenAndReadByTheirDataType) {
  alignas(8) unsigned char variable[8];
  WVValue value;
  value.integer = 0x12345;
  value.number = 0.75f;
  // Returns how many bytes a write touched, by counting up to the first byte that still has the
  // fill value 0xEE. This works only while the value written has no such byte itself: 0x12345 and
  // 0.75f have none, but a pointer may, so the count is ignored for texts.
  const auto written = [&](std::int32_t datatype, const char* text = nullptr) {
    std::memset(variable, 0xEE, sizeof variable);
    wvhost::kit::WriteVariable(variable, datatype, value, text);
    std::size_t n = 0;
    while (n < sizeof variable && variable[n] != 0xEE) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(written(DT_ENUM), 2u);
  // An enum variable is two bytes wide, so 0x12345 loses its upper part and reads back as 0x2345.
  EXPECT_EQ(wvhost::kit::ReadVariable(variable, DT_ENUM).integer, 0x2345) << "16 bits";
  EXPECT_EQ(written(DT_BOOL), 1u);
  // The low byte of 0x12345 is 0x45, so a 1 shows that the integer was turned into a truth value
  // and not just cut to one byte.
  EXPECT_EQ(variable[0], 1) << "any integer but 0 is true";
  EXPECT_EQ(written(DT_INT), 4u);
  EXPECT_EQ(wvhost::kit::ReadVariable(variable, DT_INT).integer, 0x12345);
  EXPECT_EQ(written(DT_FLOAT), 4u);
  EXPECT_EQ(wvhost::kit::ReadVariable(variable, DT_FLOAT).number, 0.75f);
  const char* text = "kept";
  written(DT_TEXT, text);
  const char* pointer = nullptr;
  // The variable holds the address of the characters, not the characters, so the text passed in
  // must outlive each later read of the variable.
  std::memcpy(&pointer, variable, sizeof pointer);
  EXPECT_EQ(pointer, text) << "the host's own copy";
  EXPECT_EQ(wvhost::kit::ReadVariable(variable, DT_TEXT).text, "kept");
  EXPECT_EQ(written(DT_FSAMPLE), 0u) << "a sample pin's variable holds its buffer";
  EXPECT_EQ(written(99), 0u) << "a type without a layout";
  // Nothing to compare: the test passes this step if the call returns without touching the null
  // address.
  wvhost::kit::WriteVariable(nullptr, DT_INT, value); // no variable bound: nothing to write

  float buffer[4];
  // The sample pin's variable, which WriteVariable left alone above, gets the address of the
  // buffer here.
  wvhost::kit::BindBuffer(variable, buffer);
  float* bound = nullptr;
  std::memcpy(&bound, variable, sizeof bound);
  EXPECT_EQ(bound, buffer);
}

TEST(PinVariables, ANullTextReadsEmptyAndAnUnknownTypeReadsTheFallback) {
  const char* null_text = nullptr;
  EXPECT_EQ(wvhost::kit::ReadVariable(&null_text, DT_TEXT).text, "");
  WVValue fallback;
  fallback.integer = 7;
  // Differs from the fallback's 7, so the next check fails if the unknown type is read as an
  // integer after all.
  std::int32_t any = 3;
  EXPECT_EQ(wvhost::kit::ReadVariable(&any, 99, fallback).integer, 7);
  // The type is known this time, but with no variable to read the fallback is returned as well.
  EXPECT_EQ(wvhost::kit::ReadVariable(nullptr, DT_INT, fallback).integer, 7);
}

} // namespace
