// The adapter's LV2 entry points: the descriptor of every plug-in of the bundle and the C glue of
// the instance's calls and of its worker, state and panel interfaces. Each trampoline recovers the
// instance through one helper and hands the call on; what a call does is the instance's business
// (adapter.cpp, adapter_state.cpp). Nothing crosses back into the host as an exception.
#include "adapter.h"

#include <lv2/state/state.h>
#include <lv2/worker/worker.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using wvlv2::Instance;

struct Bundle {
  std::vector<wvlv2::PluginLayout> catalog;
  std::vector<LV2_Descriptor> descriptors;
};

// The instance behind a handle that instantiate made.
Instance& Of(LV2_Handle handle) {
  return *static_cast<Instance*>(handle);
}

LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double rate, const char*,
                       const LV2_Feature* const* features);

void ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
  Of(handle).Connect(port, data);
}
void Activate(LV2_Handle handle) {
  try {
    Of(handle).Activate();
  } catch (...) {
    // a module that makes no new processing instance keeps its old one
  }
}
void Run(LV2_Handle handle, uint32_t frames) {
  Of(handle).Run(frames);
}
void Deactivate(LV2_Handle handle) {
  Of(handle).Deactivate();
}
void Cleanup(LV2_Handle handle) {
  delete &Of(handle);
}

// --- worker: the editor side's jobs, and their answers on the audio thread -------------------

LV2_Worker_Status Work(LV2_Handle handle, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle respond_handle, uint32_t size, const void* data) {
  Instance& instance = Of(handle);
  std::lock_guard<std::recursive_mutex> lock(instance.EditorSideLock());
  instance.respond = respond;
  instance.respond_handle = respond_handle;
  instance.Work(data, size);
  instance.respond = nullptr;
  return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status WorkResponse(LV2_Handle handle, uint32_t size, const void* data) {
  if (size == sizeof(wvlv2::Message)) {
    wvlv2::Message message;
    std::memcpy(&message, data, sizeof message);
    Of(handle).Response(message);
  }
  return LV2_WORKER_SUCCESS;
}

// --- state -------------------------------------------------------------------------------------

LV2_State_Status Save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                      uint32_t, const LV2_Feature* const*) {
  return Of(handle).Save(store, state) ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
}

LV2_State_Status Restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle state, uint32_t, const LV2_Feature* const*) {
  return Of(handle).Restore(retrieve, state) ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
}

// --- the panel, for the bundle's own UI ----------------------------------------------------------

void PanelSize(LV2_Handle handle, std::int32_t* width, std::int32_t* height) {
  Of(handle).PanelSize(*width, *height);
}
std::uint32_t PanelControlPort(LV2_Handle handle) {
  return Of(handle).Layout().control_port.value_or(0);
}
bool PanelPaint(LV2_Handle handle, std::int32_t width, std::int32_t height, std::uint32_t* pixels) {
  return Of(handle).PaintPanel(width, height, pixels);
}

const void* ExtensionData(const char* uri) {
  static const LV2_Worker_Interface WORKER = {&Work, &WorkResponse, nullptr};
  static const LV2_State_Interface STATE = {&Save, &Restore};
  static const wvlv2::panel::Interface PANEL = {&PanelSize, &PanelPaint, &PanelControlPort};
  if (std::strcmp(uri, LV2_WORKER__interface) == 0) {
    return &WORKER;
  }
  if (std::strcmp(uri, LV2_STATE__interface) == 0) {
    return &STATE;
  }
  if (std::strcmp(uri, wvlv2::panel::INTERFACE_URI) == 0) {
    return &PANEL;
  }
  return nullptr;
}

// --- the descriptors -----------------------------------------------------------------------------

// The bundle's plug-ins, worked out once from the deliverables beside this binary.
Bundle& TheBundle() {
  static Bundle bundle;
  static std::once_flag once;
  std::call_once(once, [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&TheBundle), &info) == 0 || info.dli_fname == nullptr) {
      return;
    }
    try {
      const std::filesystem::path folder =
          std::filesystem::absolute(info.dli_fname).lexically_normal().parent_path();
      bundle.catalog = wvlv2::Catalog(folder.string());
    } catch (...) {
      bundle.catalog.clear(); // a bundle whose modules do not load offers nothing
    }
    for (const wvlv2::PluginLayout& layout : bundle.catalog) {
      bundle.descriptors.push_back({layout.uri.c_str(), &Instantiate, &ConnectPort, &Activate, &Run,
                                    &Deactivate, &Cleanup, &ExtensionData});
    }
  });
  return bundle;
}

LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double rate, const char*,
                       const LV2_Feature* const* features) {
  Bundle& bundle = TheBundle();
  const auto at = static_cast<std::size_t>(descriptor - bundle.descriptors.data());
  if (at >= bundle.catalog.size()) {
    return nullptr;
  }
  try {
    auto instance = std::make_unique<Instance>(bundle.catalog[at], rate, features);
    return instance->Ready() ? instance.release() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  Bundle& bundle = TheBundle();
  return index < bundle.descriptors.size() ? &bundle.descriptors[index] : nullptr;
}
