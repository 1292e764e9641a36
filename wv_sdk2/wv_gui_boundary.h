// The editor boundary: the record a host holds for an editor object, the values that travel with
// paint and mouse opcodes, and the editor opcodes in both directions.
//
// Same conventions as the processing boundary (wv_boundary.h); the checks under each record give
// the host's 32-bit layout, and the widened one on 64-bit builds.
#pragma once

#include "wv_sdk2/wv_boundary.h"

extern "C" {

// The four-character constant "WVPM".
inline constexpr std::uint32_t WV_GUI_MAGIC = 0x5756504D;

struct WVGuiRecord;

// Host callback as the editor side uses it: the same function type as WVAudioMasterCallback,
// with the editor's record as the first argument.
using WVGuiCallback = wv_intptr(WV_CDECL*)(WVGuiRecord* record, std::int32_t opcode,
                                           std::int32_t index, std::int32_t value, void* ptr,
                                           float opt);

// Editor dispatcher entry, supplied by the editor.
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

// Owned by the host, passed by address with paint and mouse opcodes. The editor reads only the
// first two fields and hands the same address back in the mouse-capture requests.
struct WVWindowInfo {
  std::int32_t width;  // panel width in pixels
  std::int32_t height; // panel height in pixels
};

// Pointer position in panel pixels, origin top left, y growing downward.
struct WVPoint {
  std::int32_t x;
  std::int32_t y;
};

} // extern "C"

// --- Editor dispatcher opcodes (host to editor) --------------------------------------------------
// Opcodes 13 and above, and negative ones, do nothing and answer 0.
inline constexpr std::int32_t GD_OPEN = 0;        // Open(index == 1); 0
inline constexpr std::int32_t GD_CLOSE = 1;       // Close, then the object frees itself; 1
inline constexpr std::int32_t GD_PAINT = 2;       // index = 32-bit device-context handle,
                                                  // ptr = WVWindowInfo; 0
inline constexpr std::int32_t GD_MOUSE_DOWN = 3;  // ptr = WVWindowInfo, index = x, value = y,
                                                  // opt = flags as a raw 32-bit pattern; 0
inline constexpr std::int32_t GD_MOUSE_UP = 4;    // as GD_MOUSE_DOWN
inline constexpr std::int32_t GD_MOUSE_MOVE = 5;  // as GD_MOUSE_DOWN
inline constexpr std::int32_t GD_OPCODE_6 = 6;    // OnOpcode6(value, index, ptr); 0
inline constexpr std::int32_t GD_PIN_CHANGED = 7; // index = declared pin index; 0
inline constexpr std::int32_t GD_OPCODE_8 = 8;    // OnOpcode8(ptr); 0
inline constexpr std::int32_t GD_OPCODE_9 = 9;    // OnOpcode9(ptr); 0
inline constexpr std::int32_t GD_OPCODE_10 = 10;  // 1 if OnOpcode10() answers true, else 0
inline constexpr std::int32_t GD_OPCODE_11 = 11;  // OnOpcode11(index); 0
inline constexpr std::int32_t GD_OPCODE_12 = 12;  // OnOpcode12(index); 0

// --- Editor host requests (editor to host) -------------------------------------------------------
// Unused arguments are 0, null and 0.0. Pins are addressed by declared index.
inline constexpr std::int32_t GH_REDRAW = 0;           // repaint through GD_PAINT later
inline constexpr std::int32_t GH_INIT_3 = 3;           // sent at construction: index 100, value 100
inline constexpr std::int32_t GH_INIT_4 = 4;           // sent at construction: index 1, value 0
inline constexpr std::int32_t GH_WRITE_PIN_TEXT = 6;   // index = pin, ptr = text; host copies it
inline constexpr std::int32_t GH_READ_PIN_TEXT = 7;    // index = pin; answers the host's text
                                                       // (valid until the next request) or 0
inline constexpr std::int32_t GH_OPCODE_8 = 8;         // passed through by CallHostOpcode8
inline constexpr std::int32_t GH_INIT_11 = 11;         // sent at construction, no arguments
inline constexpr std::int32_t GH_READ_PIN_VALUE = 14;  // index = pin, ptr = 4-byte slot the host
                                                       // fills (int; bool true is 1; or float)
inline constexpr std::int32_t GH_WRITE_PIN_VALUE = 15; // index = pin, value = int or opt = float
inline constexpr std::int32_t GH_READ_PIN_WIDE_TEXT = 17; // value 0: answers the 16-bit length
                                                          // with terminator; value N, ptr buffer:
                                                          // host writes the text
inline constexpr std::int32_t GH_CAPTURE_MOUSE = 18;      // ptr = WVWindowInfo
inline constexpr std::int32_t GH_RELEASE_MOUSE = 19;      // ptr = WVWindowInfo
inline constexpr std::int32_t GH_IS_MOUSE_CAPTURED = 20;  // ptr = WVWindowInfo; nonzero = captured

#if WV_BOUNDARY_32
static_assert(sizeof(WVGuiRecord) == 40);
static_assert(offsetof(WVGuiRecord, magic) == 0);
static_assert(offsetof(WVGuiRecord, version) == 4);
static_assert(offsetof(WVGuiRecord, dispatcher) == 8);
static_assert(offsetof(WVGuiRecord, host_data) == 12);
static_assert(offsetof(WVGuiRecord, object) == 16);
static_assert(offsetof(WVGuiRecord, reserved) == 20);
#else
static_assert(offsetof(WVGuiRecord, dispatcher) == 8);
static_assert(offsetof(WVGuiRecord, host_data) == 16);
static_assert(offsetof(WVGuiRecord, object) == 24);
static_assert(offsetof(WVGuiRecord, reserved) == 32);
static_assert(sizeof(WVGuiRecord) == 56);
#endif
static_assert(sizeof(WVWindowInfo) == 8 && offsetof(WVWindowInfo, height) == 4);
static_assert(sizeof(WVPoint) == 8 && offsetof(WVPoint, y) == 4);
