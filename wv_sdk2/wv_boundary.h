// The plug-in boundary: the records, function types and codes that a host and a module exchange.
//
// The host's interface is a 32-bit one and reads these records byte for byte, so their layout is
// binding. On a 32-bit build every record below has exactly the host's layout, checked field by
// field under each record. A build with wider pointers keeps the field order and widens every
// pointer field (and the pointer-sized integers) to the platform's pointer width, with natural
// alignment; those layouts are checked as well.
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

extern "C" {

// A signed integer wide enough to carry either a count or a pointer (32 bits on the host's
// interface).
using wv_intptr = std::intptr_t;

struct WVModuleRecord;

// Host callback, supplied by the host to every instance. `record` is the calling instance's
// record; arguments an opcode does not use are 0 and opt is 0.0. Answers per opcode (HC_*).
using WVAudioMasterCallback = wv_intptr(WV_CDECL*)(WVModuleRecord* record, std::int32_t opcode,
                                                   std::int32_t index, std::int32_t value,
                                                   void* ptr, float opt);

// Dispatcher entry, supplied by the module. The host passes the record (not the object).
using WVDispatcherEntry = wv_intptr(WV_CDECL*)(WVModuleRecord* record, std::int32_t opcode,
                                               std::int32_t index, std::int32_t value, void* ptr,
                                               float opt);

// Process entry, supplied by the module. The host passes the record's `object`; elements
// buffer_offset to buffer_offset + sample_frames - 1 of every pin buffer belong to this call.
using WVProcessEntry = void(WV_CDECL*)(void* object, std::int32_t buffer_offset,
                                       std::int32_t sample_frames);

struct WVEvent;

// Event entry, supplied by the module. The host passes the record's `object`.
using WVEventEntry = void(WV_CDECL*)(void* object, WVEvent* event);

// Entry of a member operation taking no arguments, posted with EV_RUN_DELAYED.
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

// --- Module identity -----------------------------------------------------------------------------

// Module flags (field `flags` of WVModuleProperties).
inline constexpr std::int32_t MF_EDITOR_DRAWS = 0x80; // the editor paints a panel of its own
inline constexpr std::int32_t MF_EDITOR = 0x100;      // makeModule creates an editor for type 2

// The runtime version every deliverable reports.
inline constexpr std::int32_t WV_SDK_VERSION = 2230;

// Supplied by the host, filled by getModuleProperties.
struct WVModuleProperties {
  const char* name;         // display name text
  const char* id;           // identifier text (same text as `name`, separate copy)
  const char* about;        // about text
  std::int32_t reserved;    // never written by the module
  std::int32_t flags;       // module flags; left as the host supplied it when there is no editor
  std::int32_t sdk_version; // WV_SDK_VERSION, written for every index
};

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

// --- Process functions ---------------------------------------------------------------------------

// Handle of a process function. `code` is what the record's process_function holds.
struct WVProcessHandle {
  WVProcessEntry code;      // entry of the function
  std::int32_t this_adjust; // added to the object pointer before the call; 0 in this system
  std::int32_t base_offset; // 0
  std::int32_t table_index; // 0; -1 in the empty handle
};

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

} // extern "C"

// --- Module dispatcher opcodes (host to module) --------------------------------------------------
// Opcodes 4, 5, 9, 11, above 13 and negative ones do nothing and answer 0.
inline constexpr std::int32_t MD_OPEN = 0;               // builds the pins, installs processing; 0
inline constexpr std::int32_t MD_CLOSE = 1;              // destroys the instance and its record; 1
inline constexpr std::int32_t MD_SAMPLE_RATE = 2;        // opt = sample rate; 0
inline constexpr std::int32_t MD_BLOCK_SIZE = 3;         // value = block size in frames; 0
inline constexpr std::int32_t MD_GET_PIN_PROPERTIES = 6; // index = position, ptr = record to
                                                         // fill; 1 if there is such a pin, else 0
inline constexpr std::int32_t MD_REFUSED_7 = 7;     // refused: debug builds stop, release answers 0
inline constexpr std::int32_t MD_HOST_NOTICE = 8;   // index passed on when greater than 0; 0
inline constexpr std::int32_t MD_REFUSED_10 = 10;   // refused like 7
inline constexpr std::int32_t MD_HOST_REQUEST = 12; // value, index, ptr passed on; 0
inline constexpr std::int32_t MD_GET_PROCESS_INFO = 13; // address of the library's WVProcessInfo

// --- Host callback opcodes (module to host) ------------------------------------------------------
// The module never sends any other opcode.
inline constexpr std::int32_t HC_PIN_STATUS = 0;       // index = pin, value = status, ptr = clock
inline constexpr std::int32_t HC_QUERY_PIN = 1;        // index = pin; nonzero means true
inline constexpr std::int32_t HC_GET_SAMPLE_CLOCK = 3; // answers the current sample clock
inline constexpr std::int32_t HC_TIMED_DATA = 4;       // index = pin, value = datum, ptr = clock
inline constexpr std::int32_t HC_GET_PIN_BUFFER = 7;   // index = pin; answers the float buffer
inline constexpr std::int32_t HC_GET_BUFFER_CLOCK = 8; // index = pin; clock of buffer element 0
inline constexpr std::int32_t HC_SLEEP = 10; // nothing left to do until the next status event
inline constexpr std::int32_t HC_GET_PIN_COUNT = 14; // answers the number of audio-side pins
inline constexpr std::int32_t HC_ADD_EVENT = 19;     // ptr = WVEvent on the caller's stack; copied
inline constexpr std::int32_t HC_PROCESS_FUNCTION_CHANGED = 22; // re-read process_function

