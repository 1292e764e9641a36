// Process-function switching, the sample clock, event delivery and posting, through the record's
// entries.
#include "testpins.h"

#include <cstring>

using namespace wvtest;

namespace {

// Drives the test module through a mock host and compares two records: host->calls, what the
// module asked of the host, and the log entries, what the module's own functions were called with.
// Command makes the module act from inside, while DeliverEvent, DeliverStatus and Process act from
// the host's side. The fixture opens an instance and clears both records, so a test sees only what
// it causes itself. Where debug and release builds differ, tests come in pairs and one of the two
// is skipped.
WVTestArgs Handle(std::int32_t code, std::int32_t this_adjust = 0, std::int32_t base_offset = 0,
                  std::int32_t table_index = 0) {
  WVTestArgs args{};
  args.code_choice = code;
  args.this_adjust = this_adjust;
  args.base_offset = base_offset;
  args.table_index = table_index;
  return args;
}

// An opened instance with four integer pins.
class Events : public testing::Test {
protected:
  void SetUp() override {
    // The pins are set before the instance is opened. Opening calls the host itself, for instance
    // to announce the process function, so the calls and the log are cleared last.
    SetPins({Pin(DR_IN, DT_INT), Pin(DR_IN, DT_INT), Pin(DR_IN, DT_INT), Pin(DR_IN, DT_INT)});
    host = std::make_unique<MockHost>(TestPins());
    host->Open();
    host->ClearCalls();
    ClearLog();
  }
  // Host calls other than the clock reads that debug builds add to every delivery.
  std::vector<HostCall> CallsBesidesClock() const {
    std::vector<HostCall> result;
    for (const HostCall& call : host->calls) {
      if (call.opcode != HC_GET_SAMPLE_CLOCK) {
        result.push_back(call);
      }
    }
    return result;
  }
  std::unique_ptr<MockHost> host;
};

// --- Process functions ---------------------------------------------------------------------------

// Each step installs a handle; the host hears of it exactly when the handle differs: by code, or,
// for a non-null current code, by any other word. Two null codes never differ.
struct SwitchStep {
  const char* what;
  WVTestArgs handle;
  // Whether HC_PROCESS_FUNCTION_CHANGED is expected, exactly once, for this step.
  bool host_told;
  std::int32_t now_code; // code of the handle installed afterwards
  std::int32_t now_table_index;
};

TEST_F(Events, SetProcessFunctionTellsTheHostOnlyWhenTheHandleDiffers) {
  // The steps build on one another: each starts from the handle the step before left, and the
  // first from TCODE_A, which opening installed. A handle that does not differ is not stored
  // either: after the empty handle with table_index -1, a null code with table_index 7 leaves -1
  // in place.
  const SwitchStep steps[] = {
      {"the installed handle again", Handle(TCODE_A), false, TCODE_A, 0},
      {"another function", Handle(TCODE_B), true, TCODE_B, 0},
      {"same code, other this_adjust", Handle(TCODE_B, 1), true, TCODE_B, 0},
      {"that handle again", Handle(TCODE_B, 1), false, TCODE_B, 0},
      {"same code, other base_offset", Handle(TCODE_B, 1, 4), true, TCODE_B, 0},
      {"same code, other table_index", Handle(TCODE_B, 1, 4, 9), true, TCODE_B, 9},
      {"the empty handle", Handle(TCODE_NONE, 0, 0, -1), true, TCODE_NONE, -1},
      {"null code, other words", Handle(TCODE_NONE, 5, 6, 7), false, TCODE_NONE, -1},
      {"a function again", Handle(TCODE_A), true, TCODE_A, 0},
  };
  std::vector<WVProcessEntry> record_at_call;
  // The record is read while the host call is still running, because afterwards it could no longer
  // be seen which of the two came first.
  host->on_call = [&](const HostCall& call) {
    if (call.opcode == HC_PROCESS_FUNCTION_CHANGED) {
      record_at_call.push_back(host->record()->process_function);
    }
  };
  for (const SwitchStep& step : steps) {
    SCOPED_TRACE(step.what);
    host->ClearCalls();
    record_at_call.clear();
    Command(*host, TC_SET_PROCESS, step.handle);
    const WVTestArgs now = Command(*host, TC_GET_PROCESS);
    EXPECT_EQ(now.code_choice, step.now_code);
    EXPECT_EQ(now.table_index, step.now_table_index);
    // The command hands out the address of the installed handle, which is read here while the
    // instance is still open.
    const WVProcessHandle* installed = reinterpret_cast<const WVProcessHandle*>(now.p);
    EXPECT_EQ(host->record()->process_function, installed->code) << "record mirrors the handle";

    const auto told = host->CallsWith(HC_PROCESS_FUNCTION_CHANGED);
    ASSERT_EQ(told.size(), step.host_told ? 1u : 0u);
    // Equal sizes mean that setting and reading back the handle made no call besides the
    // announcement.
    EXPECT_EQ(host->calls.size(), told.size()) << "no other host call";
    if (step.host_told) {
      EXPECT_EQ(told[0].index, 0);
      EXPECT_EQ(told[0].value, 0);
      EXPECT_EQ(told[0].ptr, 0);
      EXPECT_EQ(told[0].opt, 0.0f);
      EXPECT_EQ(record_at_call.at(0), installed->code) << "the record is updated first";
    }
  }
}

// Does without the fixture, since the announcement to be seen comes during Open and the callback
// must be in place before that.
TEST(ProcessFunction, OpenInstallsTheModulesFunctionAndTheHostCallsIt) {
  SetPins({Pin(DR_IN, DT_INT)});
  MockHost host(TestPins());
  std::vector<WVProcessEntry> record_at_call;
  host.on_call = [&](const HostCall& call) {
    if (call.opcode == HC_PROCESS_FUNCTION_CHANGED) {
      record_at_call.push_back(host.record()->process_function);
    }
  };
  host.Open();
  ASSERT_EQ(record_at_call.size(), 1u);
  EXPECT_EQ(record_at_call[0], host.record()->process_function);

  ClearLog();
  host.Process(5, 11);
  WVTestArgs b{};
  b.code_choice = TCODE_B;
  Command(host, TC_SET_PROCESS, b);
  host.Process(16, 48);
  const auto calls = EntriesOf(TL_PROCESS);
  ASSERT_EQ(calls.size(), 2u);
  // The first two values are the arguments of Process, passed on unchanged. The third tells which
  // function ran: 1 for the one installed by opening, 2 for TCODE_B after the switch.
  EXPECT_EQ((std::vector<std::int32_t>{calls[0].a, calls[0].b, calls[0].c}),
            (std::vector<std::int32_t>{5, 11, 1}));
  EXPECT_EQ((std::vector<std::int32_t>{calls[1].a, calls[1].b, calls[1].c}),
            (std::vector<std::int32_t>{16, 48, 2}));
}

// --- Sample clock --------------------------------------------------------------------------------

TEST_F(Events, SampleClockAsksTheHostEveryTimeAsUnsigned32Bits) {
  host->set_clock(123);
  EXPECT_EQ(Command(*host, TC_SAMPLE_CLOCK).result, 123);
  host->set_clock(0xFFFFFFF0u);
  // The result is a signed, pointer-sized value, so it is cut to 32 unsigned bits before the
  // comparison; a sign-extended clock would otherwise read as -16.
  EXPECT_EQ(static_cast<std::uint32_t>(Command(*host, TC_SAMPLE_CLOCK).result), 0xFFFFFFF0u);
  // Two commands and two host calls: the clock is not kept from one request to the next.
  EXPECT_EQ(host->CallsWith(HC_GET_SAMPLE_CLOCK).size(), 2u);
  EXPECT_EQ(host->calls.size(), 2u);
}

// --- Delivery ------------------------------------------------------------------------------------

struct TimedCase {
  const char* name;
  std::int32_t int_param2;
  // The low 16 bits of int_param2 read as a signed number: 0x1234ABCD leaves 0xABCD, which is
  // 43981 - 65536 = -21555.
  std::int16_t extra;
};

class TimedData : public Events, public testing::WithParamInterface<TimedCase> {};

TEST_P(TimedData, PassesTheLow16BitsOfTheSecondParameter) {
  // The clock is set to the event's time stamp, because debug builds stop on an event that is off
  // the clock.
  host->set_clock(4000);
  host->DeliverEvent({4000, EV_TIMED_DATA, -123456, GetParam().int_param2, 99, nullptr});
  const auto timed = EntriesOf(TL_TIMED_DATA);
  ASSERT_EQ(timed.size(), 1u);
  EXPECT_EQ(timed[0].a, 4000);
  EXPECT_EQ(timed[0].b, -123456);
  EXPECT_EQ(timed[0].c, GetParam().extra);
  EXPECT_TRUE(CallsBesidesClock().empty());
}

INSTANTIATE_TEST_SUITE_P(Events, TimedData,
                         testing::Values(TimedCase{"Small", 5, 5},
                                         TimedCase{"HighBitsDropped", 0x7FFF0005, 5},
                                         TimedCase{"LowHalfNegative", 0x1234ABCD, -21555},
                                         TimedCase{"AllOnes", -1, -1},
                                         TimedCase{"MostNegative", 0x00008000, -32768}),
                         [](const auto& info) { return std::string(info.param.name); });

class IgnoredEvent : public Events, public testing::WithParamInterface<std::int32_t> {};

TEST_P(IgnoredEvent, ChangesNothing) {
  const WVModuleRecord before = *host->record();
  // The last number, 3, would name pin 3 if the event were taken for a pin status, which is why
  // pin 3 is looked at below.
  host->DeliverEvent({0, GetParam(), 1, 2, 3, nullptr});
  EXPECT_TRUE(Entries().empty());
  EXPECT_TRUE(CallsBesidesClock().empty());
  // Comparing the bytes of the whole record also catches a changed process function or a field
  // that no other test reads.
  EXPECT_EQ(std::memcmp(&before, host->record(), sizeof before), 0);
  EXPECT_EQ(Command(*host, TC_INSPECT_PIN, PinArgs(3)).status, ST_STATIC);
}

INSTANTIATE_TEST_SUITE_P(Events, IgnoredEvent, testing::Values(1, 3, 20, 22, -1),
                         [](const auto& info) {
                           // A test name may not hold a minus sign, so -1 becomes "Minus1".
                           return info.param < 0 ? "Minus" + std::to_string(-info.param)
                                                 : "Type" + std::to_string(info.param);
                         });

struct StatusCase {
  const char* name;
  std::int32_t status;
  // The status read once the delivery is over. It differs from the delivered one only for
  // ST_ONE_CHANGE; even 7, which is none of the codes, is kept as it came.
  std::int32_t afterwards;
};

class PinStatus : public Events, public testing::WithParamInterface<StatusCase> {};

TEST_P(PinStatus, ModuleSeesTheNewStatusAndOneChangeFallsBackToStatic) {
  host->DeliverStatus(3, GetParam().status);
  const auto changes = EntriesOf(TL_PIN_STATUS_CHANGE);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].a, 3);
  // The module is told the delivered status; the fall back to ST_STATIC shows only in the
  // inspection that follows.
  EXPECT_EQ(changes[0].b, GetParam().status);
  EXPECT_EQ(Command(*host, TC_INSPECT_PIN, PinArgs(3)).status, GetParam().afterwards);
  EXPECT_EQ(Command(*host, TC_INSPECT_PIN, PinArgs(2)).status, ST_STATIC) << "other pins stay";
}

