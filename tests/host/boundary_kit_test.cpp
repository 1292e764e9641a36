// The record registry every host side stands on: which host a record reaches on which side, and
// the host under construction answering for records it has not handed out yet.
#include "boundary.h"

#include <gtest/gtest.h>

namespace {

using wvhost::kit::WVSide;

struct CountingHost final : wvhost::kit::WVCallHost {
  int calls = 0;
  WVSide last_side = WVSide::Processing;
  wv_intptr AnswerCall(WVSide side, std::int32_t opcode, std::int32_t, std::int32_t, void*,
                       float) override {
    ++calls;
    last_side = side;
    return opcode + 1;
  }
};

int g_unknown = 0;
void CountUnknown(std::int32_t) {
  ++g_unknown;
}

TEST(BoundaryKit, ARecordReachesItsHostOnItsOwnSideOnly) {
  CountingHost host;
  int record = 0;
  wvhost::kit::Register(&record, &host, WVSide::Editor);
  EXPECT_EQ(wvhost::kit::DispatchCall(WVSide::Editor, &record, 6, 0, 0, nullptr, 0.0f), 7);
  EXPECT_EQ(host.last_side, WVSide::Editor);
  g_unknown = 0;
  EXPECT_EQ(
      wvhost::kit::DispatchCall(WVSide::Processing, &record, 6, 0, 0, nullptr, 0.0f, &CountUnknown),
      0);
  EXPECT_EQ(g_unknown, 1) << "a record of the other side is no one's";
  wvhost::kit::Unregister(&record);
  EXPECT_EQ(wvhost::kit::FindHost(&record, WVSide::Editor), nullptr);
  EXPECT_EQ(host.calls, 1);
}

TEST(BoundaryKit, TheHostUnderConstructionAnswersUnknownRecords) {
  for (const bool adopt : {false, true}) {
    CountingHost host;
    int record = 0;
    {
      wvhost::kit::WVConstructing constructing(&host, WVSide::Processing, adopt);
      EXPECT_EQ(wvhost::kit::FindHost(&record, WVSide::Processing), &host);
      EXPECT_EQ(wvhost::kit::FindHost(&record, WVSide::Editor), nullptr);
      EXPECT_EQ(wvhost::kit::FindHost(nullptr, WVSide::Processing), nullptr);
    }
    // Only an adopted record still reaches the host once it is made.
    EXPECT_EQ(wvhost::kit::FindHost(&record, WVSide::Processing), adopt ? &host : nullptr)
        << "adopt " << adopt;
    wvhost::kit::UnregisterHost(&host);
    EXPECT_EQ(wvhost::kit::FindHost(&record, WVSide::Processing), nullptr);
  }
}

TEST(BoundaryKit, CodesHaveOneNameEach) {
  ASSERT_NE(wvhost::kit::FindDirection(DR_CONFIG), nullptr);
  EXPECT_STREQ(wvhost::kit::FindDirection(DR_CONFIG)->symbol, "DR_CONFIG");
  EXPECT_EQ(wvhost::DirectionName(DR_CONFIG), "config");
  EXPECT_EQ(wvhost::kit::FindDirection(7), nullptr);
  EXPECT_EQ(wvhost::DirectionName(7), "direction 7");
  ASSERT_NE(wvhost::kit::FindDataType(DT_FSAMPLE), nullptr);
  EXPECT_STREQ(wvhost::kit::FindDataType(DT_FSAMPLE)->symbol, "DT_FSAMPLE");
  EXPECT_EQ(wvhost::DataTypeName(99), "type 99");
  EXPECT_EQ(wvhost::PinFlagNames(IO_PRIVATE | IO_UI_SHARED | 0x4000, ", "),
            "IO_PRIVATE, IO_UI_SHARED, 0x4000");
}

TEST(BoundaryKit, WideTextIsCutToFitAndTerminated) {
  char16_t out[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(wvhost::kit::WidenInto("ab\xE9z", 4, out), 3u);
  EXPECT_EQ(out[2], char16_t{0xE9}) << "one byte to one code unit, unsigned";
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(wvhost::kit::WidenInto("ab", 1, out), 0u);
  EXPECT_EQ(out[0], 0);
}

} // namespace
