#include "host/render/panels.h"

#include "wv_sdk2/wv_panel_geometry.h"

#include <algorithm>
#include <cstdlib>

namespace wvhost {
namespace {

constexpr std::uint32_t PANEL_BACKGROUND = 0x00808080; // 0x00BBGGRR: RGB 128, 128, 128
constexpr std::uint32_t PANEL_COLUMN_LINE = 0x00A8A8A8;
constexpr std::uint32_t PANEL_QUARTER_LINE = 0x00939393;
constexpr std::uint32_t PANEL_NO_COLUMN = 0x00606060;

// Two colours look alike when no channel differs by more than this (of 255).
constexpr int VISIBLE_DIFFERENCE = 24;

bool LooksAlike(std::uint32_t a, std::uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
        VISIBLE_DIFFERENCE) {
      return false;
    }
  }
  return true;
}

// A colour value 0x00BBGGRR written the way people read colours, 0xRRGGBB.
std::string RgbText(std::uint32_t colour) {
  const std::uint32_t rgb = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
  static const char* const DIGITS = "0123456789ABCDEF";
  std::string s = "0x";
  for (int shift = 20; shift >= 0; shift -= 4) {
    s.push_back(DIGITS[(rgb >> shift) & 0xF]);
  }
  return s;
}

} // namespace

WVImage PanelBackground(std::int32_t width, std::int32_t height) {
  WVImage image;
  image.width = std::max(width, 0);
  image.height = std::max(height, 0);
  image.pixels.assign(static_cast<std::size_t>(image.width) *
                          static_cast<std::size_t>(image.height),
                      PANEL_BACKGROUND);
  const std::int32_t column = ColumnWidth(image.width);
  for (std::int32_t y = 0; y < image.height; ++y) {
    const bool quarter = image.height >= 8 && (y == image.height / 4 || y == image.height / 2 ||
                                               y == image.height * 3 / 4);
    for (std::int32_t x = 0; x < image.width; ++x) {
      std::uint32_t& px =
          image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                       static_cast<std::size_t>(x)];
      if (x >= WV_PANEL_COLUMNS * column) {
        px = PANEL_NO_COLUMN;
      } else if (column > 0 && x % column == 0) {
        px = PANEL_COLUMN_LINE;
      } else if (quarter) {
        px = PANEL_QUARTER_LINE;
      }
    }
  }
  return image;
}

PanelPicture PaintPanel(WVEngine& patch, const std::string& instance) {
  const WVInstance& target = patch.GetInstance(instance);
  const WVImage background = PanelBackground(target.PanelWidth(), target.PanelHeight());
  PanelPicture picture;
  picture.image = patch.Paint(instance, background);
  // What the editor drew: painted over the opposite of every background pixel as well, a pixel
  // that comes out the same both times is the editor's; one that follows the background is not.
  WVImage inverse = background;
  for (std::uint32_t& px : inverse.pixels) {
    px ^= 0x00FFFFFF;
  }
  const WVImage over_inverse = patch.Paint(instance, inverse);
  // Judged on the plain background only: where a cell covers a column line, the line's few
  // pixels differ from it whatever its colour.
  std::size_t drawn = 0;
  std::size_t visible = 0;
  std::uint32_t colour = 0;
  for (std::size_t i = 0; i < picture.image.pixels.size(); ++i) {
    if (picture.image.pixels[i] != over_inverse.pixels[i] ||
        background.pixels[i] != PANEL_BACKGROUND) {
      continue;
    }
    ++drawn;
    colour = picture.image.pixels[i];
    if (!LooksAlike(picture.image.pixels[i], background.pixels[i])) {
      ++visible;
    }
  }
  if (drawn > 0 && visible * 20 < drawn) {
    picture.warning = "panel of " + instance +
                      ": what the editor painted does not show on the grey background (colour " +
                      RgbText(colour) + " as 0xRRGGBB); give it a colour that does, such as its " +
                      "\"Fill RGB\"";
  }
  return picture;
}

} // namespace wvhost
