/*
 * Checks the value-array text format in both directions: FormatValueArray writes sixteen integers
 * or floats as comma-terminated items, and ParseValueArray reads such text back into a float
 * buffer and returns how many values it took. TruncateToInt32 is covered as the last step for
 * callers that keep integers. Tables of named cases drive the parameterised suites, while seeded
 * random values are compared with printf or sent through a round trip. Tests whose outcome depends
 * on assertions look at WV_ASSERTIONS_ENABLED and skip themselves in the wrong kind of build. The
 * last fixture changes the locale of the whole process, so it has to put the old one back.
 */
#include "comma_locale.h"
#include "wv_sdk2/value_array.h"

#include "wv_sdk2/wv_assert.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

// Marks slots the parser must leave alone. No case in the reading table expects 99, so a stray
// write cannot pass for an untouched slot.
constexpr float SENTINEL = 99.0f;
constexpr float FLOAT_MAX = std::numeric_limits<float>::max();
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr int32_t INT_MAX32 = std::numeric_limits<int32_t>::max();
constexpr int32_t INT_MIN32 = std::numeric_limits<int32_t>::min();

std::array<float, 16> Filled(float value) {
  std::array<float, 16> values;
  values.fill(value);
  return values;
}

// Cuts the text after each comma and keeps the comma in the item, so "1,,3," gives "1,", "," and
// "3,". Item lengths measured on the result therefore include the comma.
std::vector<std::string> SplitItems(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (std::size_t comma = text.find(','); comma != std::string::npos;
       comma = text.find(',', start)) {
    items.push_back(text.substr(start, comma + 1 - start));
    start = comma + 1;
  }
  // After the loop, start is one past the last comma, which equals the size only if nothing
  // follows that comma. For "1,2" it is 2 against a size of 3, and the check fails.
  EXPECT_EQ(start, text.size()) << "text does not end with a comma: " << text;
  return items;
}

// Both writer limits: no item longer than 19 characters, the text shorter than 280.
void ExpectWithinLimits(const std::string& text) {
  EXPECT_LT(text.size(), 280u) << text;
  const std::vector<std::string> items = SplitItems(text);
  EXPECT_EQ(items.size(), 16u) << text;
  for (const std::string& item : items) {
    EXPECT_LE(item.size(), 19u) << item;
  }
}

// ---------------------------------------------------------------------------------------------
// Writing integers

TEST(FormatIntegers, ZeroToFifteenIs38Characters) {
  // Ten one-digit items of 2 characters and six two-digit items of 3 give 20 + 18 = 38.
  std::array<int32_t, 16> values;
  std::iota(values.begin(), values.end(), 0);
  const std::string text = FormatValueArray(values);
  EXPECT_EQ(text, "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,");
  EXPECT_EQ(text.size(), 38u);
}

TEST(FormatIntegers, ExtremesAndSigns) {
  const std::array<int32_t, 16> values{INT_MIN32, INT_MAX32, -1, 0, 1, -10, 100, 7,
                                       0,         0,         0,  0, 0, 0,   0,   -2147483647};
  EXPECT_EQ(FormatValueArray(values),
            "-2147483648,2147483647,-1,0,1,-10,100,7,0,0,0,0,0,0,0,-2147483647,");
  // The longest integer text stays well inside the limit.
  std::array<int32_t, 16> longest;
  // "-2147483648," has 12 characters, so sixteen of them make 192.
  longest.fill(INT_MIN32);
  EXPECT_EQ(FormatValueArray(longest).size(), 192u);
}

// ---------------------------------------------------------------------------------------------
// Writing floats

TEST(FormatFloats, SixteenZerosAre144Characters) {
  // "0.000000," has 9 characters, and 16 x 9 = 144.
  const std::string text = FormatValueArray(Filled(0.0f));
  EXPECT_EQ(text.size(), 144u);
  for (const std::string& item : SplitItems(text)) {
    EXPECT_EQ(item, "0.000000,");
  }
}

// One float and the exact item it must become, comma included. The name becomes the suffix of the
// test name, so it must be unique in the table and hold only letters, digits or underscores.
struct FixedCase {
  const char* name;
  float value;
  const char* item;
};

