#include "test_surface.h"

#include <stdexcept>
#include <string>

#if defined(_WIN32)
#include <windows.h>

namespace wvtest {

namespace {

// A DIB pixel holds blue in its low byte, a COLORREF red.
std::uint32_t ToColorRef(std::uint32_t pixel) {
  return (pixel & 0x0000FF00u) | ((pixel & 0x000000FFu) << 16) | ((pixel & 0x00FF0000u) >> 16);
}

} // namespace

TestSurface::TestSurface(std::int32_t width, std::int32_t height)
    : m_width(width), m_height(height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height; // rows from the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC hdc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP bitmap =
      hdc != nullptr ? CreateDIBSection(hdc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  if (bitmap == nullptr) {
    if (hdc != nullptr) {
      DeleteDC(hdc);
    }
    throw std::runtime_error("no DIB section of " + std::to_string(width) + " x " +
                             std::to_string(height));
  }
  m_previous = SelectObject(hdc, bitmap);
  m_bitmap = bitmap;
  m_bits = static_cast<std::uint32_t*>(bits);
  // A 32-bit program: the handle fits the 32 bits of GD_PAINT.
  m_hdc = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hdc));
  for (std::int32_t i = 0; i < width * height; ++i) {
    m_bits[i] = 0;
  }
}

TestSurface::~TestSurface() {
  HDC hdc = reinterpret_cast<HDC>(static_cast<std::uintptr_t>(m_hdc));
  SelectObject(hdc, static_cast<HGDIOBJ>(m_previous));
  DeleteObject(static_cast<HGDIOBJ>(m_bitmap));
  DeleteDC(hdc);
}

std::uint32_t TestSurface::At(std::int32_t x, std::int32_t y) const {
  GdiFlush();
  return ToColorRef(m_bits[y * m_width + x]);
}

std::vector<std::uint32_t> TestSurface::Pixels() const {
  GdiFlush();
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(m_width * m_height));
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = ToColorRef(m_bits[i]);
  }
  return pixels;
}

// GDI keeps its objects in one table of 16-bit indexes; GetObjectType answers for a handle given
// by its index alone, so a walk over the table counts the brushes (stock brushes included, which
// never change).
std::int32_t LiveBrushCount() {
  std::int32_t count = 0;
  for (std::uintptr_t index = 1; index < 0x10000; ++index) {
    if (GetObjectType(reinterpret_cast<HGDIOBJ>(index)) == OBJ_BRUSH) {
      ++count;
    }
  }
  return count;
}

} // namespace wvtest

#else
#include "gdi/gdi.h"

namespace wvtest {

TestSurface::TestSurface(std::int32_t width, std::int32_t height)
    : m_hdc(WVGdiCreateSurface(width, height)), m_width(width), m_height(height) {
  if (m_hdc == 0) {
    throw std::runtime_error("no surface of " + std::to_string(width) + " x " +
                             std::to_string(height));
  }
  std::int32_t w = 0;
  std::int32_t h = 0;
  m_bits = WVGdiSurfacePixels(m_hdc, &w, &h);
}

TestSurface::~TestSurface() {
  WVGdiDestroySurface(m_hdc);
}

std::uint32_t TestSurface::At(std::int32_t x, std::int32_t y) const {
  return m_bits[y * m_width + x];
}

std::vector<std::uint32_t> TestSurface::Pixels() const {
  return std::vector<std::uint32_t>(m_bits, m_bits + m_width * m_height);
}

std::int32_t LiveBrushCount() {
  return WVGdiLiveBrushCount();
}

} // namespace wvtest
#endif
