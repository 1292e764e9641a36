// What every deliverable shows the host before it runs: its identity and its pin table.
//
// ModuleContract runs over every product deliverable the build makes (the build's own list), with
// the rules that hold for all of them. ModuleIdentity and ModulePins hold each deliverable's own
// identity and pin table, written out once here, a row per deliverable that has one.
#include "mock_host.h"
#include "wv_deliverable_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using wvtest::MockEditorHost;
using wvtest::MockHost;
using wvtest::Plugin;

// What the test writes into `flags` before asking: a deliverable without an editor leaves it.
constexpr std::int32_t HOST_FLAGS = 0x1234;
// A nonzero marker, so that a deliverable that clears or fills the reserved field is noticed. With
// 0 here, one that writes 0 would go unseen.
constexpr std::int32_t HOST_RESERVED = 77;
constexpr std::int32_t UI = IO_UI_COMMUNICATION;

// Readable case names from deliverable names.
std::string CaseName(const char* deliverable) {
  // The name is passed on unchanged because Google Test accepts only letters, digits and
  // underscores in a case name. A deliverable named with a dash or a space would need translating
  // here.
  return deliverable;
}

// The reference stays valid while further deliverables load, since the map owns each Plugin
// through a pointer and keeps it until the run ends.
Plugin& Loaded(const std::string& name) {
  // One load per deliverable for the whole run, as a host keeps its libraries.
  static std::map<std::string, std::unique_ptr<Plugin>> plugins;
  // The lookup inserts an empty pointer for a new name, so this reference is also the slot that
  // gets filled below. If loading throws, the slot stays empty and the next call tries again.
  std::unique_ptr<Plugin>& plugin = plugins[name];
  if (!plugin) {
    plugin = std::make_unique<Plugin>(name);
  }
  return *plugin;
}

// Asks for index 0 with markers already in place, so callers can tell a field that was written
// from one left alone. The result is checked with EXPECT because ASSERT cannot be used in a
// function that returns a value.
WVModuleProperties Identity(Plugin& plugin) {
  WVModuleProperties props{};
  props.flags = HOST_FLAGS;
  props.reserved = HOST_RESERVED;
  EXPECT_EQ(plugin.getModuleProperties(0, &props), 1);
  return props;
}

// --- Every deliverable ---------------------------------------------------------------------------

class ModuleContract : public testing::TestWithParam<const char*> {
protected:
  Plugin& plugin() { return Loaded(GetParam()); }
};

TEST_P(ModuleContract, IdentityIsWholeAndOnlyIndexZeroExists) {
  const WVModuleProperties props = Identity(plugin());
  // Stopping here matters: Google Test counts a null string as different from an empty one, and
  // two nulls as equal, so the text checks below would pass on null pointers.
  ASSERT_NE(props.name, nullptr);
  ASSERT_NE(props.id, nullptr);
  ASSERT_NE(props.about, nullptr);
  EXPECT_STRNE(props.name, "");
  EXPECT_STREQ(props.id, props.name);
  // Compares addresses, not text. The line before wants equal text, so together they demand the
  // same string stored twice.
  EXPECT_NE(static_cast<const void*>(props.name), static_cast<const void*>(props.id))
      << "name and id are two copies";
  EXPECT_STRNE(props.about, "");
  EXPECT_EQ(props.sdk_version, 2230);
  EXPECT_EQ(props.reserved, HOST_RESERVED);
  // Only deliverables with an editor write the flags, and then with MF_EDITOR.
  if (props.flags != HOST_FLAGS) {
    EXPECT_NE(props.flags & MF_EDITOR, 0);
  }

  for (const std::int32_t index : {1, 2, -1}) {
    // A fresh zeroed record for each index, so the null name expected below cannot be a leftover
    // from another pass.
    WVModuleProperties other{};
    EXPECT_EQ(plugin().getModuleProperties(index, &other), 0) << index;
    EXPECT_EQ(other.sdk_version, 2230) << "written for every index";
    EXPECT_EQ(other.name, nullptr);
  }
}

TEST_P(ModuleContract, MakesItsSidesOnlyUnderIndexZero) {
  // The side test relies on the marker: flags still equal to 0x1234 mean no editor, and anything
  // else means there is one.
  const bool editor = Identity(plugin()).flags != HOST_FLAGS;
  EXPECT_EQ(plugin().makeModule(1, 1, nullptr, nullptr), nullptr);
  EXPECT_EQ(plugin().makeModule(-1, 1, nullptr, nullptr), nullptr);
  // Index 0 is valid here, but 3 names no side, so the refusal must come from the side number
  // alone. Side 2 is the editor, as the last branch shows.
  EXPECT_EQ(plugin().makeModule(0, 3, nullptr, nullptr), nullptr);
  MockHost host(plugin());
  ASSERT_NE(host.record(), nullptr);
  EXPECT_EQ(host.record()->magic, WV_MODULE_MAGIC);
  if (editor) {
    // The processing host is still alive at this point, so the editor is made while both sides
    // exist at once.
    MockEditorHost editor_host(plugin());
    ASSERT_NE(editor_host.record(), nullptr);
    EXPECT_EQ(editor_host.record()->magic, WV_GUI_MAGIC);
  } else {
    EXPECT_EQ(plugin().makeModule(0, 2, nullptr, nullptr), nullptr) << "no editor to make";
  }
}