class FormatFloatItem : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FormatFloatItem, WritesTheItemInEveryPosition) {
  // Tries the first, a middle and the last slot with zeros elsewhere. Even a 19-character item
  // then gives a text of 15 x 9 + 19 = 154 characters, so the limit on the whole text plays no
  // part here.
  for (std::size_t position : {0u, 7u, 15u}) {
    std::array<float, 16> values = Filled(0.0f);
    values[position] = GetParam().value;
    EXPECT_EQ(SplitItems(FormatValueArray(values)).at(position), GetParam().item)
        << "position " << position;
  }
}

// The ties are exact in binary: 1/128 is 0.0078125 and goes down to the even 2, while 3/128 is
// 0.0234375 and goes up to the even 8. The switch to the short form depends on the item's length
// with sign and comma: 1e10 takes exactly 19 characters in fixed form and keeps it, but -1e10
// would take 20 and becomes "-1e+10,".
INSTANTIATE_TEST_SUITE_P(
    Values, FormatFloatItem,
    ::testing::Values(FixedCase{"Twelfth", 1.0f / 12.0f, "0.083333,"},
                      FixedCase{"OneAndHalf", 1.5f, "1.500000,"},
                      FixedCase{"MinusHalf", -0.5f, "-0.500000,"},
                      FixedCase{"MinusZero", -0.0f, "-0.000000,"},
                      FixedCase{"TenthWidenedToDouble", 0.1f, "0.100000,"},
                      FixedCase{"WidenedDigitsShowAt1e6", 1234567.9f, "1234567.875000,"},
                      FixedCase{"ExactTieRoundsToEvenDown", 1.0f / 128.0f, "0.007812,"},
                      FixedCase{"ExactTieRoundsToEvenUp", 3.0f / 128.0f, "0.023438,"},
                      FixedCase{"TinyRoundsToZero", 4.9e-7f, "0.000000,"},
                      FixedCase{"TinyRoundsUp", 5.1e-7f, "0.000001,"},
                      FixedCase{"NegativeTinyKeepsSign", -1e-9f, "-0.000000,"},
                      FixedCase{"LargestBelow1e8", 99999992.0f, "99999992.000000,"},
                      FixedCase{"NegativeLargestBelow1e8", -99999992.0f, "-99999992.000000,"},
                      FixedCase{"Exactly1e8", 1e8f, "100000000.000000,"},
                      FixedCase{"NegativeAt19Characters", -1e9f, "-1000000000.000000,"},
                      FixedCase{"Infinity", INF, "inf,"},
                      FixedCase{"NaN", std::numeric_limits<float>::quiet_NaN(), "nan,"},
                      FixedCase{"PositiveAt19Characters", 1e10f, "10000000000.000000,"},
                      // Longer than the 19-character item: the shortest text that reads back
                      // as the same float.
                      FixedCase{"1e12", 1e12f, "1e+12,"}, FixedCase{"Minus1e10", -1e10f, "-1e+10,"},
                      FixedCase{"Minus1e20", -1e20f, "-1e+20,"},
                      FixedCase{"FloatMax", FLOAT_MAX, "3.4028235e+38,"},
                      FixedCase{"MinusFloatMax", -FLOAT_MAX, "-3.4028235e+38,"}),
    [](const auto& info) { return std::string(info.param.name); });

// The C library's "%f" in the C locale is the reference for every value below 1e8.
TEST(FormatFloats, MatchesPrintfForRandomValuesBelow1e8) {
  // snprintf uses the decimal separator of the current locale, so under a comma locale the
  // reference text itself would be different.
  if (std::strcmp(std::localeconv()->decimal_point, ".") != 0) {
    GTEST_SKIP() << "the test process does not run in the C locale";
  }
  // The fixed seed repeats the same sequence on every run with a given standard library, so a
  // failure can be reproduced.
  std::mt19937 random(20240611u);
  std::uniform_int_distribution<uint32_t> bits;
  int checked = 0;
  while (checked < 4000) {
    std::array<float, 16> values;
    for (float& v : values) {
      // Draws whole bit patterns rather than numbers, which spreads the values over both signs and
      // many exponents, tiny ones included. The negated comparison also rejects NaN, since any
      // comparison with NaN is false; "fabs(v) >= 1e8f" would let it through.
      do {
        const uint32_t pattern = bits(random);
        std::memcpy(&v, &pattern, sizeof v);
      } while (!(std::fabs(v) < 1e8f));
    }
    std::string expected;
    for (const float v : values) {
      char item[64];
      // The longest item below 1e8 is "-99999992.000000," with 17 characters, so 64 is ample.
      // Sixteen of them stay under 280, which is why plain "%f" can serve as the reference for the
      // whole text.
      std::snprintf(item, sizeof item, "%f,", static_cast<double>(v));
      expected += item;
    }
    ASSERT_EQ(FormatValueArray(values), expected);
    checked += 16;
  }
}

