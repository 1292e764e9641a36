// The pitch/octave-to-array editor: at every change of "Pitch" or "Octave" it turns the step
// numbers of "Pitch" into sixteen pitch values and sends them to "Out" as a value-array text.
#pragma once

#include "wv_sdk2/WVGUI_base.h"

#include <memory>

class GuiModule : public WVGUI_base {
public:
  GuiModule(WVGuiCallback callback, void* host_data);

  void Open(bool flag) override;
  // Changes of "Out", the editor's own writes among them, are ignored.
  void PinChanged(WVGuiPin* pin) override;

private:
  // Each step number taken is truncated toward zero (saturating outside the 32-bit range) and
  // multiplied by the step; entries beyond the items taken keep the previous conversion. "Out" is
  // resent every time, also when its text stays the same.
  void Convert();

  std::unique_ptr<float[]> m_values;
};
