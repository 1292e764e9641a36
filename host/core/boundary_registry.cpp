// The registry of records, the host callback that finds the host of a record, and the pieces of
// an answer to an editor that every host gives alike.
#include "boundary.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace wvhost::kit {

namespace {

struct Registered {
  WVCallHost* host;
  WVSide side;
};

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::unordered_map<const void*, Registered>& Registry() {
  static std::unordered_map<const void*, Registered> registry;
  return registry;
}

// The host under construction on this thread, which answers for records not registered yet.
thread_local WVCallHost* t_constructing = nullptr;
thread_local WVSide t_constructing_side = WVSide::Processing;
thread_local bool t_adopt = false;

} // namespace

void Register(const void* record, WVCallHost* host, WVSide side) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry()[record] = {host, side};
}

void Unregister(const void* record) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().erase(record);
}

void UnregisterHost(const WVCallHost* host) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto& registry = Registry();
  for (auto it = registry.begin(); it != registry.end();) {
    it = it->second.host == host ? registry.erase(it) : std::next(it);
  }
}

WVCallHost* FindHost(const void* record, WVSide side) {
  if (record == nullptr) {
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto& registry = Registry();
  const auto found = registry.find(record);
  if (found != registry.end()) {
    return found->second.side == side ? found->second.host : nullptr;
  }
  if (t_constructing != nullptr && t_constructing_side == side) {
    if (t_adopt) {
      registry[record] = {t_constructing, side};
    }
    return t_constructing;
  }
  return nullptr;
}

WVConstructing::WVConstructing(WVCallHost* host, WVSide side, bool adopt) {
  t_constructing = host;
  t_constructing_side = side;
  t_adopt = adopt;
}

WVConstructing::~WVConstructing() {
  t_constructing = nullptr;
}

wv_intptr DispatchCall(WVSide side, const void* record, std::int32_t opcode, std::int32_t index,
                       std::int32_t value, void* ptr, float opt, WVUnknownRecordHook unknown) {
  WVCallHost* host = FindHost(record, side);
  if (host == nullptr) {
    if (unknown != nullptr) {
      unknown(opcode);
    }
    return 0;
  }
  return host->AnswerCall(side, opcode, index, value, ptr, opt);
}

wv_intptr WV_CDECL ProcessingCallback(WVModuleRecord* record, std::int32_t opcode,
                                      std::int32_t index, std::int32_t value, void* ptr,
                                      float opt) {
  return DispatchCall(WVSide::Processing, record, opcode, index, value, ptr, opt);
}

namespace {

wv_intptr WV_CDECL EditorEntry(WVGuiRecord* record, std::int32_t opcode, std::int32_t index,
                               std::int32_t value, void* ptr, float opt) {
  return DispatchCall(WVSide::Editor, record, opcode, index, value, ptr, opt);
}

} // namespace

bool IsIgnoredEditorRequest(std::int32_t opcode) {
  return opcode == GH_INIT_3 || opcode == GH_INIT_4 || opcode == GH_INIT_11 ||
         opcode == GH_OPCODE_8;
}

std::size_t WidenInto(std::string_view text, std::int32_t capacity, char16_t* out) {
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  }
  out[n] = 0;
  return n;
}

WVAudioMasterCallback EditorCallback() {
  // makeModule takes one callback type for both sides; an editor calls it with its own record.
  return reinterpret_cast<WVAudioMasterCallback>(&EditorEntry);
}

} // namespace wvhost::kit
