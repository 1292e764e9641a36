// The boundary records and the rules computed from pin descriptions.
#include "wv_sdk2/wv_boundary.h"
#include "wv_sdk2/wv_gui_boundary.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

// The host's exact layouts are checked where the records are declared, and only when the build
// has 32-bit pointers: that check must be active in the 32-bit build.
TEST(Boundary, HostLayoutChecksAreActiveExactlyOn32BitBuilds) {
  EXPECT_EQ(WV_BOUNDARY_32 == 1, sizeof(void*) == 4);
}

TEST(Boundary, MagicsReadAsTheirFourCharactersInMemoryOrder) {
  std::array<char, 4> module{};
  std::array<char, 4> editor{};
  std::memcpy(module.data(), &WV_MODULE_MAGIC, 4);
  std::memcpy(editor.data(), &WV_GUI_MAGIC, 4);
  EXPECT_EQ(std::string(module.data(), 4), "LPVW");
  EXPECT_EQ(std::string(editor.data(), 4), "MPVW");
}

TEST(Boundary, EmptyProcessHandle) {
  EXPECT_EQ(WV_EMPTY_PROCESS_HANDLE.code, nullptr);
  EXPECT_EQ(WV_EMPTY_PROCESS_HANDLE.this_adjust, 0);
  EXPECT_EQ(WV_EMPTY_PROCESS_HANDLE.base_offset, 0);
  EXPECT_EQ(WV_EMPTY_PROCESS_HANDLE.table_index, -1);
}

struct RuleCase {
  const char* name;
  std::int32_t direction;
  std::int32_t flags;
  bool valid;
  bool audio;
};

class PinRules : public testing::TestWithParam<RuleCase> {};

// Declaration rule: a stored pin must be private, an output or an editor pin. Audio pins: all but
// the pure editor pins.
TEST_P(PinRules, DeclarationAndAudioSide) {
  WVPinProperties p{};
  p.direction = GetParam().direction;
  p.flags = GetParam().flags;
  EXPECT_EQ(WVPinDeclarationIsValid(p), GetParam().valid);
  EXPECT_EQ(WVIsAudioPin(p), GetParam().audio);
}

INSTANTIATE_TEST_SUITE_P(
    Boundary, PinRules,
    testing::Values(
        RuleCase{"PlainInput", DR_IN, 0, true, true},
        RuleCase{"StoredInput", DR_IN, IO_PATCH_STORE, false, true},
        RuleCase{"StoredConfig", DR_CONFIG, IO_PATCH_STORE, false, true},
        RuleCase{"StoredPrivateInput", DR_IN, IO_PATCH_STORE | IO_PRIVATE, true, true},
        RuleCase{"StoredOutput", DR_OUT, IO_PATCH_STORE, true, true},
        RuleCase{"StoredEditorPin", DR_IN, IO_PATCH_STORE | IO_UI_COMMUNICATION, true, false},
        RuleCase{"SharedEditorPin", DR_IN, IO_UI_COMMUNICATION | IO_UI_SHARED, true, true},
        RuleCase{"SharedFlagAlone", DR_IN, IO_UI_SHARED, true, true},
        RuleCase{"RepeatableEditorPin", DR_OUT, IO_UI_COMMUNICATION | IO_REPEATABLE, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