TEST_P(ModuleContract, DescribesATableAndNothingBeyondIt) {
  MockHost host(plugin());
  const std::vector<WVPinProperties> pins = host.Descriptions();
  // An empty table would skip the loop and pass unnoticed, and the last check needs a pin at index
  // 0.
  ASSERT_FALSE(pins.empty());
  const auto count = static_cast<std::int32_t>(pins.size());
  for (std::size_t i = 0; i < pins.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(pins[i].name, nullptr);
    EXPECT_STRNE(pins[i].name, "");
    EXPECT_EQ(pins[i].reserved, 0);
    // Looks only at earlier pins, so each pair is compared once: with three pins, 1 against 0,
    // then 2 against 0 and 1.
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_STRNE(pins[i].name, pins[j].name) << "names tell pins apart";
      // Pins without a variable are left out, as several may hold null in one table. All four pins
      // of vh_gaterow do.
      if (pins[i].variable_ptr != nullptr) {
        EXPECT_NE(pins[i].variable_ptr, pins[j].variable_ptr) << "one variable per pin";
      }
    }
  }
  // Outside the table: answered 0, the host's record left as it was.
  for (const std::int32_t index : {count, count + 1, 100, -1}) {
    WVPinProperties beyond;
    // Fills the whole record, padding included, with a pattern other than zero, so that even a
    // stored 0 or null pointer shows up as a changed byte.
    std::memset(&beyond, 0xAB, sizeof beyond);
    EXPECT_EQ(host.Dispatch(MD_GET_PIN_PROPERTIES, index, 0, &beyond), 0) << index;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&beyond);
    for (std::size_t b = 0; b < sizeof beyond; ++b) {
      // ASSERT ends the test at the first changed byte, where EXPECT could report a failure for
      // every byte of the record.
      ASSERT_EQ(bytes[b], 0xAB) << "index " << index << " wrote byte " << b;
    }
  }
  // A served description leaves the reserved word alone.
  WVPinProperties props{};
  props.reserved = 42;
  EXPECT_EQ(host.Dispatch(MD_GET_PIN_PROPERTIES, 0, 0, &props), 1);
  EXPECT_EQ(props.reserved, 42);
}

// The cases come from the build's list, so a new deliverable falls under this contract without an
// edit here. Its own row in Modules() has to be written by hand.
INSTANTIATE_TEST_SUITE_P(Deliverables, ModuleContract, testing::ValuesIn(wvpack::DELIVERABLE_NAMES),
                         [](const auto& info) { return CaseName(info.param); });

// --- Each deliverable's own identity and pins ----------------------------------------------------

struct PinRow {
  const char* name;
  std::int32_t direction;
  std::int32_t datatype;
  std::int32_t flags = 0;
  // Null means the pin must give no text at all; an empty string would fail. The same holds for
  // list_text.
  const char* default_value = nullptr;
  const char* list_text = nullptr;
  bool variable = true;      // the processing side binds a variable
  // Counts only pins known to the processing side, so it can fall behind the row's place in the
  // table. In vh_multislider "Val from DSP" is third with -1, and "Index", fourth in the table,
  // has position 2.
  std::int32_t position = 0; // position on the processing side, -1 for a pure editor pin
};

struct ModuleRow {
  const char* deliverable;
  const char* name; // name and id
  const char* about;
  std::int32_t flags; // as written; HOST_FLAGS when left alone
  // Order matters: row i is compared with the pin described at index i.
  std::vector<PinRow> pins;

  // Google Test finds this by argument lookup and prints the deliverable's name in failures
  // instead of the row's raw bytes.
  friend void PrintTo(const ModuleRow& row, std::ostream* out) { *out << row.deliverable; }
};

