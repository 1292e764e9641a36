// Pins of the multi-slider, in declaration order.
//
// The editor addresses pins by these declared indexes. The processing side numbers only its own
// pins: "Val from DSP" exists for the editor alone, so every pin after it sits one position lower
// there (the AP_* positions below, computed from the table).
#pragma once

#include "wv_sdk2/wv_pins.h"

enum Pin : std::int32_t {
  PN_SHAPE,        // bracketed value text of the sixteen sliders, on both sides
  PN_GUI_COM,      // the playing step, reported by the processing side
  PN_VAL_FROM_DSP, // the playing step as the editor receives it
  PN_INDEX,        // step selector, step number counted from 1 as index x 10
  PN_HIGH,         // top of the output span
  PN_LOW,          // narrows the span; does not offset the output
  PN_OUTPUT,       // the selected slider's level
};

// Descriptions without their variables; the processing side adds those per instance.
inline constexpr WVPinEntry PINS[] = {
    // name, direction, data type, default, list, flags
    {"shape", DR_IN, DT_TEXT, nullptr, nullptr, IO_UI_COMMUNICATION | IO_UI_SHARED},
    {"gui_com_pin", DR_OUT, DT_INT, nullptr, nullptr, IO_PRIVATE | IO_PATCH_STORE},
    {"Val from DSP", DR_IN, DT_INT, nullptr, nullptr,
     IO_PRIVATE | IO_UI_COMMUNICATION | IO_PATCH_STORE},
    {"Index", DR_IN, DT_FSAMPLE},
    {"High Value", DR_IN, DT_FSAMPLE, "10.0"},
    {"Low Value", DR_IN, DT_FSAMPLE, "0"},
    {"Output", DR_OUT, DT_FSAMPLE},
};
static_assert(std::size(PINS) == PN_OUTPUT + 1, "one table entry per pin");

// Processing-side positions of the pins that exist there.
inline constexpr std::int32_t AP_SHAPE = WVAudioPosition(PINS, PN_SHAPE);
inline constexpr std::int32_t AP_GUI_COM = WVAudioPosition(PINS, PN_GUI_COM);
inline constexpr std::int32_t AP_INDEX = WVAudioPosition(PINS, PN_INDEX);
inline constexpr std::int32_t AP_HIGH = WVAudioPosition(PINS, PN_HIGH);
inline constexpr std::int32_t AP_LOW = WVAudioPosition(PINS, PN_LOW);
inline constexpr std::int32_t AP_OUTPUT = WVAudioPosition(PINS, PN_OUTPUT);
