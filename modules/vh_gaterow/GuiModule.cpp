/*
 * Keeps a row of cells in m_values, fills the ones holding 1, and changes them by click, random
 * draw or incoming array text. Open allocates the cells; until then painting, pin changes and
 * clicks return early on the null check. A click or a draw changes the cells first, then publishes
 * them, then redraws.
 */
#include "GuiModule.h"

#include "pins.h"

#include "wv_sdk2/wv_random.h"

GuiModule::GuiModule(WVGuiCallback callback, void* host_data)
    : WVArrayPanelEditor(callback, host_data, PN_ARRAY) {}

void GuiModule::Open(bool flag) {
  WVArrayPanelEditor::Open(flag);
  AllocateValues();
  if (!flag) {
    GetPin(PN_SEED)->SetValueInt(5);
  }
  SyncFromArray();
}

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
  switch (pin->GetIndex()) {
  case PN_SEED:
    // Reseeding leaves the cells as they are; its effect shows at the next randomise.
    WVEditorRandom().Seed(GetPin(PN_SEED)->GetValueInt());
    break;
  case PN_FILL_RGB:
    Redraw();
    break;
  case PN_RANDOMISE:
    // Only a change to exactly 1 draws; the change back to 0 does nothing.
    if (GetPin(PN_RANDOMISE)->GetValueInt() == 1) {
      RandomiseCells();
      Redraw();
    }
    break;
  case PN_ARRAY:
    SyncFromArray();
    break;
  default:
    break;
  }
}

void GuiModule::Press(WVWindowInfo* window, std::uint32_t, WVPoint point) {
  if (!m_values) {
    return;
  }
  const WVPoint clamped = ClampPoint(point, window->width, window->height);
  if (const auto cell = HitColumn(clamped.x, ColumnWidth(window->width))) {
    std::int32_t& value = m_values[*cell];
    // The flip is valid for 0 and 1 only: a cell holding 7 would become -6.
    if (value == 0 || value == 1) {
      value = 1 - value;
    }
  }
  WriteArray();
  Redraw();
}

void GuiModule::RandomiseCells() {
  WVRandom& random = WVEditorRandom();
  for (std::int32_t i = 0; i < WV_PANEL_COLUMNS; ++i) {
    // Dividing by a double keeps the fraction: 16384 gives about 0.500015, on; 16383 about
    // 0.499985, off.
    const auto q = static_cast<float>(random.Draw() / 32767.0);
    m_values[i] = q > 0.5f ? 1 : 0;
  }
  PublishArray();
}
