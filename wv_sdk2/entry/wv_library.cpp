// The platform's load notification: it records the library's instance handle and does nothing
// else (no allocation, no registration, no per-thread set-up).
#include "wv_sdk2/wv_entry.h"

void* g_module_instance = nullptr;

#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
  g_module_instance = instance;
  return TRUE;
}
#else
#include <dlfcn.h>

namespace {
// On Linux the library's load address stands in for the instance handle.
__attribute__((constructor)) void RecordModuleInstance() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&RecordModuleInstance), &info) != 0) {
    g_module_instance = info.dli_fbase;
  }
}
} // namespace
#endif
