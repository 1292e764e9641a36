#include "GuiModule.h"

#include "pins.h"
#include "wv_sdk2/bracketed_values.h"

#include <limits>
#include <string>

namespace {

// Written when "shape" is empty: sixteen zeros with four decimals, 128 characters.
constexpr char DEFAULT_SHAPE[] = "(0.0000)(0.0000)(0.0000)(0.0000)(0.0000)(0.0000)(0.0000)(0.0000)"
                                 "(0.0000)(0.0000)(0.0000)(0.0000)(0.0000)(0.0000)(0.0000)(0.0000)";

constexpr std::uint32_t GREEN = 0x0000FF00; // colours are 0x00BBGGRR
constexpr std::uint32_t RED = 0x000000FF;

constexpr std::size_t VALUE_ROOM = 64;

// Truncation toward zero, saturated to the 32-bit range; NaN gives 0. Values read from a foreign
// shape text may be huge, infinite or NaN, and converting those to int directly is undefined.
std::int32_t TruncateToPixels(double value) {
  constexpr double LOWEST = std::numeric_limits<std::int32_t>::min();
  constexpr double HIGHEST = std::numeric_limits<std::int32_t>::max();
  if (!(value == value)) {
    return 0;
  }
  if (value <= LOWEST) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (value >= HIGHEST) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(value);
}

} // namespace

void GuiModule::Open(bool flag) {
  WVPanelEditor::Open(flag);
  m_values = std::make_unique<float[]>(VALUE_ROOM); // zeros until a shape text or a drag
  SyncFromShape();
}

void GuiModule::PinChanged(WVGuiPin* pin) {
  switch (pin->GetIndex()) {
  case PN_SHAPE:
    SyncFromShape();
    break;
  case PN_VAL_FROM_DSP:
    Redraw(); // another bar is playing
    break;
  default:
    break;
  }
}

void GuiModule::SyncFromShape() {
  if (!m_values) {
    return; // not open yet: Open loads the text
  }
  if (GetPin(PN_SHAPE)->GetValueText().empty()) {
    GetPin(PN_SHAPE)->SetValueText(DEFAULT_SHAPE);
    return;
  }
  // A text without a usable item leaves the values as they are; only an empty one is replaced.
  const std::string text = GetPin(PN_SHAPE)->GetValueText();
  ParseBracketedValues(text.c_str(),
                       std::span<float, BV_ITEM_COUNT>(m_values.get(), BV_ITEM_COUNT));
  Redraw();
}

void GuiModule::Drag(WVWindowInfo* window, std::uint32_t, WVPoint point) {
  if (!m_values) {
    return;
  }
  const std::int32_t height = window->height;
  const WVPoint clamped = ClampPoint(point, window->width, height);
  const auto column = HitColumn(clamped.x, ColumnWidth(window->width));
  // A panel without height has no slider travel: nothing is set, the values are still published.
  if (column && height > 0) {
    m_values[static_cast<std::size_t>(*column)] =
        static_cast<float>((1.0 / height) * static_cast<double>(clamped.y));
  }
  const std::string text =
      FormatBracketedValues(std::span<const float, BV_ITEM_COUNT>(m_values.get(), BV_ITEM_COUNT));
  GetPin(PN_SHAPE)->SetValueText(text.c_str());
  Redraw();
}

void GuiModule::Paint(std::int32_t hdc, WVWindowInfo* window) {
  const std::int32_t height = window->height;
  if (!m_values || height <= 0) {
    return; // no panel to draw on
  }
  const std::int32_t column_width = ColumnWidth(window->width);
  const WVBrush green(GREEN);
  const WVBrush red(RED);
  for (std::int32_t i = 0; i < WV_PANEL_COLUMNS; ++i) {
    // The bar's top follows the value: a full-height bar for 0, three pixels for 1.
    std::int32_t top = TruncateToPixels(height * static_cast<double>(m_values[i]));
    if (top <= 1) {
      top = 1;
    }
    if (top >= height - 2) {
      top = height - 2;
    }
    const bool playing = GetPin(PN_VAL_FROM_DSP)->GetValueInt() == i;
    (playing ? red : green).Fill(hdc, i * column_width, top - 1, (i + 1) * column_width, height);
  }
}
