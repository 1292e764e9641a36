// The one decoding of host calls and editor requests: each raw call reaches its typed handler with
// its arguments and answers what the handler says, a call of the wrong form reaches the policy
// instead, and an answerer that overrides nothing answers every call harmlessly.
#include "host/core/answerer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace {

using wvhost::kit::WVAnswerer;
using wvhost::kit::WVMisbehaviour;
using wvhost::kit::WVMisbehaviourKind;
using wvhost::kit::WVSide;
using wvhost::kit::WVValueWord;

// Only the address matters: OnPinBuffer hands it out and the PinBuffer case expects that same
// address back as the raw answer. Likewise g_window is recognised by its address, not by its size.
float g_buffer[4];
const WVWindowInfo g_window{160, 100};

// Says what it heard, one line a handler, and answers with fixed values.
class Heard final : public WVAnswerer {
  friend class WVAnswerer; // AnswerHostCall calls the handlers directly

public:
  // What the handlers said, in call order and joined by "; ". It stays empty as long as no handler
  // has run, which is how the tests show that a call was stopped or ignored.
  std::string heard;
  // Copies of what the policy was told, kept apart from `heard` so that a test can check that a
  // call reached one and not the other.
  std::vector<WVMisbehaviour> misbehaviours;
  // What PinRange answers for both sides. With 8, pins 0 to 7 pass and 8 is refused; with 0 even
  // pin 0 is refused; the negative default means there is no range and the handlers get any pin.
  std::int32_t range = -1;
  // The answer to both the narrow and the wide text request. A test changes it between calls to
  // tell one answer from the next.
  std::string text = "abc";

  using WVAnswerer::AnswerCall;

protected:
  void OnMisbehaviour(const WVMisbehaviour& m) override { misbehaviours.push_back(m); }
  std::int32_t PinRange(WVSide) override { return range; }

  void OnPinStatus(std::int32_t position, std::int32_t status, std::uint32_t clock) override {
    Say("status " + std::to_string(position) + " " + std::to_string(status) + " " +
        std::to_string(clock));
  }
  wv_intptr OnQueryPin(std::int32_t position) override {
    Say("query " + std::to_string(position));
    return 7;
  }
  // Above 2147483647 on purpose: where wv_intptr has 64 bits, an answer that went through a signed
  // 32-bit integer would come out negative and no longer match the SampleClockAs32Bits case.
  std::uint32_t OnSampleClock() override {
    Say("clock");
    return 4000000000u;
  }
  void OnTimedData(std::int32_t position, std::int32_t datum, std::uint32_t clock) override {
    Say("timed " + std::to_string(position) + " " + std::to_string(datum) + " " +
        std::to_string(clock));
  }
  float* OnPinBuffer(std::int32_t position) override {
    Say("buffer " + std::to_string(position));
    return g_buffer;
  }
  std::uint32_t OnBufferClock(std::int32_t position) override {
    Say("buffer clock " + std::to_string(position));
    return 640;
  }
  void OnSleep() override { Say("sleep"); }
  std::int32_t OnPinCount() override {
    Say("count");
    return 5;
  }
  // Reading both fields through the reference shows that the pointer of the raw call was taken as
  // an event: g_event gives "event 1234 2".
  void OnAddEvent(const WVEvent& event) override {
    Say("event " + std::to_string(event.time_stamp) + " " + std::to_string(event.event_type));
  }
  void OnProcessFunctionChanged() override { Say("process changed"); }

