// Whole pictures of the three drawing editors, pixel for pixel, on several panel sizes and in
// random states: the surface each platform paints on (the platform's GDI on Windows, the drawing
// layer elsewhere) must hold exactly the picture the panel rules give, so that both platforms
// paint the same pixels. The states come from the editors' own random draws where they have one,
// read back from the text they publish, and from random shape texts for the multi-slider.
#include "mock_host.h"
#include "test_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using wvtest::MockEditorHost;

struct Size {
  std::int32_t width;
  std::int32_t height;
};

// Sizes with columns of 10, 6 (odd width), 20 and 1 pixels.
constexpr Size SIZES[] = {{160, 100}, {101, 40}, {333, 217}, {17, 23}};
constexpr std::uint32_t SEEDS[] = {1, 2, 3};

// The picture the rules give: rectangles (right and bottom exclusive) filled in order, clipped to
// the panel; a rectangle whose right or bottom edge is not beyond its left or top fills nothing.
class Picture {
public:
  explicit Picture(Size size)
      : m_size(size), m_pixels(static_cast<std::size_t>(size.width * size.height)) {}

  void Fill(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
            std::uint32_t color) {
    for (std::int64_t y = std::max<std::int64_t>(top, 0);
         y < std::min<std::int64_t>(bottom, m_size.height); ++y) {
      for (std::int64_t x = std::max<std::int64_t>(left, 0);
           x < std::min<std::int64_t>(right, m_size.width); ++x) {
        m_pixels[static_cast<std::size_t>(y * m_size.width + x)] = color;
      }
    }
  }

  // Identical, or how many pixels differ and where the first one is.
  testing::AssertionResult Matches(const wvtest::TestSurface& surface) const {
    const std::vector<std::uint32_t> painted = surface.Pixels();
    std::size_t differ = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < m_pixels.size(); ++i) {
      if (painted[i] != m_pixels[i] && differ++ == 0) {
        first = i;
      }
    }
    if (differ == 0) {
      return testing::AssertionSuccess();
    }
    const auto x = static_cast<std::int32_t>(first % static_cast<std::size_t>(m_size.width));
    const auto y = static_cast<std::int32_t>(first / static_cast<std::size_t>(m_size.width));
    return testing::AssertionFailure()
           << differ << " pixels differ, the first at (" << x << ", " << y << "): painted 0x"
           << std::hex << painted[first] << ", the rules give 0x" << m_pixels[first];
  }

private:
  Size m_size;
  std::vector<std::uint32_t> m_pixels;
};

// Integer items of a value-array text ("3,0,12,").
std::vector<std::int32_t> Items(const std::string& text) {
  std::vector<std::int32_t> items;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t comma = std::min(text.find(',', pos), text.size());
    std::int32_t value = 0;
    std::from_chars(text.data() + pos, text.data() + comma, value);
    items.push_back(value);
    pos = comma + 1;
  }
  return items;
}

std::int32_t Column(std::int32_t width) {
  return (width % 2 == 0 ? width : width - 1) / 16;
}

struct PictureCase {
  Size size;
  std::uint32_t seed;
};

void PrintTo(const PictureCase& c, std::ostream* os) {
  *os << c.size.width << " x " << c.size.height << ", seed " << c.seed;
}

std::string CaseName(const testing::TestParamInfo<PictureCase>& info) {
  return std::to_string(info.param.size.width) + "x" + std::to_string(info.param.size.height) +
         "_Seed" + std::to_string(info.param.seed);
}

std::vector<PictureCase> AllCases() {
  std::vector<PictureCase> cases;
  for (const Size& size : SIZES) {
    for (const std::uint32_t seed : SEEDS) {
      cases.push_back({size, seed});
    }
  }
  return cases;
}

class PanelPicture : public testing::TestWithParam<PictureCase> {
protected:
  Size size() const { return GetParam().size; }
  std::mt19937& random() { return m_random; }
  // Paints the editor on a fresh surface of the panel's size; no brush outlives the paint.
  void PaintAndCompare(MockEditorHost& host, const Picture& expected) {
    host.window = WVWindowInfo{size().width, size().height};
    const wvtest::TestSurface surface(size().width, size().height);
    const std::int32_t brushes = wvtest::LiveBrushCount();
    host.Paint(surface.hdc());
    EXPECT_EQ(wvtest::LiveBrushCount(), brushes) << "a brush was not deleted";
    EXPECT_TRUE(expected.Matches(surface));
  }

private:
  std::mt19937 m_random{GetParam().seed};
};

// Multi-slider: bar i spans columns i*c to (i+1)*c and rows from top - 1 to the bottom, where top
// is H x value truncated, at least 1, then at most H - 2; the playing step's bar is red.
class MultiSliderPicture : public PanelPicture {};