// Built on first call, so the table is ready whenever the suites below ask for their parameters.
// Each row yields one identity case and one pin case.
const std::vector<ModuleRow>& Modules() {
  static const std::vector<ModuleRow> rows = {
      {"vh_arraytoseq",
       "vh_arraytoseq",
       "by varnholt",
       MF_EDITOR,
       {{"Array", DR_IN, DT_TEXT, IO_UI_COMMUNICATION | IO_UI_SHARED, nullptr, nullptr, true, 0},
        {"Index", DR_IN, DT_FSAMPLE, 0, nullptr, nullptr, true, 1},
        {"Out", DR_OUT, DT_FSAMPLE, 0, nullptr, nullptr, true, 2}}},
      {"vh_clock",
       "VH Clock",
       "by Varnholt",
       HOST_FLAGS,
       {{"Tempo", DR_IN, DT_FSAMPLE, 0, "120", "200,30,200,30", true, 0},
        {"Shuffle", DR_IN, DT_FSAMPLE, 0, "0", "100,0,100,0", true, 1},
        {"Sync", DR_IN, DT_FSAMPLE, 0, "0", nullptr, true, 2},
        {"Division", DR_IN, DT_ENUM, 0, "0",
         "1/1=0,1/2=1,1/3=2,1/4=3,1/6=4,1/8=5,1/12=6,1/16=7,1/24=8,1/32=9,1/64=10", true, 3},
        {"Clock", DR_OUT, DT_FSAMPLE, 0, nullptr, nullptr, true, 4},
        {"Gate Ramp", DR_OUT, DT_FSAMPLE, 0, nullptr, nullptr, true, 5}}},
      {"vh_counter",
       "VE Zezevuz",
       "by Varnholt",
       HOST_FLAGS,
       {{"Clock", DR_IN, DT_FSAMPLE, 0, "-5", "5,-5,5,-5", true, 0},
        {"Reset", DR_IN, DT_FSAMPLE, 0, "-5", "5,-5,5,-5", true, 1},
        {"Start", DR_IN, DT_ENUM, 0, "1", "range 1,16", true, 2},
        {"End", DR_IN, DT_ENUM, 0, "16", "range 1,16", true, 3},
        {"Mode", DR_IN, DT_ENUM, 0, "0", "Off=0,Forward=1,Back=2,Fwd+Back=3,Random=4", true, 4},
        {"Count", DR_OUT, DT_FSAMPLE, 0, nullptr, nullptr, true, 5},
        {"NextCount", DR_OUT, DT_FSAMPLE, 0, nullptr, nullptr, true, 6},
        {"Random Seed", DR_CONFIG, DT_INT, 0, "1", nullptr, true, 7}}},
      {"vh_gatemaker",
       "VH Gate Maker",
       "by Varnholt",
       HOST_FLAGS,
       {{"Gate Ramp", DR_IN, DT_FSAMPLE, 0, nullptr, nullptr, true, 0},
        {"Shuffle", DR_IN, DT_FSAMPLE, 0, nullptr, nullptr, true, 1},
        {"Gate %", DR_IN, DT_FSAMPLE, 0, "50", "100,0,100,0", true, 2},
        {"Slide", DR_IN, DT_FSAMPLE, 0, nullptr, nullptr, true, 3},
        {"Double", DR_IN, DT_FSAMPLE, 0, nullptr, nullptr, true, 4},
        {"Gate", DR_OUT, DT_FSAMPLE, 0, nullptr, nullptr, true, 5},
        {"Slide Ramp", DR_OUT, DT_FSAMPLE, 0, nullptr, nullptr, true, 6}}},
      {"vh_gaterow",
       "vh_gaterow",
       "by Varnholt",
       MF_EDITOR | MF_EDITOR_DRAWS,
       {{"SEED", DR_CONFIG, DT_INT, UI, nullptr, nullptr, false, -1},
        {"Fill RGB", DR_IN, DT_INT, UI, nullptr, nullptr, false, -1},
        {"Randomise", DR_IN, DT_BOOL, UI, nullptr, nullptr, false, -1},
        {"Array", DR_OUT, DT_TEXT, UI, nullptr, nullptr, false, -1}}},
      {"vh_multislider",
       "VH multislider",
       "by Varnholt",
       MF_EDITOR | MF_EDITOR_DRAWS,
       {{"shape", DR_IN, DT_TEXT, IO_UI_COMMUNICATION | IO_UI_SHARED, nullptr, nullptr, true, 0},
        {"gui_com_pin", DR_OUT, DT_INT, IO_PRIVATE | IO_PATCH_STORE, nullptr, nullptr, true, 1},
        {"Val from DSP", DR_IN, DT_INT, IO_PRIVATE | IO_UI_COMMUNICATION | IO_PATCH_STORE, nullptr,
         nullptr, false, -1},
        {"Index", DR_IN, DT_FSAMPLE, 0, nullptr, nullptr, true, 2},
        {"High Value", DR_IN, DT_FSAMPLE, 0, "10.0", nullptr, true, 3},
        {"Low Value", DR_IN, DT_FSAMPLE, 0, "0", nullptr, true, 4},
        {"Output", DR_OUT, DT_FSAMPLE, 0, nullptr, nullptr, true, 5}}},
      {"vh_multislider_int",
       "vh_multislider_int",
       "by Varnholt",
       MF_EDITOR | MF_EDITOR_DRAWS,
       {{"Seed", DR_CONFIG, DT_INT, UI, nullptr, nullptr, false, -1},
        {"Fill RGB", DR_IN, DT_INT, UI, nullptr, nullptr, false, -1},
        {"Randomise", DR_IN, DT_BOOL, UI, nullptr, nullptr, false, -1},
        {"Array", DR_OUT, DT_TEXT, UI, nullptr, nullptr, false, -1},
        {"Steps", DR_CONFIG, DT_INT, UI, nullptr, nullptr, false, -1},
        {"Gap", DR_CONFIG, DT_INT, UI, nullptr, nullptr, false, -1},
        {"Debug", DR_OUT, DT_TEXT, UI, nullptr, nullptr, false, -1}}},
      {"vh_pitchocttoarray",
       "vh_pitchocttoarray",
       "by Varnholt",
       MF_EDITOR,
       {{"Pitch", DR_IN, DT_TEXT, UI, nullptr, nullptr, false, -1},
        {"Octave", DR_IN, DT_TEXT, UI, nullptr, nullptr, false, -1},
        {"Out", DR_OUT, DT_TEXT, UI, nullptr, nullptr, false, -1}}},
  };
  return rows;
}

