// What the two slider editors paint, read back from a drawing-layer surface: the multi-slider's
// green and red bars and the integer multi-slider's cells. Every paint must delete the brushes it
// creates.
#include "mock_host.h"
#include "test_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using wvtest::MockEditorHost;
using COLORREF = std::uint32_t; // 0x00BBGGRR

constexpr COLORREF BLACK = 0x000000; // a fresh surface
constexpr COLORREF GREEN = 0x00FF00;
constexpr COLORREF RED = 0x0000FF;
constexpr COLORREF FILL = 0x336699;

constexpr std::int32_t INT_MAX32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t INT_MIN32 = std::numeric_limits<std::int32_t>::min();

using Surface = wvtest::TestSurface;

// The picture a paint should leave: black, with rectangles (right and bottom exclusive) filled
// in order, clipped to the surface.
class Picture {
public:
  Picture(std::int32_t width, std::int32_t height)
      : m_width(width), m_height(height), m_pixels(static_cast<std::size_t>(width * height)) {}

  Picture& Fill(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                COLORREF color) {
    for (std::int32_t y = std::max(top, 0); y < std::min(bottom, m_height); ++y) {
      for (std::int32_t x = std::max(left, 0); x < std::min(right, m_width); ++x) {
        m_pixels[static_cast<std::size_t>(y * m_width + x)] = color;
      }
    }
    return *this;
  }

  testing::AssertionResult Matches(const Surface& surface) const {
    for (std::int32_t y = 0; y < m_height; ++y) {
      for (std::int32_t x = 0; x < m_width; ++x) {
        const COLORREF want = m_pixels[static_cast<std::size_t>(y * m_width + x)];
        if (surface.At(x, y) != want) {
          return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is 0x" << std::hex
                                             << surface.At(x, y) << ", expected 0x" << want;
        }
      }
    }
    return testing::AssertionSuccess();
  }

private:
  std::int32_t m_width;
  std::int32_t m_height;
  std::vector<COLORREF> m_pixels;
};

// Paints onto the surface and checks that every brush created was deleted.
void PaintOnto(MockEditorHost& host, const Surface& surface) {
  const std::int32_t brushes = wvtest::LiveBrushCount();
  host.Paint(surface.hdc());
  EXPECT_EQ(wvtest::LiveBrushCount(), brushes) << "a brush was not deleted";
}

std::string Repeat(const std::string& item, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) {
    text += item;
  }
  return text;
}

// =================================================================================================
// Multi-slider: bar i spans columns i*c to (i+1)*c and rows from its top to the panel's bottom.

constexpr std::int32_t SHAPE = 0;
constexpr std::int32_t VAL_FROM_DSP = 2;

wvtest::Plugin& MultiSlider() {
  static wvtest::Plugin plugin("vh_multislider");
  return plugin;
}

class MultiSliderPaint : public testing::Test {
protected:
  void OpenWith(const std::string& shape, std::int32_t playing) {
    host.window = WVWindowInfo{160, 100};
    host.SetText(SHAPE, shape, false);
    host.SetValue(VAL_FROM_DSP, playing, false);
    host.Open();
  }

  MockEditorHost host{MultiSlider()};
};

TEST_F(MultiSliderPaint, PressAt15_25DrawsBar1FromTop24) {
  OpenWith(Repeat("(0.00000)", 16), -1);
  host.MouseDown(15, 25);
  host.MouseUp(15, 25);
  const Surface surface(160, 100);
  PaintOnto(host, surface);
  EXPECT_EQ(surface.At(15, 23), BLACK);
  EXPECT_EQ(surface.At(15, 24), GREEN);
  EXPECT_EQ(surface.At(15, 99), GREEN);
  EXPECT_EQ(surface.At(5, 0), GREEN); // a value of 0 draws the full height from top 0
  Picture expected(160, 100);
  expected.Fill(0, 0, 160, 100, GREEN).Fill(10, 0, 20, 24, BLACK);
  EXPECT_TRUE(expected.Matches(surface));
}

TEST_F(MultiSliderPaint, DragBelowThePanelLeavesAThreePixelBar) {
  OpenWith(Repeat("(0.50000)", 16), -1);
  host.MouseDown(15, 250);
  const Surface surface(160, 100);
  PaintOnto(host, surface);
  Picture expected(160, 100);
  expected.Fill(0, 49, 160, 100, GREEN).Fill(10, 49, 20, 97, BLACK);
  EXPECT_TRUE(expected.Matches(surface));
}

