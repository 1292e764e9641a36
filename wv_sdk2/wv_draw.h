// The three drawing calls the editors use, on every platform: Windows GDI where it exists, the
// project's drawing layer elsewhere. Editors receive the device context as the 32-bit `index` of
// GD_PAINT; WVDeviceContext turns it back into the platform's handle.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
inline HDC WVDeviceContext(std::int32_t hdc) {
  return reinterpret_cast<HDC>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(hdc)));
}
#else
#include "gdi/gdi.h"
inline HDC WVDeviceContext(std::int32_t hdc) {
  return static_cast<HDC>(hdc);
}
#endif
