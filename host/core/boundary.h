// The host's side of the plug-in boundary, in pieces every host of this project stands on: the
// patch engine, the validator and the tests' stand-in hosts. It loads a deliverable through the
// platform's loader, reads its identity and pin descriptions, maps the records a module calls the
// host with back to the object that answers for them, and names the boundary's codes.
//
// Nothing here words a message or decides what a misbehaving module deserves: each host does, so
// that a host which must provoke or audit odd behaviour (the validator) does so in its own code
// on these same pieces.
#pragma once

#include "host/core/host.h"

#include "wv_sdk2/wv_boundary.h"
#include "wv_sdk2/wv_gui_boundary.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace wvhost::kit {

// --- Loading ------------------------------------------------------------------------------------

using GetModulePropertiesFn = std::int32_t(WV_CDECL*)(std::int32_t, WVModuleProperties*);
using MakeModuleFn = void*(WV_CDECL*)(std::int32_t, std::int32_t, WVAudioMasterCallback, void*);

// Why a library could not be opened as a deliverable.
struct WVLoadFailure {
  bool opened = false;               // false: the loader refused the file (see `reason`)
  std::string reason;                // the loader's words
  bool lacks_get_properties = false; // opened, but getModuleProperties is not exported
  bool lacks_make_module = false;    // opened, but makeModule is not exported
};

// An opened deliverable library with both entry points. Closed when the object goes, unless
// KeepLoaded was called (a host that may leave instances of it alive keeps its code mapped).
class WVLibrary {
public:
  // Null with `failure` filled when the file does not open or lacks an entry point (the library
  // is closed again then).
  static std::unique_ptr<WVLibrary> Open(const std::string& path, WVLoadFailure& failure);
  ~WVLibrary();
  WVLibrary(const WVLibrary&) = delete;
  WVLibrary& operator=(const WVLibrary&) = delete;

  GetModulePropertiesFn GetModuleProperties() const { return m_get_module_properties; }
  MakeModuleFn MakeModule() const { return m_make_module; }
  // Any other exported symbol, or null.
  void* Symbol(const char* name) const;
  void KeepLoaded() { m_keep = true; }

private:
  WVLibrary() = default;

  void* m_handle = nullptr;
  GetModulePropertiesFn m_get_module_properties = nullptr;
  MakeModuleFn m_make_module = nullptr;
  bool m_keep = false;
};

// --- Identity and pin descriptions -----------------------------------------------------------

// getModuleProperties(0, ...) on a cleared record; answers what the deliverable answered.
std::int32_t ReadIdentity(GetModulePropertiesFn get_module_properties, WVModuleProperties& props);
// The texts of an answered identity, copied (null texts read as empty).
WVDeliverableIdentity IdentityOf(const WVModuleProperties& props);

// A module lists at most this many pins; a list that goes on is cut there.
inline constexpr std::int32_t MAX_PIN_DESCRIPTIONS = 1024;

// The text of an absent default or list.
inline const std::string& NoText() {
  static const std::string none;
  return none;
}

// One pin description: its texts copied into `info`, and the record as the module answered it
// (its pointers point into the module).
struct WVPinDescription {
  WVPinInfo info;
  WVPinProperties props{};
  bool has_name = false; // the module answered a name (`info.name` is empty for a null one)

  bool HasDefault() const { return info.default_text.has_value(); }
  const std::string& DefaultText() const { return HasDefault() ? *info.default_text : NoText(); }
  bool HasList() const { return info.list_text.has_value(); }
  const std::string& ListText() const { return HasList() ? *info.list_text : NoText(); }
};

// Called before each MD_GET_PIN_PROPERTIES request with the index asked for.
using WVDescribeHook = void (*)(std::int32_t index);

// Asks MD_GET_PIN_PROPERTIES on cleared records from index 0 until the module answers 0, and
// numbers the audio pins as the runtime does (pure editor pins take no position). `too_many`
// tells whether the list was cut at MAX_PIN_DESCRIPTIONS.
std::vector<WVPinDescription> ReadPinDescriptions(WVModuleRecord* record, bool* too_many = nullptr,
                                                  WVDescribeHook before_each = nullptr);

// --- Pin variables -----------------------------------------------------------------------------
// A module binds a variable per pin (its `variable_ptr`), laid out by the pin's data type: DT_ENUM
// 16 bits, DT_BOOL one byte (0 or 1), DT_INT 32 bits, DT_FLOAT a float, DT_TEXT a pointer to the
// host's text, DT_FSAMPLE a pointer to the host's buffer. Every host writes and reads them here.

// Writes `value` into a variable of a pin of `datatype`, as a host does before the module hears
// of a change. A text is written as `text`, the host's own copy, which it keeps alive while the
// module may read it. A sample pin's variable is bound with BindBuffer instead, and a type
// without a layout is not written.
void WriteVariable(void* variable, std::int32_t datatype, const WVValue& value,
                   const char* text = nullptr);
