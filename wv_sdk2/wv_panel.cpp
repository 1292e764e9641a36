/*
 * Solid-colour rectangle filling, the mouse-capture flow of a panel editor, and the two-way link
 * between sixteen integer steps and the text of a host pin. A press or drag reaches the derived
 * editor through Press and Drag. Changed steps go out as text through PublishArray, and pin
 * changes come back through PinChanged into SyncFromArray. The host may report a write while that
 * write is still running, so these paths can nest, and m_updating tells the editor's own guarded
 * write from an outside change.
 */
#include "wv_sdk2/wv_panel.h"

#include "wv_sdk2/value_array.h"
#include "wv_sdk2/wv_random.h"

#include <algorithm>
#include <limits>
#include <span>

// One generator per thread, shared by the editors running on it: a seed pin change in one editor
// also alters the next draws of the others.
WVRandom& WVEditorRandom() {
  thread_local WVRandom random;
  return random;
}

namespace {

std::int32_t ClampToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

} // namespace

void WVBrush::Fill(std::int32_t hdc, std::int64_t left, std::int64_t top, std::int64_t right,
                   std::int64_t bottom) const {
  // A rectangle whose right edge is not right of its left edge, or whose bottom is not below its
  // top, fills nothing. It never reaches FillRect: Windows GDI swaps such edges and would fill the
  // mirrored rectangle.
  if (right <= left || bottom <= top) {
    return;
  }
  const RECT rect{ClampToInt32(left), ClampToInt32(top), ClampToInt32(right), ClampToInt32(bottom)};
  FillRect(WVDeviceContext(hdc), &rect, m_brush);
}

// --- WVPanelEditor -------------------------------------------------------------------------------

WVPanelEditor::WVPanelEditor(WVGuiCallback callback, void* host_data)
    : WVGUI_base(callback, host_data) {
  CallHost(GH_INIT_11);
  CallHost(GH_INIT_3, 100, 100);
  CallHost(GH_INIT_4, 1, 0);
}

void WVPanelEditor::MouseDown(WVWindowInfo* window, std::uint32_t flags, WVPoint point) {
  CaptureMouse(window);
  // The capture must come first: the default Press goes through MouseMove, which drops the point
  // unless the host reports the mouse as captured.
  Press(window, flags, point);
}

void WVPanelEditor::MouseMove(WVWindowInfo* window, std::uint32_t flags, WVPoint point) {
  if (!IsMouseCaptured(window)) {
    return;
  }
  Drag(window, flags, point);
}

void WVPanelEditor::MouseUp(WVWindowInfo* window, std::uint32_t, WVPoint) {
  if (!IsMouseCaptured(window)) {
    return;
  }
  ReleaseMouse(window);
  Redraw();
}

void WVPanelEditor::Press(WVWindowInfo* window, std::uint32_t flags, WVPoint point) {
  MouseMove(window, flags, point);
}

void WVPanelEditor::Drag(WVWindowInfo*, std::uint32_t, WVPoint) {}

// --- WVArrayPanelEditor --------------------------------------------------------------------------

WVArrayPanelEditor::WVArrayPanelEditor(WVGuiCallback callback, void* host_data,
                                       WVArrayPanelPins pins)
    : WVPanelEditor(callback, host_data), m_pins(pins) {}

void WVArrayPanelEditor::Open(bool flag) {
  WVPanelEditor::Open(flag);
  // Allocated before any pin is written, because a pin change reported during those writes may
  // land in SyncFromArray or RandomiseValues, which do nothing while this is null.
  m_values = std::make_unique<std::int32_t[]>(64); // zero-filled
  if (!flag) {
    GetPin(m_pins.seed)->SetValueInt(5);
    SetFirstValues();
  }
  SyncFromArray();
}

void WVArrayPanelEditor::PinChanged(WVGuiPin* pin) {
  const std::int32_t index = pin->GetIndex();
  if (index == m_pins.seed) {
    WVEditorRandom().Seed(pin->GetValueInt());
  } else if (index == m_pins.randomise) {
    if (pin->GetValueInt() == 1) {
      RandomiseValues();
      Redraw();
    }
  } else if (index == m_pins.array) {
    SyncFromArray();
  }
}

void WVArrayPanelEditor::SetFirstValues() {}

void WVArrayPanelEditor::SyncFromArray() {
  if (!m_values) {
    return;
  }
  const std::string text = GetPin(m_pins.array)->GetValueText();
  // Tested ahead of the guard, so an empty text resets the steps even during the editor's own
  // write.
  if (text.empty()) {
    std::fill_n(m_values.get(), WV_PANEL_COLUMNS, 0);
    PublishArray();
    return;
  }
  if (m_updating) {
    return; // our own write coming back
  }
  float parsed[WV_PANEL_COLUMNS];
  const std::string again = GetPin(m_pins.array)->GetValueText();
  const std::int32_t count = ParseValueArray(again.c_str(), WV_PANEL_COLUMNS, parsed);
  // Stops at count because later entries of parsed are not set: a text giving three items replaces
  // steps 0 to 2 and leaves 3 to 15 as they were.
  for (std::int32_t i = 0; i < count; ++i) {
    m_values[i] = TruncateToInt32(parsed[i]);
  }
  Redraw();
}

void WVArrayPanelEditor::WriteArray() {
  m_updating = true;
  PublishArray();
  m_updating = false;
}

void WVArrayPanelEditor::PublishArray() {
  if (!m_values) {
    return;
  }
  const std::string text =
      FormatValueArray(std::span<const std::int32_t, 16>(m_values.get(), WV_PANEL_COLUMNS));
  GetPin(m_pins.array)->SetValueText(text.c_str());
}

void WVArrayPanelEditor::RandomiseValues() {
  if (!m_values) {
    return;
  }
  WVRandom& random = WVEditorRandom();
  for (std::int32_t i = 0; i < WV_PANEL_COLUMNS; ++i) {
    const auto unit = static_cast<float>(random.Draw() / 32767.0);
    m_values[i] = DrawnValue(unit);
  }
  // Published once after the loop, since an echo overwrites m_values from the text and must find
  // all sixteen draws in it.
  PublishArray();
}
