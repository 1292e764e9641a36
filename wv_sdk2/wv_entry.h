// The two exported entry points, written once for every deliverable.
//
// A deliverable describes itself with a WVIdentity and expands WV_DELIVERABLE once, in one source
// file, naming its processing class and its editor class (or void when it has none):
//
//   static constexpr auto IDENTITY = WVMakeIdentity("VH Clock", "by Varnholt", false, 0);
//   WV_DELIVERABLE(Module, void, IDENTITY)
#pragma once

#include "wv_sdk2/WVModule_base.h"
#include "wv_sdk2/wv_boundary.h"
#include "wv_sdk2/wv_gui_boundary.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Who a deliverable is. `name` and `id` carry the same text and are handed out as two separate
// copies: they are two arrays of the identity, and distinct arrays always have distinct
// addresses. (Two pointers to equal literals could share storage.) The identity must live for
// the library's life, as a static object. Spelled out, `WVIdentity{"x", "x", about, writes_flags,
// flags}` makes the same identity.
template <std::size_t N> struct WVIdentity {
  char name[N];
  char id[N];
  const char* about;
  bool writes_flags;  // only deliverables with an editor write `flags`
  std::int32_t flags; // MF_* written when writes_flags
};

// An identity whose `name` and `id` are both `text`, written once.
template <std::size_t N>
consteval WVIdentity<N> WVMakeIdentity(const char (&text)[N], const char* about, bool writes_flags,
                                       std::int32_t flags) {
  WVIdentity<N> identity{};
  for (std::size_t i = 0; i < N; ++i) {
    identity.name[i] = text[i];
    identity.id[i] = text[i];
  }
  identity.about = about;
  identity.writes_flags = writes_flags;
  identity.flags = flags;
  return identity;
}

// The library's instance handle, stored by the platform's load notification. Nothing reads it.
extern void* g_module_instance;

namespace wv {

// sdk_version is written for every index, before the index is looked at; `reserved` never.
template <std::size_t N>
std::int32_t GetModuleProperties(const WVIdentity<N>& identity, std::int32_t index,
                                 WVModuleProperties* props) noexcept {
  props->sdk_version = WV_SDK_VERSION;
  if (index != 0) {
    return 0;
  }
  props->name = identity.name;
  props->id = identity.id;
  props->about = identity.about;
  if (identity.writes_flags) {
    props->flags = identity.flags;
  }
  return 1;
}

// Type 1 makes a processing instance, type 2 an editor where the deliverable has one. Anything
// else, or an object that cannot be created, answers null and leaves nothing behind: a
// constructor that throws (a table it cannot allocate) has its memory freed by the new-expression,
// and no exception crosses the boundary.
template <class ModuleT, class GuiModuleT>
void* MakeModule(std::int32_t index, std::int32_t type, WVAudioMasterCallback callback,
                 void* host_data) noexcept {
  if (index != 0) {
    return nullptr;
  }
  try {
    if (type == 1) {
      return (new ModuleT(callback, host_data))->GetRecord();
    }
    if constexpr (!std::is_void_v<GuiModuleT>) {
      if (type == 2) {
        // The editor's callback has the same function type, with the editor record first.
        return (new GuiModuleT(reinterpret_cast<WVGuiCallback>(callback), host_data))->GetRecord();
      }
    }
  } catch (...) {
    return nullptr;
  }
  return nullptr;
}

} // namespace wv

#define WV_DELIVERABLE(ModuleT, GuiModuleT, identity)                                              \
  WV_EXPORT std::int32_t WV_CDECL getModuleProperties(std::int32_t index,                          \
                                                      WVModuleProperties* props) {                 \
    return ::wv::GetModuleProperties(identity, index, props);                                      \
  }                                                                                                \
  WV_EXPORT void* WV_CDECL makeModule(std::int32_t index, std::int32_t type,                       \
                                      WVAudioMasterCallback callback, void* host_data) {           \
    return ::wv::MakeModule<ModuleT, GuiModuleT>(index, type, callback, host_data);                \
  }
