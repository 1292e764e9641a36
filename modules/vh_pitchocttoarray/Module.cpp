// Pitch/octave to array: turns the value-array text of step numbers on "Pitch" into a text of
// sixteen pitch values on "Out", each step number times one twelfth, in fixed-point form.
//
// All work happens in the editor, at every change of "Pitch" or "Octave"; the processing side only
// declares the pins and sleeps.
#include "GuiModule.h"
#include "pins.h"

#include "wv_sdk2/WVSleepingModule.h"
#include "wv_sdk2/wv_entry.h"

// No variable and no texts: those fields stay as the host filled them.
using Module = WVSleepingModule<PINS, PW_BASIC>;

static constexpr auto IDENTITY =
    WVMakeIdentity("vh_pitchocttoarray", "by Varnholt", true, MF_EDITOR);
WV_DELIVERABLE(Module, GuiModule, IDENTITY)
