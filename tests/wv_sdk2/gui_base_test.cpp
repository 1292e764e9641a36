// The editor base through the exported factory and the editor record: its dispatcher, the pin
// accessor and the host requests.
#include "testpins.h"

#include <array>
#include <bit>
#include <cstring>

using namespace wvtest;

namespace {

// Gives each test a live editor on an empty pin list, with the traffic from opening it already
// dropped, so the tests can index Calls() and Entries() from 0 and compare exact counts.
class Editor : public testing::Test {
protected:
  void SetUp() override {
    SetPins({});
    host = std::make_unique<MockEditorHost>(TestPins());
    // A fatal failure here skips the test body, yet TearDown still runs, which is why TearDown
    // checks the host and its record again before closing.
    ASSERT_NE(host->record(), nullptr);
    // Requests and log entries made while the editor was created must not count; without these two
    // lines a check such as size() == 1u would depend on what opening does.
    host->ClearCalls();
    ClearLog();
  }
  void TearDown() override {
    if (host && host->record() != nullptr) {
      host->Close();
    }
  }
  const std::vector<GuiCall>& Calls() const { return host->calls; }
  std::unique_ptr<MockEditorHost> host;
};

// --- Dispatcher ----------------------------------------------------------------------------------

struct OpenCase {
  const char* name;
  std::int32_t index;
  std::int32_t flag;
};

class OpenFlag : public Editor, public testing::WithParamInterface<OpenCase> {};

// The dispatcher compares the index with exactly 1 instead of testing for nonzero: 2 and -1 both
// reach the open operation with flag 0. The answer stays 0 in all four cases, so only the log
// shows the difference.
TEST_P(OpenFlag, IsTrueOnlyForIndexOne) {
  EXPECT_EQ(host->Dispatch(GD_OPEN, GetParam().index), 0);
  const auto opens = EntriesOf(TL_GUI_OPEN);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].a, GetParam().flag);
}

