// The geometry of a panel of sixteen columns side by side: the rules that need no drawing.
//
// Geometry: the panel's width W is made even (W' = W, or W - 1 when W is odd, negative widths
// included); the column width is c = W' / 16, truncated toward zero; column i spans pixels i*c to
// (i+1)*c, and the W' - 16c pixels right of column 15 belong to no column. Nothing is cached
// between calls: every call works with the size it is given.
#pragma once

#include "wv_sdk2/wv_gui_boundary.h"

#include <cstdint>
#include <optional>

inline constexpr std::int32_t WV_PANEL_COLUMNS = 16;

// W', the even width.
constexpr std::int32_t EvenWidth(std::int32_t width) {
  return width % 2 == 0 ? width : width - 1;
}

// c, the width of one column.
constexpr std::int32_t ColumnWidth(std::int32_t width) {
  return EvenWidth(width) / WV_PANEL_COLUMNS;
}

// x' = 0 if x <= 0, then at most W'; y' = 0 if y <= 0, then at most H.
constexpr WVPoint ClampPoint(WVPoint point, std::int32_t width, std::int32_t height) {
  std::int32_t x = point.x <= 0 ? 0 : point.x;
  if (x >= EvenWidth(width)) {
    x = EvenWidth(width);
  }
  std::int32_t y = point.y <= 0 ? 0 : point.y;
  if (y >= height) {
    y = height;
  }
  return {x, y};
}

// The column i with i*c < x' < (i+1)*c, both strict: a pointer on a boundary, at 0 or right of
// column 15 hits none (and with c = 0 nothing is ever hit).
constexpr std::optional<std::int32_t> HitColumn(std::int32_t x, std::int32_t column_width) {
  if (column_width <= 0 || x <= 0) {
    return std::nullopt;
  }
  const std::int32_t i = x / column_width;
  if (i >= WV_PANEL_COLUMNS || x == i * column_width) {
    return std::nullopt;
  }
  return i;
}
