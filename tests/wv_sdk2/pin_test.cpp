// Pin storage and binding, and a pin's traffic with the host, through an opened test instance.
#include "testpins.h"

using namespace wvtest;

namespace {

// Eight bytes, enough for each type the tests bind to it, the buffer pointer of a sample pin
// included.
std::int64_t g_var;

// --- Binding -------------------------------------------------------------------------------------

struct StorageCase {
  const char* name;
  std::int32_t datatype;
  bool own_storage; // false: the variable stays null
};

class PinStorage : public testing::TestWithParam<StorageCase> {};

// Without a module variable a pin stands in with storage of its own that reads 0 in the width
// the data type demands; text and the host's other codes get none.
TEST_P(PinStorage, UnnamedVariableIsTheGivenTypesZeroOrNone) {
  const StorageCase& c = GetParam();
  // The editor-only pin in front takes no position, so the description under test has index 1 but
  // is bound as pin 0.
  SetPins({Pin(DR_IN, DT_INT, IO_UI_COMMUNICATION), Pin(DR_IN, c.datatype)});
  MockHost host(TestPins());
  host.Open();
  const WVTestArgs pin = Command(host, TC_INSPECT_PIN, PinArgs(0));
  ASSERT_EQ(pin.bound, 1);
  EXPECT_EQ(pin.datatype, c.datatype);
  // Text and the unknown codes still give a bound pin with its data type kept; only the variable
  // is missing.
  if (!c.own_storage) {
    EXPECT_EQ(pin.variable, nullptr);
    return;
  }
  ASSERT_NE(pin.variable, nullptr);
  switch (c.datatype) {
  case DT_ENUM:
    // Each case reads through the type whose width the data type calls for, so a zero of the wrong
    // width could show up as garbage here.
    EXPECT_EQ(*static_cast<const std::int16_t*>(pin.variable), 0);
    break;
  case DT_BOOL:
    EXPECT_EQ(*static_cast<const std::uint8_t*>(pin.variable), 0);
    break;
  case DT_FLOAT:
    EXPECT_EQ(*static_cast<const float*>(pin.variable), 0.0f);
    break;
  case DT_INT:
    EXPECT_EQ(*static_cast<const std::int32_t*>(pin.variable), 0);
    break;
  case DT_FSAMPLE:
    // The exception to reading 0: the storage of a sample pin holds a pointer, and it must already
    // aim at the host's buffer for position 0.
    EXPECT_EQ(*static_cast<float* const*>(pin.variable), host.Buffer(0).data());
    break;
  default:
    // Reached only if a type is added to the table with storage of its own but without a check
    // here.
    FAIL() << "no case for the type";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pin, PinStorage,
    testing::Values(StorageCase{"Enum", DT_ENUM, true}, StorageCase{"Bool", DT_BOOL, true},
                    StorageCase{"Float", DT_FLOAT, true}, StorageCase{"Int", DT_INT, true},
                    StorageCase{"Sample", DT_FSAMPLE, true}, StorageCase{"Text", DT_TEXT, false},
                    StorageCase{"Code2", 2, false}, StorageCase{"Code3", 3, false},
                    StorageCase{"Code7", 7, false}, StorageCase{"Code9", 9, false}),
    [](const auto& info) { return std::string(info.param.name); });

class NamedVariable : public testing::TestWithParam<std::int32_t> {};

// The module's member is used as it is: the runtime writes nothing into it.
TEST_P(NamedVariable, IsUsedDirectly) {
  // Every byte is different and none is 0, so a write of any width into the variable would be
  // seen.
  g_var = 0x0102030405060708;
  SetPins({Pin(DR_IN, GetParam(), 0, &g_var)});
  MockHost host(TestPins());
  // The host has written its values (a sample variable aims at the host's buffer) by the time
  // the module asks for the pin count.
  std::int64_t host_wrote = 0;
  host.on_call = [&](const HostCall& call) {
    if (call.opcode == HC_GET_PIN_COUNT) {
      host_wrote = g_var;
    }
  };
  host.Open();
  EXPECT_EQ(Command(host, TC_INSPECT_PIN, PinArgs(0)).variable, &g_var);
  // Compared with the snapshot and not with the starting pattern, because the host may have set
  // the variable before the pin count was asked.
  EXPECT_EQ(g_var, host_wrote);
  EXPECT_TRUE(host.CallsWith(HC_GET_PIN_BUFFER).empty());
}

INSTANTIATE_TEST_SUITE_P(Pin, NamedVariable,
                         testing::Values(DT_ENUM, DT_TEXT, DT_BOOL, DT_FSAMPLE, DT_FLOAT, DT_INT),
                         [](const auto& info) { return "Type" + std::to_string(info.param); });

// An unnamed sample pin asks for its buffer once, at binding, by its own position; a named one
// never asks.
TEST(Pin, UnnamedSamplePinFetchesItsBufferExactlyOnce) {
  SetPins({Pin(DR_IN, DT_FSAMPLE, 0, &g_var), Pin(DR_IN, DT_INT, IO_UI_COMMUNICATION),
           Pin(DR_IN, DT_INT), Pin(DR_OUT, DT_FSAMPLE)});
  MockHost host(TestPins());
  host.Open();
  const auto fetched = host.CallsWith(HC_GET_PIN_BUFFER);
  ASSERT_EQ(fetched.size(), 1u);
  // The position, not the description index: the editor-only pin is skipped, so description 3
  // becomes pin 2. Pin 0 has a sample type too but is named, which is why there is one call and
  // not two.
  EXPECT_EQ(fetched[0].index, 2);
  EXPECT_EQ(fetched[0].value, 0);
  EXPECT_EQ(fetched[0].ptr, 0);

  // From here on, processing, a status change and an inspection each get the chance to fetch the
  // buffer again, and none may.
  host.ClearCalls();
  host.ProcessBlock();
  host.DeliverStatus(2, ST_RUNNING);
  Command(host, TC_INSPECT_PIN, PinArgs(2));
  EXPECT_TRUE(host.CallsWith(HC_GET_PIN_BUFFER).empty()) << "fetched at binding only";
}

// --- Host traffic --------------------------------------------------------------------------------

// Six integer pins, opened.
class PinTraffic : public testing::Test {
protected:
  void SetUp() override {
    // Pin 0 is an integer input, pin 1 a sample input and pin 2 an integer output; with a count of
    // 6, pins 3 to 5 are copies of pin 2.
    SetPins({Pin(DR_IN, DT_INT), Pin(DR_IN, DT_FSAMPLE), Pin(DR_OUT, DT_INT, IO_REPEATABLE)});
    host = std::make_unique<MockHost>(TestPins());
    host->SetPinCount(6);
    host->Open();
    // Removes the calls made during opening, so that the tests can count their own from zero.
    host->ClearCalls();
  }
  // A pointer, because the host can only be made once SetUp has set the descriptions.
  std::unique_ptr<MockHost> host;
};

TEST_F(PinTraffic, TransmitStatusChangeSendsPositionStatusAndClock) {
  // Pin 5 is a copy of description 2, so the index 5 in the call shows that a copy reports its own
  // position.
  WVTestArgs args = PinArgs(5);
  args.time = 1000;
  args.status = ST_RUNNING;
  Command(*host, TC_TRANSMIT_STATUS, args);
  ASSERT_EQ(host->calls.size(), 1u);
  const HostCall& call = host->calls[0];
  EXPECT_EQ(call.opcode, HC_PIN_STATUS);
  EXPECT_EQ(call.index, 5);
  EXPECT_EQ(call.value, ST_RUNNING);
  EXPECT_EQ(call.ptr, 1000);
  EXPECT_EQ(call.opt, 0.0f);
}

TEST_F(PinTraffic, TransmitTimedDataSendsPositionDatumAndClock) {
  host->set_clock(70);
  WVTestArgs args = PinArgs(2);
  // The largest clock value. It is later than 70 only when compared as unsigned; taken as a signed
  // 32-bit number it would be -1 and trip the debug check for data in the past.
  args.time = 0xFFFFFFFFu;
  args.i1 = -42;
  Command(*host, TC_TRANSMIT_TIMED, args);
  const auto sent = host->CallsWith(HC_TIMED_DATA);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].index, 2);
  EXPECT_EQ(sent[0].value, -42);
  // Converted to unsigned first, since a 32-bit signed field would hold this clock as a negative
  // number.
  EXPECT_EQ(static_cast<std::uintptr_t>(sent[0].ptr), 0xFFFFFFFFu);
  EXPECT_EQ(sent[0].opt, 0.0f);
}