INSTANTIATE_TEST_SUITE_P(Editor, OpenFlag,
                         testing::Values(OpenCase{"One", 1, 1}, OpenCase{"Zero", 0, 0},
                                         OpenCase{"Two", 2, 0}, OpenCase{"MinusOne", -1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

class UnknownGuiOpcode : public Editor, public testing::WithParamInterface<std::int32_t> {};

TEST_P(UnknownGuiOpcode, AnswersZeroAndCallsNoOperation) {
  // A copy taken beforehand lets the last check prove that an unknown opcode leaves the bytes of
  // the record as they were, host data and object pointer included.
  const WVGuiRecord before = *host->record();
  EXPECT_EQ(host->Dispatch(GetParam(), 1, 2, &host->window, 1.0f), 0);
  EXPECT_TRUE(Entries().empty());
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(std::memcmp(&before, host->record(), sizeof before), 0);
}

// Test names may hold only letters, digits and underscores, so the sign is spelled out: -1 becomes
// "Minus1" and 13 becomes "Op13".
INSTANTIATE_TEST_SUITE_P(Editor, UnknownGuiOpcode, testing::Values(13, 14, 100, -1),
                         [](const auto& info) {
                           return info.param < 0 ? "Minus" + std::to_string(-info.param)
                                                 : "Op" + std::to_string(info.param);
                         });

// The sanitizer build reports the object if it were not freed.
TEST(EditorClose, CallsCloseBeforeTheDestructorAndAnswersOne) {
  // The record is made without a MockEditorHost because this test sends GD_CLOSE itself; a host
  // that also closed the editor would do it a second time.
  auto* record = static_cast<WVGuiRecord*>(TestPins().makeModule(0, 2, nullptr, nullptr));
  ASSERT_NE(record, nullptr);
  ClearLog();
  EXPECT_EQ(record->dispatcher(record, GD_CLOSE, 0, 0, nullptr, 0.0f), 1);
  // The order matters: the close operation has to run while the object is still whole, and only
  // then the destructor. From here on only the log is read, since the record's object is gone.
  EXPECT_EQ(Kinds(), (std::vector<std::int32_t>{TL_GUI_CLOSE, TL_GUI_DESTROY}));
}

TEST_F(Editor, OpcodeTenAnswersZeroUnlessOverridden) {
  EXPECT_EQ(host->Dispatch(GD_OPCODE_10, 1, 1, &host->window, 1.0f), 0);
  EXPECT_TRUE(Entries().empty());
}

// The pass-through opcodes reach their operation with the documented argument.
TEST_F(Editor, PassThroughOpcodesCarryTheirArguments) {
  // Only the address of this variable matters; it is a recognisable pointer to find again in the
  // log.
  int target = 0;
  const auto p = reinterpret_cast<std::intptr_t>(&target);
  EXPECT_EQ(host->Dispatch(GD_PAINT, 0x1234, 9, &host->window), 0);
  EXPECT_EQ(host->Dispatch(GD_OPCODE_6, 3, 77, &target), 0);
  EXPECT_EQ(host->Dispatch(GD_OPCODE_8, 1, 2, &target), 0);
  EXPECT_EQ(host->Dispatch(GD_OPCODE_9, 1, 2, &target), 0);
  EXPECT_EQ(host->Dispatch(GD_OPCODE_11, 41, 2), 0);
  EXPECT_EQ(host->Dispatch(GD_OPCODE_12, -42, 2), 0);
  const auto e = Entries();
  // Must be fatal, because the checks below index e[0] to e[5], one entry for each dispatch in the
  // order sent.
  ASSERT_EQ(e.size(), 6u);
  EXPECT_EQ(e[0].kind, TL_PAINT);
  EXPECT_EQ(e[0].a, 0x1234);
  EXPECT_EQ(e[0].p, reinterpret_cast<std::intptr_t>(&host->window));
  // This operation takes its two numbers in the reverse order of the dispatcher: index 3 and value
  // 77 are logged as a = 77 and b = 3. Different numbers are used so that a swap would show.
  EXPECT_EQ(e[1].kind, TL_OPCODE_6);
  EXPECT_EQ(e[1].a, 77) << "value first";
  EXPECT_EQ(e[1].b, 3) << "then index";
  EXPECT_EQ(e[1].p, p);
  // For this opcode and the next one only the pointer is checked; the index 1 and value 2 sent
  // with them are filler.
  EXPECT_EQ(e[2].kind, TL_OPCODE_8);
  EXPECT_EQ(e[2].p, p);
  EXPECT_EQ(e[3].kind, TL_OPCODE_9);
  EXPECT_EQ(e[3].p, p);
  EXPECT_EQ(e[4].kind, TL_OPCODE_11);
  EXPECT_EQ(e[4].a, 41);
  EXPECT_EQ(e[5].kind, TL_OPCODE_12);
  EXPECT_EQ(e[5].a, -42);
}

struct MouseCase {
  const char* name;
  std::int32_t opcode;
  std::int32_t kind;
  // Kept as an integer because comparing floats would hide errors: -0.0f equals 0.0f, and a NaN
  // does not even equal itself.
  std::uint32_t flag_bits;
};

class MouseOpcode : public Editor, public testing::WithParamInterface<MouseCase> {};

// x comes from index, y from value, and the float argument arrives as its raw bit pattern.
TEST_P(MouseOpcode, PassesPointAndRawFlagBits) {
  const MouseCase& c = GetParam();
  // The bits travel as a float through the dispatcher and must come out of the log as the same 32
  // bits. The distinct coordinates 37 and 12 would reveal x and y being swapped.
  EXPECT_EQ(host->Dispatch(c.opcode, 37, 12, &host->window, std::bit_cast<float>(c.flag_bits)), 0);
  const auto e = Entries();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].kind, c.kind);
  EXPECT_EQ(e[0].a, 37);
  EXPECT_EQ(e[0].b, 12);
  EXPECT_EQ(static_cast<std::uint32_t>(e[0].c), c.flag_bits);
  EXPECT_EQ(e[0].p, reinterpret_cast<std::intptr_t>(&host->window));
  EXPECT_TRUE(Calls().empty()) << "the base sends no request";
}

// The patterns are chosen so that a numeric conversion would fail: 0x3FC00000 is 1.5f and would
// turn into 1, 0x80000000 is -0.0f and would lose its sign, and the integer 9 stored as raw bits
// is a tiny denormal that would turn into 0. The NaN case checks that the payload bits survive
// too.
INSTANTIATE_TEST_SUITE_P(
    Editor, MouseOpcode,
    testing::Values(MouseCase{"MoveOnePointFive", GD_MOUSE_MOVE, TL_MOUSE_MOVE, 0x3FC00000u},
                    MouseCase{"MoveNegativeZero", GD_MOUSE_MOVE, TL_MOUSE_MOVE, 0x80000000u},
                    MouseCase{"MoveSmallestDenormal", GD_MOUSE_MOVE, TL_MOUSE_MOVE, 0x00000001u},
                    MouseCase{"MoveQuietNaNPayload", GD_MOUSE_MOVE, TL_MOUSE_MOVE, 0x7FC12345u},
                    MouseCase{"DownZero", GD_MOUSE_DOWN, TL_MOUSE_DOWN, 0u},
                    MouseCase{"UpInteger", GD_MOUSE_UP, TL_MOUSE_UP, 0x00000009u}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Record --------------------------------------------------------------------------------------

TEST(EditorRecord, FreshRecordHasTheBoundaryLayout) {
  // An invented address that the test only compares and never dereferences; it shows that the
  // record keeps the host's pointer unchanged.
  void* host_data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0xC0FFEE11u));
  MockEditorHost host(TestPins(), host_data);
  const WVGuiRecord* record = host.record();
  ASSERT_NE(record, nullptr);
  std::array<unsigned char, 4> magic{};
  // Copied as bytes in memory order, so the check also fixes the byte order in which the field is
  // stored.
  std::memcpy(magic.data(), record, 4);
  EXPECT_EQ(magic, (std::array<unsigned char, 4>{0x4D, 0x50, 0x56, 0x57}));
  EXPECT_EQ(record->version, 1);
  EXPECT_NE(record->dispatcher, nullptr);
  EXPECT_EQ(record->host_data, host_data);
  EXPECT_NE(record->object, nullptr);
  const auto* bytes = reinterpret_cast<const unsigned char*>(record);
  static_assert(sizeof record->reserved == 20);
  // Runs to the end of the whole structure and not just of the array, so any bytes behind reserved
  // have to be zero as well.
  for (std::size_t i = offsetof(WVGuiRecord, reserved); i < sizeof(WVGuiRecord); ++i) {
    EXPECT_EQ(bytes[i], 0) << "byte " << i;
  }
}

// --- Pin accessor
// ----------------------------------------------------------------------------------

TEST_F(Editor, GetPinHandsOutOneSharedAccessor) {
  WVTestArgs args{};
  args.pin = 2;
  args.i1 = 5;
  const WVTestArgs r = GuiCommand(*host, TG_GET_PIN_TWICE, args);
  EXPECT_EQ(r.result, r.p) << "the same address both times";
  EXPECT_EQ(r.index, 5);

  // A second editor of the deliverable gets the same object, aimed at itself.
  MockEditorHost other(TestPins());
  args.pin = 9;
  args.i1 = 1;
  EXPECT_EQ(GuiCommand(other, TG_GET_PIN_TWICE, args).p, r.p);
  // With both call lists empty, the single read below must land in the second editor's list and
  // leave the first one's empty. The accessor therefore follows the editor that asked last.
  other.ClearCalls();
  host->ClearCalls();
  GuiCommand(other, TG_GET_INT, PinArgs(3));
  EXPECT_EQ(other.calls.size(), 1u);
  EXPECT_TRUE(host->calls.empty());
}

TEST_F(Editor, PinChangedGetsItsOwnPinThatKeepsItsNumber) {
  // Fetched only to learn the address of the shared accessor, which the last check needs to show
  // that the change notification used a different object.
  const WVTestArgs shared = GuiCommand(*host, TG_GET_PIN_TWICE, PinArgs(0));
  ClearLog();
  host->PinChanged(4);
  const auto changed = EntriesOf(TL_PIN_CHANGED);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].a, 4);
  EXPECT_EQ(changed[0].b, 4) << "GetPin of another pin meanwhile does not move it";
  EXPECT_EQ(changed[0].c, 0) << "not the shared accessor";
  EXPECT_NE(changed[0].p, shared.p);
}

