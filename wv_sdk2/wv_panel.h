// Rules shared by the editors that paint a panel of sixteen columns side by side.
//
// Geometry: the panel's width W is made even (W' = W, or W - 1 when W is odd, negative widths
// included); the column width is c = W' / 16, truncated toward zero; column i spans pixels i*c to
// (i+1)*c, and the W' - 16c pixels right of column 15 belong to no column. Nothing is cached
// between calls: every call works with the size it is given.
#pragma once

#include "wv_sdk2/WVGUI_base.h"
#include "wv_sdk2/wv_draw.h"

#include <memory>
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

// A solid brush that lives for one paint and is deleted with it.
class WVBrush {
public:
  explicit WVBrush(std::uint32_t color) : m_brush(CreateSolidBrush(color)) {}
  ~WVBrush() { DeleteObject(m_brush); }
  WVBrush(const WVBrush&) = delete;
  WVBrush& operator=(const WVBrush&) = delete;

  // Fills left..right x top..bottom (right and bottom exclusive) on the paint's device context.
  // Coordinates are taken wide so that callers can compute cells of any 32-bit value without
  // overflow; beyond the 32-bit range they are clamped to it, which changes nothing visible.
  void Fill(std::int32_t hdc, std::int64_t left, std::int64_t top, std::int64_t right,
            std::int64_t bottom) const;

private:
  HBRUSH m_brush;
};

// An editor with a sixteen-column panel. The constructor sends the three construction requests;
// the mouse follows the capture protocol:
//   MouseDown: capture, then Press;
//   MouseMove: nothing unless captured, else Drag;
//   MouseUp:   nothing unless captured, else release and redraw.
class WVPanelEditor : public WVGUI_base {
public:
  WVPanelEditor(WVGuiCallback callback, void* host_data);

  void MouseDown(WVWindowInfo* window, std::uint32_t flags, WVPoint point) override;
  void MouseMove(WVWindowInfo* window, std::uint32_t flags, WVPoint point) override;
  void MouseUp(WVWindowInfo* window, std::uint32_t flags, WVPoint point) override;

protected:
  // The press action after the capture. The slider editors act as a drag to the pressed point.
  virtual void Press(WVWindowInfo* window, std::uint32_t flags, WVPoint point);
  // The drag action while captured; none by default.
  virtual void Drag(WVWindowInfo* window, std::uint32_t flags, WVPoint point);
};

// A panel editor that keeps sixteen whole-number steps equal to the value-array text (integer
// form) of one pin, with the echo guard: while the editor writes its own text it does not re-read
// the pin when the host reports that write back.
class WVArrayPanelEditor : public WVPanelEditor {
public:
  WVArrayPanelEditor(WVGuiCallback callback, void* host_data, std::int32_t array_pin);

protected:
  // [Open] Room for 64 values, of which 0 to 15 are the steps; zeros until a text sets them.
  void AllocateValues();
  // Reads the array pin: an empty text becomes sixteen zeros, written back without the guard and
  // without a redraw; the editor's own write coming back is ignored; otherwise the items taken,
  // truncated toward zero, replace the values of the same index, and the panel is redrawn.
  // Before AllocateValues (a pin change ahead of GD_OPEN) there is nothing to load: no request.
  void SyncFromArray();
  // Publishes the values with the echo guard set (after an edit with the mouse).
  void WriteArray();
  // Publishes the values without the guard, so an echo is read back harmlessly (random draws).
  // Before AllocateValues there is nothing to publish: no request.
  void PublishArray();

  std::unique_ptr<std::int32_t[]> m_values;
  bool m_updating = false;

private:
  std::int32_t m_array_pin;
};
