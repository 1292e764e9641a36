// The plug-in boundary: the records, function types and codes that a host and a module exchange.
//
// The host's interface is a 32-bit one and reads these records byte for byte, so their layout is
// binding. On a 32-bit build every record below has exactly the host's layout, checked field by
// field under each record. A build with wider pointers keeps the field order and widens every
// pointer field (and the pointer-sized integers) to the platform's pointer width, with natural
// alignment; those layouts are checked as well, beside each record.
//
// Every function type and opcode carries its call context in brackets: on which side it is used
// (audio side: the processing instance; editor side: see wv_gui_boundary.h), when it may come,
// and what it returns.
//
// Conventions: integers are 32-bit two's complement, little-endian; texts are zero-terminated
// 8-bit strings owned by whoever supplies them (the receiver copies, never frees); a result of 0
// means nothing was served or found; no exception crosses the boundary. All function types use the
// platform's C calling convention (the caller removes the arguments).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && defined(_M_IX86) || defined(_WIN32) && defined(__i386__)
#define WV_CDECL __cdecl
#else
#define WV_CDECL
#endif

#if defined(_WIN32)
#define WV_EXPORT extern "C" __declspec(dllexport)
#else
#define WV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
#define WV_BOUNDARY_32 1
#else
#define WV_BOUNDARY_32 0
#endif

// The expected offset or size in a layout check: first on the host's 32-bit interface, then on a
// build with 64-bit pointers (same order, pointer fields widened, natural alignment).
constexpr std::size_t WVLayout(std::size_t on32, std::size_t on64) {
  return WV_BOUNDARY_32 ? on32 : on64;
}
static_assert(WV_BOUNDARY_32 || sizeof(void*) == 8, "pointers are 32 or 64 bits wide");