TEST_F(Editor, GetValueIntReadsTheSlotTheHostFills) {
  host->SetValue(6, -1234, false);
  EXPECT_EQ(GuiCommand(*host, TG_GET_INT, PinArgs(6)).result, -1234);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].opcode, GH_READ_PIN_VALUE);
  EXPECT_EQ(Calls()[0].index, 6);
  EXPECT_EQ(Calls()[0].value, 0);
  // The request carries the address of a slot, and the value comes back through that slot rather
  // than as the answer of the call.
  EXPECT_NE(Calls()[0].ptr, 0);
  EXPECT_EQ(Calls()[0].opt, 0.0f);
}

TEST_F(Editor, GetValueFloatReadsTheSlotAsAFloat) {
  // The host stores the bits of 0.25f, 0x3E800000, as an integer. The editor must reinterpret
  // them; converting the number instead would give 1048576000.0f.
  host->SetValue(1, std::bit_cast<std::int32_t>(0.25f), false);
  EXPECT_EQ(GuiCommand(*host, TG_GET_FLOAT, PinArgs(1)).result_float, 0.25f);
  ASSERT_EQ(Calls().size(), 1u);
  // Same opcode as the integer read, so the request does not tell the host which type is wanted.
  EXPECT_EQ(Calls()[0].opcode, GH_READ_PIN_VALUE);
}

