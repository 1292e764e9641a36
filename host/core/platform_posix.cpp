// Platforms with dlopen and the project's drawing layer (libwvgdi).
#include "host/core/platform.h"

#include "gdi/gdi.h"

#include <dlfcn.h>

#include <algorithm>

namespace wvhost::platform {

std::string LibraryFileName(std::string_view name) {
  return std::string(name) + ".so";
}

void* OpenLibrary(const std::string& path, std::string& reason) {
  // dlopen searches its folders for a name without a "/", and could load another file than the
  // one meant: it gets a path that holds one.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_LOCAL keeps two deliverables' runtime symbols apart; RTLD_NOW reports a missing symbol
  // at load instead of at the first call.
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = dlerror();
    reason = error != nullptr ? error : "unknown loader error";
  }
  return library;
}

void* LibrarySymbol(void* library, const char* name) {
  return library != nullptr ? dlsym(library, name) : nullptr;
}

void CloseLibrary(void* library) {
  if (library != nullptr) {
    dlclose(library);
  }
}

bool PaintSurface(std::int32_t width, std::int32_t height,
                  const std::vector<std::uint32_t>* background,
                  const std::function<void(std::int32_t)>& paint,
                  std::vector<std::uint32_t>* pixels, std::string& reason) {
  const HDC hdc = WVGdiCreateSurface(width, height);
  if (hdc == 0) {
    reason = "no drawing surface of " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels can be made";
    return false;
  }
  std::int32_t w = 0;
  std::int32_t h = 0;
  COLORREF* surface = WVGdiSurfacePixels(hdc, &w, &h);
  const std::size_t count =
      static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0));
  if (background != nullptr) {
    std::copy_n(background->begin(), std::min(count, background->size()), surface);
  }
  paint(static_cast<std::int32_t>(hdc));
  if (pixels != nullptr) {
    const COLORREF* data = WVGdiSurfacePixels(hdc, &w, &h);
    pixels->assign(data, data + count);
  }
  WVGdiDestroySurface(hdc);
  return true;
}

std::int32_t LiveDrawingObjects() {
  return WVGdiLiveBrushCount();
}

void AllocateInDrawingLayer() {
  DeleteObject(CreateSolidBrush(0x123456)); // the drawing layer keeps its brushes in a map
}

} // namespace wvhost::platform
