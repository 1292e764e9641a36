// What the host core needs from the platform: a loader for deliverables and a drawing surface for
// editor panels. Each platform implements it in one file (platform_posix.cpp: dlopen and the
// project's drawing layer).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace wvhost::platform {

// The platform's file name of a deliverable: "vh_clock" -> "vh_clock.so".
std::string LibraryFileName(std::string_view name);

// Opens a library; null with the loader's reason in `reason` when it cannot.
void* OpenLibrary(const std::string& path, std::string& reason);
// An exported symbol, or null.
void* LibrarySymbol(void* library, const char* name);
void CloseLibrary(void* library);

// Creates a surface of width x height pixels holding `background` (width x height pixels, row by
// row from the top), calls `paint` with the 32-bit device-context handle that GD_PAINT carries,
// and copies the pixels out (0x00BBGGRR). False with a reason when no surface can be made.
bool PaintSurface(std::int32_t width, std::int32_t height,
                  const std::vector<std::uint32_t>& background,
                  const std::function<void(std::int32_t)>& paint,
                  std::vector<std::uint32_t>& pixels, std::string& reason);

} // namespace wvhost::platform