struct FlagCase {
  const char* name;
  wv_intptr answer;
  bool flag;
};

class HostFlag : public PinTraffic, public testing::WithParamInterface<FlagCase> {};

TEST_P(HostFlag, IsTrueForAnyNonzeroAnswer) {
  host->query_answer = GetParam().answer;
  // The answer is reduced to a truth value: 2 and -1 must both come back as 1.
  EXPECT_EQ(Command(*host, TC_QUERY_HOST_FLAG, PinArgs(4)).result, GetParam().flag ? 1 : 0);
  ASSERT_EQ(host->calls.size(), 1u);
  EXPECT_EQ(host->calls[0].opcode, HC_QUERY_PIN);
  EXPECT_EQ(host->calls[0].index, 4);
}

INSTANTIATE_TEST_SUITE_P(Pin, HostFlag,
                         testing::Values(FlagCase{"Zero", 0, false}, FlagCase{"One", 1, true},
                                         FlagCase{"Two", 2, true}, FlagCase{"MinusOne", -1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SampleCase {
  const char* name;
  std::uint32_t buffer_clock;
  std::uint32_t now;
};

class CurrentSample : public PinTraffic, public testing::WithParamInterface<SampleCase> {};

// The element of the clock's frame: now minus the clock of element 0, wrapping as unsigned.
TEST_P(CurrentSample, ReadsTheElementOfTheCurrentClock) {
  std::vector<float>& buffer = host->Buffer(1);
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    // Each element has a value of its own, so the result tells which one was read: 5.5 is element
    // 5.
    buffer[i] = static_cast<float>(i) + 0.5f;
  }
  host->buffer_clock = static_cast<wv_intptr>(GetParam().buffer_clock);
  host->set_clock(GetParam().now);
  // Plain: 105 - 100 = 5. Wrapping: 3 - 0xFFFFFFFE is also 5 in unsigned 32-bit arithmetic, so a
  // clock that overflows within the block still finds its element.
  EXPECT_EQ(Command(*host, TC_CURRENT_SAMPLE, PinArgs(1)).result_float, 5.5f);
  const auto asked = host->CallsWith(HC_GET_BUFFER_CLOCK);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].index, 1);
}