// Aims a DT_FSAMPLE pin's variable, never null here, at the host's buffer (inline: the engine's
// block walk does so every block for the variables it found when it was made).
inline void BindKnownBuffer(void* variable, float* buffer) {
  std::memcpy(variable, &buffer, sizeof buffer);
}
// The same for a variable that may be null (a pin the module describes without one).
inline void BindBuffer(void* variable, float* buffer) {
  if (variable != nullptr) {
    BindKnownBuffer(variable, buffer);
  }
}
// What a module left in an output's variable, as a value of `datatype`; a null text reads as "".
// A type without a layout reads as `fallback`.
WVValue ReadVariable(const void* variable, std::int32_t datatype, const WVValue& fallback = {});

// --- Records and the host callback -----------------------------------------------------------

// The side of the boundary a record belongs to: a processing instance or an editor.
enum class WVSide { Processing, Editor };

// An object that answers the host calls made with the records registered for it. Hosts derive
// from WVAnswerer (answerer.h), which decodes the calls into typed ones.
class WVCallHost {
public:
  virtual wv_intptr AnswerCall(WVSide side, std::int32_t opcode, std::int32_t index,
                               std::int32_t value, void* ptr, float opt) = 0;

protected:
  ~WVCallHost() = default;
};

// The registry of records, shared by every host in the process. Lookups do not allocate.
void Register(const void* record, WVCallHost* host, WVSide side);
void Unregister(const void* record);
// Every record registered for `host`, also the ones it adopted while being made.
void UnregisterHost(const WVCallHost* host);
// The host of a record on `side`; while a WVConstructing of that side is alive, an unknown record
// belongs to the host under construction.
WVCallHost* FindHost(const void* record, WVSide side);

// While alive, calls from records the registry does not know yet are answered by `host`: a module
// or an editor may call the host from its constructor, before makeModule has handed out its
// record. With `adopt`, such a record is registered for `host` at its first call.
class WVConstructing {
public:
  WVConstructing(WVCallHost* host, WVSide side, bool adopt);
  ~WVConstructing();
  WVConstructing(const WVConstructing&) = delete;
  WVConstructing& operator=(const WVConstructing&) = delete;
};

// Called with the opcode of a call whose record no host answers for.
using WVUnknownRecordHook = void (*)(std::int32_t opcode);

// Passes a host call to the host of `record`; a call no host answers for is answered 0, after
// `unknown` (when given) hears of it.
wv_intptr DispatchCall(WVSide side, const void* record, std::int32_t opcode, std::int32_t index,
                       std::int32_t value, void* ptr, float opt,
                       WVUnknownRecordHook unknown = nullptr);

// The callbacks to hand to makeModule: type 1 takes ProcessingCallback, type 2 EditorCallback()
// (the entry point's callback type is the processing one).
wv_intptr WV_CDECL ProcessingCallback(WVModuleRecord* record, std::int32_t opcode,
                                      std::int32_t index, std::int32_t value, void* ptr, float opt);
WVAudioMasterCallback EditorCallback();

// --- Editor requests -------------------------------------------------------------------------

// The requests whose results editors ignore (the drawing editors' construction requests and
// GH_OPCODE_8): a host answers them 0 and has nothing to do.
bool IsIgnoredEditorRequest(std::int32_t opcode);

// GH_READ_PIN_WIDE_TEXT's copy: `text` widened one byte to one code unit into `out`, which holds
// `capacity` (at least 1) units, cut to fit and always terminated; answers the units copied
// before the terminator.
std::size_t WidenInto(std::string_view text, std::int32_t capacity, char16_t* out);

// --- Names of the boundary's codes -----------------------------------------------------------

struct WVCodeName {
  std::int32_t code;
  const char* symbol;  // as the boundary names it: "DR_IN", "DT_FSAMPLE", "IO_PRIVATE"
  const char* display; // as the host shows it: "in", "fsample" (flags: the symbol)
};
// The entry of a direction, a data type or a single pin flag bit; null for a code without one.
const WVCodeName* FindDirection(std::int32_t direction);
const WVCodeName* FindDataType(std::int32_t datatype);
// The entry of a host call (HC_*), an editor request (GH_*) or an editor opcode (GD_*), display
// the same as symbol; null for an opcode the boundary does not define.
const WVCodeName* FindHostCall(std::int32_t opcode);
const WVCodeName* FindEditorRequest(std::int32_t opcode);
const WVCodeName* FindEditorOpcode(std::int32_t opcode);
// The pin flags with names, in the order they are listed.
const std::vector<WVCodeName>& PinFlags();

// it_enum_list requires a comma in the range form; such a text from a module reads as no list.
bool ReadableList(const std::string& list_text);

} // namespace wvhost::kit