// --- Layout checks -------------------------------------------------------------------------------
#if WV_BOUNDARY_32
static_assert(sizeof(WVModuleRecord) == 48);
static_assert(offsetof(WVModuleRecord, magic) == 0);
static_assert(offsetof(WVModuleRecord, version) == 4);
static_assert(offsetof(WVModuleRecord, host_data) == 8);
static_assert(offsetof(WVModuleRecord, object) == 12);
static_assert(offsetof(WVModuleRecord, reserved1) == 16);
static_assert(offsetof(WVModuleRecord, dispatcher) == 20);
static_assert(offsetof(WVModuleRecord, process_function) == 24);
static_assert(offsetof(WVModuleRecord, event_handler) == 28);
static_assert(offsetof(WVModuleRecord, reserved2) == 32);

static_assert(sizeof(WVModuleProperties) == 24);
static_assert(offsetof(WVModuleProperties, name) == 0);
static_assert(offsetof(WVModuleProperties, id) == 4);
static_assert(offsetof(WVModuleProperties, about) == 8);
static_assert(offsetof(WVModuleProperties, reserved) == 12);
static_assert(offsetof(WVModuleProperties, flags) == 16);
static_assert(offsetof(WVModuleProperties, sdk_version) == 20);

static_assert(sizeof(WVPinProperties) == 32);
static_assert(offsetof(WVPinProperties, variable_ptr) == 0);
static_assert(offsetof(WVPinProperties, direction) == 4);
static_assert(offsetof(WVPinProperties, datatype) == 8);
static_assert(offsetof(WVPinProperties, name) == 12);
static_assert(offsetof(WVPinProperties, default_value) == 16);
static_assert(offsetof(WVPinProperties, list_text) == 20);
static_assert(offsetof(WVPinProperties, flags) == 24);
static_assert(offsetof(WVPinProperties, reserved) == 28);

static_assert(sizeof(WVEvent) == 24);
static_assert(offsetof(WVEvent, time_stamp) == 0);
static_assert(offsetof(WVEvent, event_type) == 4);
static_assert(offsetof(WVEvent, int_param1) == 8);
static_assert(offsetof(WVEvent, int_param2) == 12);
static_assert(offsetof(WVEvent, ptr_param) == 16);
static_assert(offsetof(WVEvent, next) == 20);

static_assert(sizeof(WVProcessHandle) == 16);
static_assert(offsetof(WVProcessHandle, code) == 0);
static_assert(offsetof(WVProcessHandle, this_adjust) == 4);
static_assert(offsetof(WVProcessHandle, base_offset) == 8);
static_assert(offsetof(WVProcessHandle, table_index) == 12);

static_assert(sizeof(WVProcessInfo) == 16);
static_assert(offsetof(WVProcessInfo, version) == 0);
static_assert(offsetof(WVProcessInfo, handle_size) == 4);
static_assert(offsetof(WVProcessInfo, handle) == 8);
static_assert(offsetof(WVProcessInfo, reserved) == 12);
#else
// Widened layout: same order, pointer-width pointer fields, natural alignment.
static_assert(sizeof(void*) == 8);
static_assert(offsetof(WVModuleRecord, host_data) == 8);
static_assert(offsetof(WVModuleRecord, object) == 16);
static_assert(offsetof(WVModuleRecord, reserved1) == 24);
static_assert(offsetof(WVModuleRecord, dispatcher) == 32);
static_assert(offsetof(WVModuleRecord, process_function) == 40);
static_assert(offsetof(WVModuleRecord, event_handler) == 48);
static_assert(offsetof(WVModuleRecord, reserved2) == 56);
static_assert(sizeof(WVModuleRecord) == 72);
static_assert(offsetof(WVModuleProperties, reserved) == 24);
static_assert(offsetof(WVModuleProperties, flags) == 28);
static_assert(offsetof(WVModuleProperties, sdk_version) == 32);
static_assert(offsetof(WVPinProperties, direction) == 8);
static_assert(offsetof(WVPinProperties, name) == 16);
static_assert(offsetof(WVPinProperties, list_text) == 32);
static_assert(offsetof(WVPinProperties, flags) == 40);
static_assert(sizeof(WVPinProperties) == 48);
static_assert(offsetof(WVEvent, ptr_param) == 16);
static_assert(offsetof(WVEvent, next) == 24);
static_assert(sizeof(WVEvent) == 32);
static_assert(offsetof(WVProcessHandle, this_adjust) == 8);
static_assert(sizeof(WVProcessHandle) == 24);
static_assert(offsetof(WVProcessInfo, handle) == 8);
static_assert(offsetof(WVProcessInfo, reserved) == 16);
#endif
