// The integer multi-slider does all its work in its editor; the processing side only declares the
// pins and sleeps.
#include "GuiModule.h"
#include "pins.h"

#include "wv_sdk2/wv_entry.h"

class Module : public WVModule_base {
public:
  using WVModule_base::WVModule_base;

  void Open() override {
    SetProcessFunction(ProcessHandle<Module, &Module::Sleep>());
    WVModule_base::Open();
  }

  bool GetPinProperties(std::int32_t index, WVPinProperties* props) override {
    if (index < 0 || index >= MI_PIN_COUNT) {
      return false;
    }
    const WVPinProperties& pin = MI_PIN_TABLE[index];
    props->variable_ptr = pin.variable_ptr;
    props->direction = pin.direction;
    props->datatype = pin.datatype;
    props->name = pin.name;
    props->default_value = pin.default_value;
    props->list_text = pin.list_text;
    props->flags = pin.flags;
    return true;
  }

private:
  // Nothing to compute: every call asks to sleep.
  void Sleep(std::int32_t, std::int32_t) { CallHost(HC_SLEEP); }
};

static constexpr WVIdentity kIdentity{"vh_multislider_int", "vh_multislider_int", "by Varnholt",
                                      true, MF_EDITOR | MF_EDITOR_DRAWS};
WV_DELIVERABLE(Module, GuiModule, kIdentity)
