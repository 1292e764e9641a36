// The two exported entry points, written once for every deliverable.
//
// A deliverable describes itself with a WVIdentity and expands WV_DELIVERABLE once, in one source
// file, naming its processing class and its editor class (or void when it has none):
//
//   static constexpr WVIdentity kIdentity{"VH Clock", "VH Clock", "by Varnholt", false, 0};
//   WV_DELIVERABLE(Module, void, kIdentity)
#pragma once

#include "wv_sdk2/WVModule_base.h"
#include "wv_sdk2/wv_boundary.h"
#include "wv_sdk2/wv_gui_boundary.h"

#include <new>
#include <type_traits>

// Who a deliverable is. `name` and `id` are two separate copies of the same text.
struct WVIdentity {
  const char* name;
  const char* id;
  const char* about;
  bool writes_flags;  // only deliverables with an editor write `flags`
  std::int32_t flags; // MF_* written when writes_flags
};

// The library's instance handle, stored by the platform's load notification. Nothing reads it.
extern void* g_module_instance;

namespace wv {

// sdk_version is written for every index, before the index is looked at; `reserved` never.
inline std::int32_t GetModuleProperties(const WVIdentity& identity, std::int32_t index,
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
// else, or a failed allocation, answers null and leaves nothing behind.
template <class ModuleT, class GuiModuleT>
void* MakeModule(std::int32_t index, std::int32_t type, WVAudioMasterCallback callback,
                 void* host_data) noexcept {
  if (index != 0) {
    return nullptr;
  }
  if (type == 1) {
    auto* module = new (std::nothrow) ModuleT(callback, host_data);
    return module != nullptr ? module->GetRecord() : nullptr;
  }
  if constexpr (!std::is_void_v<GuiModuleT>) {
    if (type == 2) {
      auto* gui = new (std::nothrow)
          GuiModuleT(reinterpret_cast<WVGuiCallback>(callback), host_data);
      return gui != nullptr ? gui->GetRecord() : nullptr;
    }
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
