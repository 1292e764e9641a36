// Pins of the counter, in declaration order; the host numbers them the same way.
#pragma once

#include "wv_sdk2/wv_pins.h"

#include <cstdint>

enum Pin : std::int32_t {
  PN_CLOCK,
  PN_RESET,
  PN_START,
  PN_END,
  PN_MODE,
  PN_COUNT_OUT,
  PN_NEXT_COUNT_OUT,
  PN_RANDOM_SEED,
};

inline constexpr WVPinEntry PINS[] = {
    {"Clock", DR_IN, DT_FSAMPLE, "-5", "5,-5,5,-5"},
    {"Reset", DR_IN, DT_FSAMPLE, "-5", "5,-5,5,-5"},
    {"Start", DR_IN, DT_ENUM, "1", "range 1,16"},
    {"End", DR_IN, DT_ENUM, "16", "range 1,16"},
    {"Mode", DR_IN, DT_ENUM, "0", "Off=0,Forward=1,Back=2,Fwd+Back=3,Random=4"},
    {"Count", DR_OUT, DT_FSAMPLE},
    {"NextCount", DR_OUT, DT_FSAMPLE},
    {"Random Seed", DR_CONFIG, DT_INT, "1"},
};
static_assert(std::size(PINS) == PN_RANDOM_SEED + 1, "one table entry per pin");
// Every pin exists on the processing side: a pin's declared index is its position there.
static_assert(WVEveryPinIsAudio(PINS));
