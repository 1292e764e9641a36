// Geometry of the sixteen-column panels.
#include "test_surface.h"
#include "wv_sdk2/wv_panel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace {

// Expected results for one panel width: the width rounded down to an even number, and a sixteenth
// of it as the column width.
struct WidthCase {
  const char* name;
  std::int32_t width;
  std::int32_t even;
  std::int32_t column;
};

class PanelWidth : public testing::TestWithParam<WidthCase> {};

TEST_P(PanelWidth, EvenWidthAndColumnWidth) {
  EXPECT_EQ(EvenWidth(GetParam().width), GetParam().even);
  EXPECT_EQ(ColumnWidth(GetParam().width), GetParam().column);
}

// The even width rounds towards minus infinity, the column width towards zero: 101 gives 100 and
// 100 / 16 = 6, while -33 gives -34 and -34 / 16 = -2. A panel below 16 pixels gets columns of
// width 0.
INSTANTIATE_TEST_SUITE_P(Panel, PanelWidth,
                         testing::Values(WidthCase{"W100", 100, 100, 6},
                                         WidthCase{"W101", 101, 100, 6},
                                         WidthCase{"W15", 15, 14, 0}, WidthCase{"W32", 32, 32, 2},
                                         WidthCase{"W33", 33, 32, 2}, WidthCase{"W0", 0, 0, 0},
                                         WidthCase{"MinusThree", -3, -4, 0},
                                         WidthCase{"MinusThirtyThree", -33, -34, -2}),
                         [](const auto& info) { return std::string(info.param.name); });

// One x position tested against columns of the given width; nullopt means that no column is hit.
struct HitCase {
  const char* name;
  std::int32_t x;
  std::int32_t column_width;
  std::optional<std::int32_t> column;
};

class PanelHit : public testing::TestWithParam<HitCase> {};

// Both comparisons are strict: boundaries, 0 and the pixels right of column 15 hit nothing.
TEST_P(PanelHit, HitColumn) {
  EXPECT_EQ(HitColumn(GetParam().x, GetParam().column_width), GetParam().column);
}