INSTANTIATE_TEST_SUITE_P(Events, PinStatus,
                         testing::Values(StatusCase{"OneChange", ST_ONE_CHANGE, ST_STATIC},
                                         StatusCase{"Running", ST_RUNNING, ST_RUNNING},
                                         StatusCase{"Static", ST_STATIC, ST_STATIC},
                                         StatusCase{"OutsideTheCodes", 7, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Events, PinStatusNamesItsPinInThePointerParameter) {
  // int_param2 is 1 and ptr_param is 2, so the pin reported below shows which of them was read.
  host->DeliverEvent({0, EV_PIN_STATUS, ST_RUNNING, 1, 2, nullptr});
  const auto changes = EntriesOf(TL_PIN_STATUS_CHANGE);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].a, 2);
  EXPECT_EQ(changes[0].b, ST_RUNNING);
}

// An index outside the pin array, or a pin the set-up left unbound, is ignored instead of read
// outside the array.
TEST_F(Events, PinStatusForNoPinIsIgnored) {
  // The fixture has four pins, so 4 is the first index past the end.
  std::vector<wv_intptr> indexes{4, -1, 1000};
  if (sizeof(wv_intptr) > 4) {
    // Cut to 32 bits this index would be 2, a valid pin. It shows that the range is checked at
    // full pointer width, and it can only be formed where wv_intptr is wider than 32 bits.
    indexes.push_back(static_cast<wv_intptr>(static_cast<std::int64_t>(1) << 32 | 2));
  }
  for (wv_intptr index : indexes) {
    host->DeliverEvent({0, EV_PIN_STATUS, ST_RUNNING, 0, index, nullptr});
  }
  EXPECT_TRUE(Entries().empty());

  SetPins({}); // three unbound pins
  MockHost unbound(TestPins());
  // The host connects three pins that the module does not describe, so index 1 lies inside the
  // array but has no pin behind it.
  unbound.SetPinCount(3);
  unbound.Open();
  ClearLog();
  unbound.DeliverStatus(1, ST_RUNNING);
  EXPECT_TRUE(Entries().empty());
}