  void OnRedraw() override { Say("redraw"); }
  // Appending `t` needs a real string. The TextMissing case checks that a null text goes to the
  // policy and never gets here.
  void OnWritePinText(std::int32_t pin, const char* t) override {
    Say("write text " + std::to_string(pin) + " " + t);
  }
  // Returned by value, while the raw request answers with a bare pointer, so the answerer itself
  // has to keep the string alive after this returns.
  std::string OnReadPinText(std::int32_t pin) override {
    Say("read text " + std::to_string(pin));
    return text;
  }
  // A float word, so that a slot filled with a converted integer instead of the float's own bits
  // would be noticed.
  WVValueWord OnReadPinValue(std::int32_t pin) override {
    Say("read value " + std::to_string(pin));
    return WVValueWord::Float(0.5f);
  }
  // The integer and the float travel in separate arguments of one request, so both are logged.
  // std::to_string prints six decimals, which is why 0.25 is expected as "0.250000".
  void OnWritePinValue(std::int32_t pin, std::int32_t integer, float number) override {
    Say("write value " + std::to_string(pin) + " " + std::to_string(integer) + " " +
        std::to_string(number));
  }
  // Compares addresses, so a null, a copy or any other window logs "?" and fails the case's
  // expected text.
  void OnCaptureMouse(const WVWindowInfo* w) override { Say(w == &g_window ? "capture" : "?"); }
  void OnReleaseMouse(const WVWindowInfo* w) override { Say(w == &g_window ? "release" : "?"); }
  bool OnIsMouseCaptured(const WVWindowInfo* w) override {
    Say(w == &g_window ? "captured?" : "?");
    return true;
  }

private:
  // Puts the separator only between entries, so a single call logs its bare line and two calls
  // log, for example, "query 1000; read value -5".
  void Say(const std::string& line) { heard += (heard.empty() ? "" : "; ") + line; }
};

// The event HC_ADD_EVENT carries; the slot GH_READ_PIN_VALUE fills.
WVEvent g_event{1234, EV_TIMED_DATA, 0, 0, 0, nullptr};
std::uint32_t g_slot;

// Names the pointer argument of a case. PointerFor turns it into the real pointer when the test
// runs.
enum class Ptr { None, Clock, Event, Text, Slot, Window };

