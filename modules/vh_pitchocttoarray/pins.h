// Pins of the pitch/octave-to-array module, in declaration order. Every pin is a pure editor pin:
// the processing side binds none, and the editor addresses them by these indexes.
#pragma once

#include "wv_sdk2/wv_pins.h"

#include <cstdint>

enum Pin : std::int32_t { PN_PITCH, PN_OCTAVE, PN_OUT };

inline constexpr WVPinEntry PINS[] = {
    // value-array text of step numbers
    {"Pitch", DR_IN, DT_TEXT, nullptr, nullptr, IO_UI_COMMUNICATION},
    // a change recomputes "Out"; its text does not enter the values
    {"Octave", DR_IN, DT_TEXT, nullptr, nullptr, IO_UI_COMMUNICATION},
    // sixteen pitch values, fixed-point value-array text
    {"Out", DR_OUT, DT_TEXT, nullptr, nullptr, IO_UI_COMMUNICATION},
};
static_assert(std::size(PINS) == PN_OUT + 1, "one table entry per pin");
