#include "GuiModule.h"

#include "pins.h"

#include "wv_sdk2/value_array.h"

#include <charconv>
#include <cstdint>

GuiModule::GuiModule(WVGuiCallback callback, void* host_data)
    : WVArrayPanelEditor(callback, host_data, {PN_SEED, PN_RANDOMISE, PN_ARRAY}) {}

void GuiModule::SetFirstValues() {
  GetPin(PN_STEPS)->SetValueInt(11);
  GetPin(PN_GAP)->SetValueInt(0);
}

void GuiModule::PinChanged(WVGuiPin* pin) {
  switch (pin->GetIndex()) {
  case PN_FILL_RGB:
  case PN_STEPS:
  case PN_GAP:
    Redraw();
    break;
  default:
    WVArrayPanelEditor::PinChanged(pin); // "Seed", "Randomise" and "Array"
    break;
  }
}

void GuiModule::Drag(WVWindowInfo* window, std::uint32_t, WVPoint point) {
  if (!m_values) {
    return;
  }
  const std::int32_t height = window->height;
  const WVPoint clamped = ClampPoint(point, window->width, height);
  const std::int32_t steps = GetPin(PN_STEPS)->GetValueInt();
  const auto column = HitColumn(clamped.x, ColumnWidth(window->width));
  // A panel without height has no slider travel: nothing is set, the values are still published.
  if (column && height > 0) {
    // The value grows downward; "Steps" - 1 only with the pointer on the bottom edge. Without
    // levels ("Steps" 0 or less) there is only 0.
    const std::int32_t value =
        steps > 0 ? TruncateToInt32(static_cast<float>(static_cast<double>(clamped.y) / height *
                                                       (static_cast<double>(steps) - 1.0)))
                  : 0;
    char text[16];
    *std::to_chars(text, text + sizeof text - 1, value).ptr = '\0';
    GetPin(PN_DEBUG)->SetValueText(text);
    m_values[static_cast<std::size_t>(*column)] = value;
  }
  WriteArray();
  Redraw();
}

std::int32_t GuiModule::DrawnValue(float unit) {
  const std::int32_t steps = GetPin(PN_STEPS)->GetValueInt();
  // Without levels ("Steps" 0 or less) every value is 0, as a drag would set.
  return steps > 0 ? TruncateToInt32(static_cast<float>(steps * static_cast<double>(unit))) : 0;
}

void GuiModule::Paint(std::int32_t hdc, WVWindowInfo* window) {
  if (!m_values) {
    return;
  }
  const std::int32_t column_width = ColumnWidth(window->width);
  const std::int32_t steps = GetPin(PN_STEPS)->GetValueInt();
  const std::int32_t gap = GetPin(PN_GAP)->GetValueInt();
  if (steps <= 0) {
    return; // a grid of no rows
  }
  const std::int32_t row = window->height / steps;
  const WVBrush brush(static_cast<std::uint32_t>(GetPin(PN_FILL_RGB)->GetValueInt()));
  for (std::int32_t i = 0; i < WV_PANEL_COLUMNS; ++i) {
    // Values outside 0 to "Steps" - 1 land in rows above or below the grid, clipped by the panel.
    // Wide arithmetic: a foreign "Array" text may hold any 32-bit value.
    const std::int64_t top = std::int64_t{m_values[i]} * row;
    brush.Fill(hdc, std::int64_t{i} * column_width, top, std::int64_t{i + 1} * column_width - gap,
               top + row);
  }
}
