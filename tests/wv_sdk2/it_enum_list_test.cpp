/*
 * Tests the list that is parsed from a text such as "Off=0,On=1" or "range 1,16" and then stepped
 * through with First, IsDone, Next and CurrentItem. Tables of texts are compared with a complete
 * walk and with Size, which is checked separately because it can differ from the number of
 * entries. Other tests cover the walk before its start and past its end, the two searches that
 * move the same walk, and the free functions for lookup and widening. Misuse stops debug builds
 * and gives a fallback result in release builds, so those tests skip themselves in the build they
 * do not fit.
 */
#include "wv_sdk2/it_enum_list.h"

#include "wv_sdk2/wv_assert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int32_t INT_MAX32 = std::numeric_limits<int32_t>::max();
constexpr int32_t INT_MIN32 = std::numeric_limits<int32_t>::min();

// Readable form of a list text in failure messages (non-ASCII code units as \u escapes).
std::string Narrow(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) {
    // Printable ASCII only, 0x20 to 0x7E; 0x7F is a control character and is escaped like the
    // rest.
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      // Backslash, u, four hex digits and the terminator take 7 bytes. A char16_t is at most
      // 0xFFFF, so four digits are always enough.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      out += escape;
    }
  }
  return out;
}

// Owns a copy of the text, so entries collected during a walk stay valid after the list has moved
// on or is gone.
struct Entry {
  int32_t index;
  int32_t value;
  std::u16string text;
  bool operator==(const Entry&) const = default;
};

// GoogleTest finds this overload by argument type, so it has to stay in the same namespace as
// Entry.
void PrintTo(const Entry& entry, std::ostream* os) {
  *os << "(" << entry.index << ", " << entry.value << ", \"" << Narrow(entry.text) << "\")";
}

// Takes the list by non-const reference because the position is kept in the list itself. First
// makes the result independent of where the walk stood before; afterwards the list is done.
std::vector<Entry> Walk(it_enum_list& list) {
  std::vector<Entry> entries;
  for (list.First(); !list.IsDone(); list.Next()) {
    const enum_entry& item = list.CurrentItem();
    entries.push_back({item.index, item.value, item.text});
  }
  return entries;
}

std::vector<Entry> RangeEntries(int32_t lower, int32_t upper) {
  std::vector<Entry> entries;
  // The counter is 64 bits wide because with upper at INT32_MAX a 32-bit counter would overflow on
  // the last increment instead of passing the bound. If lower is above upper, the result is empty.
  for (int64_t v = lower; v <= upper; ++v) {
    const std::string digits = std::to_string(v);
    // The index counts from 0 whatever the lower bound is: for -2 to 1 the entries run from (0,
    // -2, "-2") to (3, 1, "1").
    entries.push_back({static_cast<int32_t>(v - lower), static_cast<int32_t>(v),
                       std::u16string(digits.begin(), digits.end())});
  }
  return entries;
}

struct WalkCase {
  const char* name;
  std::u16string text;
  std::vector<Entry> entries;
  // Expected Size(), given apart from the entries because the two can disagree: "a,b," yields 2
  // entries but has size 3, and "range 5,3" yields none but also has size 3.
  int32_t size;
};

void PrintTo(const WalkCase& c, std::ostream* os) {
  *os << "\"" << Narrow(c.text) << "\"";
}

class EnumListWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(EnumListWalk, YieldsEntriesAndSize) {
  it_enum_list list(GetParam().text);
  EXPECT_EQ(Walk(list), GetParam().entries);
  // Asked between two walks, which also shows that Size leaves the list usable.
  EXPECT_EQ(list.Size(), GetParam().size);
  // Walking again from First gives the same entries.
  EXPECT_EQ(Walk(list), GetParam().entries);
}