TEST_P(MultiSliderPicture, MatchesTheBarRules) {
  static wvtest::Plugin plugin("vh_multislider");
  constexpr std::int32_t SHAPE = 0;
  constexpr std::int32_t VAL_FROM_DSP = 2;
  std::uniform_int_distribution<std::int32_t> hundred_thousandths(0, 100000);
  std::string shape;
  float values[16];
  for (float& value : values) {
    char item[16];
    std::snprintf(item, sizeof item, "%.5f", hundred_thousandths(random()) / 100000.0);
    std::from_chars(item, item + std::char_traits<char>::length(item), value);
    shape += std::string("(") + item + ")";
  }
  const std::int32_t playing = std::uniform_int_distribution<std::int32_t>(-1, 16)(random());
  MockEditorHost host(plugin);
  host.SetText(SHAPE, shape, false);
  host.SetValue(VAL_FROM_DSP, playing, false);
  host.Open();

  Picture expected(size());
  const std::int32_t c = Column(size().width);
  const std::int32_t h = size().height;
  for (std::int32_t i = 0; i < 16; ++i) {
    std::int32_t top = static_cast<std::int32_t>(h * static_cast<double>(values[i]));
    top = std::max(top, 1);
    top = top >= h - 2 ? h - 2 : top;
    expected.Fill(i * c, top - 1, (i + 1) * c, h, i == playing ? 0x0000FF : 0x00FF00);
  }
  PaintAndCompare(host, expected);
}

INSTANTIATE_TEST_SUITE_P(Panels, MultiSliderPicture, testing::ValuesIn(AllCases()), CaseName);

// Integer multi-slider: cell i spans columns i*c to (i+1)*c - Gap and the row of its value, rows
// of H / Steps pixels from the top. Gaps as wide as a column or wider leave the cells out.
class IntSliderPicture : public PanelPicture {};

TEST_P(IntSliderPicture, MatchesTheCellRules) {
  static wvtest::Plugin plugin("vh_multislider_int");
  constexpr std::int32_t SEED = 0;
  constexpr std::int32_t FILL_RGB = 1;
  constexpr std::int32_t RANDOMISE = 2;
  constexpr std::int32_t ARRAY = 3;
  constexpr std::int32_t STEPS = 4;
  constexpr std::int32_t GAP = 5;
  const std::int32_t c = Column(size().width);
  const std::int32_t steps = std::uniform_int_distribution<std::int32_t>(1, 24)(random());
  const std::int32_t gap = std::uniform_int_distribution<std::int32_t>(-2, c + 3)(random());
  const auto fill = static_cast<std::int32_t>(
      std::uniform_int_distribution<std::uint32_t>(1, 0xFFFFFF)(random()));
  MockEditorHost host(plugin);
  host.window = WVWindowInfo{size().width, size().height};
  host.Open(false);
  host.SetValue(STEPS, steps, false);
  host.SetValue(GAP, gap, false);
  host.SetValue(FILL_RGB, fill, false);
  host.SetValue(SEED, static_cast<std::int32_t>(GetParam().seed), false);
  host.SetValue(RANDOMISE, 1); // sixteen values from 0 to Steps
  const std::vector<std::int32_t> values = Items(host.Text(ARRAY));
  ASSERT_EQ(values.size(), 16u) << host.Text(ARRAY);

  Picture expected(size());
  const std::int32_t row = size().height / steps;
  for (std::int32_t i = 0; i < 16; ++i) {
    const std::int64_t top = std::int64_t{values[static_cast<std::size_t>(i)]} * row;
    expected.Fill(i * c, top, (i + 1) * c - gap, top + row, static_cast<std::uint32_t>(fill));
  }
  SCOPED_TRACE("Steps " + std::to_string(steps) + ", Gap " + std::to_string(gap) + ", Array " +
               host.Text(ARRAY));
  PaintAndCompare(host, expected);
}

INSTANTIATE_TEST_SUITE_P(Panels, IntSliderPicture, testing::ValuesIn(AllCases()), CaseName);

// Gate row: every cell holding 1 fills its column over the full height; other cells stay empty.
class GateRowPicture : public PanelPicture {};

TEST_P(GateRowPicture, MatchesTheCellRules) {
  static wvtest::Plugin plugin("vh_gaterow");
  constexpr std::int32_t SEED = 0;
  constexpr std::int32_t FILL_RGB = 1;
  constexpr std::int32_t RANDOMISE = 2;
  constexpr std::int32_t ARRAY = 3;
  const auto fill = static_cast<std::int32_t>(
      std::uniform_int_distribution<std::uint32_t>(1, 0xFFFFFF)(random()));
  MockEditorHost host(plugin);
  host.window = WVWindowInfo{size().width, size().height};
  host.Open(false);
  host.SetValue(FILL_RGB, fill, false);
  host.SetValue(SEED, static_cast<std::int32_t>(GetParam().seed), false);
  host.SetValue(RANDOMISE, 1);
  const std::vector<std::int32_t> cells = Items(host.Text(ARRAY));
  ASSERT_EQ(cells.size(), 16u) << host.Text(ARRAY);

  Picture expected(size());
  const std::int32_t c = Column(size().width);
  for (std::int32_t i = 0; i < 16; ++i) {
    if (cells[static_cast<std::size_t>(i)] == 1) {
      expected.Fill(i * c, 0, (i + 1) * c, size().height, static_cast<std::uint32_t>(fill));
    }
  }
  SCOPED_TRACE("Array " + host.Text(ARRAY));
  PaintAndCompare(host, expected);
}

INSTANTIATE_TEST_SUITE_P(Panels, GateRowPicture, testing::ValuesIn(AllCases()), CaseName);

} // namespace
