// Gate row: the editor's cells, clicks, random patterns, echo guard and painting, all driven
// through the deliverable's entry points (its sleeping processing side is the runtime's, checked
// by ModuleContract).
#include "mock_host.h"
#include "test_surface.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::int32_t SEED = 0;
constexpr std::int32_t FILL_RGB = 1;
constexpr std::int32_t RANDOMISE = 2;
constexpr std::int32_t ARRAY = 3;

const std::string ZEROS = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,";

// The row text with the given cells set to 1.
std::string RowWith(std::initializer_list<int> on) {
  std::vector<int> cells(16, 0);
  for (int cell : on) {
    cells[static_cast<std::size_t>(cell)] = 1;
  }
  std::string text;
  for (int cell : cells) {
    text += std::to_string(cell) + ",";
  }
  return text;
}

std::vector<std::int32_t> Opcodes(const std::vector<wvtest::GuiCall>& calls) {
  std::vector<std::int32_t> opcodes;
  for (const wvtest::GuiCall& call : calls) {
    opcodes.push_back(call.opcode);
  }
  return opcodes;
}

// An editor on a panel 100 by 40 pixels (column width 6), opened as a new instance with an empty
// "Array" text, so all cells start off.
class GateRowEditor : public ::testing::Test {
protected:
  void SetUp() override {
    host.window = {100, 40};
    host.Open(false);
    host.ClearCalls();
  }

  // The whole row as the editor publishes it: a click left of cell 0 hits nothing but writes.
  std::string Row() {
    host.MouseDown(0, 10);
    host.MouseUp(0, 10);
    return host.Text(ARRAY);
  }

  wvtest::Plugin plugin{"vh_gaterow"};
  wvtest::MockEditorHost host{plugin};
};

TEST(GateRowEditorMade, WithType2SendsTheConstructionRequests) {
  wvtest::Plugin plugin("vh_gaterow");
  wvtest::MockEditorHost host(plugin, reinterpret_cast<void*>(0x1234));
  ASSERT_NE(host.record(), nullptr);
  EXPECT_EQ(host.record()->magic, 0x5756504Du);
  EXPECT_EQ(host.record()->version, 1);
  EXPECT_EQ(host.record()->host_data, reinterpret_cast<void*>(0x1234));
  ASSERT_EQ(host.calls.size(), 3u);
  EXPECT_EQ(host.calls[0].opcode, GH_INIT_11);
  EXPECT_EQ(host.calls[1].opcode, GH_INIT_3);
  EXPECT_EQ(host.calls[1].index, 100);
  EXPECT_EQ(host.calls[1].value, 100);
  EXPECT_EQ(host.calls[2].opcode, GH_INIT_4);
  EXPECT_EQ(host.calls[2].index, 1);
  EXPECT_EQ(host.calls[2].value, 0);
}

TEST(GateRowEditorOpen, NewInstanceSetsSeedAndPublishesZerosForAnEmptyText) {
  wvtest::Plugin plugin("vh_gaterow");
  wvtest::MockEditorHost host(plugin);
  host.ClearCalls();
  host.Open(false);
  EXPECT_EQ(host.Value(SEED), 5);
  EXPECT_EQ(host.Text(ARRAY), ZEROS);
  EXPECT_EQ(Opcodes(host.calls),
            (std::vector<std::int32_t>{GH_WRITE_PIN_VALUE, GH_READ_PIN_TEXT, GH_WRITE_PIN_TEXT}));
  EXPECT_TRUE(host.CallsWith(GH_REDRAW).empty());
}

