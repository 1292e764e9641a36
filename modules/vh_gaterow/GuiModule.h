// The gate row's editor: sixteen on/off cells side by side, toggled by clicks or drawn from the
// seeded generator, and published to "Array" as a value-array text in integer form.
#pragma once

#include "wv_sdk2/wv_panel.h"

class GuiModule : public WVArrayPanelEditor {
public:
  GuiModule(WVGuiCallback callback, void* host_data);

  void Paint(std::int32_t hdc, WVWindowInfo* window) override;
  // Before GD_OPEN there are no cells, and a pin change does nothing at all.
  void PinChanged(WVGuiPin* pin) override;

protected:
  // A click toggles the cell under the pointer (0 <-> 1); the row is published and redrawn even
  // when the click hit no cell. The gate row has no drag action.
  void Press(WVWindowInfo* window, std::uint32_t flags, WVPoint point) override;
  // A cell is on exactly when its draw, scaled to 0..1 in single precision, exceeds one half (a
  // draw of 16384 or more).
  std::int32_t DrawnValue(float unit) override;
};
