// Pins of the gate maker, in declaration order; the host numbers them the same way.
#pragma once

#include "wv_sdk2/wv_pins.h"

#include <cstdint>

enum Pin : std::int32_t {
  PN_RAMP,
  PN_SHUFFLE,
  PN_GATE_LENGTH,
  PN_SLIDE,
  PN_DOUBLE,
  PN_GATE_OUT,
  PN_SLIDE_RAMP_OUT,
};

inline constexpr WVPinEntry PINS[] = {
    {"Gate Ramp", DR_IN, DT_FSAMPLE},
    {"Shuffle", DR_IN, DT_FSAMPLE},
    {"Gate %", DR_IN, DT_FSAMPLE, "50", "100,0,100,0"},
    {"Slide", DR_IN, DT_FSAMPLE},
    {"Double", DR_IN, DT_FSAMPLE},
    {"Gate", DR_OUT, DT_FSAMPLE},
    {"Slide Ramp", DR_OUT, DT_FSAMPLE},
};
static_assert(std::size(PINS) == PN_SLIDE_RAMP_OUT + 1, "one table entry per pin");
// Every pin exists on the processing side: a pin's declared index is its position there.
static_assert(WVEveryPinIsAudio(PINS));
