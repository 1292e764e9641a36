// The multi-slider's processing side: at every sample frame it outputs the level of the slider
// that "Index" selects, scaled by "High Value" and "Low Value", and reports the playing step on
// "gui_com_pin" so that the editor can mark it.
#include "GuiModule.h"
#include "pins.h"
#include "slider_core.h"
#include "wv_sdk2/bracketed_values.h"

#include "wv_sdk2/wv_entry.h"
#include "wv_sdk2/wv_pins.h"

#include <limits>
#include <memory>

// IEEE arithmetic: levels beyond the float range round to infinity, NaN inputs give NaN.
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);

class Module : public WVTableModule<PINS> {
public:
  using WVTableModule::WVTableModule;

  void OnPinStatusChange(WVPin* pin) override;
  void Open() override;
  bool GetPinProperties(std::int32_t index, WVPinProperties* props) override;

private:
  // Room for 64 values, of which 0 to 15 are the sliders (0 = top, 1 = bottom).
  static constexpr std::size_t VALUE_ROOM = 64;
  // A step no frame can have, so that the first frame after Open always reports.
  static constexpr std::int32_t NO_STEP = 20;

  void ProcessSamples(std::int32_t offset, std::int32_t count);
  void ProcessAndCountDown(std::int32_t offset, std::int32_t count);
  // A running index is processed block after block; a static one gets a block's worth of frames
  // after each change and then the module asks to sleep.
  void ChooseProcessFunction();
  std::int32_t IndexStatus();

  const char* m_shape = nullptr;
  float* m_index = nullptr;
  float* m_high = nullptr;
  float* m_low = nullptr;
  float* m_output = nullptr;
  std::int32_t m_current_step = 0;
  std::int32_t m_countdown = 0;
  std::unique_ptr<float[]> m_values;
  SliderLevels m_levels; // for the last "High Value" and "Low Value" pair; made again per shape
  std::int32_t m_last_step = NO_STEP;
  WVStatusAnnouncer m_step_status; // "gui_com_pin", from Open on
};

bool Module::GetPinProperties(std::int32_t index, WVPinProperties* props) {
  // "Val from DSP" lives on the editor side only.
  return WVDescribePin<PINS>(index, props, PW_ALL, WVBind<PN_SHAPE>(m_shape),
                             WVBind<PN_GUI_COM>(m_current_step), WVBind<PN_INDEX>(m_index),
                             WVBind<PN_HIGH>(m_high), WVBind<PN_LOW>(m_low),
                             WVBind<PN_OUTPUT>(m_output));
}

void Module::Open() {
  WVModule_base::Open();
  SetProcessFunction(ProcessHandle<Module, &Module::ProcessSamples>());
  m_values = std::make_unique<float[]>(VALUE_ROOM); // zeros until a shape text arrives
  m_last_step = NO_STEP;
  m_levels.valid = false;
  m_step_status = WVStatusAnnouncer(*this, AP_GUI_COM);
  WVAnnounceStatus(*this, AP_OUTPUT, ST_ONE_CHANGE);
}

void Module::OnPinStatusChange(WVPin* pin) {
  switch (pin->GetIndex()) {
  case AP_SHAPE:
    ParseBracketedValues(m_shape, std::span<float, BV_ITEM_COUNT>(m_values.get(), BV_ITEM_COUNT));
    m_levels.valid = false;
    ChooseProcessFunction();
    if (IndexStatus() != ST_RUNNING) {
      WVAnnounceStatus(*this, AP_OUTPUT, ST_ONE_CHANGE);
    }
    break;
  case AP_INDEX:
    ChooseProcessFunction();
    // "Output" takes over the status of "Index".
    WVAnnounceStatus(*this, AP_OUTPUT, pin->GetStatus());
    break;
  default:
    break; // "High Value" and "Low Value" are read sample by sample
  }
}

void Module::ChooseProcessFunction() {
  if (IndexStatus() == ST_RUNNING) {
    SetProcessFunction(ProcessHandle<Module, &Module::ProcessSamples>());
    return;
  }
  m_countdown = BlockSize(); // restarts on every change, even when already counting down
  SetProcessFunction(ProcessHandle<Module, &Module::ProcessAndCountDown>());
}

// A host that made fewer pins than described has no "Index": it counts as static.
std::int32_t Module::IndexStatus() {
  return AP_INDEX < PinCount() ? GetPin(AP_INDEX)->GetStatus() : ST_STATIC;
}

void Module::ProcessSamples(std::int32_t offset, std::int32_t count) {
  PlaySliders(m_index + offset, m_high + offset, m_low + offset, m_output + offset, count,
              m_values.get(), m_last_step, m_levels, [this](std::int32_t, std::int32_t step) {
                m_current_step = step;
                m_step_status.Announce(ST_ONE_CHANGE);
              });
}

void Module::ProcessAndCountDown(std::int32_t offset, std::int32_t count) {
  ProcessSamples(offset, count);
  // Once run out, the countdown stays there (a host that keeps calling a sleeping module must not
  // wind it past the integer range), so every later call asks to sleep again.
  if (m_countdown > 0) {
    m_countdown -= count;
  }
  if (m_countdown <= 0) {
    CallHost(HC_SLEEP);
  }
}

static constexpr auto IDENTITY =
    WVMakeIdentity("VH multislider", "by Varnholt", true, MF_EDITOR | MF_EDITOR_DRAWS);
WV_DELIVERABLE(Module, GuiModule, IDENTITY)
