// The multi-slider's editor: sixteen vertical bars whose top edges follow the pointer while the
// user drags over the panel; the bar of the step the processing side plays is red, the others
// green. The values travel as the bracketed value text of "shape", a pin on both sides.
#pragma once

#include "wv_sdk2/wv_panel.h"

#include <memory>

class GuiModule : public WVPanelEditor {
public:
  GuiModule(WVGuiCallback callback, void* host_data) : WVPanelEditor(callback, host_data) {}

  void Open(bool flag) override;
  void Paint(std::int32_t hdc, WVWindowInfo* window) override;
  void PinChanged(WVGuiPin* pin) override;

protected:
  // Sets the hit column's value from the pointer height (0 at the top edge, 1 at the bottom),
  // then publishes all sixteen values to "shape", hit or not.
  void Drag(WVWindowInfo* window, std::uint32_t flags, WVPoint point) override;

private:
  // Loads the values from "shape"; an empty text is replaced by the default text, whose values
  // arrive when the host reports it back.
  void SyncFromShape();

  // Room for 64 values, of which 0 to 15 are the bars; null until Open.
  std::unique_ptr<float[]> m_values;
};
