// Compiled, not run: a module's pin variables are bound by their pins' enumerators, and a binding
// that breaks a rule does not compile. Without WV_BINDING_CASE the file holds bindings that keep
// every rule and must compile; each case number breaks one rule, and the build of that case must
// fail with the rule's message (tests/wv_sdk2/CMakeLists.txt lists the cases and the messages).
#include "wv_sdk2/wv_pins.h"

#include <cstdint>

namespace wvcheck {

enum Pin : std::int32_t {
  PN_BUFFER, // DT_FSAMPLE
  PN_LEVEL,  // DT_FLOAT
  PN_SEED,   // DT_INT
  PN_ON,     // DT_BOOL
  PN_MODE,   // DT_ENUM
  PN_NAME,   // DT_TEXT, on both sides
  PN_PANEL,  // DT_INT, editor only
  PN_OUT,    // DT_FSAMPLE
};

inline constexpr WVPinEntry PINS[] = {
    {"Buffer", DR_IN, DT_FSAMPLE},
    {"Level", DR_IN, DT_FLOAT},
    {"Seed", DR_CONFIG, DT_INT},
    {"On", DR_IN, DT_BOOL},
    {"Mode", DR_IN, DT_ENUM, "0", "A=0,B=1"},
    {"Name", DR_IN, DT_TEXT, nullptr, nullptr, IO_UI_COMMUNICATION | IO_UI_SHARED},
    {"Panel", DR_IN, DT_INT, nullptr, nullptr, IO_UI_COMMUNICATION},
    {"Out", DR_OUT, DT_FSAMPLE},
};
static_assert(std::size(PINS) == PN_OUT + 1, "one table entry per pin");

// Positions on the processing side skip the editor-only pin.
static_assert(WVAudioPosition(PINS, PN_BUFFER) == 0);
static_assert(WVAudioPosition(PINS, PN_NAME) == 5);
static_assert(WVAudioPosition(PINS, PN_OUT) == 6);
static_assert(!WVEveryPinIsAudio(PINS));

struct Variables {
  float* buffer = nullptr;
  float level = 0.0f;
  std::int32_t seed = 0;
  std::uint8_t on = 0;
  std::int16_t mode = 0;
  const char* name = nullptr;
  float* out = nullptr;
  // Of the wrong types for the pins they are bound to in the cases below.
  float not_a_buffer = 0.0f;
  std::int32_t wide_mode = 0;
  bool true_bool = false;
  char* writable_text = nullptr;
  double wide_level = 0.0;
};

bool Describe(Variables& v, std::int32_t index, WVPinProperties* props) {
#ifndef WV_BINDING_CASE
  return WVDescribePin<PINS>(index, props, PW_ALL, WVBind<PN_BUFFER>(v.buffer),
                             WVBind<PN_LEVEL>(v.level), WVBind<PN_SEED>(v.seed),
                             WVBind<PN_ON>(v.on), WVBind<PN_MODE>(v.mode), WVBind<PN_NAME>(v.name),
                             WVBind<PN_OUT>(v.out));
#else
  // Each case keeps every other binding right, so that its one fault is the only one.
#if WV_BINDING_CASE == 1 // a sample value where the block buffer's pointer goes
#define WV_BUFFER v.not_a_buffer
#elif WV_BINDING_CASE == 2 // a 32-bit choice value
#define WV_MODE v.wide_mode
#elif WV_BINDING_CASE == 3 // bool, not the 8-bit value the runtime stores
#define WV_ON v.true_bool
#elif WV_BINDING_CASE == 4 // a text the module could write through
#define WV_NAME v.writable_text
#elif WV_BINDING_CASE == 5 // a double for a float setting
#define WV_LEVEL v.wide_level
#elif WV_BINDING_CASE == 6 // an integer where an output buffer goes
#define WV_OUT v.seed
#endif
#ifndef WV_BUFFER
#define WV_BUFFER v.buffer
#endif
#ifndef WV_LEVEL
#define WV_LEVEL v.level
#endif
#ifndef WV_ON
#define WV_ON v.on
#endif
#ifndef WV_MODE
#define WV_MODE v.mode
#endif
#ifndef WV_NAME
#define WV_NAME v.name
#endif
#ifndef WV_OUT
#define WV_OUT v.out
#endif
#if WV_BINDING_CASE <= 6
  return WVDescribePin<PINS>(index, props, PW_ALL, WVBind<PN_BUFFER>(WV_BUFFER),
                             WVBind<PN_LEVEL>(WV_LEVEL), WVBind<PN_SEED>(v.seed),
                             WVBind<PN_ON>(WV_ON), WVBind<PN_MODE>(WV_MODE),
                             WVBind<PN_NAME>(WV_NAME), WVBind<PN_OUT>(WV_OUT));
#elif WV_BINDING_CASE == 7  // one pin bound to two variables
  return WVDescribePin<PINS>(index, props, PW_ALL, WVBind<PN_BUFFER>(v.buffer),
                             WVBind<PN_LEVEL>(v.level), WVBind<PN_SEED>(v.seed),
                             WVBind<PN_ON>(v.on), WVBind<PN_MODE>(v.mode), WVBind<PN_NAME>(v.name),
                             WVBind<PN_OUT>(v.out), WVBind<PN_BUFFER>(v.out));
#elif WV_BINDING_CASE == 8  // a processing-side pin without a variable
  return WVDescribePin<PINS>(index, props, PW_ALL, WVBind<PN_BUFFER>(v.buffer),
                             WVBind<PN_LEVEL>(v.level), WVBind<PN_SEED>(v.seed),
                             WVBind<PN_ON>(v.on), WVBind<PN_MODE>(v.mode), WVBind<PN_NAME>(v.name));
#elif WV_BINDING_CASE == 9  // the editor-only pin bound
  return WVDescribePin<PINS>(index, props, PW_ALL, WVBind<PN_BUFFER>(v.buffer),
                             WVBind<PN_LEVEL>(v.level), WVBind<PN_SEED>(v.seed),
                             WVBind<PN_ON>(v.on), WVBind<PN_MODE>(v.mode), WVBind<PN_NAME>(v.name),
                             WVBind<PN_PANEL>(v.seed), WVBind<PN_OUT>(v.out));
#elif WV_BINDING_CASE == 10 // a number that names no pin
  return WVDescribePin<PINS>(index, props, PW_ALL, WVBind<PN_BUFFER>(v.buffer),
                             WVBind<PN_LEVEL>(v.level), WVBind<PN_SEED>(v.seed),
                             WVBind<PN_ON>(v.on), WVBind<PN_MODE>(v.mode), WVBind<PN_NAME>(v.name),
                             WVBind<PN_OUT>(v.out), WVBind<Pin{8}>(v.out));
#elif WV_BINDING_CASE == 11 // the editor-only pin has no processing-side position
  static_assert(WVAudioPosition(PINS, PN_PANEL) >= 0);
  return false;
#endif
#endif
}

} // namespace wvcheck
