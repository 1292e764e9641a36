// Array to sequence: open, and the frame-by-frame selection of the table element
// by "Index", including the values beyond the table, driven through the deliverable's entry points.
#include "mock_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

// Sixty-four items 100, 101, ..., 163: element k holds 100 + k.
std::string NumberedArray() {
  std::string text;
  for (int i = 0; i < 64; ++i) {
    // Every item, the last one included, ends with a comma, the same form as the shorter texts in
    // the tests below.
    text += std::to_string(100 + i) + ",";
  }
  return text;
}

TEST(ArrayToSeqModule, OpenAnnouncesOutRunningAtTheCurrentClockAndNeverSleeps) {
  wvtest::Plugin plugin("vh_arraytoseq");
  wvtest::MockHost host(plugin);
  // Set before opening, because the status announced during Open is checked below for carrying
  // this value in its ptr field.
  host.set_clock(777);
  // Read before Open, so that the comparison afterwards shows that opening replaced the process
  // function.
  const WVProcessEntry idle = host.record()->process_function;
  host.Open();
  EXPECT_NE(host.record()->process_function, idle);
  EXPECT_EQ(host.CallsWith(HC_PROCESS_FUNCTION_CHANGED).size(), 1u);
  const std::vector<wvtest::HostCall> status = host.CallsWith(HC_PIN_STATUS);
  // Stops the test here on a wrong count, since the checks below index the first entry.
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].index, 2);
  EXPECT_EQ(status[0].value, ST_RUNNING);
  EXPECT_EQ(status[0].ptr, 777);
  // Drops the announcement made by Open, which would otherwise fail the last check; what remains
  // covers the two processed blocks only.
  host.ClearCalls();
  host.ProcessBlock();
  host.ProcessBlock();
  EXPECT_TRUE(host.CallsWith(HC_SLEEP).empty());
  EXPECT_TRUE(host.CallsWith(HC_PIN_STATUS).empty());
}

// An opened instance with a block of 64 frames.
class ArrayToSeq : public ::testing::Test {
protected:
  void SetUp() override { host.Open(44100.0f, 64); }

  // Both steps are needed: the text alone does not reach the table, which is reread when a status
  // for "Array" arrives.
  void SetArray(const std::string& text) {
    host.SetText("Array", text);
    host.DeliverStatus("Array", ST_ONE_CHANGE);
  }

  // Plays the given "Index" samples from frame 0 on and returns "Out" for those frames.
  std::vector<float> Play(const std::vector<float>& indexes) {
    // The copy has no bounds check, so callers may pass at most the 64 frames the host was opened
    // with. The result is a copy, so a later call leaves it unchanged.
    std::vector<float>& in = host.Buffer("Index");
    std::copy(indexes.begin(), indexes.end(), in.begin());
    host.Process(0, static_cast<std::int32_t>(indexes.size()));
    const std::vector<float>& out = host.Buffer("Out");
    return std::vector<float>(out.begin(),
                              out.begin() + static_cast<std::ptrdiff_t>(indexes.size()));
  }

  float PlayOne(float index) { return Play({index}).front(); }

  wvtest::Plugin plugin{"vh_arraytoseq"};
  // Built from plugin, so it must stay declared after it: members are constructed in declaration
  // order and destroyed in reverse, which ends the host first.
  wvtest::MockHost host{plugin};
};

struct IndexCase {
  // Becomes the last part of the test's name, so it must be unique in the list and use only
  // characters GoogleTest accepts there.
  const char* name;
  float index;
  int element;
};

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class ArrayToSeqIndex : public ArrayToSeq, public ::testing::WithParamInterface<IndexCase> {};

// "Index" x selects element x * 10 - 1 with a margin of 0.1 below each step; values beyond the
// table select its nearest entry, and NaN selects entry 0.
TEST_P(ArrayToSeqIndex, SelectsTheElement) {
  SetArray(NumberedArray());
  // For example, 0.29 gives 2.9 - 1 = 1.9, which the margin lifts to 2, so 102 is expected; 6.5
  // gives 64, one past the end, and is held at element 63, so 163.
  EXPECT_EQ(PlayOne(GetParam().index), static_cast<float>(100 + GetParam().element));
}

constexpr float INF = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Table, ArrayToSeqIndex,
    ::testing::Values(IndexCase{"Zero", 0.0f, 0}, IndexCase{"PointOne", 0.1f, 0},
                      IndexCase{"PointTwo", 0.2f, 1}, IndexCase{"PointTwoNine", 0.29f, 2},
                      IndexCase{"PointThree", 0.3f, 2}, IndexCase{"OnePointSix", 1.6f, 15},
                      IndexCase{"SixPointFour", 6.4f, 63},
                      IndexCase{"SlightlyNegative", -0.005f, 0},
                      // Beyond the table: the nearest entry.
                      IndexCase{"BelowTable", -0.02f, 0}, IndexCase{"FarBelow", -1000.0f, 0},
                      IndexCase{"JustAboveTable", 6.5f, 63}, IndexCase{"FarAbove", 1e30f, 63},
                      IndexCase{"Largest", std::numeric_limits<float>::max(), 63},
                      IndexCase{"Lowest", std::numeric_limits<float>::lowest(), 0},
                      IndexCase{"PlusInfinity", INF, 63}, IndexCase{"MinusInfinity", -INF, 0},
                      IndexCase{"NaN", std::numeric_limits<float>::quiet_NaN(), 0}),
    [](const ::testing::TestParamInfo<IndexCase>& info) { return std::string(info.param.name); });