TEST(GateRowEditorOpen, StoredInstanceKeepsSeedAndLoadsTheStoredCells) {
  wvtest::Plugin plugin("vh_gaterow");
  wvtest::MockEditorHost host(plugin);
  host.window = {100, 40};
  host.SetValue(SEED, 9, false);
  host.SetText(ARRAY, "1,0,1,", false);
  host.ClearCalls();
  host.Open(true);
  EXPECT_TRUE(host.CallsWith(GH_WRITE_PIN_VALUE).empty());
  EXPECT_TRUE(host.CallsWith(GH_WRITE_PIN_TEXT).empty());
  EXPECT_EQ(host.CallsWith(GH_REDRAW).size(), 1u);
  EXPECT_EQ(host.Value(SEED), 9);
  host.MouseDown(0, 0); // hits nothing, publishes the row
  EXPECT_EQ(host.Text(ARRAY), RowWith({0, 2}));
}

struct ClickCase {
  const char* name;
  std::int32_t width;
  std::int32_t x;
  int cell; // -1: no cell is hit
};

class GateRowClick : public ::testing::TestWithParam<ClickCase> {};

// Cell c spans c * 6 < x < (c + 1) * 6 on a panel 100 (or 101) wide; boundaries, x = 0 and the
// strip right of cell 15 hit nothing, and a panel narrower than 16 has no cells at all. Every
// click publishes the row and redraws, hit or not.
TEST_P(GateRowClick, TogglesOnlyTheCellStrictlyInsideAColumn) {
  const ClickCase& c = GetParam();
  wvtest::Plugin plugin("vh_gaterow");
  wvtest::MockEditorHost host(plugin);
  host.window = {c.width, 40};
  host.Open(false);
  host.ClearCalls();
  host.MouseDown(c.x, 20);
  EXPECT_EQ(Opcodes(host.calls),
            (std::vector<std::int32_t>{GH_CAPTURE_MOUSE, GH_WRITE_PIN_TEXT, GH_REDRAW}));
  EXPECT_EQ(host.Text(ARRAY), c.cell < 0 ? ZEROS : RowWith({c.cell}));
}

INSTANTIATE_TEST_SUITE_P(
    Panel, GateRowClick,
    ::testing::Values(
        ClickCase{"W100_x3_cell0", 100, 3, 0}, ClickCase{"W100_x7_cell1", 100, 7, 1},
        ClickCase{"W100_x0_none", 100, 0, -1}, ClickCase{"W100_x6_boundary", 100, 6, -1},
        ClickCase{"W100_x12_boundary", 100, 12, -1}, ClickCase{"W100_x91_cell15", 100, 91, 15},
        ClickCase{"W100_x95_cell15", 100, 95, 15}, ClickCase{"W100_x96_strip", 100, 96, -1},
        ClickCase{"W100_x97_strip", 100, 97, -1}, ClickCase{"W100_x98_strip", 100, 98, -1},
        ClickCase{"W100_x99_strip", 100, 99, -1}, ClickCase{"W100_x100_edge", 100, 100, -1},
        ClickCase{"W100_x500_clamped", 100, 500, -1},
        ClickCase{"W100_xMinus5_clamped", 100, -5, -1}, ClickCase{"W101_x3_cell0", 101, 3, 0},
        ClickCase{"W101_x95_cell15", 101, 95, 15}, ClickCase{"W101_x100_edge", 101, 100, -1},
        ClickCase{"W15_x3_noColumns", 15, 3, -1}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

TEST_F(GateRowEditor, ToggleWritesTheWholeRowAndASecondClickRestoresIt) {
  host.MouseDown(15, 20); // cell 2
  host.MouseUp(15, 20);
  const std::string once = host.Text(ARRAY);
  EXPECT_EQ(once, "0,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,");
  EXPECT_EQ(once.size(), 32u);
  host.MouseDown(15, 20);
  host.MouseUp(15, 20);
  EXPECT_EQ(host.Text(ARRAY), ZEROS);
  const std::vector<wvtest::GuiCall> writes = host.CallsWith(GH_WRITE_PIN_TEXT);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].text, once);
  EXPECT_EQ(writes[1].text, ZEROS);
}

