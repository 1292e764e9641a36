// Pitch/octave to array: turns the value-array text of step numbers on "Pitch" into a text of
// sixteen pitch values on "Out", each step number times one twelfth, in fixed-point form.
//
// All work happens in the editor, at every change of "Pitch" or "Octave"; the processing side only
// declares the pins and sleeps.
#include "wv_sdk2/WVGUI_base.h"
#include "wv_sdk2/value_array.h"
#include "wv_sdk2/wv_entry.h"

#include <memory>
#include <span>
#include <string>

// Declared pin indexes. Every pin is a pure editor pin, so the processing side binds none.
enum Pin : std::int32_t { PN_PITCH, PN_OCTAVE, PN_OUT, PN_COUNT };

struct PinDescription {
  const char* name;
  std::int32_t direction;
  std::int32_t datatype;
};

static constexpr PinDescription kPins[PN_COUNT] = {
    {"Pitch", DR_IN, DT_TEXT},  // value-array text of step numbers
    {"Octave", DR_IN, DT_TEXT}, // a change recomputes "Out"; its text does not enter the values
    {"Out", DR_OUT, DT_TEXT},   // sixteen pitch values, fixed-point value-array text
};

// One step in pitch units: the single-precision value nearest to 0.083333, a little below one
// twelfth, so twelve steps give 0.999996.
inline constexpr float PO_STEP = 0.083333f;

// --- Processing side -----------------------------------------------------------------------------

class Module : public WVModule_base {
public:
  using WVModule_base::WVModule_base;

  void Open() override {
    SetProcessFunction(ProcessHandle<Module, &Module::Sleep>());
    WVModule_base::Open();
  }

  bool GetPinProperties(std::int32_t index, WVPinProperties* props) override {
    if (index < 0 || index >= PN_COUNT) {
      return false;
    }
    props->name = kPins[index].name;
    props->direction = kPins[index].direction;
    props->datatype = kPins[index].datatype;
    props->flags = IO_UI_COMMUNICATION;
    return true;
  }

private:
  // Nothing to compute on the audio side.
  void Sleep(std::int32_t, std::int32_t) { CallHost(HC_SLEEP); }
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

static constexpr WVIdentity kIdentity{"vh_pitchocttoarray", "vh_pitchocttoarray", "by Varnholt",
                                      true, MF_EDITOR};
WV_DELIVERABLE(Module, GuiModule, kIdentity)
