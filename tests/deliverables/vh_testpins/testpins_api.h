// The test deliverable vh_testpins: a module and an editor whose every runtime call is recorded,
// so that tests can drive the runtime through the real exported entry points.
//
// Beside getModuleProperties and makeModule it exports two hooks:
//   testSetPinList(list, count)  the descriptions GetPinProperties answers from now on (copied;
//                                texts and variables stay the caller's); also clears the log
//   testLog()                    the log every instance of the deliverable writes into
//
// Operations the host has no opcode for are run through opcodes the product modules leave
// unused: MD_HOST_REQUEST with value = a TC_* command and ptr = a WVTestArgs on the processing
// side, GD_OPCODE_6 with value = a TG_* command and ptr = a WVTestArgs on the editor side. Any
// other value is only recorded.
#pragma once

#include "wv_sdk2/wv_boundary.h"
#include "wv_sdk2/wv_gui_boundary.h"

#include <cstdint>

extern "C" {

// What a log entry records; the meaning of a, b, c and p follows each name.
enum WVTestLogKind : std::int32_t {
  TL_GET_PIN_PROPERTIES = 1, // a = index asked, b = answer (0 or 1)
  TL_OPEN,                   // the module's Open, before the base Open
  TL_CLOSE,                  // Close
  TL_DESTROY,                // the module's destructor
  TL_PIN_STATUS_CHANGE,      // a = pin index, b = the pin's status during the call
  TL_HOST_NOTICE,            //
  TL_HOST_NOTICE_VALUE,      // a = value
  TL_TIMED_DATA,             // a = time stamp, b = data, c = extra
  TL_HOST_REQUEST,           // a = value, b = index, p = ptr
  TL_PROCESS,                // a = buffer offset, b = frames, c = 1 for ProcessA, 2 for ProcessB
  TL_DELAYED,                // the delayed member operation ran
  TL_GUI_OPEN = 100,         // a = flag
  TL_GUI_CLOSE,              //
  TL_GUI_DESTROY,            //
  TL_PAINT,                  // a = hdc, p = window
  TL_MOUSE_DOWN,             // a = x, b = y, c = flags, p = window
  TL_MOUSE_UP,               // as TL_MOUSE_DOWN
  TL_MOUSE_MOVE,             // as TL_MOUSE_DOWN
  TL_OPCODE_6,               // a = value, b = index, p = ptr
  TL_OPCODE_8,               // p = ptr
  TL_OPCODE_9,               // p = ptr
  TL_OPCODE_11,              // a = value
  TL_OPCODE_12,              // a = value
  TL_PIN_CHANGED,            // a = pin index on entry, b = pin index after GetPin(a + 1000),
                             // c = 1 when the pin is the shared GetPin accessor, p = pin address
};

struct WVTestLogEntry {
  std::int32_t kind;
  std::int32_t a;
  std::int32_t b;
  std::int32_t c;
  std::intptr_t p;
};

inline constexpr std::int32_t WV_TEST_LOG_CAPACITY = 512;

// Entries past the capacity are counted in `dropped`, not stored.
struct WVTestLog {
  std::int32_t count;
  std::int32_t dropped;
  WVTestLogEntry entries[WV_TEST_LOG_CAPACITY];
};

// Processing-side commands (MD_HOST_REQUEST value).
enum WVTestCommand : std::int32_t {
  TC_PIN_COUNT = 0x7E570001, // result = size of the pin array
  TC_INSPECT_PIN,     // pin < pin count: bound, index, status, datatype, variable of GetPin(pin)
  TC_GET_PIN,         // GetPin(pin) without any check (for the "m_pins != 0" assertion)
  TC_TRANSMIT_STATUS, // result = GetPin(pin)->TransmitStatusChange(time, status)
  TC_TRANSMIT_TIMED,  // result = GetPin(pin)->TransmitTimedData(time, i1)
  TC_QUERY_HOST_FLAG, // result = GetPin(pin)->QueryHostFlag()
  TC_CURRENT_SAMPLE,  // result_float = GetPin(pin)->CurrentSample()
  TC_SAMPLE_CLOCK,    // result = SampleClock()
  TC_SETTINGS,        // result = BlockSize(), result_float = SampleRate()
  TC_SET_PROCESS,     // SetProcessFunction(handle made of code_choice and the three words)
  TC_GET_PROCESS,     // code_choice etc. of GetProcessFunction(), p = address of m_process
  TC_ADD_EVENT,       // AddEvent(time, type, i1, i2, p)
  TC_RUN_DELAYED,     // RunDelayed(time, the delayed member)
  TC_DELAYED_ENTRY,   // result = the entry RunDelayed posts for the delayed member
};

// Editor-side commands (GD_OPCODE_6 value).
enum WVTestGuiCommand : std::int32_t {
  TG_GET_PIN_TWICE = 0x7E571001, // result = GetPin(pin), p = GetPin(i1), index = its index after
  TG_GET_INT,                    // result = GetPin(pin)->GetValueInt()
  TG_GET_FLOAT,                  // result_float = GetPin(pin)->GetValueFloat()
  TG_SET_INT,                    // GetPin(pin)->SetValueInt(i1)
  TG_SET_FLOAT,                  // GetPin(pin)->SetValueFloat(f)
  TG_GET_TEXT,                   // text_out = GetPin(pin)->GetValueText()
  TG_SET_TEXT,                   // GetPin(pin)->SetValueText(text)
  TG_GET_WIDE,                   // wide_out = GetPin(pin)->GetValueWideText(), result = its length
  TG_REDRAW,                     // Redraw()
  TG_CAPTURE,                    // CaptureMouse(window)
  TG_RELEASE,                    // ReleaseMouse(window)
  TG_IS_CAPTURED,                // result = IsMouseCaptured(window)
  TG_OPCODE_8,                   // result = CallHostOpcode8(pin, i1, p)
};

// Which function a process handle's code names.
enum WVTestCode : std::int32_t {
  TCODE_NONE = 0, // null
  TCODE_A = 1,    // ProcessA
  TCODE_B = 2,    // ProcessB
  TCODE_IDLE = 3, // the runtime's IdleProcess
  TCODE_OTHER = 4 // anything else
};

struct WVTestArgs {
  // Inputs.
  std::int32_t pin;
  std::int32_t status;
  std::uint32_t time;
  std::int32_t type;
  std::int32_t i1;
  std::int32_t i2;
  std::intptr_t p;
  float f;
  const char* text;
  WVWindowInfo* window;
  std::int32_t code_choice; // WVTestCode, in and out
  std::int32_t this_adjust; // in and out
  std::int32_t base_offset; // in and out
  std::int32_t table_index; // in and out
  // Results.
  std::intptr_t result;
  float result_float;
  std::int32_t bound; // 1 when the pin has been bound (Init ran)
  std::int32_t index;
  std::int32_t datatype;
  void* variable;
  char text_out[64];
  char16_t wide_out[64];
};

using WVTestSetPinListFn = void (*)(const WVPinProperties* list, std::int32_t count);
using WVTestLogFn = WVTestLog* (*)();

} // extern "C"
