// The integer multi-slider does all its work in its editor; the processing side only declares the
// pins and sleeps.
#include "GuiModule.h"
#include "pins.h"

#include "wv_sdk2/WVSleepingModule.h"
#include "wv_sdk2/wv_entry.h"

// Every field but `reserved` is written, the variable as null.
using Module = WVSleepingModule<PINS, PW_ALL>;

static constexpr auto IDENTITY =
    WVMakeIdentity("vh_multislider_int", "by Varnholt", true, MF_EDITOR | MF_EDITOR_DRAWS);
WV_DELIVERABLE(Module, GuiModule, IDENTITY)