void ExpectText(const char* actual, const char* expected) {
  if (expected == nullptr) {
    EXPECT_EQ(actual, nullptr);
  } else {
    EXPECT_STREQ(actual, expected);
  }
}

class ModuleIdentity : public testing::TestWithParam<ModuleRow> {};

TEST_P(ModuleIdentity, ReportsItsNameAboutAndFlags) {
  const ModuleRow& row = GetParam();
  const WVModuleProperties props = Identity(Loaded(row.deliverable));
  EXPECT_STREQ(props.name, row.name);
  EXPECT_STREQ(props.id, row.name);
  EXPECT_STREQ(props.about, row.about);
  // An exact match, unlike the contract's check for one bit. For vh_clock the marker 0x1234 must
  // come back untouched; for vh_gaterow exactly MF_EDITOR and MF_EDITOR_DRAWS must be set.
  EXPECT_EQ(props.flags, row.flags);
}

class ModulePins : public testing::TestWithParam<ModuleRow> {};

TEST_P(ModulePins, MatchTheTable) {
  const ModuleRow& row = GetParam();
  // The processing side's host describes the full table, including editor pins that it binds to no
  // variable.
  MockHost host(Loaded(row.deliverable));
  const std::vector<WVPinProperties> pins = host.Descriptions();
  // Must stop on a mismatch, because the loop runs over the described pins and would read past the
  // end of a shorter row.
  ASSERT_EQ(pins.size(), row.pins.size());
  for (std::size_t i = 0; i < pins.size(); ++i) {
    const PinRow& expected = row.pins[i];
    SCOPED_TRACE(expected.name);
    EXPECT_STREQ(pins[i].name, expected.name);
    EXPECT_EQ(pins[i].direction, expected.direction);
    EXPECT_EQ(pins[i].datatype, expected.datatype);
    EXPECT_EQ(pins[i].flags, expected.flags);
    ExpectText(pins[i].default_value, expected.default_value);
    ExpectText(pins[i].list_text, expected.list_text);
    // Only whether a variable is bound can be written in a table; its address is known only at run
    // time.
    EXPECT_EQ(pins[i].variable_ptr != nullptr, expected.variable);
    // The position is looked up by name, which relies on names being unique within a table, as
    // ModuleContract requires.
    EXPECT_EQ(host.Position(expected.name), expected.position);
  }
}

// Case names must be unique within a suite, so a deliverable can have only one row.
std::string RowName(const testing::TestParamInfo<ModuleRow>& info) {
  return CaseName(info.param.deliverable);
}

// Both suites share the prefix and the rows, giving names such as
// Deliverables/ModulePins.MatchTheTable/vh_clock.
INSTANTIATE_TEST_SUITE_P(Deliverables, ModuleIdentity, testing::ValuesIn(Modules()), RowName);
INSTANTIATE_TEST_SUITE_P(Deliverables, ModulePins, testing::ValuesIn(Modules()), RowName);

// A row for a deliverable the build no longer makes would check nothing.
TEST(ModuleTable, NamesOnlyBuiltDeliverables) {
  for (const ModuleRow& row : Modules()) {
    // One side is turned into a std::string so that the text is compared; two plain character
    // pointers would compare addresses.
    EXPECT_NE(std::find_if(std::begin(wvpack::DELIVERABLE_NAMES),
                           std::end(wvpack::DELIVERABLE_NAMES),
                           [&](const char* name) { return row.deliverable == std::string(name); }),
              std::end(wvpack::DELIVERABLE_NAMES))
        << row.deliverable;
  }
}

} // namespace
