// The block walk's order rules, driven through a fake host that logs each hook the walk calls: the
// events at their frames, the calls between, sleeping and waking, the cap on events at one clock,
// and the audit hooks of a host that has them.
#include "host/core/block_walk.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t BLOCK_CLOCK = 1000; // the clock at the block's first frame

// A host with a queue of events by frame (a negative frame is late: due before the block) and a
// module whose behaviour the test sets. Every hook the walk calls is logged. `Self` is the host
// type the walk is handed again from the hooks that call back into it.
template <class Self> struct FakeHostOf {
  struct Queued {
    std::int32_t frame;
    WVEvent event;
  };
  std::deque<Queued> queue;
  std::vector<std::int32_t> splits; // frames where the host ends a call
  bool sleeping = false;
  bool has_process = true;
  // What the module does.
  bool sleeps_in_call = false;
  bool sleeps_in_handler = false;
  bool reposts = false; // posts an event for "now" from every event it hears

  std::vector<std::string> log;
  std::uint32_t clock = BLOCK_CLOCK;
  int handled = 0;
  int drops = 0;

  void Queue(std::int32_t frame, std::int32_t type = EV_PIN_STATUS) {
    WVEvent event{};
    event.event_type = type;
    event.next = reinterpret_cast<WVEvent*>(&queue); // the walk hands the module no `next`
    queue.push_back({frame, event});
  }

  void DeliverAt(std::int32_t frame) { wvhost::kit::DeliverDue(self(), frame); }
  std::int32_t NextStop(std::int32_t frame, std::int32_t end) const {
    std::int32_t next = end;
    for (const Queued& d : queue) {
      next = d.frame > frame && d.frame < next ? d.frame : next;
    }
    for (const std::int32_t split : splits) {
      next = split > frame && split < next ? split : next;
    }
    return next;
  }
  bool Asleep() const { return sleeping || !has_process; }
  void Hold(std::int32_t from, std::int32_t to) { Log("hold", from, to); }
  void Call(std::int32_t from, std::int32_t to) {
    Log("call", from, to);
    sleeping = sleeping || sleeps_in_call;
  }
  void Reached(std::int32_t frame) { clock = BLOCK_CLOCK + static_cast<std::uint32_t>(frame); }

  void Wake() { sleeping = false; }
  void Handle(WVEvent& event) {
    ++handled;
    if (handled <= 3) { // a flood is counted, not logged
      log.push_back("event " + std::to_string(event.event_type) + " at " +
                    std::to_string(event.time_stamp) + (sleeping ? " asleep" : " awake") +
                    (event.next == nullptr ? "" : " with next"));
    }
    if (event.event_type == EV_PIN_STATUS && sleeps_in_handler) {
      sleeping = true;
    }
    if (reposts) {
      Queue(static_cast<std::int32_t>(event.time_stamp - BLOCK_CLOCK), event.event_type);
    }
  }
  bool Due(std::int32_t frame) const { return !queue.empty() && queue.front().frame <= frame; }
  void DeliverNext(std::int32_t) {
    WVEvent event = queue.front().event;
    queue.pop_front();
    wvhost::kit::DeliverEvent(self(), event, clock);
  }
  void DropDue(std::int32_t frame) {
    ++drops;
    while (Due(frame)) {
      queue.pop_front();
    }
  }

  void Log(const char* what, std::int32_t from, std::int32_t to) {
    log.push_back(std::string(what) + " " + std::to_string(from) + "-" + std::to_string(to));
  }
  Self& self() { return static_cast<Self&>(*this); }
};

struct FakeHost : FakeHostOf<FakeHost> {};

// A host that audits: the walk calls its audit hooks after each call and each delivery.
struct AuditingHost : FakeHostOf<AuditingHost> {
  static constexpr bool AUDITS = true;
  void AuditCall(std::int32_t from, std::int32_t to) { Log("audit call", from, to); }
  void AuditDelivery(const WVEvent& event) {
    log.push_back("audit event at " + std::to_string(event.time_stamp));
  }
};

using Log = std::vector<std::string>;

struct OrderCase {
  const char* name;
  std::int32_t frames;
  std::vector<std::int32_t> events; // EV_PIN_STATUS at these frames
  std::vector<std::int32_t> splits;
  Log expected;
  // By its name: the bytes gtest prints otherwise include the padding, which is never written.
  friend void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }
};

class BlockWalkOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(BlockWalkOrder, DeliversEachEventAtItsFrameAndCallsTheStretchesBetween) {
  const OrderCase& c = GetParam();
  FakeHost host;
  for (const std::int32_t frame : c.events) {
    host.Queue(frame);
  }
  host.splits = c.splits;
  wvhost::kit::WalkBlock(host, c.frames);
  EXPECT_EQ(host.log, c.expected);
  EXPECT_EQ(host.clock, BLOCK_CLOCK + static_cast<std::uint32_t>(c.frames));
}

