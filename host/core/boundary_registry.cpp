// The registry of records, the host callback that finds the host of a record, and the pieces of
// an answer to an editor that every host gives alike.
#include "host/core/boundary.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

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
// The records of each host (two at most for an instance of the engine), so that a host going
// away does not walk the records of every other.
std::unordered_map<const WVCallHost*, std::vector<const void*>>& RecordsOfHosts() {
  static std::unordered_map<const WVCallHost*, std::vector<const void*>> records;
  return records;
}

// Under the mutex: `record` no longer among the records of `host`.
void ForgetRecordOfHost(const WVCallHost* host, const void* record) {
  auto& hosts = RecordsOfHosts();
  const auto found = hosts.find(host);
  if (found == hosts.end()) {
    return;
  }
  std::vector<const void*>& records = found->second;
  records.erase(std::remove(records.begin(), records.end(), record), records.end());
  if (records.empty()) {
    hosts.erase(found);
  }
}

// Bumped under the mutex by every change to the registry. A thread's cache of lookups holds only
// while the registry is the one it was filled from, so a hit answers exactly what the registry
// would: a record's calls come from the thread that drives it, and most of them find the same few
// records again and again, without taking the mutex that hosts on other threads share.
std::atomic<std::uint64_t> g_generation{1};

struct CachedLookup {
  const void* record = nullptr;
  Registered found{};
};
constexpr std::size_t CACHE_SLOTS = 64;
struct LookupCache {
  std::uint64_t generation = 0;
  CachedLookup slots[CACHE_SLOTS];
};
thread_local LookupCache t_cache;

std::size_t Slot(const void* record) {
  const auto bits = reinterpret_cast<std::uintptr_t>(record);
  return static_cast<std::size_t>((bits >> 4) ^ (bits >> 10)) % CACHE_SLOTS;
}

void Changed() {
  g_generation.fetch_add(1, std::memory_order_acq_rel);
}

// The host under construction on this thread, which answers for records not registered yet.
thread_local WVCallHost* t_constructing = nullptr;
thread_local WVSide t_constructing_side = WVSide::Processing;
thread_local bool t_adopt = false;

} // namespace

void Register(const void* record, WVCallHost* host, WVSide side) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Changed();
  auto& registry = Registry();
  const auto [at, fresh] = registry.try_emplace(record, Registered{host, side});
  if (!fresh) {
    ForgetRecordOfHost(at->second.host, record);
    at->second = {host, side};
  }
  RecordsOfHosts()[host].push_back(record);
}

void Unregister(const void* record) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Changed();
  auto& registry = Registry();
  const auto found = registry.find(record);
  if (found != registry.end()) {
    ForgetRecordOfHost(found->second.host, record);
    registry.erase(found);
  }
}

void UnregisterHost(const WVCallHost* host) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Changed();
  auto& hosts = RecordsOfHosts();
  const auto found = hosts.find(host);
  if (found == hosts.end()) {
    return;
  }
  for (const void* record : found->second) {
    Registry().erase(record);
  }
  hosts.erase(found);
}

WVCallHost* FindHost(const void* record, WVSide side) {
  if (record == nullptr) {
    return nullptr;
  }
  LookupCache& cache = t_cache;
  CachedLookup& slot = cache.slots[Slot(record)];
  if (cache.generation == g_generation.load(std::memory_order_acquire) && slot.record == record) {
    return slot.found.side == side ? slot.found.host : nullptr;
  }
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto& registry = Registry();
  const auto found = registry.find(record);
  if (found != registry.end()) {
    const std::uint64_t now = g_generation.load(std::memory_order_relaxed);
    if (cache.generation != now) {
      cache = LookupCache{};
      cache.generation = now;
    }
    slot = {record, found->second};
    return found->second.side == side ? found->second.host : nullptr;
  }
  if (t_constructing != nullptr && t_constructing_side == side) {
    if (t_adopt) {
      Changed();
      registry[record] = {t_constructing, side};
      RecordsOfHosts()[t_constructing].push_back(record);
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
