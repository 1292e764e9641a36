// Pins of the gate row, in declaration order. Every pin is a pure editor pin: the processing side
// binds none, and the editor addresses them by these indexes.
#pragma once

#include "wv_sdk2/wv_pins.h"

#include <cstdint>

enum Pin : std::int32_t { PN_SEED, PN_FILL_RGB, PN_RANDOMISE, PN_ARRAY };

inline constexpr WVPinEntry PINS[] = {
    // seed of the random pattern
    {"SEED", DR_CONFIG, DT_INT, nullptr, nullptr, IO_UI_COMMUNICATION},
    // colour of the cells that are on, 0x00BBGGRR
    {"Fill RGB", DR_IN, DT_INT, nullptr, nullptr, IO_UI_COMMUNICATION},
    // a change to 1 draws a new pattern
    {"Randomise", DR_IN, DT_BOOL, nullptr, nullptr, IO_UI_COMMUNICATION},
    // the sixteen cells, integer value-array text
    {"Array", DR_OUT, DT_TEXT, nullptr, nullptr, IO_UI_COMMUNICATION},
};
static_assert(std::size(PINS) == PN_ARRAY + 1, "one table entry per pin");
