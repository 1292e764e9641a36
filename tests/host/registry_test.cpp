// The registry of records answers what it holds now, whichever thread asks: lookups a thread has
// made before never answer for a record that has gone or moved to another host since.
#include "host/core/boundary.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace wvhost;
using kit::WVSide;

namespace {

struct Answering final : kit::WVCallHost {
  wv_intptr AnswerCall(WVSide, std::int32_t, std::int32_t, std::int32_t, void*, float) override {
    return 0;
  }
};

TEST(Registry, LookupsFollowEveryChangeOnAnyThread) {
  Answering first;
  Answering second;
  int record = 0; // any address serves as a record
  kit::Register(&record, &first, WVSide::Processing);
  EXPECT_EQ(kit::FindHost(&record, WVSide::Processing), &first);
  EXPECT_EQ(kit::FindHost(&record, WVSide::Processing), &first) << "asked again";
  EXPECT_EQ(kit::FindHost(&record, WVSide::Editor), nullptr) << "the other side's record";
  kit::Unregister(&record);
  EXPECT_EQ(kit::FindHost(&record, WVSide::Processing), nullptr);
  kit::Register(&record, &second, WVSide::Processing); // the same address, another host
  EXPECT_EQ(kit::FindHost(&record, WVSide::Processing), &second);

  // Another thread's lookup of the record, then a change here, then its lookup again.
  kit::WVCallHost* seen_before = nullptr;
  kit::WVCallHost* seen_after = &first;
  bool looked = false;
  bool changed = false;
  std::mutex m;
  std::condition_variable cv;
  std::thread other([&] {
    seen_before = kit::FindHost(&record, WVSide::Processing);
    std::unique_lock<std::mutex> lock(m);
    looked = true;
    cv.notify_all();
    cv.wait(lock, [&] { return changed; });
    seen_after = kit::FindHost(&record, WVSide::Processing);
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return looked; });
    kit::UnregisterHost(&second);
    changed = true;
    cv.notify_all();
  }
  other.join();
  EXPECT_EQ(seen_before, &second);
  EXPECT_EQ(seen_after, nullptr) << "unregistered on another thread";
}

} // namespace
