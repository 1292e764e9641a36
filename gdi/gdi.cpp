/*
 * Draws solid rectangles into in-memory pixel surfaces for callers that hold only numeric handles.
 * Surface and brush calls look their handles up in one process-wide table and hold its lock for
 * the whole call. A fill needs a live surface and a live brush; the pixel call lends out the
 * surface's own buffer.
 */
#include "gdi/gdi.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct Surface {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<COLORREF> pixels;
};

// Surfaces and brushes share one handle space, so a handle of one kind is never mistaken for the
// other. Handles are never reused within a process.
struct Objects {
  std::mutex lock;
  uint32_t next = 1;
  std::map<uint32_t, Surface> surfaces;
  std::map<uint32_t, COLORREF> brushes;
};

Objects& Table() {
  static Objects objects;
  return objects;
}

// At the limit a surface is 16384 x 16384 = 268435456 pixels, 1 GiB at four bytes each.
constexpr int32_t MAX_SIDE = 16384;

} // namespace

extern "C" {

HBRUSH CreateSolidBrush(COLORREF color) {
  Objects& t = Table();
  std::lock_guard guard(t.lock);
  const uint32_t handle = t.next++;
  t.brushes[handle] = color & 0x00FFFFFFu;
  return handle;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  if (rect == nullptr) {
    return 0;
  }
  Objects& t = Table();
  std::lock_guard guard(t.lock);
  const auto s = t.surfaces.find(hdc);
  const auto b = t.brushes.find(brush);
  if (s == t.surfaces.end() || b == t.brushes.end()) {
    return 0;
  }
  Surface& surface = s->second;
  // A rectangle from -5 to 120 on a surface 100 pixels wide fills columns 0 to 99.
  const int32_t left = std::max<int32_t>(rect->left, 0);
  const int32_t top = std::max<int32_t>(rect->top, 0);
  const int32_t right = std::min<int32_t>(rect->right, surface.width);
  const int32_t bottom = std::min<int32_t>(rect->bottom, surface.height);
  for (int32_t y = top; y < bottom; ++y) {
    COLORREF* row = surface.pixels.data() + static_cast<size_t>(y) * surface.width;
    // With right below left the end is raised to left, so std::fill gets an empty range instead of
    // a reversed one.
    std::fill(row + std::max(left, 0), row + std::max(right, left), b->second);
  }
  return 1;
}

int DeleteObject(HGDIOBJ object) {
  Objects& t = Table();
  std::lock_guard guard(t.lock);
  // Only brushes are searched, so a surface handle answers 0 here and the surface stays.
  return t.brushes.erase(object) != 0 ? 1 : 0;
}

HDC WVGdiCreateSurface(int32_t width, int32_t height) {
  if (width < 0 || height < 0 || width > MAX_SIDE || height > MAX_SIDE) {
    return 0;
  }
  Objects& t = Table();
  std::lock_guard guard(t.lock);
  const uint32_t handle = t.next++;
  Surface& surface = t.surfaces[handle];
  surface.width = width;
  surface.height = height;
  surface.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  return handle;
}

COLORREF* WVGdiSurfacePixels(HDC hdc, int32_t* width, int32_t* height) {
  Objects& t = Table();
  std::lock_guard guard(t.lock);
  const auto s = t.surfaces.find(hdc);
  if (s == t.surfaces.end()) {
    return nullptr;
  }
  if (width != nullptr) {
    *width = s->second.width;
  }
  if (height != nullptr) {
    *height = s->second.height;
  }
  // The pointer outlasts the lock: a map does not move its entries when others come or go, and the
  // pixel vector is sized once, at creation.
  return s->second.pixels.data();
}

int WVGdiDestroySurface(HDC hdc) {
  Objects& t = Table();
  std::lock_guard guard(t.lock);
  return t.surfaces.erase(hdc) != 0 ? 1 : 0;
}

int32_t WVGdiLiveBrushCount(void) {
  Objects& t = Table();
  std::lock_guard guard(t.lock);
  return static_cast<int32_t>(t.brushes.size());
}

} // extern "C"
