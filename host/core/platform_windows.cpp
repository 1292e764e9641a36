// Windows: LoadLibraryA and the platform's own GDI. A panel is painted on a memory device context
// over a 32-bit top-down DIB section, so that the host reads the pixels back directly.
#include "host/core/platform.h"

#include <windows.h>

#include <algorithm>

namespace wvhost::platform {

namespace {

// The same limit as the drawing layer's surfaces on other platforms.
constexpr std::int32_t MAX_SIDE = 16384;

// A DIB pixel holds blue in its low byte, a COLORREF red: the two swap red and blue.
std::uint32_t SwapRedBlue(std::uint32_t pixel) {
  return (pixel & 0x0000FF00u) | ((pixel & 0x000000FFu) << 16) | ((pixel & 0x00FF0000u) >> 16);
}

std::string LastErrorText() {
  const DWORD code = GetLastError();
  char* text = nullptr;
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = length > 0 ? std::string(text, length) : std::string();
  LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return (reason.empty() ? std::string("error") : reason) + " (code " + std::to_string(code) + ")";
}

} // namespace

std::string LibraryFileName(std::string_view name) {
  return std::string(name) + ".dll";
}

void* OpenLibrary(const std::string& path, std::string& reason) {
  // No message box for a library that cannot be loaded: the caller reports the reason.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE library = LoadLibraryA(path.c_str());
  if (library == nullptr) {
    reason = LastErrorText();
  }
  SetErrorMode(previous);
  return reinterpret_cast<void*>(library);
}

void* LibrarySymbol(void* library, const char* name) {
  return library != nullptr
             ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name))
             : nullptr;
}

void CloseLibrary(void* library) {
  if (library != nullptr) {
    FreeLibrary(static_cast<HMODULE>(library));
  }
}

bool PaintSurface(std::int32_t width, std::int32_t height,
                  const std::vector<std::uint32_t>* background,
                  const std::function<void(std::int32_t)>& paint,
                  std::vector<std::uint32_t>* pixels, std::string& reason) {
  if (width < 0 || height < 0 || width > MAX_SIDE || height > MAX_SIDE) {
    reason = "no drawing surface of " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels can be made";
    return false;
  }
  // A DIB section has at least one pixel; a panel without pixels still gets its paint call.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = std::max(width, 1);
  info.bmiHeader.biHeight = -std::max(height, 1); // negative: rows from the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC hdc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap =
      hdc != nullptr ? CreateDIBSection(hdc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  if (bitmap == nullptr || bits == nullptr) {
    reason = "no drawing surface of " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels can be made: " + LastErrorText();
    if (hdc != nullptr) {
      DeleteDC(hdc);
    }
    return false;
  }
  const HGDIOBJ previous = SelectObject(hdc, bitmap);
  auto* surface = static_cast<std::uint32_t*>(bits);
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (background != nullptr) {
    std::transform(background->begin(), background->begin() + std::min(count, background->size()),
                   surface, SwapRedBlue);
  }
  GdiFlush();
  // GD_PAINT carries the device context in 32 bits: this host is a 32-bit program.
  paint(static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(hdc)));
  GdiFlush();
  if (pixels != nullptr) {
    pixels->resize(count);
    std::transform(surface, surface + count, pixels->begin(), SwapRedBlue);
  }
  SelectObject(hdc, previous);
  DeleteObject(bitmap);
  DeleteDC(hdc);
  return true;
}

std::int32_t LiveDrawingObjects() {
  return static_cast<std::int32_t>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
}

void AllocateInDrawingLayer() {
  DeleteObject(CreateSolidBrush(0x123456));
}

} // namespace wvhost::platform