extern "C" {

// A signed integer wide enough to carry either a count or a pointer (32 bits on the host's
// interface).
using wv_intptr = std::intptr_t;

struct WVModuleRecord;

// Host callback, supplied by the host to every instance. [audio side, module to host, only
// inside a call the host makes into the instance] `record` is the calling instance's record;
// arguments an opcode does not use are 0 and opt is 0.0. Returns what the HC_* opcode answers; 0
// for an opcode the host does not serve.
using WVAudioMasterCallback = wv_intptr(WV_CDECL*)(WVModuleRecord* record, std::int32_t opcode,
                                                   std::int32_t index, std::int32_t value,
                                                   void* ptr, float opt);

// Dispatcher entry, supplied by the module. [audio side, host to module, any state from makeModule
// to MD_CLOSE] The host passes the record (not the object). Returns what the MD_* opcode answers;
// 0 for an unknown one.
using WVDispatcherEntry = wv_intptr(WV_CDECL*)(WVModuleRecord* record, std::int32_t opcode,
                                               std::int32_t index, std::int32_t value, void* ptr,
                                               float opt);

// Process entry, supplied by the module. [audio side, host to module, after MD_OPEN, once per
// block or part of a block] The host passes the record's `object`; elements buffer_offset to
// buffer_offset + sample_frames - 1 of every pin buffer belong to this call. Returns nothing.
// Before the module installs its own function, the record holds one that does nothing.
using WVProcessEntry = void(WV_CDECL*)(void* object, std::int32_t buffer_offset,
                                       std::int32_t sample_frames);

struct WVEvent;

// Event entry, supplied by the module. [audio side, host to module, after MD_OPEN, when the
// host's sample clock reaches the event's time stamp] The host passes the record's `object`.
// Returns nothing.
using WVEventEntry = void(WV_CDECL*)(void* object, WVEvent* event);

// Entry of a member operation taking no arguments, posted with EV_RUN_DELAYED. [audio side,
// runtime to module, when that event is delivered through the event entry] Returns nothing.
using WVDelayedEntry = void(WV_CDECL*)(void* object);

// --- Module record -----------------------------------------------------------------------------

// The four-character constant "WVPL": reads as the bytes 4C 50 56 57 from the record's start.
inline constexpr std::uint32_t WV_MODULE_MAGIC = 0x5756504C;

// One per processing instance, embedded in the module object and owned by it. makeModule returns
// its address; the host keeps it until it sends MD_CLOSE. Zero-filled before the fields are set;
// only `process_function` changes after construction, always together with
// HC_PROCESS_FUNCTION_CHANGED.
struct WVModuleRecord {
  std::uint32_t magic;             // WV_MODULE_MAGIC
  std::int32_t version;            // 1
  void* host_data;                 // the host's own pointer from makeModule; never read
  void* object;                    // the module object; passed to the process and event entries
  std::int32_t reserved1;          // 0
  WVDispatcherEntry dispatcher;    // the runtime's DispatchEntry
  WVProcessEntry process_function; // `code` of the current process handle; IdleProcess at first
  WVEventEntry event_handler;      // the runtime's EventEntry
  std::int32_t reserved2[4];       // all 0
};
static_assert(sizeof(WVModuleRecord) == WVLayout(48, 72));
static_assert(offsetof(WVModuleRecord, magic) == WVLayout(0, 0));
static_assert(offsetof(WVModuleRecord, version) == WVLayout(4, 4));
static_assert(offsetof(WVModuleRecord, host_data) == WVLayout(8, 8));
static_assert(offsetof(WVModuleRecord, object) == WVLayout(12, 16));
static_assert(offsetof(WVModuleRecord, reserved1) == WVLayout(16, 24));
static_assert(offsetof(WVModuleRecord, dispatcher) == WVLayout(20, 32));
static_assert(offsetof(WVModuleRecord, process_function) == WVLayout(24, 40));
static_assert(offsetof(WVModuleRecord, event_handler) == WVLayout(28, 48));
static_assert(offsetof(WVModuleRecord, reserved2) == WVLayout(32, 56));

// --- Module identity -----------------------------------------------------------------------------

// Module flags (field `flags` of WVModuleProperties).
inline constexpr std::int32_t MF_EDITOR_DRAWS = 0x80; // the editor paints a panel of its own
inline constexpr std::int32_t MF_EDITOR = 0x100;      // makeModule creates an editor for type 2

// The runtime version every deliverable reports.
inline constexpr std::int32_t WV_SDK_VERSION = 2230;

// Supplied by the host, filled by getModuleProperties [before any instance exists, or at any
// time; it answers 1 for index 0 and 0 for every other index].
struct WVModuleProperties {
  const char* name;         // display name text
  const char* id;           // identifier text (same text as `name`, separate copy)
  const char* about;        // about text
  std::int32_t reserved;    // never written by the module
  std::int32_t flags;       // module flags; left as the host supplied it when there is no editor
  std::int32_t sdk_version; // WV_SDK_VERSION, written for every index
};
static_assert(sizeof(WVModuleProperties) == WVLayout(24, 40));
static_assert(offsetof(WVModuleProperties, name) == WVLayout(0, 0));
static_assert(offsetof(WVModuleProperties, id) == WVLayout(4, 8));
static_assert(offsetof(WVModuleProperties, about) == WVLayout(8, 16));
static_assert(offsetof(WVModuleProperties, reserved) == WVLayout(12, 24));
static_assert(offsetof(WVModuleProperties, flags) == WVLayout(16, 28));
static_assert(offsetof(WVModuleProperties, sdk_version) == WVLayout(20, 32));

// --- Pin descriptions ----------------------------------------------------------------------------

// Data type codes; the bound variable has the type in the comment.
inline constexpr std::int32_t DT_ENUM = 0;    // signed 16-bit choice value
inline constexpr std::int32_t DT_TEXT = 1;    // pointer to a zero-terminated 8-bit text
inline constexpr std::int32_t DT_BOOL = 4;    // 8-bit truth value (0 or 1)
inline constexpr std::int32_t DT_FSAMPLE = 5; // pointer to the pin's block buffer of float samples
inline constexpr std::int32_t DT_FLOAT = 6;   // 32-bit float
inline constexpr std::int32_t DT_INT = 8;     // signed 32-bit
// Codes 2, 3 and 7 belong to the host's numbering; the runtime gives them no storage.

// Direction codes.
inline constexpr std::int32_t DR_IN = 0;
inline constexpr std::int32_t DR_OUT = 1;
inline constexpr std::int32_t DR_CONFIG = 3; // a setting of the instance; bound like an input

// Pin flags, combinable.
inline constexpr std::int32_t IO_REPEATABLE = 0x8; // last pin only: surplus host pins copy it
inline constexpr std::int32_t IO_PRIVATE = 0x100;  // private for the host; permits PATCH_STORE
inline constexpr std::int32_t IO_UI_COMMUNICATION = 0x400; // serves the editor side
inline constexpr std::int32_t IO_UI_SHARED = 0x8000; // with UI_COMMUNICATION: audio side binds too
inline constexpr std::int32_t IO_PATCH_STORE = 0x10000; // the host stores the value with the patch

// One pin description, filled by the module's GetPinProperties. A module writes only the fields
// it needs; the runtime clears the record before each query it makes itself.
struct WVPinProperties {
  void* variable_ptr;        // module member carrying the pin's value, or null
  std::int32_t direction;    // DR_*
  std::int32_t datatype;     // DT_*
  const char* name;          // display name
  const char* default_value; // default value as text ("-5", "120", "10.0"), or null
  const char* list_text;     // choice list or range text (DT_ENUM syntax: "range 1,16",
                             // "Off=0,Forward=1"), host-interpreted for other types, or null
  std::int32_t flags;        // IO_*
  std::int32_t reserved;     // never written by modules
};
static_assert(sizeof(WVPinProperties) == WVLayout(32, 48));
static_assert(offsetof(WVPinProperties, variable_ptr) == WVLayout(0, 0));
static_assert(offsetof(WVPinProperties, direction) == WVLayout(4, 8));
static_assert(offsetof(WVPinProperties, datatype) == WVLayout(8, 12));
static_assert(offsetof(WVPinProperties, name) == WVLayout(12, 16));
static_assert(offsetof(WVPinProperties, default_value) == WVLayout(16, 24));
static_assert(offsetof(WVPinProperties, list_text) == WVLayout(20, 32));
static_assert(offsetof(WVPinProperties, flags) == WVLayout(24, 40));
static_assert(offsetof(WVPinProperties, reserved) == WVLayout(28, 44));

// Declaration rule: a pin with IO_PATCH_STORE must also be IO_PRIVATE, DR_OUT or
// IO_UI_COMMUNICATION.
constexpr bool WVPinDeclarationIsValid(const WVPinProperties& p) {
  return (p.flags & IO_PATCH_STORE) == 0 || (p.flags & IO_PRIVATE) != 0 || p.direction == DR_OUT ||
         (p.flags & IO_UI_COMMUNICATION) != 0;
}

// An audio pin gets a WVPin on the processing side: every pin except the pure editor pins
// (IO_UI_COMMUNICATION without IO_UI_SHARED).
constexpr bool WVIsAudioPin(const WVPinProperties& p) {
  return (p.flags & IO_UI_COMMUNICATION) == 0 || (p.flags & IO_UI_SHARED) != 0;
}

// --- Statuses and events -------------------------------------------------------------------------

// Pin statuses (EV_PIN_STATUS events, HC_PIN_STATUS).
inline constexpr std::int32_t ST_STATIC = 0;     // the value is not changing
inline constexpr std::int32_t ST_ONE_CHANGE = 1; // changed once, static again (back to STATIC
                                                 // right after the module is notified)
inline constexpr std::int32_t ST_RUNNING = 2;    // changes continuously; read sample by sample

// Event types.
inline constexpr std::int32_t EV_PIN_STATUS = 0;   // int_param1 = status, ptr_param = pin index
inline constexpr std::int32_t EV_TIMED_DATA = 2;   // int_param1 = datum, low 16 bits of
                                                   // int_param2 = second datum
inline constexpr std::int32_t EV_RUN_DELAYED = 21; // ptr_param = WVDelayedEntry to call on itself

// A timed event, passed by pointer in both directions; never stored by the module.
struct WVEvent {
  std::uint32_t time_stamp; // sample clock at which the event is due
  std::int32_t event_type;  // EV_*; other types are ignored
  std::int32_t int_param1;  // first integer parameter
  std::int32_t int_param2;  // second integer parameter
  wv_intptr ptr_param;      // pointer-sized parameter
  WVEvent* next;            // the host's queue link; 0 in every event a module builds, never read
};
static_assert(sizeof(WVEvent) == WVLayout(24, 32));
static_assert(offsetof(WVEvent, time_stamp) == WVLayout(0, 0));
static_assert(offsetof(WVEvent, event_type) == WVLayout(4, 4));
static_assert(offsetof(WVEvent, int_param1) == WVLayout(8, 8));
static_assert(offsetof(WVEvent, int_param2) == WVLayout(12, 12));
static_assert(offsetof(WVEvent, ptr_param) == WVLayout(16, 16));
static_assert(offsetof(WVEvent, next) == WVLayout(20, 24));

// --- Process functions ---------------------------------------------------------------------------

// Handle of a process function. `code` is what the record's process_function holds.
struct WVProcessHandle {
  WVProcessEntry code;      // entry of the function
  std::int32_t this_adjust; // added to the object pointer before the call; 0 in this system
  std::int32_t base_offset; // 0
  std::int32_t table_index; // 0; -1 in the empty handle
};
static_assert(sizeof(WVProcessHandle) == WVLayout(16, 24));
static_assert(offsetof(WVProcessHandle, code) == WVLayout(0, 0));
static_assert(offsetof(WVProcessHandle, this_adjust) == WVLayout(4, 8));
static_assert(offsetof(WVProcessHandle, base_offset) == WVLayout(8, 12));
static_assert(offsetof(WVProcessHandle, table_index) == WVLayout(12, 16));

// The empty handle: code 0, this_adjust 0, base_offset 0, table_index -1.
inline constexpr WVProcessHandle WV_EMPTY_PROCESS_HANDLE = {nullptr, 0, 0, -1};

// Returned by MD_GET_PROCESS_INFO. One per loaded library, rewritten by every request, so `handle`
// refers to the instance that asked last.
struct WVProcessInfo {
  std::int32_t version;     // 1
  std::int32_t handle_size; // 16 (the 32-bit size of WVProcessHandle)
  WVProcessHandle* handle;  // the asking instance's current handle
  std::int32_t reserved;    // 0
};
static_assert(sizeof(WVProcessInfo) == WVLayout(16, 24));
static_assert(offsetof(WVProcessInfo, version) == WVLayout(0, 0));
static_assert(offsetof(WVProcessInfo, handle_size) == WVLayout(4, 4));
static_assert(offsetof(WVProcessInfo, handle) == WVLayout(8, 8));
static_assert(offsetof(WVProcessInfo, reserved) == WVLayout(12, 16));

} // extern "C"