TEST_F(Events, DelayedRunCallsTheMemberOnDelivery) {
  const std::intptr_t entry = Command(*host, TC_DELAYED_ENTRY).result;
  ASSERT_NE(entry, 0);
  // The value the module gave out for its member function goes back in the pointer parameter, as
  // the host does with a posted event.
  host->DeliverEvent({0, EV_RUN_DELAYED, 0, 0, entry, nullptr});
  // The first entry comes from the command that fetched the value, the second from the delivery.
  EXPECT_EQ(Kinds(), (std::vector<std::int32_t>{TL_HOST_REQUEST, TL_DELAYED}));
}

TEST_F(Events, RunDelayedPostsTheEntryAndTheHostDeliversIt) {
  host->set_clock(50);
  const std::intptr_t entry = Command(*host, TC_DELAYED_ENTRY).result;
  WVTestArgs args{};
  args.time = 60;
  // Cleared after the entry is fetched, so that only the posting is left among the host calls.
  host->ClearCalls();
  Command(*host, TC_RUN_DELAYED, args);
  const auto added = host->CallsWith(HC_ADD_EVENT);
  ASSERT_EQ(added.size(), 1u);
  const WVEvent& e = added[0].event;
  EXPECT_EQ(e.time_stamp, 60u);
  EXPECT_EQ(e.event_type, EV_RUN_DELAYED);
  EXPECT_EQ(e.int_param1, 0);
  EXPECT_EQ(e.int_param2, 0);
  EXPECT_EQ(e.ptr_param, entry);
  EXPECT_EQ(e.next, nullptr);

  ClearLog();
  // The clock moves on to the event's time before the delivery, or a debug build would stop on the
  // time stamp.
  host->set_clock(60);
  // Copied before it is taken off the queue, since front() only gives a reference into it.
  const WVEvent due = host->posted.front();
  host->posted.pop_front();
  host->DeliverEvent(due);
  EXPECT_EQ(EntriesOf(TL_DELAYED).size(), 1u);
}

