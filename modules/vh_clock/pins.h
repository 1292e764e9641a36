// Pins of the clock, in declaration order; the host numbers them the same way.
#pragma once

#include "wv_sdk2/wv_pins.h"

#include <cstdint>

enum Pin : std::int32_t {
  PN_TEMPO,
  PN_SHUFFLE,
  PN_SYNC,
  PN_DIVISION,
  PN_CLOCK_OUT,
  PN_RAMP_OUT,
};

inline constexpr WVPinEntry PINS[] = {
    {"Tempo", DR_IN, DT_FSAMPLE, "120", "200,30,200,30"},
    {"Shuffle", DR_IN, DT_FSAMPLE, "0", "100,0,100,0"},
    {"Sync", DR_IN, DT_FSAMPLE, "0"},
    {"Division", DR_IN, DT_ENUM, "0",
     "1/1=0,1/2=1,1/3=2,1/4=3,1/6=4,1/8=5,1/12=6,1/16=7,1/24=8,1/32=9,1/64=10"},
    {"Clock", DR_OUT, DT_FSAMPLE},
    {"Gate Ramp", DR_OUT, DT_FSAMPLE},
};
static_assert(std::size(PINS) == PN_RAMP_OUT + 1, "one table entry per pin");
// Every pin exists on the processing side: a pin's declared index is its position there.
static_assert(WVEveryPinIsAudio(PINS));