// An entry without a number takes the previous value plus one, or 0 in first place: "a=5,b,c=-2,d"
// gives 5, 6, -2, -1. Spaces around names are dropped, tabs are kept. The size of a list is one
// more than its commas, leaving out one in first place, so "" and "," both have size 1. The size
// of a range is the distance between its bounds plus one, in either direction.
INSTANTIATE_TEST_SUITE_P(
    Texts, EnumListWalk,
    ::testing::Values(
        WalkCase{"CounterModes",
                 u"Off=0,Forward=1,Back=2,Fwd+Back=3,Random=4",
                 {{0, 0, u"Off"},
                  {1, 1, u"Forward"},
                  {2, 2, u"Back"},
                  {3, 3, u"Fwd+Back"},
                  {4, 4, u"Random"}},
                 5},
        WalkCase{"ClockDivisions",
                 u"1/1=0,1/2=1,1/3=2,1/4=3,1/6=4,1/8=5,1/12=6,1/16=7,1/24=8,1/32=9,1/64=10",
                 {{0, 0, u"1/1"},
                  {1, 1, u"1/2"},
                  {2, 2, u"1/3"},
                  {3, 3, u"1/4"},
                  {4, 4, u"1/6"},
                  {5, 5, u"1/8"},
                  {6, 6, u"1/12"},
                  {7, 7, u"1/16"},
                  {8, 8, u"1/24"},
                  {9, 9, u"1/32"},
                  {10, 10, u"1/64"}},
                 11},
        WalkCase{"Range1To16", u"range 1,16", RangeEntries(1, 16), 16},
        WalkCase{"RangeNegative", u"range -2,1", RangeEntries(-2, 1), 4},
        WalkCase{"RangeBlanksBeforeNumbers", u"range  3, 5", RangeEntries(3, 5), 3},
        WalkCase{"RangeAnySeparator", u"range:2,4", RangeEntries(2, 4), 3},
        // The seventh character is where the numbers start, so "1" is skipped and the lower
        // bound has no digits.
        WalkCase{"RangeNoSeparator", u"range1,3", RangeEntries(0, 3), 4},
        WalkCase{"RangeDescendingIsEmpty", u"range 5,3", {}, 3},
        WalkCase{"RangeAtTopOfInt32", u"range 2147483646,2147483647",
                 RangeEntries(INT_MAX32 - 1, INT_MAX32), 2},
        WalkCase{"RangeAtBottomOfInt32", u"range -2147483648,-2147483647",
                 RangeEntries(INT_MIN32, INT_MIN32 + 1), 2},
        WalkCase{"CapitalRangeIsList", u"Range 1,3", {{0, 0, u"Range 1"}, {1, 1, u"3"}}, 2},
        WalkCase{"ImplicitValues",
                 u"100,0,100,0",
                 {{0, 0, u"100"}, {1, 1, u"0"}, {2, 2, u"100"}, {3, 3, u"0"}},
                 4},
        WalkCase{"SpacesAroundNamesAndEquals",
                 u"  Off = 0 ,On=  1,  Half  =2",
                 {{0, 0, u"Off"}, {1, 1, u"On"}, {2, 2, u"Half"}},
                 3},
        WalkCase{"TabsStayInText", u"\tA\t=1", {{0, 1, u"\tA\t"}}, 1},
        WalkCase{"MixedExplicitAndCounted",
                 u"a=5,b,c=-2,d",
                 {{0, 5, u"a"}, {1, 6, u"b"}, {2, -2, u"c"}, {3, -1, u"d"}},
                 4},
        WalkCase{"UnorderedAndDuplicateValues",
                 u"x=3,y=3,z=1",
                 {{0, 3, u"x"}, {1, 3, u"y"}, {2, 1, u"z"}},
                 3},
        WalkCase{
            "DoubleCommaGivesEmptyEntry", u"a,,b", {{0, 0, u"a"}, {1, 1, u""}, {2, 2, u"b"}}, 3},
        WalkCase{
            "OnlySpacesGiveEmptyText", u"a=1,   ,b", {{0, 1, u"a"}, {1, 2, u""}, {2, 3, u"b"}}, 3},
        WalkCase{"TrailingCommaAddsNoEntry", u"a,b,", {{0, 0, u"a"}, {1, 1, u"b"}}, 3},
        // Size does not count a comma in first place, though it yields an entry.
        WalkCase{"LeadingComma", u",a", {{0, 0, u""}, {1, 1, u"a"}}, 1},
        WalkCase{"LoneComma", u",", {{0, 0, u""}}, 1}, WalkCase{"Empty", u"", {}, 1},
        WalkCase{"LeadingEqualsDoesNotSplit",
                 u"=x,y=4,=5",
                 {{0, 0, u"=x"}, {1, 4, u"y"}, {2, 5, u"=5"}},
                 3},
        WalkCase{"SecondEqualsBelongsToNumber", u"a=2=3", {{0, 2, u"a"}}, 1},
        WalkCase{"NumberWithoutDigitsIsZero",
                 u"a=x,b,c=12x,d=+7,e=-",
                 {{0, 0, u"a"}, {1, 1, u"b"}, {2, 12, u"c"}, {3, 7, u"d"}, {4, 0, u"e"}},
                 5},
        // Numbers beyond 32 bits saturate; the count after INT32_MAX wraps.
        WalkCase{"HugeNumbersSaturate",
                 u"a=99999999999,b,c=-99999999999",
                 {{0, INT_MAX32, u"a"}, {1, INT_MIN32, u"b"}, {2, INT_MIN32, u"c"}},
                 3},
        WalkCase{"WideCharactersPassThrough",
                 u"\u00E9t\u00E9=1,\u266A",
                 {{0, 1, u"\u00E9t\u00E9"}, {1, 2, u"\u266A"}},
                 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The distance plus one is 4294967296 in both directions, too large for 32 bits, so the size stops
// at INT32_MAX. Only Size is called; walking such a range would take billions of steps.
TEST(EnumListSize, WidestRangeSaturates) {
  EXPECT_EQ(it_enum_list(u"range -2147483648,2147483647").Size(), INT_MAX32);
  EXPECT_EQ(it_enum_list(u"range 2147483647,-2147483648").Size(), INT_MAX32);
}

// A new list counts as done until a walk begins. Next then acts like First and lands on "a", not
// on "b".
TEST(EnumListIteration, IsDoneBeforeFirstAndNextStartsTheWalk) {
  it_enum_list list(u"a=4,b");
  EXPECT_TRUE(list.IsDone());
  list.Next();
  ASSERT_FALSE(list.IsDone());
  EXPECT_EQ(list.CurrentItem().value, 4);
  EXPECT_EQ(list.CurrentItem().text, u"a");
}

TEST(EnumListIteration, StaysDoneAfterTheLastEntry) {
  for (const std::u16string_view text : {u"a,b", u"range 1,2"}) {
    it_enum_list list(text);
    list.First();
    list.Next();
    list.Next();
    ASSERT_TRUE(list.IsDone()) << Narrow(text);
    // One more Next past the end must not start over, unlike Next on a new list; only First
    // restarts the walk.
    list.Next();
    EXPECT_TRUE(list.IsDone()) << Narrow(text);
    list.First();
    ASSERT_FALSE(list.IsDone()) << Narrow(text);
    EXPECT_EQ(list.CurrentItem().index, 0) << Narrow(text);
  }
}

TEST(EnumListFind, FindValueStopsOnTheFirstMatch) {
  // The value 3 occurs twice, so the result must be index 0; "y" cannot be reached by its value.
  it_enum_list list(u"x=3,y=3,z=1");
  ASSERT_TRUE(list.FindValue(3));
  EXPECT_EQ(list.CurrentItem().index, 0);
  ASSERT_TRUE(list.FindValue(1));
  EXPECT_EQ(list.CurrentItem().text, u"z");
  // The walk restarts each time, so a value before the current entry is still found.
  ASSERT_TRUE(list.FindValue(3));
  EXPECT_EQ(list.CurrentItem().text, u"x");
}

TEST(EnumListFind, FindIndexLeavesTheWalkOnTheEntry) {
  it_enum_list list(u"range 10,20");
  // Index 4 counts from 0, so the value is 10 + 4 = 14, and the following Next continues from
  // there with 15.
  ASSERT_TRUE(list.FindIndex(4));
  EXPECT_EQ(list.CurrentItem().value, 14);
  EXPECT_EQ(list.CurrentItem().text, u"14");
  list.Next();
  EXPECT_EQ(list.CurrentItem().value, 15);
  // The range has 11 entries with indexes 0 to 10, so 11 is the first one past the end. -1 must
  // fail too, although a finished walk uses it as its index in release builds.
  EXPECT_FALSE(list.FindIndex(11));
  EXPECT_FALSE(list.FindIndex(-1));
}

TEST(EnumListFind, NotFoundLeavesTheWalkDoneUntilFirst) {
  it_enum_list list(u"Off=0,On=1");
  // A failed search runs through the whole list and leaves it at the end, so CurrentItem may not
  // be called until First or a successful search.
  EXPECT_FALSE(list.FindValue(7));
  EXPECT_TRUE(list.IsDone());
  list.First();
  ASSERT_FALSE(list.IsDone());
  EXPECT_EQ(list.CurrentItem().text, u"Off");
}

struct LookupCase {
  const char* name;
  std::u16string text;
  int32_t value;
  bool contained;
  // The value itself when the list contains it, otherwise the value of the first entry, or 0 when
  // there are no entries.
  int32_t value_or_first;
};

void PrintTo(const LookupCase& c, std::ostream* os) {
  *os << "\"" << Narrow(c.text) << "\", " << c.value;
}

class EnumListLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(EnumListLookup, ContainsAndValueOrFirst) {
  EXPECT_EQ(EnumListContains(GetParam().text, GetParam().value), GetParam().contained);
  EXPECT_EQ(EnumListValueOrFirst(GetParam().text, GetParam().value), GetParam().value_or_first);
}

const std::u16string MODES = u"Off=0,Forward=1,Back=2,Fwd+Back=3,Random=4";

// For "a=5,b=9" the value 2 falls back to 5, the first entry's value and not 0. With no entries
// the result is 0 even when 0 was asked for, so only EnumListContains tells whether a value was
// found.
INSTANTIATE_TEST_SUITE_P(
    Texts, EnumListLookup,
    ::testing::Values(LookupCase{"ModesListed", MODES, 3, true, 3},
                      LookupCase{"ModesUnlisted", MODES, 7, false, 0},
                      LookupCase{"FirstValueNotZero", u"a=5,b=9", 2, false, 5},
                      LookupCase{"RangeTop", u"range 1,16", 16, true, 16},
                      LookupCase{"RangeAboveTop", u"range 1,16", 17, false, 1},
                      LookupCase{"RangeBelowBottom", u"range 1,16", 0, false, 1},
                      LookupCase{"EmptyRangeGivesZero", u"range 5,3", 4, false, 0},
                      LookupCase{"EmptyTextGivesZero", u"", 0, false, 0},
                      LookupCase{"EmptyTextAnyValue", u"", 42, false, 0},
                      LookupCase{"RangeTopOfInt32", u"range 2147483646,2147483647", INT_MAX32, true,
                                 INT_MAX32}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WidenListText, WidensEachByteToOneCodeUnit) {
  // A null pointer is accepted and gives the same empty text as "".
  EXPECT_EQ(WidenListText(nullptr), u"");
  EXPECT_EQ(WidenListText(""), u"");
  EXPECT_EQ(WidenListText("range 1,16"), u"range 1,16");
  // Bytes above 0x7F stay single code units of the same number, not sign-extended.
  EXPECT_EQ(WidenListText("\xE9=1,\xFF"), u"\u00E9=1,\u00FF");
  EXPECT_TRUE(EnumListContains(WidenListText("1/1=0,1/2=1,1/3=2"), 2));
}

// With no comma the upper bound equals the lower one, so "range 7" is the single entry 7 with size
// 1.
TEST(EnumListRelease, RangeWithoutCommaIsItsLowerBound) {
  if (WV_ASSERTIONS_ENABLED) {
    GTEST_SKIP() << "debug builds stop with \"p != -1\" on a range text without a comma";
  }
  it_enum_list single(u"range 7");
  EXPECT_EQ(Walk(single), RangeEntries(7, 7));
  EXPECT_EQ(single.Size(), 1);
  // Texts ending inside or right after the word read no digits: the range is just 0.
  for (const std::u16string_view text : {u"range", u"range ", u"range -"}) {
    it_enum_list list(text);
    EXPECT_EQ(Walk(list), RangeEntries(0, 0)) << Narrow(text);
  }
}

TEST(EnumListRelease, CurrentItemWhenDoneIsTheFinishedEntry) {
  if (WV_ASSERTIONS_ENABLED) {
    GTEST_SKIP() << "debug builds stop with \"!IsDone()\" here";
  }
  it_enum_list list(u"a");
  list.First();
  list.Next();
  // The index -1 marks the finished entry, which release builds hand out here instead of stopping.
  EXPECT_EQ(list.CurrentItem().index, -1);
}

TEST(EnumListDeathTest, CurrentItemWhenDoneAsserts) {
  if (!WV_ASSERTIONS_ENABLED) {
    GTEST_SKIP() << "assertions are compiled out of release builds";
  }
  // This style runs the test binary again for the child process instead of continuing from a plain
  // fork, which is more reliable if other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The failed search leaves the walk done, so reading the current item must stop the program. The
  // message is a regular expression, hence the escaped parentheses and the open line number.
  EXPECT_DEATH(
      {
        it_enum_list list(u"Off=0,On=1");
        list.FindValue(7);
        static_cast<void>(list.CurrentItem());
      },
      "Assertion failed: !IsDone\\(\\), file it_enum_list, line [0-9]+");
  // A new list is done as well, so reading it before First stops in the same way.
  EXPECT_DEATH(
      {
        it_enum_list list(u"a");
        static_cast<void>(list.CurrentItem());
      },
      "Assertion failed: !IsDone\\(\\), file it_enum_list");
}

TEST(EnumListDeathTest, RangeWithoutCommaAsserts) {
  if (!WV_ASSERTIONS_ENABLED) {
    GTEST_SKIP() << "assertions are compiled out of release builds";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Constructing the list is enough, since the comma is looked for while the text is parsed and no
  // walk is needed.
  EXPECT_DEATH(it_enum_list(u"range 7"),
               "Assertion failed: p != -1, file it_enum_list, line [0-9]+");
  // The bare word is still taken as a range, not as a list with one entry of that name.
  EXPECT_DEATH(it_enum_list(u"range"), "Assertion failed: p != -1, file it_enum_list");
}

} // namespace