TEST(FormatFloats, MostNegativeBelow1e8FillsAllSixteenWithinTheLimit) {
  // A sign, eight digits, the point, six decimals and the comma make 17 characters, and 16 x 17 =
  // 272 is still under 280.
  const std::string text = FormatValueArray(Filled(-99999992.0f));
  EXPECT_EQ(text.size(), 16u * 17u);
  ExpectWithinLimits(text);
}

// Thirteen 19-character items and three zeros come to 274 characters: under the limit, so the
// items keep the fixed-point form.
TEST(FormatFloats, LongItemsUnderTheLimitKeepTheFixedForm) {
  std::array<float, 16> values = Filled(-1e9f);
  values[3] = values[8] = values[15] = 0.0f;
  const std::string text = FormatValueArray(values);
  EXPECT_EQ(text.size(), 274u);
  EXPECT_EQ(SplitItems(text).at(0), "-1000000000.000000,");
}

TEST(FormatFloats, HugeValuesStayWithinLimitsAndReadBackExactly) {
  // These values can be compared exactly: 0.5, -7.25, 1 and 0 fit in six decimals, and the others
  // are whole numbers, written either in full or as the shortest text that reads back as the same
  // float.
  const std::array<float, 16> values{1e10f,  -1e20f, FLOAT_MAX, -FLOAT_MAX, 123456789012.0f, 0.5f,
                                     -3e30f, 1e38f,  2.5e12f,   -7.25f,     1e15f,           0.0f,
                                     -1e11f, 4e9f,   -9.9e9f,   1.0f};
  const std::string text = FormatValueArray(values);
  ExpectWithinLimits(text);
  std::array<float, 16> read{};
  ASSERT_EQ(ParseValueArray(text.c_str(), 16, read.data()), 16);
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(read[i], values[i]) << "item " << i << " of " << text;
  }
}

// Sixteen values whose items each fit in 19 characters but whose sum does not fit: -1e9 gives 16 x
// 19 = 304, while -1e8 and 1e9 give 16 x 18 = 288. The mixed case has fifteen items of 19 and one
// of 9, which makes 294.
struct OverLimitCase {
  const char* name;
  std::array<float, 16> values;
};

class FormatOverTheLimit : public ::testing::TestWithParam<OverLimitCase> {};

// Sixteen fixed-point items of these values would reach 280 characters.
const auto OVER_LIMIT_CASES =
    ::testing::Values(OverLimitCase{"MinusOneBillion", Filled(-1e9f)},
                      OverLimitCase{"MinusOneHundredMillion", Filled(-1e8f)},
                      OverLimitCase{"OneBillion", Filled(1e9f)},
                      OverLimitCase{"Mixed",
                                    {-1e9f, -1e9f, -1e9f, -1e9f, -1e9f, -1e9f, -1e9f, -1e9f, -1e9f,
                                     -1e9f, -1e9f, -1e9f, -1e9f, -1e9f, 0.25f, -2e9f}});

// Checks the limits and the exact values after reading back, but not which items were shortened,
// so the writer is free to choose them.
TEST_P(FormatOverTheLimit, ReleaseShortensLongItemsAndReadsBackExactly) {
  if (WV_ASSERTIONS_ENABLED) {
    GTEST_SKIP() << "debug builds stop with \"strlen(v) < 280\" here";
  }
  const std::string text = FormatValueArray(GetParam().values);
  ExpectWithinLimits(text);
  std::array<float, 16> read{};
  ASSERT_EQ(ParseValueArray(text.c_str(), 16, read.data()), 16);
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(read[i], GetParam().values[i]) << "item " << i << " of " << text;
  }
}

using FormatOverTheLimitDeathTest = FormatOverTheLimit;