// --- Module dispatcher opcodes (host to module) --------------------------------------------------
// All on the audio side, through the dispatcher entry. Opcodes 4, 5, 9, 11, above 13 and negative
// ones do nothing and return 0.

// [once, after construction and the pin queries] Builds the pins against HC_GET_PIN_COUNT and
// installs the module's processing; returns 0. A second MD_OPEN would rebuild the pins.
inline constexpr std::int32_t MD_OPEN = 0;
// [last call into the instance, any state] Close, then the instance and its record are destroyed;
// returns 1.
inline constexpr std::int32_t MD_CLOSE = 1;
// [any state, usually before MD_OPEN] opt = sample rate; returns 0.
inline constexpr std::int32_t MD_SAMPLE_RATE = 2;
// [any state, usually before MD_OPEN] value = block size in frames; returns 0.
inline constexpr std::int32_t MD_BLOCK_SIZE = 3;
// [any state, from construction on] index = description position, ptr = the host's record to
// fill (not cleared first); returns 1 if there is such a pin, else 0.
inline constexpr std::int32_t MD_GET_PIN_PROPERTIES = 6;
// [never: refused] Debug builds stop; release builds return 0.
inline constexpr std::int32_t MD_REFUSED_7 = 7;
// [any state] OnHostNotice, then OnHostNoticeValue(index) when index is greater than 0; returns 0.
inline constexpr std::int32_t MD_HOST_NOTICE = 8;
// [never: refused like 7]
inline constexpr std::int32_t MD_REFUSED_10 = 10;
// [any state] value, index, ptr passed on to OnHostRequest; returns 0.
inline constexpr std::int32_t MD_HOST_REQUEST = 12;
// [any state] Returns the address of the library's one WVProcessInfo, its handle now aimed at the
// asking instance (two such requests must not overlap).
inline constexpr std::int32_t MD_GET_PROCESS_INFO = 13;

