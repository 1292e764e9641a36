// The module base through the exported entry points: the record it makes, its dispatcher, and
// the pin set-up of MD_OPEN.
#include "testpins.h"

#include <array>
#include <cstring>

using namespace wvtest;

namespace {

// Variables that descriptions name; the runtime only stores their addresses.
std::int64_t g_vars[4];

// Pins described with this flag alone belong to the editor and take no position among the pins
// that Open binds, so later descriptions move up by one. In the first repeatable case below,
// description 0 has it and description 1 lands on pin 0.
constexpr std::int32_t EDITOR_ONLY = IO_UI_COMMUNICATION;
// Adding the shared bit gives the pin a position again: the DT_TEXT description that uses this
// value is expected at pin 0.
constexpr std::int32_t SHARED = IO_UI_COMMUNICATION | IO_UI_SHARED;

// Compares addresses, not contents, so the values in g_vars do not matter. Null matches none of
// the elements, which lets a pin with no storage at all pass the check that uses this.
bool IsTestVariable(const void* p) {
  for (const std::int64_t& v : g_vars) {
    if (p == &v) {
      return true;
    }
  }
  return false;
}

// --- Pin set-up --------------------------------------------------------------------------------

// What one pin of the array looks like after MD_OPEN.
struct PinExpect {
  std::int32_t datatype = -1; // -1: left unbound
  int variable = -1;          // g_vars index, -1 for the pin's own storage (or none)
};
constexpr PinExpect UNBOUND{};
// Leaving out the variable index only demands that the pin points at none of the g_vars; it does
// not tell own storage from a null pointer.
constexpr PinExpect Bound(std::int32_t datatype, int variable = -1) {
  return {datatype, variable};
}

struct SetupCase {
  const char* name;
  std::vector<WVPinProperties> list;
  // The raw answer to HC_GET_PIN_COUNT, which may be negative. The expected count is the size of
  // pins, so an answer of -2 goes with an empty list there.
  std::int32_t host_pins;
  // Open asks upward from 0 until a description is refused or finds no host pin left, then asks
  // once more for the index before the one that stopped it. Three descriptions and four host pins
  // give 0, 1, 2, 3, 2; three descriptions and one host pin give 0, 1, 0. If index 0 already stops
  // the walk, the last question is -1.
  std::vector<std::int32_t> asked; // indexes GetPinProperties is asked by Open, in order
  std::vector<PinExpect> pins;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// SetupCase; failures then show the case name instead of a dump of the struct.
void PrintTo(const SetupCase& c, std::ostream* os) {
  *os << c.name;
}

class PinSetup : public testing::TestWithParam<SetupCase> {};

// Runs MD_OPEN against one list and one host pin count, then checks both sides of the result:
// which descriptions were asked for, and what each pin of the finished array is bound to.
TEST_P(PinSetup, BindsAudioPinsByPosition) {
  const SetupCase& c = GetParam();
  // The list has to be in place before the host is made, because constructing a MockHost already
  // asks the module for its descriptions.
  SetPins(c.list);
  MockHost host(TestPins());
  host.fixed_answers[HC_GET_PIN_COUNT] = c.host_pins;
  // Drops the questions asked while the host was constructed, so that AskedIndexes holds those of
  // Open alone.
  ClearLog();
  host.Open();

  EXPECT_EQ(AskedIndexes(), c.asked);
  // Fatal on a mismatch, since the loop below asks for every expected pin by its index and would
  // otherwise inspect pins that do not exist.
  ASSERT_EQ(Command(host, TC_PIN_COUNT).result, static_cast<std::intptr_t>(c.pins.size()));
  for (std::size_t p = 0; p < c.pins.size(); ++p) {
    SCOPED_TRACE("pin " + std::to_string(p));
    const WVTestArgs pin = Command(host, TC_INSPECT_PIN, PinArgs(static_cast<std::int32_t>(p)));
    const PinExpect& e = c.pins[p];
    // An unbound pin is checked for its bound flag only; its other fields carry no expectation.
    if (e.datatype < 0) {
      EXPECT_EQ(pin.bound, 0);
      continue;
    }
    // The fields compared next have a meaning only for a bound pin, so a failure here ends the
    // test.
    ASSERT_EQ(pin.bound, 1);
    EXPECT_EQ(pin.index, static_cast<std::int32_t>(p));
    EXPECT_EQ(pin.status, ST_STATIC);
    EXPECT_EQ(pin.datatype, e.datatype);
    if (e.variable >= 0) {
      EXPECT_EQ(pin.variable, &g_vars[e.variable]);
    } else {
      EXPECT_FALSE(IsTestVariable(pin.variable)) << "a copy or unnamed pin uses its own storage";
    }
  }
}

std::vector<SetupCase> SetupCases() {
  // Shorthand for an input pin. A negative var gives a null variable pointer; otherwise it must be
  // 0 to 3, the valid indexes of g_vars.
  const auto in = [](std::int32_t datatype, std::int32_t flags, int var) {
    return Pin(DR_IN, datatype, flags, var >= 0 ? &g_vars[var] : nullptr);
  };
  // Each row reads: name, descriptions, host pin count, indexes asked, resulting pins. In the
  // first repeatable row the editor-only description is skipped, descriptions 1 and 2 go to pins 0
  // and 1, and pins 2 and 3 become copies of description 2 with storage of their own. In the
  // shared row seven descriptions fill six pins, because just one of them is editor-only.
  return {
      {"EmptyListThreeHostPins", {}, 3, {0, -1}, {UNBOUND, UNBOUND, UNBOUND}},
      {"RepeatableLastPinCopiesIntoSurplus",
       {in(DT_INT, EDITOR_ONLY, 0), in(DT_FLOAT, 0, 1), in(DT_INT, IO_REPEATABLE, 2)},
       4,
       {0, 1, 2, 3, 2},
       {Bound(DT_FLOAT, 1), Bound(DT_INT, 2), Bound(DT_INT), Bound(DT_INT)}},
      {"RepeatableFlagCountsOnlyOnLastDescription",
       {in(DT_INT, EDITOR_ONLY, 0), in(DT_INT, IO_REPEATABLE, 1), in(DT_INT, EDITOR_ONLY, 2)},
       4,
       {0, 1, 2, 3, 2},
       {Bound(DT_INT, 1), UNBOUND, UNBOUND, UNBOUND}},
      {"RepeatableEditorOnlyLastPinMakesNoCopies",
       {in(DT_INT, 0, 0), in(DT_INT, EDITOR_ONLY | IO_REPEATABLE, 1)},
       3,
       {0, 1, 2, 1},
       {Bound(DT_INT, 0), UNBOUND, UNBOUND}},
      {"FewerHostPinsThanDescriptions",
       {in(DT_INT, 0, 0), in(DT_INT, 0, 1), in(DT_INT, 0, 2)},
       1,
       {0, 1, 0},
       {Bound(DT_INT, 0)}},
      {"SurplusHostPinsStayUnbound",
       {in(DT_INT, 0, 0)},
       3,
       {0, 1, 0},
       {Bound(DT_INT, 0), UNBOUND, UNBOUND}},
      // "shape", "gui_com_pin", "Val from DSP", "Index", "High Value", "Low Value", "Output".
      {"SharedPinsTakePositionsEditorPinsDoNot",
       {in(DT_TEXT, SHARED, 0), Pin(DR_OUT, DT_INT, IO_PATCH_STORE | IO_PRIVATE, &g_vars[1]),
        in(DT_INT, EDITOR_ONLY, -1), in(DT_FSAMPLE, 0, 2), in(DT_FSAMPLE, 0, 3),
        in(DT_FSAMPLE, 0, -1), Pin(DR_OUT, DT_FSAMPLE)},
       6,
       {0, 1, 2, 3, 4, 5, 6, 7, 6},
       {Bound(DT_TEXT, 0), Bound(DT_INT, 1), Bound(DT_FSAMPLE, 2), Bound(DT_FSAMPLE, 3),
        Bound(DT_FSAMPLE), Bound(DT_FSAMPLE)}},
      {"RepeatedTextPinsGetNoStorage",
       {in(DT_TEXT, IO_REPEATABLE, -1)},
       3,
       {0, 1, 0},
       {Bound(DT_TEXT), Bound(DT_TEXT), Bound(DT_TEXT)}},
      {"NoHostPins", {in(DT_INT, 0, 0)}, 0, {0, -1}, {}},
      {"NegativeHostPinCount", {in(DT_INT, IO_REPEATABLE, 0)}, -2, {0, -1}, {}},
  };
}

// The prefix makes this suite Open/PinSetup, which keeps it apart from the plain TEST below that
// also uses the name PinSetup.
INSTANTIATE_TEST_SUITE_P(Open, PinSetup, testing::ValuesIn(SetupCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A pin without storage of its own keeps a null variable; repeated copies never take the
// variable of the description they copy.
TEST(PinSetup, CopiesAndTextPinsHaveNoModuleVariable) {
  // The description does name a variable, so a null pointer on pin 1 shows that the copy did not
  // inherit it. DT_TEXT matters here: a copied DT_INT pin would have storage of its own instead.
  SetPins({Pin(DR_IN, DT_TEXT, IO_REPEATABLE, &g_vars[0])});
  MockHost host(TestPins());
  host.SetPinCount(2);
  host.Open();
  EXPECT_EQ(Command(host, TC_INSPECT_PIN, PinArgs(0)).variable, &g_vars[0]);
  EXPECT_EQ(Command(host, TC_INSPECT_PIN, PinArgs(1)).variable, nullptr);
}

// A second MD_OPEN frees the first pin array and builds a new one against the new count; the
// sanitizer build reports the first array if it were lost.
TEST(ModuleBase, SecondOpenRebuildsThePinArray) {
  SetPins({Pin(DR_IN, DT_INT, IO_REPEATABLE)});
  MockHost host(TestPins());
  host.SetPinCount(2);
  host.Open();
  // Growing from two pins to three makes the rebuild visible: an array kept from the first MD_OPEN
  // would still report two.
  host.SetPinCount(3);
  ClearLog();
  host.Open();
  // The full sequence appears again, so the second open reads the descriptions afresh instead of
  // reusing what the first one learned.
  EXPECT_EQ(AskedIndexes(), (std::vector<std::int32_t>{0, 1, 0}));
  ASSERT_EQ(Command(host, TC_PIN_COUNT).result, 3);
  for (std::int32_t p = 0; p < 3; ++p) {
    EXPECT_EQ(Command(host, TC_INSPECT_PIN, PinArgs(p)).bound, 1) << "pin " << p;
  }
}

// --- Dispatcher ----------------------------------------------------------------------------------

TEST(ModuleBase, PinPropertiesAreServedOnTheHostsRecordWithoutClearingIt) {
  // Kept in a variable because the name is later compared as a pointer: the host must receive this
  // very address, not an equal text elsewhere.
  const char* name = "Gate";
  std::vector<WVPinProperties> list{Pin(DR_IN, DT_INT), Pin(DR_OUT, DT_FSAMPLE, IO_PATCH_STORE)};
  list[1].name = name;
  SetPins(list);
  MockHost host(TestPins()); // before MD_OPEN

  WVPinProperties props;
  // A pattern no answer would produce by chance, so that a write to any byte of the record shows
  // up in the comparison with the copy.
  std::memset(&props, 0xAB, sizeof props);
  const WVPinProperties untouched = props;
  // The list holds indexes 0 and 1. These are the first index past the end, one further on, and
  // two negative ones; each must answer 0 and leave the record alone.
  for (std::int32_t index : {2, 3, -1, -100}) {
    EXPECT_EQ(host.Dispatch(MD_GET_PIN_PROPERTIES, index, 0, &props), 0) << index;
    EXPECT_EQ(std::memcmp(&props, &untouched, sizeof props), 0) << index;
  }

  EXPECT_EQ(host.Dispatch(MD_GET_PIN_PROPERTIES, 1, 0, &props), 1);
  EXPECT_EQ(props.direction, DR_OUT);
  EXPECT_EQ(props.datatype, DT_FSAMPLE);
  EXPECT_EQ(props.name, name);
  EXPECT_EQ(props.flags, IO_PATCH_STORE);
  EXPECT_EQ(props.reserved, untouched.reserved) << "the host's record is passed on as it is";
}

// One index sent with MD_HOST_NOTICE and the log entries it must cause, in order.
struct NoticeCase {
  const char* name;
  std::int32_t index;
  std::vector<std::int32_t> kinds;
};

class HostNotice : public testing::TestWithParam<NoticeCase> {};

TEST_P(HostNotice, PassesTheIndexOnOnlyWhenPositive) {
  SetPins({});
  MockHost host(TestPins());
  ClearLog();
  // The value 3 differs from every index in the cases, so passing on the value in place of the
  // index would be noticed below.
  EXPECT_EQ(host.Dispatch(MD_HOST_NOTICE, GetParam().index, 3, nullptr, 1.0f), 0);
  EXPECT_EQ(Kinds(), GetParam().kinds);
  const auto values = EntriesOf(TL_HOST_NOTICE_VALUE);
  // For 0 and -2 there is no value entry to look at; that it is absent was already checked through
  // the kinds.
  if (!values.empty()) {
    EXPECT_EQ(values[0].a, GetParam().index);
  }
}

// Zero and One sit on either side of the limit: 0 gives the plain notice only, while 1 is the
// smallest index that is passed on as well.
INSTANTIATE_TEST_SUITE_P(
    ModuleBase, HostNotice,
    testing::Values(NoticeCase{"Zero", 0, {TL_HOST_NOTICE}},
                    NoticeCase{"Five", 5, {TL_HOST_NOTICE, TL_HOST_NOTICE_VALUE}},
                    NoticeCase{"One", 1, {TL_HOST_NOTICE, TL_HOST_NOTICE_VALUE}},
                    NoticeCase{"MinusTwo", -2, {TL_HOST_NOTICE}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModuleBase, HostRequestPassesValueIndexAndPointerOn) {
  SetPins({});
  MockHost host(TestPins());
  ClearLog();
  int target = 0;
  // Index 9 and value 77 differ so that a swap would show: the log must hold the value in a and
  // the index in b.
  EXPECT_EQ(host.Dispatch(MD_HOST_REQUEST, 9, 77, &target, 2.0f), 0);
  const auto requests = EntriesOf(TL_HOST_REQUEST);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].a, 77);
  EXPECT_EQ(requests[0].b, 9);
  EXPECT_EQ(requests[0].p, reinterpret_cast<std::intptr_t>(&target));
}

TEST(ModuleBase, SampleRateTravelsInOptAndBlockSizeInValue) {
  SetPins({});
  MockHost host(TestPins());
  WVTestArgs settings = Command(host, TC_SETTINGS);
  // The settings before any opcode has set them: a block size of 1024 and a sample rate of 44100.
  EXPECT_EQ(settings.result, 1024);
  EXPECT_EQ(settings.result_float, 44100.0f);

  // Index 7 and value 5 are decoys. The rate must come from the float argument, and the block size
  // must still be 1024 afterwards.
  EXPECT_EQ(host.Dispatch(MD_SAMPLE_RATE, 7, 5, nullptr, 48000.0f), 0);
  settings = Command(host, TC_SETTINGS);
  EXPECT_EQ(settings.result_float, 48000.0f);
  EXPECT_EQ(settings.result, 1024);

  // The reverse check: 256 must be taken from the value, and the float 3.0 must not disturb the
  // rate of 48000 set before.
  EXPECT_EQ(host.Dispatch(MD_BLOCK_SIZE, 7, 256, nullptr, 3.0f), 0);
  settings = Command(host, TC_SETTINGS);
  EXPECT_EQ(settings.result, 256);
  EXPECT_EQ(settings.result_float, 48000.0f);
}

class UnknownOpcode : public testing::TestWithParam<std::int32_t> {};

TEST_P(UnknownOpcode, AnswersZeroAndChangesNothing) {
  SetPins({Pin(DR_IN, DT_INT, IO_REPEATABLE)});
  MockHost host(TestPins());
  // Both settings differ from the defaults of 44100 and 1024, so an opcode that reset them would
  // be caught as well as one that took over its arguments.
  host.Open(48000.0f, 32);
  // Copied after MD_OPEN, because opening may itself change the record; only changes made by the
  // tested opcode should count.
  const WVModuleRecord before = *host.record();
  host.ClearCalls();
  ClearLog();

  int target = 5;
  EXPECT_EQ(host.Dispatch(GetParam(), 1, 2, &target, 3.0f), 0);

  EXPECT_TRUE(Entries().empty()) << "no operation of the module was called";
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(std::memcmp(&before, host.record(), sizeof before), 0);
  EXPECT_EQ(target, 5);
  const WVTestArgs settings = Command(host, TC_SETTINGS);
  EXPECT_EQ(settings.result, 32);
  EXPECT_EQ(settings.result_float, 48000.0f);
  EXPECT_EQ(Command(host, TC_PIN_COUNT).result, 1);
}

// Opcodes 7 and 10 are left out on purpose: they stop a build with assertions and are covered by
// RefusedOpcode.
INSTANTIATE_TEST_SUITE_P(ModuleBase, UnknownOpcode, testing::Values(4, 5, 9, 11, 14, 100, -1),
                         [](const auto& info) {
                           // googletest does not accept a minus sign in a test name, so -1 becomes
                           // Minus1.
                           return info.param < 0 ? "Minus" + std::to_string(-info.param)
                                                 : "Op" + std::to_string(info.param);
                         });

TEST(ModuleBase, CloseCallsCloseThenTheDestructorAndAnswersOne) {
  SetPins({Pin(DR_IN, DT_INT)});
  // Made without a MockHost, because this test closes the instance itself. MD_CLOSE runs the
  // destructor, so the record must not be touched after that call.
  auto* record = static_cast<WVModuleRecord*>(TestPins().makeModule(0, 1, nullptr, nullptr));
  ASSERT_NE(record, nullptr);
  record->dispatcher(record, MD_OPEN, 0, 0, nullptr, 0.0f);
  ClearLog();
  EXPECT_EQ(record->dispatcher(record, MD_CLOSE, 0, 0, nullptr, 0.0f), 1);
  EXPECT_EQ(Kinds(), (std::vector<std::int32_t>{TL_CLOSE, TL_DESTROY}));
}

// Without a callback every host call answers 0: the instance opens with no pins, its clock is
// 0, and switching the process function still updates the record.
TEST(ModuleBase, NullCallbackMakesEveryHostCallAnswerZero) {
  SetPins({Pin(DR_IN, DT_FSAMPLE), Pin(DR_OUT, DT_INT, IO_REPEATABLE)});
  auto* record = static_cast<WVModuleRecord*>(TestPins().makeModule(0, 1, nullptr, nullptr));
  ASSERT_NE(record, nullptr);
  ClearLog();
  EXPECT_EQ(record->dispatcher(record, MD_OPEN, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(AskedIndexes(), (std::vector<std::int32_t>{0, -1})) << "a pin count of 0";
  EXPECT_EQ(Command(record, TC_PIN_COUNT).result, 0);
  EXPECT_EQ(Command(record, TC_SAMPLE_CLOCK).result, 0);
  EXPECT_EQ(Command(record, TC_GET_PROCESS).code_choice, TCODE_A);

  WVTestArgs args{};
  args.code_choice = TCODE_B;
  Command(record, TC_SET_PROCESS, args);
  EXPECT_EQ(Command(record, TC_GET_PROCESS).code_choice, TCODE_B);
  ClearLog();
  // Called through the record as a host would, so the 2 expected in the log proves that the record
  // holds the function chosen with TCODE_B, not merely that the module remembers the choice.
  record->process_function(record->object, 0, 8);
  EXPECT_EQ(EntriesOf(TL_PROCESS).at(0).c, 2);

  args.time = 0;
  args.type = EV_TIMED_DATA;
  Command(record, TC_ADD_EVENT, args); // informs nobody
  EXPECT_EQ(record->dispatcher(record, MD_CLOSE, 0, 0, nullptr, 0.0f), 1);
}

// The info record is shared by all instances, and each MD_GET_PROCESS_INFO points it at the
// process handle of the instance asked. A host must therefore read it before it asks another
// instance.
TEST(ModuleBase, ProcessInfoIsOneRecordPointingAtTheLastAsker) {
  SetPins({});
  MockHost first(TestPins());
  MockHost second(TestPins());
  auto* info_first = reinterpret_cast<WVProcessInfo*>(first.Dispatch(MD_GET_PROCESS_INFO));
  ASSERT_NE(info_first, nullptr);
  // Has to be checked before the second instance is asked, since that call redirects the same
  // record.
  EXPECT_EQ(info_first->handle,
            reinterpret_cast<WVProcessHandle*>(Command(first, TC_GET_PROCESS).p));
  auto* info_second = reinterpret_cast<WVProcessInfo*>(second.Dispatch(MD_GET_PROCESS_INFO));
  EXPECT_EQ(info_second, info_first);

  const WVTestArgs process = Command(second, TC_GET_PROCESS);
  EXPECT_EQ(info_second->version, 1);
  EXPECT_EQ(info_second->handle_size, static_cast<std::int32_t>(sizeof(WVProcessHandle)));
  if (WV_BOUNDARY_32) {
    EXPECT_EQ(info_second->handle_size, 16);
  }
  EXPECT_EQ(info_second->handle, reinterpret_cast<WVProcessHandle*>(process.p));
  EXPECT_EQ(info_second->reserved, 0);
  // Follows the handle to its code pointer, which must be the function the host calls through the
  // record.
  EXPECT_EQ(info_second->handle->code, second.record()->process_function);
}

// --- The freshly made record -------------------------------------------------------------------

TEST(ModuleRecord, FreshRecordHasTheBoundaryLayout) {
  SetPins({Pin(DR_IN, DT_INT)});
  // Only a recognisable bit pattern. It is stored and compared but never dereferenced, so it need
  // not point at anything.
  void* host_data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0xA5C3F00Du));
  MockHost host(TestPins(), host_data);
  const WVModuleRecord* record = host.record();

  std::array<unsigned char, 4> magic{};
  std::memcpy(magic.data(), record, 4);
  // Compared byte by byte in memory order, so the byte order of the stored value is checked along
  // with the value.
  EXPECT_EQ(magic, (std::array<unsigned char, 4>{0x4C, 0x50, 0x56, 0x57}));
  EXPECT_EQ(record->version, 1);
  void* stored_host_data = nullptr;
  std::memcpy(&stored_host_data, &record->host_data, sizeof stored_host_data);
  EXPECT_EQ(std::memcmp(&stored_host_data, &host_data, sizeof host_data), 0);
  EXPECT_NE(record->object, nullptr);
  EXPECT_EQ(record->reserved1, 0);
  EXPECT_NE(record->dispatcher, nullptr);
  EXPECT_NE(record->process_function, nullptr);
  EXPECT_NE(record->event_handler, nullptr);
  for (std::int32_t word : record->reserved2) {
    EXPECT_EQ(word, 0);
  }
  const WVTestArgs process = Command(host, TC_GET_PROCESS);
  EXPECT_EQ(process.code_choice, TCODE_IDLE);
  EXPECT_EQ(process.this_adjust, 0);
  EXPECT_EQ(process.base_offset, 0);
  EXPECT_EQ(process.table_index, 0);
}

// The first process function returns at once: before MD_OPEN, with any arguments, even without
// an object.
TEST(ModuleRecord, FirstProcessFunctionIsHarmlessBeforeOpen) {
  SetPins({Pin(DR_IN, DT_FSAMPLE)});
  MockHost host(TestPins());
  const WVModuleRecord before = *host.record();
  host.ClearCalls();
  ClearLog();
  host.record()->process_function(host.record()->object, 3, 64);
  // Negative arguments, then a null object with huge ones: a function that looped over the frames
  // or read the object would not get through these calls unnoticed.
  host.record()->process_function(host.record()->object, -7, -1);
  host.record()->process_function(nullptr, 1 << 30, 1 << 30);
  EXPECT_TRUE(Entries().empty());
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(std::memcmp(&before, host.record(), sizeof before), 0);
}

TEST(ModuleRecord, TwoInstancesHaveTheirOwnRecordAndObject) {
  SetPins({});
  // Both hosts are alive at the same time, so equal addresses could not be explained by memory
  // being reused.
  MockHost first(TestPins());
  MockHost second(TestPins());
  EXPECT_NE(first.record(), second.record());
  EXPECT_NE(first.record()->object, second.record()->object);
}

// --- Assertions --------------------------------------------------------------------------------

class RefusedOpcode : public testing::TestWithParam<std::int32_t> {};

TEST_P(RefusedOpcode, StopsDebugBuilds) {
  WV_SKIP_WITHOUT_ASSERTIONS();
  SetPins({});
  // The host is made inside the statement because EXPECT_DEATH runs it in a child process; the
  // abort ends that process and the test itself goes on.
  EXPECT_DEATH(
      {
        MockHost host(TestPins());
        host.Dispatch(GetParam());
      },
      AssertionReport("false", "WVModule_base"));
}

// Counterpart of the death test above for the same opcodes. The two skip macros let just one of
// the pair do its work in a given build.
TEST_P(RefusedOpcode, AnswersZeroInReleaseBuilds) {
  WV_SKIP_WITH_ASSERTIONS();
  SetPins({});
  MockHost host(TestPins());
  ClearLog();
  EXPECT_EQ(host.Dispatch(GetParam(), 1, 1, nullptr, 1.0f), 0);
  EXPECT_TRUE(Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(ModuleBase, RefusedOpcode, testing::Values(7, 10),
                         [](const auto& info) { return "Op" + std::to_string(info.param); });

// The checked condition as text. It holds for a pin that is not stored, is private, is an output
// or has the editor flag. A DR_IN pin with IO_PATCH_STORE alone fails all four parts.
const char* const DECLARATION_RULE =
    "(((WVPinProperties*)ptr)->flags & IO_PATCH_STORE) == 0 || "
    "(((WVPinProperties*)ptr)->flags & IO_PRIVATE) != 0 || "
    "((WVPinProperties*)ptr)->direction == DR_OUT || "
    "( ( (WVPinProperties*)ptr)->flags & IO_UI_COMMUNICATION) != 0";

TEST(DeclarationRule, StoredInputWithoutPrivateOrEditorFlagStopsDebugBuilds) {
  WV_SKIP_WITHOUT_ASSERTIONS();
  // No MD_OPEN is needed to trigger the report: constructing the host requests the descriptions,
  // and that request runs the check.
  SetPins({Pin(DR_IN, DT_INT, IO_PATCH_STORE)});
  EXPECT_DEATH({ MockHost host(TestPins()); }, AssertionReport(DECLARATION_RULE, "WVModule_base"));
}

// The rule is checked on the host's record whatever the module answered, so a record the host
// left broken is reported even past the end of the list.
TEST(DeclarationRule, IsCheckedOnTheHostsRecordPastTheList) {
  WV_SKIP_WITHOUT_ASSERTIONS();
  // With an empty list, index 4 is refused and nothing is filled in, so the check sees the flags
  // the host itself put there. DR_CONFIG is not DR_OUT and does not satisfy the rule.
  SetPins({});
  EXPECT_DEATH(
      {
        auto* record = static_cast<WVModuleRecord*>(TestPins().makeModule(0, 1, nullptr, nullptr));
        WVPinProperties props = Pin(DR_CONFIG, DT_INT, IO_PATCH_STORE);
        record->dispatcher(record, MD_GET_PIN_PROPERTIES, 4, 0, &props, 0.0f);
      },
      AssertionReport(DECLARATION_RULE, "WVModule_base"));
}

// Open's own queries are not checked; only MD_GET_PIN_PROPERTIES is.
TEST(DeclarationRule, OpenDoesNotCheckIt) {
  SetPins({Pin(DR_IN, DT_INT)});
  MockHost host(TestPins());
  // The list is swapped only after the host exists. Had the broken description been there during
  // construction, a debug build would have stopped before reaching Open.
  SetPins({Pin(DR_IN, DT_INT, IO_PATCH_STORE)});
  host.Open();
  EXPECT_EQ(Command(host, TC_INSPECT_PIN, PinArgs(0)).bound, 1);
}

TEST(DeclarationRule, ReleaseBuildsServeABrokenDescription) {
  WV_SKIP_WITH_ASSERTIONS();
  SetPins({Pin(DR_IN, DT_INT, IO_PATCH_STORE)});
  MockHost host(TestPins());
  WVPinProperties props{};
  EXPECT_EQ(host.Dispatch(MD_GET_PIN_PROPERTIES, 0, 0, &props), 1);
  EXPECT_EQ(props.flags, IO_PATCH_STORE);
}

// Each allowed combination passes the debug check.
TEST(DeclarationRule, StoredPinsThatArePrivateOutputOrEditorPinsPass) {
  // One pin for each part of the rule: private, output, editor, and not stored at all.
  SetPins({Pin(DR_IN, DT_INT, IO_PATCH_STORE | IO_PRIVATE), Pin(DR_OUT, DT_INT, IO_PATCH_STORE),
           Pin(DR_IN, DT_TEXT, IO_PATCH_STORE | IO_UI_COMMUNICATION), Pin(DR_IN, DT_INT)});
  MockHost host(TestPins());
  EXPECT_EQ(host.Descriptions().size(), 4u);
}

TEST(ModuleBase, GetPinWithoutPinsStopsDebugBuilds) {
  WV_SKIP_WITHOUT_ASSERTIONS();
  // A pin is described, yet the pin array does not exist until MD_OPEN, so asking for pin 0 must
  // trip the assertion.
  SetPins({Pin(DR_IN, DT_INT)});
  EXPECT_DEATH(
      {
        MockHost host(TestPins());
        Command(host, TC_GET_PIN, PinArgs(0)); // before MD_OPEN
      },
      AssertionReport("m_pins != 0", "WVModule_base"));
}

} // namespace