// Runs the same cases as the release test, and in any one build one of the two suites skips.
// GoogleTest runs suites whose name ends in DeathTest before the others, so keep that ending.
TEST_P(FormatOverTheLimitDeathTest, DebugAsserts) {
  if (!WV_ASSERTIONS_ENABLED) {
    GTEST_SKIP() << "assertions are compiled out of release builds";
  }
  // The threadsafe style starts the test program anew for the child process instead of going on
  // from a bare fork, which matters if other threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The call runs in the child, so the abort does not end this program. The text is a regular
  // expression matched against the child's error output, hence the escaped parentheses and the
  // open line number.
  EXPECT_DEATH(FormatValueArray(GetParam().values),
               "Assertion failed: strlen\\(v\\) < 280, file GuiModule, line [0-9]+");
}

INSTANTIATE_TEST_SUITE_P(Values, FormatOverTheLimit, OVER_LIMIT_CASES,
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Values, FormatOverTheLimitDeathTest, OVER_LIMIT_CASES,
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Reading

struct ParseCase {
  const char* name;
  // May be null, which must read as no items. Only the pointer is stored, so the characters must
  // outlive the case.
  const char* text;
  // Passed to the parser as it stands; zero and negative capacities are cases of their own.
  int32_t capacity;
  std::vector<float> expected; // the values taken; the rest of the array must keep SENTINEL
};

class ParseText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseText, TakesItemsAndLeavesTheRest) {
  const ParseCase& c = GetParam();
  // Four slots more than the capacity, with a negative capacity counted as 0, so that writing past
  // the end hits a sentinel. Capacity 2 gives six slots, of which the last four must still hold
  // 99.
  std::vector<float> values(static_cast<std::size_t>(c.capacity < 0 ? 0 : c.capacity) + 4,
                            SENTINEL);
  const int32_t count = ParseValueArray(c.text, c.capacity, values.data());
  // Stops the test on a wrong count, since comparing the slots would then only add noise.
  ASSERT_EQ(count, static_cast<int32_t>(c.expected.size()));
  for (std::size_t i = 0; i < values.size(); ++i) {
    const float expected = i < c.expected.size() ? c.expected[i] : SENTINEL;
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(values[i])) << "value " << i;
    } else {
      EXPECT_EQ(values[i], expected) << "value " << i;
    }
  }
}

// Gives "0,1,...,19,", four items more than the sixteen the array takes.
std::string TwentyItems() {
  std::string text;
  for (int i = 0; i < 20; ++i) {
    text += std::to_string(i) + ",";
  }
  return text;
}
// Lives at namespace scope because the case keeps just the c_str() pointer.
const std::string TWENTY_ITEMS = TwentyItems();

// 10^-150001 x 10^1000000: an exponent too long for a small counter, after more leading zeros
// than such a counter could offset, is still huge.
const std::string FAR_EXPONENT = "0." + std::string(150000, '0') + "1e1000000,-0.01e-1000000,";