TEST_F(Events, AddEventSendsAZeroLinkedEventWithTheArgumentsInOrder) {
  host->set_clock(100);
  WVTestArgs args{};
  // The lower limit of what may be posted: the debug check is p_time_stamp >= SampleClock(), so
  // 100 at clock 100 passes.
  args.time = 100; // now is not in the past
  args.type = EV_TIMED_DATA;
  args.i1 = -7;
  args.i2 = 9;
  args.p = 0x1234;
  host->ClearCalls();
  Command(*host, TC_ADD_EVENT, args);
  const auto added = host->CallsWith(HC_ADD_EVENT);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].index, 0);
  EXPECT_EQ(added[0].value, 0);
  EXPECT_EQ(added[0].opt, 0.0f);
  // The event itself travels through the pointer argument, while index, value and opt stay 0.
  EXPECT_NE(added[0].ptr, 0);
  const WVEvent& e = added[0].event;
  EXPECT_EQ(e.time_stamp, 100u);
  EXPECT_EQ(e.event_type, EV_TIMED_DATA);
  EXPECT_EQ(e.int_param1, -7);
  EXPECT_EQ(e.int_param2, 9);
  EXPECT_EQ(e.ptr_param, 0x1234);
  EXPECT_EQ(e.next, nullptr);
  if (WV_BOUNDARY_32) {
    EXPECT_EQ(sizeof(WVEvent), 24u);
  }
}