// One raw call and its expected outcome: `heard` is the complete log the call must leave, empty
// when no handler may run, and `answer` is the raw return value.
struct CallCase {
  const char* name;
  WVSide side;
  std::int32_t opcode;
  std::int32_t index;
  std::int32_t value;
  Ptr ptr;
  float opt;
  const char* heard;
  wv_intptr answer;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// bytes of the struct.
void PrintTo(const CallCase& c, std::ostream* out) {
  *out << c.name;
}

void* PointerFor(Ptr ptr) {
  switch (ptr) {
  case Ptr::Clock:
    // A clock is not pointed to but carried in the pointer's own bits. Going through the unsigned
    // std::uintptr_t keeps 3000000000, which does not fit a signed 32-bit integer, from being
    // sign-extended.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(3000000000u));
  case Ptr::Event:
    return &g_event;
  case Ptr::Text:
    return const_cast<char*>("hello");
  case Ptr::Slot:
    return &g_slot;
  case Ptr::Window:
    return const_cast<WVWindowInfo*>(&g_window);
  default:
    return nullptr;
  }
}

class Decoding : public ::testing::TestWithParam<CallCase> {};

// A call through the virtual table (AnswerCall), and a host call also through the decoding with
// the host's handlers called directly (AnswerHostCall): the two must decode alike.
enum class Path { Virtual, Direct };
// Editor requests have only the virtual path, because AnswerHostCall takes no side and decodes
// host calls alone.
std::vector<Path> PathsFor(WVSide side) {
  return side == WVSide::Processing ? std::vector{Path::Virtual, Path::Direct}
                                    : std::vector{Path::Virtual};
}
// Host stays a template parameter so that AnswerHostCall sees the concrete class. The direct path
// drops `side` and `opt`, so it may be chosen only for processing-side calls, as PathsFor does.
template <class Host>
wv_intptr Answer(Path path, Host& host, WVSide side, std::int32_t opcode, std::int32_t index,
                 std::int32_t value, void* ptr, float opt) {
  return path == Path::Direct ? WVAnswerer::AnswerHostCall(host, opcode, index, value, ptr)
                              : host.AnswerCall(side, opcode, index, value, ptr, opt);
}

TEST_P(Decoding, EachCallReachesItsHandlerWithItsArguments) {
  const CallCase& c = GetParam();
  for (const Path path : PathsFor(c.side)) {
    // A new host for each path; otherwise the second path would append to the first one's log and
    // the comparison would fail.
    Heard host;
    // Lets pins 0 to 7 through, which covers the cases that name a pin. Init3Ignored passes 100 as
    // its index and must still cause no misbehaviour, so the range must not be applied to that
    // request.
    host.range = 8;
    g_slot = 0;
    const wv_intptr answer =
        Answer(path, host, c.side, c.opcode, c.index, c.value, PointerFor(c.ptr), c.opt);
    // The whole log is compared, so a handler called twice, or a second handler called as well,
    // fails too.
    EXPECT_EQ(host.heard, c.heard);
    EXPECT_EQ(answer, c.answer);
    EXPECT_TRUE(host.misbehaviours.empty());
  }
}

constexpr WVSide P = WVSide::Processing;
constexpr WVSide E = WVSide::Editor;

// WideTextLength passes no buffer and a capacity of 0, which is a legal way to ask for the length
// alone: "abc" answers 4, the terminator included. A null buffer with a capacity of 4 is a
// misbehaviour instead, see WideBufferMissing. The case names become test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Calls, Decoding,
    ::testing::Values(CallCase{"PinStatusWithItsClock", P, HC_PIN_STATUS, 2, ST_RUNNING, Ptr::Clock,
                               0.0f, "status 2 2 3000000000", 0},
                      CallCase{"QueryPin", P, HC_QUERY_PIN, 3, 0, Ptr::None, 0.0f, "query 3", 7},
                      CallCase{"SampleClockAs32Bits", P, HC_GET_SAMPLE_CLOCK, 0, 0, Ptr::None, 0.0f,
                               "clock", static_cast<wv_intptr>(4000000000u)},
                      CallCase{"TimedData", P, HC_TIMED_DATA, 1, -9, Ptr::Clock, 0.0f,
                               "timed 1 -9 3000000000", 0},
                      CallCase{"PinBuffer", P, HC_GET_PIN_BUFFER, 4, 0, Ptr::None, 0.0f, "buffer 4",
                               reinterpret_cast<wv_intptr>(g_buffer)},
                      CallCase{"BufferClock", P, HC_GET_BUFFER_CLOCK, 0, 0, Ptr::None, 0.0f,
                               "buffer clock 0", 640},
                      CallCase{"Sleep", P, HC_SLEEP, 0, 0, Ptr::None, 0.0f, "sleep", 0},
                      CallCase{"PinCount", P, HC_GET_PIN_COUNT, 0, 0, Ptr::None, 0.0f, "count", 5},
                      CallCase{"AddEventCopied", P, HC_ADD_EVENT, 0, 0, Ptr::Event, 0.0f,
                               "event 1234 2", 0},
                      CallCase{"ProcessFunctionChanged", P, HC_PROCESS_FUNCTION_CHANGED, 0, 0,
                               Ptr::None, 0.0f, "process changed", 0},
                      CallCase{"Redraw", E, GH_REDRAW, 0, 0, Ptr::None, 0.0f, "redraw", 0},
                      CallCase{"WritePinText", E, GH_WRITE_PIN_TEXT, 6, 0, Ptr::Text, 0.0f,
                               "write text 6 hello", 0},
                      CallCase{"WritePinValueCarriesBoth", E, GH_WRITE_PIN_VALUE, 7, 3, Ptr::None,
                               0.25f, "write value 7 3 0.250000", 0},
                      CallCase{"CaptureWithTheWindow", E, GH_CAPTURE_MOUSE, 0, 0, Ptr::Window, 0.0f,
                               "capture", 0},
                      CallCase{"ReleaseWithTheWindow", E, GH_RELEASE_MOUSE, 0, 0, Ptr::Window, 0.0f,
                               "release", 0},
                      CallCase{"IsCapturedIsOne", E, GH_IS_MOUSE_CAPTURED, 0, 0, Ptr::Window, 0.0f,
                               "captured?", 1},
                      CallCase{"ReadPinValueFillsTheSlot", E, GH_READ_PIN_VALUE, 1, 0, Ptr::Slot,
                               0.0f, "read value 1", 0},
                      CallCase{"WideTextLength", E, GH_READ_PIN_WIDE_TEXT, 2, 0, Ptr::None, 0.0f,
                               "read text 2", 4},
                      // The construction requests and GH_OPCODE_8 have nothing to answer.
                      CallCase{"Init3Ignored", E, GH_INIT_3, 100, 100, Ptr::None, 0.0f, "", 0},
                      CallCase{"Init4Ignored", E, GH_INIT_4, 1, 0, Ptr::None, 0.0f, "", 0},
                      CallCase{"Init11Ignored", E, GH_INIT_11, 0, 0, Ptr::None, 0.0f, "", 0},
                      CallCase{"Opcode8Ignored", E, GH_OPCODE_8, 0, 0, Ptr::None, 0.0f, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The second text differs in length and content from the first, so an answerer that went on
// serving the earlier string would be caught.
TEST(Answerer, AReadTextStaysValidUntilTheNextRequest) {
  Heard host;
  const auto* first =
      reinterpret_cast<const char*>(host.AnswerCall(E, GH_READ_PIN_TEXT, 0, 0, nullptr, 0.0f));
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "abc");
  host.text = "defgh";
  EXPECT_STREQ(
      reinterpret_cast<const char*>(host.AnswerCall(E, GH_READ_PIN_TEXT, 1, 0, nullptr, 0.0f)),
      "defgh");
  EXPECT_EQ(g_slot, 0u);
  host.AnswerCall(E, GH_READ_PIN_VALUE, 0, 0, &g_slot, 0.0f);
  // The slot holds the raw bits of the float: 0.5f is stored as 0x3F000000, not as a rounded
  // integer.
  EXPECT_EQ(g_slot, std::bit_cast<std::uint32_t>(0.5f));
}

TEST(Answerer, AWideTextIsCutToTheBufferAndAlwaysTerminated) {
  Heard host;
  host.text = "wide";
  char16_t buffer[8];
  // Fills the buffer with non-zero units, so a terminator found later was written by the answerer
  // and was not there by chance.
  std::memset(buffer, 0x7F, sizeof buffer);
  // `value` is the capacity in char16_t units. "wide" needs 4 units and a terminator, so it fits
  // into 8, and the answer is 5.
  EXPECT_EQ(host.AnswerCall(E, GH_READ_PIN_WIDE_TEXT, 0, 8, buffer, 0.0f), 5);
  EXPECT_EQ(std::u16string(buffer), u"wide");
  EXPECT_EQ(host.AnswerCall(E, GH_READ_PIN_WIDE_TEXT, 0, 3, buffer, 0.0f), 5)
      << "the answer is the whole text's length";
  // Of the 3 units one is kept for the terminator, which leaves room for "wi". The answer still
  // being 5 tells a caller how large a buffer the whole text needs.
  EXPECT_EQ(std::u16string(buffer), u"wi");
}

// Has no pointer column because the test passes null for every case. That is the fault itself in
// the NullArgument cases and must not matter in the others.
struct MisbehaviourCase {
  const char* name;
  WVSide side;
  std::int32_t opcode;
  std::int32_t index;
  std::int32_t value;
  std::int32_t range;
  WVMisbehaviourKind kind;
  // The wording the policy gets for the missing thing, such as "a slot". It is an empty string,
  // not null, for the other kinds.
  const char* argument;
  const char* symbol; // null for an unknown opcode
};
void PrintTo(const MisbehaviourCase& c, std::ostream* out) {
  *out << c.name;
}

class Misbehaviour : public ::testing::TestWithParam<MisbehaviourCase> {};

TEST_P(Misbehaviour, ReachesThePolicyAndNoHandlerAndIsAnsweredZero) {
  const MisbehaviourCase& c = GetParam();
  for (const Path path : PathsFor(c.side)) {
    Heard host;
    host.range = c.range;
    // With a null pointer throughout, a request with both a bad pin and a missing buffer must be
    // reported once, as NoSuchPin.
    EXPECT_EQ(Answer(path, host, c.side, c.opcode, c.index, c.value, nullptr, 0.0f), 0);
    EXPECT_EQ(host.heard, "");
    // An assertion rather than an expectation, because the next line indexes the vector and must
    // not run when it is empty.
    ASSERT_EQ(host.misbehaviours.size(), 1u);
    const WVMisbehaviour& m = host.misbehaviours[0];
    EXPECT_EQ(m.side, c.side);
    EXPECT_EQ(m.kind, c.kind);
    EXPECT_EQ(m.opcode, c.opcode);
    EXPECT_EQ(m.index, c.index);
    EXPECT_EQ(m.value, c.value);
    EXPECT_STREQ(m.argument, c.argument);
    // `pins` is compared for this kind only; the other cases demand nothing of it.
    if (c.kind == WVMisbehaviourKind::NoSuchPin) {
      EXPECT_EQ(m.pins, c.range);
    }
    // Name() gives the symbol of an opcode known on the side the call came from.
    // GH_WRITE_PIN_VALUE sent as a host call therefore has no name, although the editor side knows
    // it.
    if (c.symbol != nullptr) {
      EXPECT_STREQ(m.Name(), c.symbol);
    } else {
      EXPECT_EQ(m.Name(), nullptr);
    }
  }
}

constexpr auto UNKNOWN = WVMisbehaviourKind::UnknownOpcode;
constexpr auto NO_PIN = WVMisbehaviourKind::NoSuchPin;
constexpr auto NULL_ARG = WVMisbehaviourKind::NullArgument;

// The pins sit at the edges of the range: with 8 pins, 8 is the first one refused, and -1 and -3
// fall below it. With 0 pins, pin 0 is refused already.
INSTANTIATE_TEST_SUITE_P(
    Calls, Misbehaviour,
    ::testing::Values(
        MisbehaviourCase{"UnknownHostCall", P, 99, 1, 2, 8, UNKNOWN, "", nullptr},
        // An editor request's opcode is no host call, and the other way round.
        MisbehaviourCase{"EditorRequestOnProcessingSide", P, GH_WRITE_PIN_VALUE, 0, 0, 8, UNKNOWN,
                         "", nullptr},
        MisbehaviourCase{"HostCallOnEditorSide", E, HC_SLEEP, 0, 0, 8, UNKNOWN, "", nullptr},
        MisbehaviourCase{"UnknownRequest", E, 30, 4, 0, 8, UNKNOWN, "", nullptr},
        MisbehaviourCase{"StatusPastTheRange", P, HC_PIN_STATUS, 8, ST_RUNNING, 8, NO_PIN, "",
                         "HC_PIN_STATUS"},
        MisbehaviourCase{"NegativeBufferPin", P, HC_GET_PIN_BUFFER, -3, 0, 8, NO_PIN, "",
                         "HC_GET_PIN_BUFFER"},
        MisbehaviourCase{"QueryWithNoPins", P, HC_QUERY_PIN, 0, 0, 0, NO_PIN, "", "HC_QUERY_PIN"},
        MisbehaviourCase{"TimedDataPastTheRange", P, HC_TIMED_DATA, 9, 1, 8, NO_PIN, "",
                         "HC_TIMED_DATA"},
        MisbehaviourCase{"BufferClockPastTheRange", P, HC_GET_BUFFER_CLOCK, 8, 0, 8, NO_PIN, "",
                         "HC_GET_BUFFER_CLOCK"},
        MisbehaviourCase{"EditorReadsPin40", E, GH_READ_PIN_TEXT, 40, 0, 8, NO_PIN, "",
                         "GH_READ_PIN_TEXT"},
        MisbehaviourCase{"EditorWritesPinMinus1", E, GH_WRITE_PIN_VALUE, -1, 5, 8, NO_PIN, "",
                         "GH_WRITE_PIN_VALUE"},
        // The pin is judged before the pointer.
        MisbehaviourCase{"WideTextPastTheRange", E, GH_READ_PIN_WIDE_TEXT, 8, 4, 8, NO_PIN, "",
                         "GH_READ_PIN_WIDE_TEXT"},
        MisbehaviourCase{"EventMissing", P, HC_ADD_EVENT, 0, 0, 8, NULL_ARG, "an event",
                         "HC_ADD_EVENT"},
        MisbehaviourCase{"TextMissing", E, GH_WRITE_PIN_TEXT, 2, 0, 8, NULL_ARG, "a text",
                         "GH_WRITE_PIN_TEXT"},
        MisbehaviourCase{"SlotMissing", E, GH_READ_PIN_VALUE, 2, 0, 8, NULL_ARG, "a slot",
                         "GH_READ_PIN_VALUE"},
        MisbehaviourCase{"WideBufferMissing", E, GH_READ_PIN_WIDE_TEXT, 2, 4, 8, NULL_ARG,
                         "a buffer", "GH_READ_PIN_WIDE_TEXT"}),
    [](const auto& info) { return std::string(info.param.name); });

// Leaves `range` at -1, so pins that any real range would refuse, 1000 and -5, reach the handlers
// unchanged.
TEST(Answerer, WithoutARangeTheHandlersJudgeThePins) {
  Heard host;
  EXPECT_EQ(host.AnswerCall(P, HC_QUERY_PIN, 1000, 0, nullptr, 0.0f), 7);
  // Passes a real slot, since a null one would be reported as a missing argument. The answer is 0
  // because the value itself goes into the slot.
  EXPECT_EQ(host.AnswerCall(E, GH_READ_PIN_VALUE, -5, 0, &g_slot, 0.0f), 0);
  EXPECT_EQ(host.heard, "query 1000; read value -5");
  EXPECT_TRUE(host.misbehaviours.empty());
}

// Overrides nothing.
class Bare final : public WVAnswerer {};

TEST(Answerer, OverridingNothingAnswersEveryCallHarmlessly) {
  Bare host;
  // Runs from below zero past the known requests, so unknown opcodes are included, and tries each
  // number on both sides because its meaning depends on the side.
  for (std::int32_t opcode = -1; opcode <= 32; ++opcode) {
    for (const WVSide side : {P, E}) {
      // Set to all ones before each call, so that the zero checked below must have been written by
      // the answerer.
      g_slot = 0xFFFFFFFFu;
      // Only the value request gets a pointer. Other opcodes would read it as something else, such
      // as an event or a text, so they get null and must cope with it.
      void* ptr = opcode == GH_READ_PIN_VALUE && side == E ? static_cast<void*>(&g_slot)
                                                           : static_cast<void*>(nullptr);
      const wv_intptr answer = host.AnswerCall(side, opcode, 0, 0, ptr, 0.0f);
      if (side == E && opcode == GH_READ_PIN_TEXT) {
        EXPECT_STREQ(reinterpret_cast<const char*>(answer), "") << "an empty text, never null";
      } else if (side == E && opcode == GH_READ_PIN_WIDE_TEXT) {
        // No characters plus the terminator, counted as in the longer texts above.
        EXPECT_EQ(answer, 1) << "the length of an empty text";
      } else {
        EXPECT_EQ(answer, 0) << "opcode " << opcode;
      }
      if (ptr != nullptr) {
        EXPECT_EQ(g_slot, 0u);
      }
    }
    // Outside the loop over the sides, as the direct path exists for host calls only; it must
    // answer 0 for every opcode tried.
    EXPECT_EQ(WVAnswerer::AnswerHostCall(host, opcode, 0, 0, nullptr), 0) << "opcode " << opcode;
  }
}

} // namespace
