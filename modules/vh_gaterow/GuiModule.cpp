/*
 * Paints the row from m_values and lets clicks edit it. Press changes a cell, then publishes and
 * repaints, while PinChanged handles the colour itself and leaves other pins to the base class.
 */
#include "GuiModule.h"

#include "pins.h"

GuiModule::GuiModule(WVGuiCallback callback, void* host_data)
    : WVArrayPanelEditor(callback, host_data, {PN_SEED, PN_RANDOMISE, PN_ARRAY}) {}

void GuiModule::Paint(std::int32_t hdc, WVWindowInfo* window) {
  if (!m_values) {
    return; // nothing to draw before GD_OPEN
  }
  const std::int32_t column = ColumnWidth(window->width);
  const WVBrush brush(static_cast<std::uint32_t>(GetPin(PN_FILL_RGB)->GetValueInt()));
  for (std::int32_t i = 0; i < WV_PANEL_COLUMNS; ++i) {
    // Off cells and cells holding anything but 1 show what the host drew beneath.
    if (m_values[i] == 1) {
      brush.Fill(hdc, i * column, 0, (i + 1) * column, window->height);
    }
  }
}

void GuiModule::PinChanged(WVGuiPin* pin) {
  if (!m_values) {
    return; // the cells exist from GD_OPEN on
  }
  // Paint reads the colour afresh each time, so a repaint is enough and the cells stay untouched.
  if (pin->GetIndex() == PN_FILL_RGB) {
    Redraw();
    return;
  }
  WVArrayPanelEditor::PinChanged(pin);
}

void GuiModule::Press(WVWindowInfo* window, std::uint32_t, WVPoint point) {
  if (!m_values) {
    return;
  }
  const WVPoint clamped = ClampPoint(point, window->width, window->height);
  if (const auto cell = HitColumn(clamped.x, ColumnWidth(window->width))) {
    std::int32_t& value = m_values[*cell];
    // Without this test a cell holding 5 would become 1 - 5 = -4.
    if (value == 0 || value == 1) {
      value = 1 - value;
    }
  }
  // Runs after the toggle so that the published text includes it.
  WriteArray();
  Redraw();
}

std::int32_t GuiModule::DrawnValue(float unit) {
  // The comparison is strict, so exactly 0.5 gives 0.
  return unit > 0.5f ? 1 : 0;
}