INSTANTIATE_TEST_SUITE_P(
    BlockWalk, BlockWalkOrder,
    testing::Values(
        OrderCase{"NoEventsOneCall", 64, {}, {}, {"call 0-64"}},
        OrderCase{"EventsAtTheFirstAndTheLastFrame",
                  10,
                  {0, 9},
                  {},
                  {"event 0 at 1000 awake", "call 0-9", "event 0 at 1009 awake", "call 9-10"}},
        OrderCase{"TwoEventsAtOneFrameOneCallBetween",
                  8,
                  {3, 3},
                  {},
                  {"call 0-3", "event 0 at 1003 awake", "event 0 at 1003 awake", "call 3-8"}},
        OrderCase{"TheHostsSplitsEndCallsWithoutEvents",
                  8,
                  {5},
                  {2, 5, 6},
                  {"call 0-2", "call 2-5", "event 0 at 1005 awake", "call 5-6", "call 6-8"}},
        // Due before the block: delivered at its first frame, stamped with that frame's clock.
        OrderCase{"ALateEventAtTheFirstFrame", 4, {-2}, {}, {"event 0 at 1000 awake", "call 0-4"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A block of no frames calls nothing and delivers nothing: what is due waits for the next block.
TEST(BlockWalk, ZeroFramesLeaveTheDueEventQueued) {
  FakeHost host;
  host.Queue(0);
  wvhost::kit::WalkBlock(host, 0);
  EXPECT_TRUE(host.log.empty());
  EXPECT_EQ(host.queue.size(), 1u);
  wvhost::kit::WalkBlock(host, 2);
  EXPECT_EQ(host.log, (Log{"event 0 at 1000 awake", "call 0-2"}));
}

struct SleepCase {
  const char* name;
  bool sleeps_in_call;
  bool sleeps_in_handler;
  bool has_process;
  std::vector<std::pair<std::int32_t, std::int32_t>> events; // frame, event type
  std::vector<std::int32_t> splits;
  Log expected; // of a block of 10 frames
  friend void PrintTo(const SleepCase& c, std::ostream* os) { *os << c.name; }
};

class BlockWalkSleep : public testing::TestWithParam<SleepCase> {};

TEST_P(BlockWalkSleep, HoldsTheOutputsOfAnInstanceNotToBeCalled) {
  const SleepCase& c = GetParam();
  FakeHost host;
  host.sleeps_in_call = c.sleeps_in_call;
  host.sleeps_in_handler = c.sleeps_in_handler;
  host.has_process = c.has_process;
  for (const auto& [frame, type] : c.events) {
    host.Queue(frame, type);
  }
  host.splits = c.splits;
  wvhost::kit::WalkBlock(host, 10);
  EXPECT_EQ(host.log, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    BlockWalk, BlockWalkSleep,
    testing::Values(
        // An event not about a pin leaves it asleep; EV_PIN_STATUS wakes it before its handler.
        SleepCase{"ASleeperWakesOnAPinStatusEventBeforeItsHandler",
                  true,
                  false,
                  true,
                  {{4, EV_TIMED_DATA}, {6, EV_PIN_STATUS}},
                  {2},
                  {"call 0-2", "hold 2-4", "event 2 at 1004 asleep", "hold 4-6",
                   "event 0 at 1006 awake", "call 6-10"}},
        SleepCase{"AModuleThatAsksToSleepFromItsHandlerStaysAsleep",
                  false,
                  true,
                  true,
                  {{3, EV_PIN_STATUS}},
                  {},
                  {"call 0-3", "event 0 at 1003 awake", "hold 3-10"}},
        SleepCase{"WithoutAProcessFunctionNothingIsCalled",
                  false,
                  false,
                  false,
                  {{5, EV_PIN_STATUS}},
                  {},
                  {"hold 0-5", "event 0 at 1005 awake", "hold 5-10"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlockWalk, EventsPostedForNowWithoutEndAreCappedAndTheClockMovesOn) {
  FakeHost host;
  host.reposts = true;
  host.Queue(2);
  wvhost::kit::WalkBlock(host, 5);
  EXPECT_EQ(host.handled, wvhost::kit::MAX_EVENTS_AT_ONE_CLOCK);
  EXPECT_EQ(host.drops, 1);
  EXPECT_EQ(host.log.back(), "call 2-5");
  EXPECT_EQ(host.clock, BLOCK_CLOCK + 5);
}

// A host whose stop is not after the frame reached still reaches the block's end, a frame a call.
TEST(BlockWalk, AStopNotAfterTheFrameIsTheNextFrame) {
  struct StuckHost : FakeHostOf<StuckHost> {
    std::int32_t NextStop(std::int32_t frame, std::int32_t) const { return frame; }
  } host;
  wvhost::kit::WalkBlock(host, 3);
  EXPECT_EQ(host.log, (Log{"call 0-1", "call 1-2", "call 2-3"}));
}

TEST(BlockWalk, AnAuditingHostAuditsAfterEachCallAndDeliveryNeverAfterAHold) {
  AuditingHost host;
  host.sleeps_in_call = true;
  host.Queue(0);
  host.Queue(4);
  host.splits = {2};
  wvhost::kit::WalkBlock(host, 6);
  EXPECT_EQ(host.log, (Log{"event 0 at 1000 awake", "audit event at 1000", "call 0-2",
                           "audit call 0-2", "hold 2-4", "event 0 at 1004 awake",
                           "audit event at 1004", "call 4-6", "audit call 4-6"}));
}

} // namespace