TEST_F(ArrayToSeq, HeldIndexWritesTheElementAtEveryFrame) {
  SetArray("1,2,3,");
  // No array item is -7, so a frame left unwritten would show up.
  std::fill(host.Buffer("Out").begin(), host.Buffer("Out").end(), -7.0f);
  host.Fill("Index", 0.2f);
  host.ProcessBlock();
  for (float out : host.Buffer("Out")) {
    EXPECT_EQ(out, 2.0f);
  }
}

TEST_F(ArrayToSeq, WritesOnlyTheFramesOfTheCall) {
  SetArray("1,2,3,");
  std::vector<float>& out = host.Buffer("Out");
  std::fill(out.begin(), out.end(), -7.0f);
  host.Fill("Index", 0.3f);
  host.Process(8, 16);
  for (std::size_t k = 0; k < out.size(); ++k) {
    // The call starts at frame 8 and runs for 16 frames, so 8 to 23 are written and both sides
    // keep the fill value.
    EXPECT_EQ(out[k], k >= 8 && k < 24 ? 3.0f : -7.0f) << "frame " << k;
  }
}

TEST_F(ArrayToSeq, ShorterArrayKeepsTheTailOfTheLongerOne) {
  // The second text replaces elements 0 and 1 only; 3 and 4 stay from the first.
  SetArray("1,2,3,4,");
  SetArray("5,6,");
  EXPECT_EQ(Play({0.1f, 0.2f, 0.3f, 0.4f}), (std::vector<float>{5, 6, 3, 4}));
}

TEST_F(ArrayToSeq, EmptyTextChangesNothingAndTheTableStartsAtZero) {
  // Runs before any text is sent and looks at both ends of the table, elements 0 and 63.
  EXPECT_EQ(Play({0.1f, 6.4f}), (std::vector<float>{0, 0}));
  SetArray("1,2,");
  SetArray("");
  EXPECT_EQ(Play({0.1f, 0.2f}), (std::vector<float>{1, 2}));
}

TEST_F(ArrayToSeq, ReadsFixedPointItemsToTheNearestFloat) {
  SetArray("0.083333,0.999996,-1.249995,");
  // The vectors are compared exactly, so each item must be read as the very float the compiler
  // makes of the same literal.
  EXPECT_EQ(Play({0.1f, 0.2f, 0.3f}), (std::vector<float>{0.083333f, 0.999996f, -1.249995f}));
}

TEST_F(ArrayToSeq, ItemsBeyondSixtyFourAreIgnored) {
  std::string text = NumberedArray();
  for (int i = 0; i < 6; ++i) {
    // 999 occurs nowhere in the numbered items, so an extra item that landed in the table could be
    // told apart at the elements played.
    text += "999,";
  }
  SetArray(text);
  // 6.3 and 6.4 select elements 62 and 63, and 7.0 gives 69, which is held at 63.
  EXPECT_EQ(Play({6.3f, 6.4f, 7.0f}), (std::vector<float>{162, 163, 163}));
}

TEST_F(ArrayToSeq, IndexChangingInsideABlockChangesOutAtThatFrame) {
  SetArray(NumberedArray());
  std::vector<float> indexes;
  std::vector<float> expected;
  for (int k = 0; k < 64; ++k) {
    // Since 7 and 16 share no factor, the counts run through all of 1 to 16 before repeating (1,
    // 8, 15, 6, ...), so the index differs from one frame to the next.
    const int count = (k * 7) % 16 + 1; // a count n arrives as n / 10
    indexes.push_back(static_cast<float>(count) / 10.0f);
    // Count 8 arrives as 0.8 and selects element 7, which holds 107.
    expected.push_back(static_cast<float>(100 + count - 1));
  }
  EXPECT_EQ(Play(indexes), expected);
}

// The host splits the block at the frame of the change and delivers the new text there.
TEST_F(ArrayToSeq, NewArrayInsideABlockTakesEffectFromThatFrame) {
  SetArray("1,2,3,");
  host.Fill("Index", 0.2f);
  host.Process(0, 20);
  SetArray("4,5,6,");
  // Continues where the first call stopped and completes the 64 frames. "Index" stays at 0.2, so
  // the step from 2 to 5 comes from the new text alone.
  host.Process(20, 44);
  const std::vector<float>& out = host.Buffer("Out");
  for (std::size_t k = 0; k < out.size(); ++k) {
    EXPECT_EQ(out[k], k < 20 ? 2.0f : 5.0f) << "frame " << k;
  }
}

TEST_F(ArrayToSeq, OnlyAChangeOfArrayRereadsTheText) {
  SetArray("1,2,");
  host.SetText("Array", "8,9,");
  // The text has already been replaced, but this status names another pin, so the old items must
  // still play.
  host.DeliverStatus("Index", ST_RUNNING);
  EXPECT_EQ(Play({0.1f, 0.2f}), (std::vector<float>{1, 2}));
}

// The editor is the plain editor base: it asks nothing of the host, whatever it is sent.
TEST(ArrayToSeqEditor, IsMadeWithType2AndDoesNothing) {
  wvtest::Plugin plugin("vh_arraytoseq");
  // The pointer is an arbitrary marker, compared below and not dereferenced by this test.
  wvtest::MockEditorHost host(plugin, reinterpret_cast<void*>(0x42));
  ASSERT_NE(host.record(), nullptr);
  EXPECT_EQ(host.record()->magic, 0x5756504Du);
  EXPECT_EQ(host.record()->version, 1);
  EXPECT_EQ(host.record()->host_data, reinterpret_cast<void*>(0x42));
  host.Open(false);
  host.Paint(0);
  host.MouseDown(10, 10);
  host.MouseMove(20, 10);
  host.MouseUp(20, 10);
  host.SetText(0, "1,2,3,");
  host.Close();
  // The list is not cleared along the way, so this covers every step from opening to closing.
  EXPECT_TRUE(host.calls.empty());
}

} // namespace
