// The editor boundary: the record a host holds for an editor object, the values that travel with
// paint and mouse opcodes, and the editor opcodes in both directions.
//
// Same conventions as the processing boundary (wv_boundary.h), call-context tags included; the
// checks under each record give the host's 32-bit layout, and the widened one on 64-bit builds.
// The editor side is driven from the host's user interface, one thread at a time for all editors
// of a deliverable.
#pragma once

#include "wv_sdk2/wv_boundary.h"

extern "C" {

// The four-character constant "WVPM".
inline constexpr std::uint32_t WV_GUI_MAGIC = 0x5756504D;

struct WVGuiRecord;

// Host callback as the editor side uses it: the same function type as WVAudioMasterCallback,
// with the editor's record as the first argument. [editor side, editor to host, from the
// editor's constructor on, until GD_CLOSE] Returns what the GH_* request answers.
using WVGuiCallback = wv_intptr(WV_CDECL*)(WVGuiRecord* record, std::int32_t opcode,
                                           std::int32_t index, std::int32_t value, void* ptr,
                                           float opt);

// Editor dispatcher entry, supplied by the editor. [editor side, host to editor, any state from
// makeModule to GD_CLOSE; it may be re-entered from inside a host request] Returns what the GD_*
// opcode answers; 0 for an unknown one.
using WVGuiDispatcherEntry = wv_intptr(WV_CDECL*)(WVGuiRecord* record, std::int32_t opcode,
                                                  std::int32_t index, std::int32_t value, void* ptr,
                                                  float opt);

// One per editor object, embedded in it; makeModule (type 2) returns its address. Note the order:
// `dispatcher` comes before `host_data` and `object`, unlike WVModuleRecord.
struct WVGuiRecord {
  std::uint32_t magic;             // WV_GUI_MAGIC
  std::int32_t version;            // 1
  WVGuiDispatcherEntry dispatcher; // the runtime's DispatchEntry; it does not check magic
  void* host_data;                 // the host's own pointer from makeModule; never read
  void* object;                    // the editor object
  std::int32_t reserved[5];        // 0
};
static_assert(sizeof(WVGuiRecord) == WVLayout(40, 56));
static_assert(offsetof(WVGuiRecord, magic) == WVLayout(0, 0));
static_assert(offsetof(WVGuiRecord, version) == WVLayout(4, 4));
static_assert(offsetof(WVGuiRecord, dispatcher) == WVLayout(8, 8));
static_assert(offsetof(WVGuiRecord, host_data) == WVLayout(12, 16));
static_assert(offsetof(WVGuiRecord, object) == WVLayout(16, 24));
static_assert(offsetof(WVGuiRecord, reserved) == WVLayout(20, 32));

// Owned by the host, passed by address with paint and mouse opcodes. The editor reads only the
// first two fields and hands the same address back in the mouse-capture requests.
struct WVWindowInfo {
  std::int32_t width;  // panel width in pixels
  std::int32_t height; // panel height in pixels
};
static_assert(sizeof(WVWindowInfo) == WVLayout(8, 8));
static_assert(offsetof(WVWindowInfo, height) == WVLayout(4, 4));

// Pointer position in panel pixels, origin top left, y growing downward.
struct WVPoint {
  std::int32_t x;
  std::int32_t y;
};
static_assert(sizeof(WVPoint) == WVLayout(8, 8));
static_assert(offsetof(WVPoint, y) == WVLayout(4, 4));

} // extern "C"

// --- Editor dispatcher opcodes (host to editor) --------------------------------------------------
// All on the editor side, through the editor dispatcher entry. Opcodes 13 and above, and negative
// ones, do nothing and return 0.

