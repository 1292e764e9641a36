// What the host core needs from the platform: a loader for deliverables and a drawing surface for
// editor panels, which every host paints through. Each platform implements it in one file
// (platform_posix.cpp: dlopen and the project's drawing layer).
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
// row from the top; null: all 0), calls `paint` with the 32-bit device-context handle that
// GD_PAINT carries, and copies the pixels out (0x00BBGGRR) into `pixels` unless it is null. False
// with a reason when no surface can be made.
bool PaintSurface(std::int32_t width, std::int32_t height,
                  const std::vector<std::uint32_t>* background,
                  const std::function<void(std::int32_t)>& paint,
                  std::vector<std::uint32_t>* pixels, std::string& reason);
inline bool PaintSurface(std::int32_t width, std::int32_t height,
                         const std::vector<std::uint32_t>& background,
                         const std::function<void(std::int32_t)>& paint,
                         std::vector<std::uint32_t>& pixels, std::string& reason) {
  return PaintSurface(width, height, &background, paint, &pixels, reason);
}
// For a host that only drives the paint: the surface starts all 0, nothing is read back.
inline bool PaintSurface(std::int32_t width, std::int32_t height,
                         const std::function<void(std::int32_t)>& paint, std::string& reason) {
  return PaintSurface(width, height, nullptr, paint, nullptr, reason);
}

// The drawing objects editors hold now: the drawing layer's live brushes (on Windows, the
// process's GDI objects). More after a paint than before it: the paint left some undeleted.
std::int32_t LiveDrawingObjects();

// Makes and deletes one brush, which allocates inside the drawing layer's shared library: a check
// that counts allocations tells by it whether it sees those that shared libraries make.
void AllocateInDrawingLayer();

} // namespace wvhost::platform