// --- Host callback opcodes (module to host) ------------------------------------------------------
// All on the audio side, through the host callback, while the host is inside a call into the
// instance. The module never sends any other opcode.

// [after MD_OPEN, from a pin's TransmitStatusChange] index = pin position, value = status,
// ptr = sample clock; the answer is not used.
inline constexpr std::int32_t HC_PIN_STATUS = 0;
// [after MD_OPEN, from a pin's QueryHostFlag] index = pin position; returns nonzero for true.
inline constexpr std::int32_t HC_QUERY_PIN = 1;
// [any state, from SampleClock] Returns the current sample clock.
inline constexpr std::int32_t HC_GET_SAMPLE_CLOCK = 3;
// [after MD_OPEN, from a pin's TransmitTimedData] index = pin position, value = datum,
// ptr = sample clock; the answer is not used.
inline constexpr std::int32_t HC_TIMED_DATA = 4;
// [in MD_OPEN, binding a DT_FSAMPLE pin without a variable] index = pin position; returns the
// address of the pin's float buffer.
inline constexpr std::int32_t HC_GET_PIN_BUFFER = 7;
// [after MD_OPEN, from a pin's CurrentSample] index = pin position; returns the sample clock of
// buffer element 0.
inline constexpr std::int32_t HC_GET_BUFFER_CLOCK = 8;
// [from a process function] Nothing left to do until the next status event; the answer is not
// used.
inline constexpr std::int32_t HC_SLEEP = 10;
// [in MD_OPEN, first] Returns the number of audio-side pins the host made.
inline constexpr std::int32_t HC_GET_PIN_COUNT = 14;
// [after MD_OPEN, from AddEvent] ptr = WVEvent on the caller's stack, which the host copies; the
// answer is not used.
inline constexpr std::int32_t HC_ADD_EVENT = 19;
// [whenever SetProcessFunction installs a different handle: in MD_OPEN, or later from a pin
// change or a process function] Re-read process_function; the answer is not used.
inline constexpr std::int32_t HC_PROCESS_FUNCTION_CHANGED = 22;