INSTANTIATE_TEST_SUITE_P(Pin, CurrentSample,
                         testing::Values(SampleCase{"Plain", 100, 105},
                                         SampleCase{"Wrapping", 0xFFFFFFFEu, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Assertions ----------------------------------------------------------------------------------

TEST_F(PinTraffic, TimedDataInThePastStopsDebugBuilds) {
  WV_SKIP_WITHOUT_ASSERTIONS();
  host->set_clock(500);
  WVTestArgs args = PinArgs(0);
  // One frame before the host's clock of 500, the smallest step that breaks the condition.
  args.time = 499;
  EXPECT_DEATH(Command(*host, TC_TRANSMIT_TIMED, args),
               AssertionReport("sampleclock >= m_module->SampleClock()", "WVPin"));
}

TEST_F(PinTraffic, TimedDataInThePastIsSentInReleaseBuilds) {
  WV_SKIP_WITH_ASSERTIONS();
  host->set_clock(500);
  WVTestArgs args = PinArgs(0);
  args.time = 499;
  Command(*host, TC_TRANSMIT_TIMED, args);
  ASSERT_EQ(host->CallsWith(HC_TIMED_DATA).size(), 1u);
  // Without assertions the late clock goes out unchanged; it is neither dropped nor moved up to
  // 500.
  EXPECT_EQ(host->CallsWith(HC_TIMED_DATA)[0].ptr, 499);
}

TEST_F(PinTraffic, CurrentSampleOfANonSamplePinStopsDebugBuilds) {
  WV_SKIP_WITHOUT_ASSERTIONS();
  EXPECT_DEATH(Command(*host, TC_CURRENT_SAMPLE, PinArgs(0)),
               AssertionReport("m_datatype == DT_FSAMPLE", "WVPin"));
}

// A release build reads silence instead of taking the integer variable for a buffer pointer.
TEST_F(PinTraffic, CurrentSampleOfANonSamplePinReadsZeroInReleaseBuilds) {
  WV_SKIP_WITH_ASSERTIONS();
  EXPECT_EQ(Command(*host, TC_CURRENT_SAMPLE, PinArgs(0)).result_float, 0.0f);
  // Pin 3 repeats the check on a copied output, whose integer variable is storage of its own.
  EXPECT_EQ(Command(*host, TC_CURRENT_SAMPLE, PinArgs(3)).result_float, 0.0f);
}

} // namespace
