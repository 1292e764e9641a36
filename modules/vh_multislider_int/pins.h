// Pins of the integer multi-slider, in declaration order. Every pin serves the editor alone: the
// processing side creates no pin for any of them, and the editor addresses them by these indexes.
#pragma once

#include "wv_sdk2/wv_pins.h"

enum Pin : std::int32_t {
  PN_SEED,      // seed of the random generator; 5 in a new instance
  PN_FILL_RGB,  // colour of the step cells, 0x00BBGGRR
  PN_RANDOMISE, // a change to exactly 1 draws sixteen new values
  PN_ARRAY,     // the sixteen values as a value-array text in integer form
  PN_STEPS,     // number of value levels; 11 in a new instance
  PN_GAP,       // pixels left empty at the right of each cell; 0 in a new instance
  PN_DEBUG,     // the value last set with the mouse, as decimal text
};

// name, direction, data type, default, list, flags
inline constexpr WVPinEntry PINS[] = {
    {"Seed", DR_CONFIG, DT_INT, nullptr, nullptr, IO_UI_COMMUNICATION},
    {"Fill RGB", DR_IN, DT_INT, nullptr, nullptr, IO_UI_COMMUNICATION},
    {"Randomise", DR_IN, DT_BOOL, nullptr, nullptr, IO_UI_COMMUNICATION},
    {"Array", DR_OUT, DT_TEXT, nullptr, nullptr, IO_UI_COMMUNICATION},
    {"Steps", DR_CONFIG, DT_INT, nullptr, nullptr, IO_UI_COMMUNICATION},
    {"Gap", DR_CONFIG, DT_INT, nullptr, nullptr, IO_UI_COMMUNICATION},
    {"Debug", DR_OUT, DT_TEXT, nullptr, nullptr, IO_UI_COMMUNICATION},
};
static_assert(std::size(PINS) == PN_DEBUG + 1, "one table entry per pin");