struct PlayingCase {
  const char* name;
  std::int32_t playing;
  std::int32_t red_bar; // -1 for none
};
void PrintTo(const PlayingCase& c, std::ostream* os) {
  *os << c.name;
}

class MultiSliderPlaying : public MultiSliderPaint,
                           public testing::WithParamInterface<PlayingCase> {};

TEST_P(MultiSliderPlaying, ThePlayingStepIsRedTheOthersGreen) {
  OpenWith(Repeat("(0.25)", 16), GetParam().playing);
  host.ClearCalls();
  const Surface surface(160, 100);
  PaintOnto(host, surface);
  Picture expected(160, 100);
  expected.Fill(0, 24, 160, 100, GREEN);
  if (GetParam().red_bar >= 0) {
    expected.Fill(GetParam().red_bar * 10, 24, GetParam().red_bar * 10 + 10, 100, RED);
  }
  EXPECT_TRUE(expected.Matches(surface));
  // The playing step is read once per bar.
  EXPECT_EQ(host.CallsWith(GH_READ_PIN_VALUE).size(), 16u);
}

INSTANTIATE_TEST_SUITE_P(Cases, MultiSliderPlaying,
                         testing::Values(PlayingCase{"Step3", 3, 3}, PlayingCase{"Step0", 0, 0},
                                         PlayingCase{"Step15", 15, 15},
                                         PlayingCase{"Sixteen", 16, -1},
                                         PlayingCase{"MinusOne", -1, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The top is H x value truncated, at least 1 and at most H - 2, less one: values beyond 0 to 1,
// huge, infinite or NaN all land on the two extremes.
TEST_F(MultiSliderPaint, BarTopsStayWithinThePanel) {
  struct Bar {
    const char* value;
    std::int32_t top;
  };
  const Bar bars[16] = {{"0", 0},     {"0.01", 0},  {"0.03", 1},  {"0.25", 24},
                        {"0.5", 49},  {"0.97", 96}, {"0.98", 97}, {"1", 97},
                        {"2", 97},    {"-0.5", 0},  {"1e30", 97}, {"-1e30", 0},
                        {"1e39", 97}, {"-1e39", 0}, {"nan", 0},   {"0.999", 97}};
  std::string shape;
  for (const Bar& bar : bars) {
    shape += std::string("(") + bar.value + ")";
  }
  OpenWith(shape, -1);
  const Surface surface(160, 100);
  PaintOnto(host, surface);
  Picture expected(160, 100);
  for (std::int32_t i = 0; i < 16; ++i) {
    expected.Fill(i * 10, bars[i].top, i * 10 + 10, 100, GREEN);
  }
  EXPECT_TRUE(expected.Matches(surface));
}

TEST_F(MultiSliderPaint, OddWidthLeavesTheRightEdgeAndNarrowPanelsDrawNothing) {
  OpenWith(Repeat("(0.5)", 16), -1);
  {
    host.window = WVWindowInfo{101, 40}; // even width 100, columns of 6
    const Surface surface(101, 40);
    PaintOnto(host, surface);
    Picture expected(101, 40);
    expected.Fill(0, 19, 96, 40, GREEN);
    EXPECT_TRUE(expected.Matches(surface));
  }
  for (const std::int32_t width : {15, 0, -40}) {
    host.window = WVWindowInfo{width, 40};
    const Surface surface(20, 40);
    PaintOnto(host, surface);
    EXPECT_TRUE(Picture(20, 40).Matches(surface)) << "width " << width;
  }
}

TEST_F(MultiSliderPaint, PanelsWithoutHeightDrawNothing) {
  OpenWith(Repeat("(0.5)", 16), 3);
  for (const std::int32_t height : {0, -5, 1, 2}) {
    host.window = WVWindowInfo{160, height};
    const Surface surface(160, 10);
    PaintOnto(host, surface);
    // Heights of 1 and 2 still draw down to the panel's bottom edge.
    Picture expected(160, 10);
    if (height > 0) {
      expected.Fill(0, 0, 160, height, GREEN).Fill(30, 0, 40, height, RED);
    }
    EXPECT_TRUE(expected.Matches(surface)) << "height " << height;
  }
}

// =================================================================================================
// Integer multi-slider: cell i spans columns i*c to (i+1)*c - Gap and the row of its value, rows
// of H / Steps pixels from the top.

constexpr std::int32_t FILL_RGB = 1;
constexpr std::int32_t ARRAY = 3;
constexpr std::int32_t STEPS = 4;
constexpr std::int32_t GAP = 5;

wvtest::Plugin& IntSlider() {
  static wvtest::Plugin plugin("vh_multislider_int");
  return plugin;
}

class IntSliderPaint : public testing::Test {
protected:
  void OpenWith(const std::string& array, std::int32_t steps, std::int32_t gap) {
    host.window = WVWindowInfo{160, 110};
    host.SetText(ARRAY, array, false);
    host.Open(false);
    host.SetValue(STEPS, steps, false);
    host.SetValue(GAP, gap, false);
    host.SetValue(FILL_RGB, static_cast<std::int32_t>(FILL), false);
  }

  MockEditorHost host{IntSlider()};
};

TEST_F(IntSliderPaint, PressAt15_55DrawsCell1InRow5) {
  OpenWith(Repeat("0,", 16), 11, 2);
  host.MouseDown(15, 55);
  host.MouseUp(15, 55);
  const Surface surface(160, 110);
  PaintOnto(host, surface);
  EXPECT_EQ(surface.At(10, 50), FILL);
  EXPECT_EQ(surface.At(17, 59), FILL);
  EXPECT_EQ(surface.At(18, 50), BLACK); // the gap
  EXPECT_EQ(surface.At(10, 60), BLACK);
  EXPECT_EQ(surface.At(10, 49), BLACK);
  Picture expected(160, 110);
  for (std::int32_t i = 0; i < 16; ++i) {
    const std::int32_t top = i == 1 ? 50 : 0;
    expected.Fill(i * 10, top, i * 10 + 8, top + 10, FILL);
  }
  EXPECT_TRUE(expected.Matches(surface));
}

TEST_F(IntSliderPaint, OneStepFillsTheFullHeight) {
  OpenWith(Repeat("0,", 16), 1, 0);
  const Surface surface(160, 110);
  PaintOnto(host, surface);
  Picture expected(160, 110);
  expected.Fill(0, 0, 160, 110, FILL);
  EXPECT_TRUE(expected.Matches(surface));
}

TEST_F(IntSliderPaint, NoStepsDrawNothing) {
  for (const std::int32_t steps : {0, -1, INT_MIN32}) {
    OpenWith("3,3,", steps, 0);
    const Surface surface(160, 110);
    PaintOnto(host, surface);
    EXPECT_TRUE(Picture(160, 110).Matches(surface)) << "steps " << steps;
  }
}

struct GapCase {
  const char* name;
  std::int32_t gap;
  std::int32_t right_inset; // cell right edge = (i+1)*c - inset; INT_MIN means the surface edge
};
void PrintTo(const GapCase& c, std::ostream* os) {
  *os << c.name;
}

class IntSliderGap : public IntSliderPaint, public testing::WithParamInterface<GapCase> {};

// Values outside 0 to "Steps" - 1 are drawn in rows above or below the grid, where the surface
// clips them; extreme values and gaps must not overflow the arithmetic.
TEST_P(IntSliderGap, CellsOutsideTheGridAreClipped) {
  OpenWith("-1,11,12,2147483647,-2147483648,3,10,", 11, GetParam().gap);
  const Surface surface(160, 110);
  PaintOnto(host, surface);
  const std::int32_t rows[16] = {-1, 11, 12, -1, -1, 3, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Picture expected(160, 110);
  for (std::int32_t i = 0; i < 16; ++i) {
    if (rows[i] < 0 || rows[i] > 10) {
      continue; // outside the panel
    }
    const std::int32_t right =
        GetParam().right_inset == INT_MIN32 ? 160 : (i + 1) * 10 - GetParam().right_inset;
    expected.Fill(i * 10, rows[i] * 10, right, rows[i] * 10 + 10, FILL);
  }
  EXPECT_TRUE(expected.Matches(surface));
}

INSTANTIATE_TEST_SUITE_P(Cases, IntSliderGap,
                         testing::Values(GapCase{"NoGap", 0, 0}, GapCase{"Gap2", 2, 2},
                                         GapCase{"GapOfAColumn", 10, 10},
                                         GapCase{"GapWiderThanAColumnDrawsNothing", 12, 12},
                                         GapCase{"NegativeGapReachesOn", -5, -5},
                                         GapCase{"LowestGapReachesTheEdge", INT_MIN32, INT_MIN32},
                                         GapCase{"HighestGapDrawsNothing", INT_MAX32, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