// The host reports the click's own write back before the write returns: the editor looks at the
// pin once, sees its own write and neither parses it again nor redraws a second time. A later
// change from outside is read.
TEST_F(GateRowEditor, EchoOfItsOwnWriteIsNotReadBack) {
  host.echo_writes = true;
  host.MouseDown(15, 20);
  EXPECT_EQ(Opcodes(host.calls), (std::vector<std::int32_t>{GH_CAPTURE_MOUSE, GH_WRITE_PIN_TEXT,
                                                            GH_READ_PIN_TEXT, GH_REDRAW}));
  host.MouseUp(15, 20);
  host.ClearCalls();
  host.SetText(ARRAY, "1,1,");
  EXPECT_EQ(host.CallsWith(GH_REDRAW).size(), 1u);
  EXPECT_EQ(Row(), RowWith({0, 1, 2}));
}

// A text from outside may put other values into cells: they stay, are left alone by clicks, and
// the cells beyond the text's items keep their values.
TEST_F(GateRowEditor, ShorterTextLeavesTheOtherCellsAndForeignValuesStay) {
  host.SetText(ARRAY, "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,");
  host.SetText(ARRAY, "1,0,2,1,");
  EXPECT_EQ(Row(), "1,0,2,1,1,1,1,1,1,1,1,1,1,1,1,1,");
  host.MouseDown(15, 20); // cell 2, holding 2
  EXPECT_EQ(host.Text(ARRAY), "1,0,2,1,1,1,1,1,1,1,1,1,1,1,1,1,");
  host.MouseDown(3, 20); // cell 0 still toggles
  EXPECT_EQ(host.Text(ARRAY), "0,0,2,1,1,1,1,1,1,1,1,1,1,1,1,1,");
}

TEST_F(GateRowEditor, MouseUpWithoutCaptureNeitherReleasesNorRedraws) {
  host.MouseUp(3, 20);
  EXPECT_EQ(Opcodes(host.calls), (std::vector<std::int32_t>{GH_IS_MOUSE_CAPTURED}));
  host.MouseDown(3, 20);
  host.ClearCalls();
  host.MouseUp(3, 20);
  EXPECT_EQ(Opcodes(host.calls),
            (std::vector<std::int32_t>{GH_IS_MOUSE_CAPTURED, GH_RELEASE_MOUSE, GH_REDRAW}));
}

// The gate row has no drag action: moving, captured or not, changes no cell.
TEST_F(GateRowEditor, MouseMoveNeverChangesACell) {
  host.MouseMove(15, 20);
  host.MouseDown(3, 20);
  host.ClearCalls();
  host.MouseMove(15, 20);
  host.MouseMove(27, 20);
  EXPECT_EQ(Opcodes(host.calls),
            (std::vector<std::int32_t>{GH_IS_MOUSE_CAPTURED, GH_IS_MOUSE_CAPTURED}));
  EXPECT_EQ(host.Text(ARRAY), RowWith({0}));
}

TEST_F(GateRowEditor, RandomiseOtherThanOneDoesNothing) {
  host.SetValue(RANDOMISE, 0);
  host.SetValue(RANDOMISE, 2);
  EXPECT_EQ(Opcodes(host.calls), (std::vector<std::int32_t>{GH_READ_PIN_VALUE, GH_READ_PIN_VALUE}));
  EXPECT_EQ(host.Text(ARRAY), ZEROS);
}

TEST_F(GateRowEditor, FillColourChangeRedraws) {
  host.SetValue(FILL_RGB, 0x00FF00);
  EXPECT_EQ(Opcodes(host.calls), (std::vector<std::int32_t>{GH_REDRAW}));
}