TEST_F(Editor, SetValueIntSendsTheValueAndSetValueFloatSendsOpt) {
  WVTestArgs args = PinArgs(3);
  args.i1 = 7;
  GuiCommand(*host, TG_SET_INT, args);
  // i1 still holds 7 from the integer write, so the later check for value 0 also shows that
  // nothing but the float is sent.
  args.f = 0.25f;
  GuiCommand(*host, TG_SET_FLOAT, args);
  ASSERT_EQ(Calls().size(), 2u);
  const GuiCall& set_int = Calls()[0];
  EXPECT_EQ(set_int.opcode, GH_WRITE_PIN_VALUE);
  EXPECT_EQ(set_int.index, 3);
  EXPECT_EQ(set_int.value, 7);
  EXPECT_EQ(set_int.ptr, 0);
  EXPECT_EQ(set_int.opt, 0.0f);
  // Both writes use one opcode and differ only in the field filled: an integer goes in value with
  // opt 0, a float goes in opt with value 0.
  const GuiCall& set_float = Calls()[1];
  EXPECT_EQ(set_float.opcode, GH_WRITE_PIN_VALUE);
  EXPECT_EQ(set_float.index, 3);
  EXPECT_EQ(set_float.value, 0);
  EXPECT_EQ(set_float.ptr, 0);
  EXPECT_EQ(set_float.opt, 0.25f);
}