// A comma ends an item rather than starting a new one, so "5," is one value, yet an item with
// nothing in it counts as zero. Reading a number stops at the first character that cannot continue
// it: "4.5.6" gives 4.5, "0x10" gives 0, and "1e+" gives 1 because an exponent without digits is
// dropped. Too large a number becomes infinity and too small a one zero, while 1e-45 still rounds
// to the smallest denormal.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseText,
    ::testing::Values(
        ParseCase{"Empty", "", 16, {}}, ParseCase{"Null", nullptr, 16, {}},
        ParseCase{"OneItem", "5,", 16, {5.0f}}, ParseCase{"TwoDigits", "11,", 16, {11.0f}},
        ParseCase{"FixedPoint", "0.083333,", 16, {0.083333f}},
        ParseCase{"DoubleCommaReadsZero", "1,,3,", 16, {1.0f, 0.0f, 3.0f}},
        ParseCase{"LoneComma", ",", 16, {0.0f}},
        ParseCase{"BlanksSkipped", " 7,\t\n-2.5,", 16, {7.0f, -2.5f}},
        ParseCase{"TextAfterNumberIgnored", "3a,4.5.6,1-2,", 16, {3.0f, 4.5f, 1.0f}},
        ParseCase{
            "NotANumberReadsZero", "abc,-,+,.,e5, ,", 16, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        ParseCase{"SignsAndPoints", "+4,-0.5,.25,5.,-.5,", 16, {4.0f, -0.5f, 0.25f, 5.0f, -0.5f}},
        ParseCase{"Exponents",
                  "1e3,2.5E-1,-1e+2,1e,1e+,3e-x,",
                  16,
                  {1000.0f, 0.25f, -100.0f, 1.0f, 1.0f, 3.0f}},
        // Only decimal numbers count, unlike the C library's strtod.
        ParseCase{"InfNanAndHexReadZero", "inf,nan,0x10,-infinity,", 16, {0.0f, 0.0f, 0.0f, 0.0f}},
        ParseCase{"BeyondFloatRange",
                  "1e39,-1e39,1e400,-1e400,3.4028235e38,",
                  16,
                  {INF, -INF, INF, -INF, FLOAT_MAX}},
        ParseCase{"Underflow",
                  "1e-50,-1e-400,1e-45,",
                  16,
                  {0.0f, -0.0f, std::numeric_limits<float>::denorm_min()}},
        ParseCase{"ManyDigits",
                  "000000000000000000000000000000000000000012.5000000000000000000000000000001,"
                  "0.0000000000000000000000000000000000000000000000000000000000000000000001e70,",
                  16,
                  {12.5f, 1.0f}},
        ParseCase{"FarExponents", FAR_EXPONENT.c_str(), 16, {INF, -0.0f}},
        ParseCase{"LastItemWithoutComma", "1,2,3", 16, {1.0f, 2.0f, 3.0f}},
        ParseCase{"OnlyItemWithoutComma", "7", 16, {7.0f}},
        ParseCase{"CapacityStopsReading",
                  TWENTY_ITEMS.c_str(),
                  16,
                  {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 12.0f,
                   13.0f, 14.0f, 15.0f}},
        ParseCase{"SmallCapacity", "1,2,3,", 2, {1.0f, 2.0f}},
        ParseCase{"ZeroCapacity", "1,2,3,", 0, {}},
        ParseCase{"NegativeCapacity", "1,2,3,", -5, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Plain tests form the suite ParseText and the table's cases run as Texts/ParseText, so sharing
// the name mixes no fixtures.
TEST(ParseText, NullValuesReadNothing) {
  EXPECT_EQ(ParseValueArray("1,2,", 16, nullptr), 0);
}

TEST(ParseText, LeavesTheTextUnchanged) {
  // A writable array, so a parser that put terminators in place of the commas would be caught.
  // "1.5e1x" reads as 15, the empty item as 0 and the unterminated "3" as 3, hence the count of
  // three.
  char text[] = " 1.5e1x,,3";
  const std::string before = text;
  float values[16];
  ASSERT_EQ(ParseValueArray(text, 16, values), 3);
  EXPECT_EQ(values[0], 15.0f);
  EXPECT_EQ(std::string(text), before);
}

// ---------------------------------------------------------------------------------------------
// Round trips

TEST(RoundTrip, IntegersReadBackExactly) {
  // A float holds whole numbers exactly up to 2^24 = 16777216, which is why the larger values are
  // picked with care. INT_MIN32 is -2^31, a power of two, and so is exact as well.
  const std::array<int32_t, 16> values{0,  1,   -1,        15,        100,     -100,
                                       42, 999, 16777216,  -16777216, 8388607, -8388608,
                                       7,  -7,  INT_MAX32, INT_MIN32};
  std::array<float, 16> read{};
  ASSERT_EQ(ParseValueArray(FormatValueArray(values).c_str(), 16, read.data()), 16);
  for (std::size_t i = 0; i < 16; ++i) {
    // INT32_MAX reads as the float 2^31, which truncation saturates back to INT32_MAX.
    EXPECT_EQ(TruncateToInt32(read[i]), values[i]) << "item " << i;
  }
}

TEST(RoundTrip, FloatsReadBackWithinTheSixDecimals) {
  std::mt19937 random(77u);
  // Within this range the longest item is "-1000.000000," with 13 characters, so the text stays in
  // fixed form and the six-decimal tolerance applies.
  std::uniform_real_distribution<float> spread(-1000.0f, 1000.0f);
  for (int round = 0; round < 200; ++round) {
    std::array<float, 16> values;
    for (float& v : values) {
      v = spread(random);
    }
    std::array<float, 16> read{};
    ASSERT_EQ(ParseValueArray(FormatValueArray(values).c_str(), 16, read.data()), 16);
    for (std::size_t i = 0; i < 16; ++i) {
      // Half a unit in the sixth decimal, plus the rounding back to float.
      EXPECT_NEAR(read[i], values[i], 5e-7 + std::fabs(values[i]) * 1.2e-7) << values[i];
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Truncation for callers that keep integers

struct TruncateCase {
  const char* name;
  float value;
  int32_t expected;
};

// Converting a float outside the int32 range, or NaN, with a plain cast is undefined in C++, so
// these results must come from explicit handling.
class Truncate : public ::testing::TestWithParam<TruncateCase> {};

TEST_P(Truncate, TowardZeroAndSaturating) {
  EXPECT_EQ(TruncateToInt32(GetParam().value), GetParam().expected);
}

// Floats just below 2^31 are 128 apart, so 2147483520 is the last one that fits and must come
// through unchanged. Below -2^31 they are 256 apart, which makes -2147483904 the first that has to
// saturate.
INSTANTIATE_TEST_SUITE_P(
    Values, Truncate,
    ::testing::Values(TruncateCase{"Positive", 2.9f, 2}, TruncateCase{"Negative", -1.5f, -1},
                      TruncateCase{"SmallNegative", -0.5f, 0}, TruncateCase{"MinusZero", -0.0f, 0},
                      TruncateCase{"LargestBelowTwoTo31", 2147483520.0f, 2147483520},
                      TruncateCase{"TwoTo31", 2147483648.0f, INT_MAX32},
                      TruncateCase{"MinusTwoTo31", -2147483648.0f, INT_MIN32},
                      TruncateCase{"BelowMinusTwoTo31", -2147483904.0f, INT_MIN32},
                      TruncateCase{"FloatMax", FLOAT_MAX, INT_MAX32},
                      TruncateCase{"Infinity", INF, INT_MAX32},
                      TruncateCase{"MinusInfinity", -INF, INT_MIN32},
                      TruncateCase{"NaN", std::numeric_limits<float>::quiet_NaN(), 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Locale independence

// Runs a test under a locale whose decimal separator is the comma, when one is installed.
class CommaLocale : public ::testing::Test {
protected:
  void SetUp() override {
    // A null name asks for the current locale without changing it. The answer is copied into a
    // string because a later setlocale call may overwrite the C library's buffer.
    m_saved = std::setlocale(LC_ALL, nullptr);
    if (wvtest::SetCommaLocale()) {
      return;
    }
    // Skipping in SetUp keeps the test body from running, but TearDown still runs, so m_saved must
    // be set before this point.
    GTEST_SKIP() << "no locale with a decimal comma is installed (install the locales package "
                    "and generate de_DE.UTF-8)";
  }
  // The locale belongs to the whole process. Left in place, it would make the printf comparison
  // skip itself if that ran later.
  void TearDown() override { std::setlocale(LC_ALL, m_saved.c_str()); }

private:
  std::string m_saved;
};

TEST_F(CommaLocale, WritesAndReadsFullStops) {
  // The locale is in effect for the C library...
  char reference[32];
  std::snprintf(reference, sizeof reference, "%f", 0.5);
  // Proves that the comma is really in effect; without it the checks below could pass under an
  // ordinary locale.
  ASSERT_STREQ(reference, "0,500000");
  // ...but not for value-array texts.
  std::array<float, 16> values = Filled(0.0f);
  values[0] = 0.5f;
  values[1] = -1.0f / 12.0f;
  values[2] = 1e20f;
  const std::string text = FormatValueArray(values);
  // The first three items take 9, 10 and 6 characters, and three more from the next item make 28.
  // In fixed form 1e20 would be longer than 19 characters, so the short form is tried under this
  // locale too.
  EXPECT_EQ(text.substr(0, 28), "0.500000,-0.083333,1e+20,0.0");
  std::array<float, 16> read{};
  ASSERT_EQ(ParseValueArray(text.c_str(), 16, read.data()), 16);
  EXPECT_EQ(read[0], 0.5f);
  // The text holds six decimals, so the value read is -0.083333 and not -1/12.
  EXPECT_EQ(read[1], -0.083333f);
  EXPECT_EQ(read[2], 1e20f);
  float parts[4];
  ASSERT_EQ(ParseValueArray("0.25,2.5e-1,", 4, parts), 2);
  EXPECT_EQ(parts[0], 0.25f);
  EXPECT_EQ(parts[1], 0.25f);
}

} // namespace