// The generator state is per thread and starts from 1 on a fresh thread, so the patterns are run
// on a thread of their own. The host reports every write back, as a real host may: the seed
// written by Open seeds the generator, and the pattern's own echo is read back harmlessly.
TEST(GateRowRandom, SeedFiveGivesTheKnownPatterns) {
  std::vector<std::string> texts;
  std::thread([&texts] {
    wvtest::Plugin plugin("vh_gaterow");
    wvtest::MockEditorHost host(plugin);
    host.echo_writes = true;
    host.Open(false);
    host.SetValue(RANDOMISE, 1);
    texts.push_back(host.Text(ARRAY));
    host.SetValue(RANDOMISE, 0);
    texts.push_back(host.Text(ARRAY));
    host.SetValue(RANDOMISE, 1);
    texts.push_back(host.Text(ARRAY));
  }).join();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "0,1,0,1,1,1,1,1,1,1,0,1,0,1,0,0,");
  EXPECT_EQ(texts[1], texts[0]);
  EXPECT_EQ(texts[2], "0,1,0,0,0,0,1,1,1,1,0,1,1,0,1,0,");
}

TEST(GateRowRandom, PatternIsPublishedAndRedrawn) {
  std::vector<std::int32_t> opcodes;
  std::thread([&opcodes] {
    wvtest::Plugin plugin("vh_gaterow");
    wvtest::MockEditorHost host(plugin);
    host.Open(false);
    host.SetValue(SEED, 5);
    host.ClearCalls();
    host.SetValue(RANDOMISE, 1);
    opcodes = Opcodes(host.calls);
  }).join();
  EXPECT_EQ(opcodes, (std::vector<std::int32_t>{GH_READ_PIN_VALUE, GH_WRITE_PIN_TEXT, GH_REDRAW}));
}

// Painted on a surface larger than the panel: on-cells fill their column over the full panel
// height in the fill colour; off cells, cells holding other values, the strip right of cell 15
// and everything outside the panel stay as they were. The paint's brush is deleted.
TEST_F(GateRowEditor, PaintFillsOnlyTheOnCells) {
  constexpr std::uint32_t FILL = 0x00336699;
  host.SetValue(FILL_RGB, static_cast<std::int32_t>(FILL));
  host.SetText(ARRAY, "1,0,2,1,0,0,0,0,0,0,0,-1,0,0,0,1,");
  const wvtest::TestSurface surface(104, 48);
  const std::int32_t brushes = wvtest::LiveBrushCount();
  host.Paint(surface.hdc());
  EXPECT_EQ(wvtest::LiveBrushCount(), brushes);
  const std::vector<std::uint32_t> pixels = surface.Pixels();
  const std::int32_t width = surface.width();
  const auto on = [](std::int32_t x) {
    return (x >= 0 && x < 6) || (x >= 18 && x < 24) || (x >= 90 && x < 96);
  };
  std::int32_t wrong = 0;
  for (std::int32_t y = 0; y < surface.height(); ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint32_t expected = y < 40 && on(x) ? FILL : 0u;
      if (pixels[y * width + x] != expected && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << pixels[y * width + x]
                      << ", expected " << expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Opcodes that arrive before GD_OPEN find no cells to act on and do nothing.
TEST(GateRowEditorUnopened, IgnoresPaintClicksAndPinChanges) {
  wvtest::Plugin plugin("vh_gaterow");
  wvtest::MockEditorHost host(plugin);
  host.window = {100, 40};
  host.SetValue(RANDOMISE, 1, false);
  const wvtest::TestSurface surface(100, 40);
  host.ClearCalls();
  host.Paint(surface.hdc());
  host.PinChanged(RANDOMISE);
  host.PinChanged(ARRAY);
  host.MouseDown(3, 20);
  EXPECT_TRUE(host.CallsWith(GH_WRITE_PIN_TEXT).empty());
  EXPECT_TRUE(host.CallsWith(GH_READ_PIN_TEXT).empty());
  const std::vector<std::uint32_t> pixels = surface.Pixels();
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    ASSERT_EQ(pixels[i], 0u) << "pixel " << i;
  }
}

} // namespace
