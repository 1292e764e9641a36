// Pins of the array-to-sequence module, in declaration order; the host numbers them the same way.
#pragma once

#include "wv_sdk2/wv_pins.h"

#include <cstdint>

enum Pin : std::int32_t { PN_ARRAY, PN_INDEX, PN_OUT };

inline constexpr WVPinEntry PINS[] = {
    // The text travels on the editor side too, and the audio side still binds it.
    {"Array", DR_IN, DT_TEXT, nullptr, nullptr, IO_UI_COMMUNICATION | IO_UI_SHARED},
    {"Index", DR_IN, DT_FSAMPLE},
    {"Out", DR_OUT, DT_FSAMPLE},
};
static_assert(std::size(PINS) == PN_OUT + 1, "one table entry per pin");
// Every pin exists on the processing side: a pin's declared index is its position there.
static_assert(WVEveryPinIsAudio(PINS));
