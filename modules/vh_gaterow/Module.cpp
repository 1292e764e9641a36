// Gate row: sixteen on/off cells, toggled by clicks or drawn from a seeded random pattern, and
// published as a value-array text of sixteen items on "Array".
//
// All behaviour lives in the editor; the processing side only declares the pins and sleeps. A
// cell is on when it holds 1 and off when it holds 0; a text from outside may put any other whole
// number into a cell, which is then drawn as off and left alone by clicks.
#include "GuiModule.h"
#include "pins.h"

#include "wv_sdk2/WVSleepingModule.h"
#include "wv_sdk2/wv_entry.h"

// No variable and no texts: those fields stay as the host filled them.
using Module = WVSleepingModule<PINS, PW_BASIC>;

static constexpr auto IDENTITY =
    WVMakeIdentity("vh_gaterow", "by Varnholt", true, MF_EDITOR | MF_EDITOR_DRAWS);
WV_DELIVERABLE(Module, GuiModule, IDENTITY)
