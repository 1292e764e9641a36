// The integer multi-slider's editor: sixteen steps holding whole numbers from 0 to "Steps" - 1,
// each drawn as one cell in a grid of "Steps" rows (row 0 at the top), set from the pointer height
// while dragging or drawn at random from the seeded generator, and published to "Array" as a
// value-array text in integer form after every change.
#pragma once

#include "wv_sdk2/wv_panel.h"

class GuiModule : public WVArrayPanelEditor {
public:
  GuiModule(WVGuiCallback callback, void* host_data);

  void Paint(std::int32_t hdc, WVWindowInfo* window) override;
  void PinChanged(WVGuiPin* pin) override;

protected:
  // A new instance has 11 "Steps" and a "Gap" of 0.
  void SetFirstValues() override;
  // Sets the hit column from the pointer height and shows it on "Debug"; then publishes the
  // values with the echo guard, hit or not.
  void Drag(WVWindowInfo* window, std::uint32_t flags, WVPoint point) override;
  // A draw scaled to "Steps", read anew for each value (a draw of 32767 gives "Steps" itself).
  std::int32_t DrawnValue(float unit) override;
};