TEST_F(Editor, TextsAreCopiedAndANullTextReadsEmpty) {
  host->SetText(2, "1,2,3,", false);
  EXPECT_STREQ(GuiCommand(*host, TG_GET_TEXT, PinArgs(2)).text_out, "1,2,3,");
  // Makes the mock answer this request with a null text pointer although pin 2 still has a text;
  // the editor has to turn that into an empty string.
  host->fixed_answers[GH_READ_PIN_TEXT] = 0;
  EXPECT_STREQ(GuiCommand(*host, TG_GET_TEXT, PinArgs(2)).text_out, "");
  // Covers both reads above. The pointer argument is 0 because the text arrives as the answer, not
  // in a buffer supplied by the editor.
  for (const GuiCall& call : Calls()) {
    EXPECT_EQ(call.opcode, GH_READ_PIN_TEXT);
    EXPECT_EQ(call.index, 2);
    EXPECT_EQ(call.ptr, 0);
  }

  host->ClearCalls();
  WVTestArgs args = PinArgs(8);
  args.text = "4,5,";
  GuiCommand(*host, TG_SET_TEXT, args);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].opcode, GH_WRITE_PIN_TEXT);
  EXPECT_EQ(Calls()[0].index, 8);
  // The host receives the caller's own pointer, not the address of a copy made on the way.
  EXPECT_EQ(Calls()[0].ptr, reinterpret_cast<wv_intptr>(args.text));
  EXPECT_EQ(host->Text(8), "4,5,");
}

// The first request passes neither size nor buffer and only asks for the length; the second
// supplies a buffer and its capacity. "Pitch" has 5 characters, so the capacity sent is 6.
TEST_F(Editor, WideTextAsksForTheLengthThenForTheText) {
  host->SetText(5, "Pitch", false);
  const WVTestArgs r = GuiCommand(*host, TG_GET_WIDE, PinArgs(5));
  EXPECT_EQ(std::u16string(r.wide_out), u"Pitch");
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[0].opcode, GH_READ_PIN_WIDE_TEXT);
  EXPECT_EQ(Calls()[0].index, 5);
  EXPECT_EQ(Calls()[0].value, 0);
  EXPECT_EQ(Calls()[0].ptr, 0);
  EXPECT_EQ(Calls()[1].opcode, GH_READ_PIN_WIDE_TEXT);
  EXPECT_EQ(Calls()[1].index, 5);
  EXPECT_EQ(Calls()[1].value, 6) << "the length with its terminator";
  EXPECT_NE(Calls()[1].ptr, 0);
}

TEST_F(Editor, WideTextOfNoLengthIsEmptyWithoutTheSecondRequest) {
  host->SetText(5, "ignored", false);
  for (wv_intptr n : {0, -3}) {
    SCOPED_TRACE(n);
    host->ClearCalls();
    // Overrides the stored text, so the answer is no length at all or a negative one. The editor
    // must stop there and not size a buffer from it.
    host->fixed_answers[GH_READ_PIN_WIDE_TEXT] = n;
    const WVTestArgs r = GuiCommand(*host, TG_GET_WIDE, PinArgs(5));
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(Calls().size(), 1u);
  }
}

// --- Editor requests -----------------------------------------------------------------------------

TEST_F(Editor, RedrawAndCaptureRequestsCarryTheWindow) {
  WVTestArgs args{};
  args.window = &host->window;
  GuiCommand(*host, TG_REDRAW, args);
  GuiCommand(*host, TG_CAPTURE, args);
  GuiCommand(*host, TG_RELEASE, args);
  const auto window = reinterpret_cast<wv_intptr>(&host->window);
  // Each row is opcode, index, value and pointer. Redraw has 0 as its pointer even though a window
  // was supplied; only capture and release pass the window on.
  const std::vector<std::array<wv_intptr, 4>> expected{
      {GH_REDRAW, 0, 0, 0}, {GH_CAPTURE_MOUSE, 0, 0, window}, {GH_RELEASE_MOUSE, 0, 0, window}};
  ASSERT_EQ(Calls().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((std::array<wv_intptr, 4>{Calls()[i].opcode, Calls()[i].index, Calls()[i].value,
                                        Calls()[i].ptr}),
              expected[i])
        << "request " << i;
    EXPECT_EQ(Calls()[i].opt, 0.0f);
  }
}

