// The editors that paint a panel of sixteen columns side by side; the column rules they share are
// in wv_panel_geometry.h.
#pragma once

#include "wv_sdk2/WVGUI_base.h"
#include "wv_sdk2/wv_draw.h"
#include "wv_sdk2/wv_panel_geometry.h"

#include <memory>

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
