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

// The declared indexes of the three pins every array panel has.
struct WVArrayPanelPins {
  std::int32_t seed;      // seed of the editors' random generator; 5 in a new instance
  std::int32_t randomise; // a change to exactly 1 draws sixteen new values
  std::int32_t array;     // the sixteen values as a value-array text in integer form
};

// A panel editor that keeps sixteen whole-number steps equal to the value-array text (integer
// form) of its array pin, with the echo guard: while the editor writes its own text it does not
// re-read the pin when the host reports that write back. It serves the seed, randomise and array
// pins; an editor adds its drawing, its mouse action and its other pins.
class WVArrayPanelEditor : public WVPanelEditor {
public:
  WVArrayPanelEditor(WVGuiCallback callback, void* host_data, WVArrayPanelPins pins);

  // Makes room for the values; a new instance (flag false) gets seed 5 and then the first values
  // of the editor's own setting pins (SetFirstValues); then the values are loaded from the array
  // pin (SyncFromArray).
  void Open(bool flag) override;
  // Seed: seeds the generator with the pin's value. Randomise: only a change to exactly 1 draws
  // the values (RandomiseValues) and redraws; any other value does nothing. Array: SyncFromArray.
  // Any other pin: nothing.
  void PinChanged(WVGuiPin* pin) override;

protected:
  // [Open, new instance, after the seed] Gives the editor's own setting pins their first values;
  // none by default.
  virtual void SetFirstValues();
  // A step's value from one draw of the generator scaled to 0..1 in single precision (draw /
  // 32767), for RandomiseValues; asked for step 0 to 15 in order, each right after its draw.
  virtual std::int32_t DrawnValue(float unit) = 0;

  // Reads the array pin: an empty text becomes sixteen zeros, written back without the guard and
  // without a redraw; the editor's own write coming back is ignored; otherwise the items taken,
  // truncated toward zero, replace the values of the same index, and the panel is redrawn.
  // Before Open (a pin change ahead of GD_OPEN) there is nothing to load: no request.
  void SyncFromArray();
  // Publishes the values with the echo guard set (after an edit with the mouse).
  void WriteArray();
  // Publishes the values without the guard, so an echo is read back harmlessly (random draws).
  // Before Open there is nothing to publish: no request.
  void PublishArray();
  // Sets the sixteen values from sixteen draws (DrawnValue) and publishes them without the guard;
  // before Open, nothing.
  void RandomiseValues();

  // Room for 64 values, of which 0 to 15 are the steps; zeros until a text sets them; null until
  // Open.
  std::unique_ptr<std::int32_t[]> m_values;
  bool m_updating = false;

private:
  WVArrayPanelPins m_pins;
};