// --- Assertions ----------------------------------------------------------------------------------

TEST_F(Events, EventOffTheClockStopsDebugBuilds) {
  WV_SKIP_WITHOUT_ASSERTIONS();
  host->set_clock(10);
  // The statement runs in a child process, so the stop does not reach the fixture's instance. One
  // sample off, 11 against a clock of 10, is enough.
  EXPECT_DEATH(host->DeliverEvent({11, EV_TIMED_DATA, 0, 0, 0, nullptr}),
               AssertionReport("e->time_stamp == SampleClock()", "WVModule_base"));
}

TEST_F(Events, EventOffTheClockIsHandledInReleaseBuilds) {
  WV_SKIP_WITH_ASSERTIONS();
  host->set_clock(10);
  host->DeliverEvent({11, EV_TIMED_DATA, 0, 0, 0, nullptr});
  // Without assertions the time stamp is not compared, and the event reaches the module although
  // it is off by one.
  EXPECT_EQ(EntriesOf(TL_TIMED_DATA).size(), 1u);
  EXPECT_TRUE(host->calls.empty()) << "release builds do not read the clock for the check";
}

TEST_F(Events, PostingIntoThePastStopsDebugBuilds) {
  WV_SKIP_WITHOUT_ASSERTIONS();
  host->set_clock(100);
  WVTestArgs args{};
  // One sample before the clock of 100, the nearest value the check refuses.
  args.time = 99;
  EXPECT_DEATH(Command(*host, TC_ADD_EVENT, args),
               AssertionReport("p_time_stamp >= SampleClock()", "WVModule_base"));
}

TEST_F(Events, PostingIntoThePastIsSentInReleaseBuilds) {
  WV_SKIP_WITH_ASSERTIONS();
  host->set_clock(100);
  WVTestArgs args{};
  args.time = 99;
  Command(*host, TC_ADD_EVENT, args);
  ASSERT_EQ(host->CallsWith(HC_ADD_EVENT).size(), 1u);
  // The time stamp is sent as given; it is not raised to the current clock.
  EXPECT_EQ(host->CallsWith(HC_ADD_EVENT)[0].event.time_stamp, 99u);
}

TEST(PinStatusWithoutPins, StopsDebugBuilds) {
  WV_SKIP_WITHOUT_ASSERTIONS();
  SetPins({Pin(DR_IN, DT_INT)});
  // The whole life of the host is inside the statement, so the instance is made and opened in the
  // child process only. With a pin count of 0 there is no pin array, which is what the assertion
  // reports.
  EXPECT_DEATH(
      {
        MockHost host(TestPins());
        host.SetPinCount(0);
        host.Open();
        host.DeliverStatus(0, ST_ONE_CHANGE);
      },
      AssertionReport("m_pins != 0", "WVModule_base"));
}

TEST(PinStatusWithoutPins, IsIgnoredInReleaseBuilds) {
  WV_SKIP_WITH_ASSERTIONS();
  SetPins({Pin(DR_IN, DT_INT)});
  MockHost host(TestPins());
  host.SetPinCount(0);
  host.Open();
  ClearLog();
  // With no pin array even index 0 lies outside, so the status is dropped as it is for other
  // indexes without a pin.
  host.DeliverStatus(0, ST_ONE_CHANGE);
  EXPECT_TRUE(Entries().empty());
}

} // namespace
