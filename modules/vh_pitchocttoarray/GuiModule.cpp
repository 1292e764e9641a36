#include "GuiModule.h"

#include "pins.h"

#include "wv_sdk2/value_array.h"

#include <span>
#include <string>

namespace {

// One step in pitch units: the single-precision value nearest to 0.083333, a little below one
// twelfth, so twelve steps give 0.999996.
constexpr float PO_STEP = 0.083333f;

} // namespace

GuiModule::GuiModule(WVGuiCallback callback, void* host_data) : WVGUI_base(callback, host_data) {}

void GuiModule::Open(bool flag) {
  WVGUI_base::Open(flag);
  m_values = std::make_unique<float[]>(64); // zeros until "Pitch" sets them; 0 to 15 are used
}

void GuiModule::PinChanged(WVGuiPin* pin) {
  const std::int32_t index = pin->GetIndex();
  if (m_values && (index == PN_PITCH || index == PN_OCTAVE)) {
    Convert();
  }
}

void GuiModule::Convert() {
  const std::string text = GetPin(PN_PITCH)->GetValueText();
  float steps[VA_ITEM_COUNT];
  const std::int32_t count = ParseValueArray(text.c_str(), VA_ITEM_COUNT, steps);
  for (std::int32_t i = 0; i < count; ++i) {
    const double step = TruncateToInt32(steps[i]);
    m_values[i] = static_cast<float>(step * static_cast<double>(PO_STEP));
  }
  const std::string out =
      FormatValueArray(std::span<const float, VA_ITEM_COUNT>(m_values.get(), VA_ITEM_COUNT));
  GetPin(PN_OUT)->SetValueText(out.c_str());
}
