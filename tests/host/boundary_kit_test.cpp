// The record registry every host side stands on: which host a record reaches on which side, and
// the host under construction answering for records it has not handed out yet.
#include "host/core/boundary.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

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

// Lookups a thread made before never answer for a record that has gone or moved to another host
// since, whichever thread changed it.
TEST(BoundaryKit, LookupsFollowEveryChangeOnAnyThread) {
  CountingHost first;
  CountingHost second;
  int record = 0; // any address serves as a record
  wvhost::kit::Register(&record, &first, WVSide::Processing);
  EXPECT_EQ(wvhost::kit::FindHost(&record, WVSide::Processing), &first);
  EXPECT_EQ(wvhost::kit::FindHost(&record, WVSide::Processing), &first) << "asked again";
  EXPECT_EQ(wvhost::kit::FindHost(&record, WVSide::Editor), nullptr) << "the other side's record";
  wvhost::kit::Unregister(&record);
  EXPECT_EQ(wvhost::kit::FindHost(&record, WVSide::Processing), nullptr);
  wvhost::kit::Register(&record, &second, WVSide::Processing); // the same address, another host
  EXPECT_EQ(wvhost::kit::FindHost(&record, WVSide::Processing), &second);

  // Another thread's lookup of the record, then a change here, then its lookup again.
  wvhost::kit::WVCallHost* seen_before = nullptr;
  wvhost::kit::WVCallHost* seen_after = &first;
  bool looked = false;
  bool changed = false;
  std::mutex m;
  std::condition_variable cv;
  std::thread other([&] {
    seen_before = wvhost::kit::FindHost(&record, WVSide::Processing);
    std::unique_lock<std::mutex> lock(m);
    looked = true;
    cv.notify_all();
    cv.wait(lock, [&] { return changed; });
    seen_after = wvhost::kit::FindHost(&record, WVSide::Processing);
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return looked; });
    wvhost::kit::UnregisterHost(&second);
    changed = true;
    cv.notify_all();
  }
  other.join();
  EXPECT_EQ(seen_before, &second);
  EXPECT_EQ(seen_after, nullptr) << "unregistered on another thread";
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