// [once, after construction, before any paint or mouse opcode] Open(index == 1): the flag is true
// only for index exactly 1 (the editors treat false as a new instance); returns 0.
inline constexpr std::int32_t GD_OPEN = 0;
// [last call into the editor] Close, then the object frees itself; returns 1.
inline constexpr std::int32_t GD_CLOSE = 1;
// [after GD_OPEN, whenever the host repaints] index = 32-bit device-context handle,
// ptr = WVWindowInfo; returns 0.
inline constexpr std::int32_t GD_PAINT = 2;
// [after GD_OPEN] ptr = WVWindowInfo, index = x, value = y, opt = flags as a raw 32-bit pattern;
// returns 0.
inline constexpr std::int32_t GD_MOUSE_DOWN = 3;
// [after GD_OPEN] as GD_MOUSE_DOWN; returns 0.
inline constexpr std::int32_t GD_MOUSE_UP = 4;
// [after GD_OPEN] as GD_MOUSE_DOWN; returns 0.
inline constexpr std::int32_t GD_MOUSE_MOVE = 5;
// [any state] OnOpcode6(value, index, ptr); returns 0.
inline constexpr std::int32_t GD_OPCODE_6 = 6;
// [any state, also before GD_OPEN and from inside the editor's own pin write] index = declared
// pin index; returns 0.
inline constexpr std::int32_t GD_PIN_CHANGED = 7;
// [any state] OnOpcode8(ptr); returns 0.
inline constexpr std::int32_t GD_OPCODE_8 = 8;
// [any state] OnOpcode9(ptr); returns 0.
inline constexpr std::int32_t GD_OPCODE_9 = 9;
// [any state] Returns 1 if OnOpcode10() answers true, else 0.
inline constexpr std::int32_t GD_OPCODE_10 = 10;
// [any state] OnOpcode11(index); returns 0.
inline constexpr std::int32_t GD_OPCODE_11 = 11;
// [any state] OnOpcode12(index); returns 0.
inline constexpr std::int32_t GD_OPCODE_12 = 12;

// --- Editor host requests (editor to host) -------------------------------------------------------
// All on the editor side, through the host callback. Unused arguments are 0, null and 0.0. Pins
// are addressed by declared index.

// [any state, after a change that shows] Repaint through GD_PAINT later; the answer is not used.
inline constexpr std::int32_t GH_REDRAW = 0;
// [in a drawing editor's constructor, second] index 100, value 100; the answer is not used.
inline constexpr std::int32_t GH_INIT_3 = 3;
// [in a drawing editor's constructor, third] index 1, value 0; the answer is not used.
inline constexpr std::int32_t GH_INIT_4 = 4;
// [any state] index = pin, ptr = text, which the host copies before it returns (and may report
// the change back meanwhile); the answer is not used.
inline constexpr std::int32_t GH_WRITE_PIN_TEXT = 6;
// [any state] index = pin; returns the host's text (valid until the next request) or 0.
inline constexpr std::int32_t GH_READ_PIN_TEXT = 7;
// [when the editor calls CallHostOpcode8] Passed through; returns the host's answer.
inline constexpr std::int32_t GH_OPCODE_8 = 8;
// [in a drawing editor's constructor, first] No arguments; the answer is not used.
inline constexpr std::int32_t GH_INIT_11 = 11;
// [any state] index = pin, ptr = 4-byte slot the host fills (int; bool true is 1; or float); the
// answer is not used.
inline constexpr std::int32_t GH_READ_PIN_VALUE = 14;
// [any state] index = pin, value = int or opt = float; the answer is not used.
inline constexpr std::int32_t GH_WRITE_PIN_VALUE = 15;
// [any state] value 0: returns the 16-bit length with terminator; value N, ptr = buffer of N
// 16-bit units: the host writes the text.
inline constexpr std::int32_t GH_READ_PIN_WIDE_TEXT = 17;
// [in a mouse opcode] ptr = WVWindowInfo; the answer is not used.
inline constexpr std::int32_t GH_CAPTURE_MOUSE = 18;
// [in a mouse opcode] ptr = WVWindowInfo; the answer is not used.
inline constexpr std::int32_t GH_RELEASE_MOUSE = 19;
// [in a mouse opcode] ptr = WVWindowInfo; returns nonzero while the mouse is captured.
inline constexpr std::int32_t GH_IS_MOUSE_CAPTURED = 20;
