// Pitch/octave to array: turns the value-array text of step numbers on "Pitch" into a text of
// sixteen pitch values on "Out", each step number times one twelfth, in fixed-point form.
//
// All work happens in the editor, at every change of "Pitch" or "Octave"; the processing side only
// declares the pins and sleeps.
#include "wv_sdk2/WVGUI_base.h"
#include "wv_sdk2/WVSleepingModule.h"
#include "wv_sdk2/value_array.h"
#include "wv_sdk2/wv_entry.h"
#include "wv_sdk2/wv_pins.h"

#include <memory>
#include <span>
#include <string>

// Declared pin indexes. Every pin is a pure editor pin, so the processing side binds none.
enum Pin : std::int32_t { PN_PITCH, PN_OCTAVE, PN_OUT, PN_COUNT };

static constexpr WVPinSpec kPins[PN_COUNT] = {
    // value-array text of step numbers
    {"Pitch", DR_IN, DT_TEXT, nullptr, nullptr, IO_UI_COMMUNICATION},
    // a change recomputes "Out"; its text does not enter the values
    {"Octave", DR_IN, DT_TEXT, nullptr, nullptr, IO_UI_COMMUNICATION},
    // sixteen pitch values, fixed-point value-array text
    {"Out", DR_OUT, DT_TEXT, nullptr, nullptr, IO_UI_COMMUNICATION},
};

// One step in pitch units: the single-precision value nearest to 0.083333, a little below one
// twelfth, so twelve steps give 0.999996.
inline constexpr float PO_STEP = 0.083333f;

// --- Processing side -----------------------------------------------------------------------------

class Module : public WVSleepingModule {
public:
  using WVSleepingModule::WVSleepingModule;

  // No variable and no texts: those fields stay as the host filled them.
  bool GetPinProperties(std::int32_t index, WVPinProperties* props) override {
    return WVDescribePin(kPins, index, props, PW_BASIC);
  }
};

// --- Editor --------------------------------------------------------------------------------------

class GuiModule : public WVGUI_base {
public:
  using WVGUI_base::WVGUI_base;

  void Open(bool flag) override {
    WVGUI_base::Open(flag);
    m_values = std::make_unique<float[]>(64); // zeros until "Pitch" sets them; 0 to 15 are used
  }

  // Changes of "Out", the editor's own writes among them, are ignored.
  void PinChanged(WVGuiPin* pin) override {
    const std::int32_t index = pin->GetIndex();
    if (m_values && (index == PN_PITCH || index == PN_OCTAVE)) {
      Convert();
    }
  }

private:
  // Each step number taken is truncated toward zero (saturating outside the 32-bit range) and
  // multiplied by the step; entries beyond the items taken keep the previous conversion. "Out" is
  // resent every time, also when its text stays the same.
  void Convert() {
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

  std::unique_ptr<float[]> m_values;
};

static constexpr auto kIdentity =
    WVMakeIdentity("vh_pitchocttoarray", "by Varnholt", true, MF_EDITOR);
WV_DELIVERABLE(Module, GuiModule, kIdentity)