struct CapturedCase {
  const char* name;
  wv_intptr answer;
  bool captured;
};

class MouseCaptured : public Editor, public testing::WithParamInterface<CapturedCase> {};

// The answer is reduced to true or false, so 2 and -1 both give 1; comparing with 1 inside the
// editor would fail those two cases.
TEST_P(MouseCaptured, IsTrueForAnyNonzeroAnswer) {
  host->fixed_answers[GH_IS_MOUSE_CAPTURED] = GetParam().answer;
  WVTestArgs args{};
  args.window = &host->window;
  EXPECT_EQ(GuiCommand(*host, TG_IS_CAPTURED, args).result, GetParam().captured ? 1 : 0);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].opcode, GH_IS_MOUSE_CAPTURED);
  EXPECT_EQ(Calls()[0].ptr, reinterpret_cast<wv_intptr>(&host->window));
}

INSTANTIATE_TEST_SUITE_P(Editor, MouseCaptured,
                         testing::Values(CapturedCase{"Zero", 0, false},
                                         CapturedCase{"One", 1, true}, CapturedCase{"Two", 2, true},
                                         CapturedCase{"MinusOne", -1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Editor, OpcodeEightRequestPassesItsArgumentsAndAnswer) {
  // A number unlikely to appear by accident; the editor must return the host's answer unchanged.
  host->fixed_answers[GH_OPCODE_8] = 4321;
  int target = 0;
  WVTestArgs args = PinArgs(11);
  args.i1 = -12;
  args.p = reinterpret_cast<std::intptr_t>(&target);
  EXPECT_EQ(GuiCommand(*host, TG_OPCODE_8, args).result, 4321);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].opcode, GH_OPCODE_8);
  EXPECT_EQ(Calls()[0].index, 11);
  EXPECT_EQ(Calls()[0].value, -12);
  EXPECT_EQ(Calls()[0].ptr, args.p);
  EXPECT_EQ(Calls()[0].opt, 0.0f);
}

// --- Missing callback ----------------------------------------------------------------------------

TEST(EditorWithoutCallback, StopsDebugBuildsAtTheFirstRequest) {
  // Without assertions the statement below would not die, so this test and the next one split the
  // two build kinds between them.
  WV_SKIP_WITHOUT_ASSERTIONS();
  // The statement runs in a child process, so the editor created inside it never exists in the
  // test process and needs no closing here.
  EXPECT_DEATH(
      {
        auto* record = static_cast<WVGuiRecord*>(TestPins().makeModule(0, 2, nullptr, nullptr));
        GuiCommand(record, TG_REDRAW);
      },
      AssertionReport("wvaudioMaster", "WVGUI_base"));
}

TEST(EditorWithoutCallback, AnswersZeroInReleaseBuilds) {
  WV_SKIP_WITH_ASSERTIONS();
  auto* record = static_cast<WVGuiRecord*>(TestPins().makeModule(0, 2, nullptr, nullptr));
  ASSERT_NE(record, nullptr);
  // With no host to ask, each request counts as answered with 0: not captured, value 0, and for a
  // text a null pointer that reads as empty.
  EXPECT_EQ(GuiCommand(record, TG_IS_CAPTURED).result, 0);
  EXPECT_EQ(GuiCommand(record, TG_GET_INT, PinArgs(1)).result, 0);
  EXPECT_STREQ(GuiCommand(record, TG_GET_TEXT, PinArgs(1)).text_out, "");
  // Closing needs no callback, so the usual answer 1 still holds and the editor is released.
  EXPECT_EQ(record->dispatcher(record, GD_CLOSE, 0, 0, nullptr, 0.0f), 1);
}

} // namespace