// With columns 6 wide, column 15 spans 90 to 96 and is hit by 91 to 95. A panel 100 wide leaves
// the pixels from 96 on outside every column, which is why x = 100 hits nothing. At width 0 both
// edges of a column coincide and no x lies strictly between them.
INSTANTIATE_TEST_SUITE_P(
    Panel, PanelHit,
    testing::Values(HitCase{"AtZero", 0, 6, std::nullopt}, HitCase{"FirstPixel", 1, 6, 0},
                    HitCase{"InsideFirst", 5, 6, 0}, HitCase{"OnBoundary", 6, 6, std::nullopt},
                    HitCase{"AfterBoundary", 7, 6, 1}, HitCase{"StartOfLast", 90, 6, std::nullopt},
                    HitCase{"InsideLast", 91, 6, 15}, HitCase{"EndOfLast", 95, 6, 15},
                    HitCase{"RightOfLast", 96, 6, std::nullopt},
                    HitCase{"ClampedRightEdge", 100, 6, std::nullopt},
                    HitCase{"Negative", -5, 6, std::nullopt},
                    HitCase{"ZeroWidthColumns", 7, 0, std::nullopt},
                    HitCase{"ZeroWidthAtOne", 1, 0, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A point, the panel size, and the point after clamping.
struct ClampCase {
  const char* name;
  WVPoint point;
  std::int32_t width;
  std::int32_t height;
  WVPoint clamped;
};

class PanelClamp : public testing::TestWithParam<ClampCase> {};

TEST_P(PanelClamp, ClampPoint) {
  const WVPoint p = ClampPoint(GetParam().point, GetParam().width, GetParam().height);
  EXPECT_EQ(p.x, GetParam().clamped.x);
  EXPECT_EQ(p.y, GetParam().clamped.y);
}

// Both limits are inclusive: y may equal the height, and x may equal the even width. On a panel
// 101 wide, x = 101 therefore becomes 100, not 101.
INSTANTIATE_TEST_SUITE_P(Panel, PanelClamp,
                         testing::Values(ClampCase{"LeftOfPanel", {-5, 10}, 100, 50, {0, 10}},
                                         ClampCase{"Inside", {37, 12}, 100, 50, {37, 12}},
                                         ClampCase{"BelowPanel", {10, 90}, 100, 50, {10, 50}},
                                         ClampCase{"AbovePanel", {10, -1}, 100, 50, {10, 0}},
                                         ClampCase{
                                             "OddWidthRightEdge", {101, 5}, 101, 50, {100, 5}},
                                         ClampCase{"FarRight", {5000, 5}, 100, 50, {100, 5}},
                                         ClampCase{"AtHeight", {3, 50}, 100, 50, {3, 50}},
                                         ClampCase{"Corner", {-1, -1}, 15, 8, {0, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A clamped pointer on a panel 15 pixels wide never hits a column.
TEST(Panel, NarrowPanelHitsNoColumnAnywhere) {
  // The range reaches past both edges, so clamping yields each x from 0 to 14. The column width is
  // 14 / 16 = 0, which leaves nothing to hit.
  for (std::int32_t x = -5; x <= 20; ++x) {
    const WVPoint p = ClampPoint({x, 1}, 15, 10);
    EXPECT_EQ(HitColumn(p.x, ColumnWidth(15)), std::nullopt) << "x = " << x;
  }
}

// Every editor fill goes through WVBrush::Fill: a rectangle with its right edge at or left of its
// left edge, or its bottom at or above its top, fills nothing on every platform (Windows GDI
// would fill the mirrored rectangle), and the brush is deleted with the paint.
struct FillCase {
  const char* name;
  // Wider than 32 bits so that a case can pass edges beyond the int32 range without their being
  // cut on the way.
  std::int64_t left, top, right, bottom;
  bool fills; // the 4 x 3 pixels at (2, 1) and nothing else
};

class BrushFill : public testing::TestWithParam<FillCase> {};

TEST_P(BrushFill, InvertedOrEmptyRectanglesFillNothing) {
  constexpr std::uint32_t COLOR = 0x00336699;
  const FillCase& c = GetParam();
  const wvtest::TestSurface surface(10, 6);
  // Counted before the brush exists, so the later comparison does not depend on brushes that were
  // already alive.
  const std::int32_t brushes = wvtest::LiveBrushCount();
  {
    // The inner block ends the brush's lifetime before the count is taken again.
    const WVBrush brush(COLOR);
    brush.Fill(static_cast<std::int32_t>(surface.hdc()), c.left, c.top, c.right, c.bottom);
  }
  EXPECT_EQ(wvtest::LiveBrushCount(), brushes);
  const std::vector<std::uint32_t> pixels = surface.Pixels();
  for (std::int32_t y = 0; y < 6; ++y) {
    for (std::int32_t x = 0; x < 10; ++x) {
      // Right and bottom are exclusive: x from 2 to 5 and y from 1 to 3, twelve pixels in all.
      const bool inside = c.fills && x >= 2 && x < 6 && y >= 1 && y < 4;
      // Pixels are stored row by row, ten to a row, so (2, 1) is element 12. The fatal check stops
      // at the first wrong pixel instead of reporting up to sixty.
      ASSERT_EQ(pixels[static_cast<std::size_t>(y * 10 + x)], inside ? COLOR : 0u)
          << "pixel (" << x << ", " << y << ")";
    }
  }
}

// Widened before the addition, which would overflow in 32 bits. Cut to 32 bits, 2147483652 would
// wrap to -2147483644 and its negative to 2147483644, turning the inverted rectangle into a valid
// one that fills; the last case below catches that.
constexpr std::int64_t FAR_OUT = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 5;

INSTANTIATE_TEST_SUITE_P(
    Panel, BrushFill,
    testing::Values(FillCase{"Plain", 2, 1, 6, 4, true},
                    FillCase{"RightLeftOfLeft", 6, 1, 2, 4, false},
                    FillCase{"BottomAboveTop", 2, 4, 6, 1, false},
                    FillCase{"BothInverted", 6, 4, 2, 1, false},
                    FillCase{"ZeroWidth", 2, 1, 2, 4, false},
                    // A cell whose gap is wider than its column: the right edge lies left of 0.
                    FillCase{"GapBeyondTheColumn", 0, 1, -2, 4, false},
                    FillCase{"InvertedBeyondTheIntRange", FAR_OUT, 1, -FAR_OUT, 4, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
