// A drawing surface as a host owns it, for paint tests: a device context over pixels the test
// reads back, and the number of live brushes, so that a test sees whether a paint deleted every
// brush it made. On Windows the platform's GDI paints into a DIB section; elsewhere the project's
// drawing layer paints into its own surface. Pixels are COLORREF values (0x00BBGGRR), row by row
// from the top; a new surface is all 0.
#pragma once

#include <cstdint>
#include <vector>

namespace wvtest {

class TestSurface {
public:
  TestSurface(std::int32_t width, std::int32_t height);
  ~TestSurface();
  TestSurface(const TestSurface&) = delete;
  TestSurface& operator=(const TestSurface&) = delete;

  // The device context as GD_PAINT carries it.
  std::uint32_t hdc() const { return m_hdc; }
  std::int32_t width() const { return m_width; }
  std::int32_t height() const { return m_height; }
  std::uint32_t At(std::int32_t x, std::int32_t y) const;
  std::vector<std::uint32_t> Pixels() const;

private:
  std::uint32_t m_hdc = 0;
  std::int32_t m_width;
  std::int32_t m_height;
  void* m_bitmap = nullptr;   // Windows: the DIB section
  void* m_previous = nullptr; // Windows: the bitmap the device context held before
  std::uint32_t* m_bits = nullptr;
};

// Brushes that exist in this process now.
std::int32_t LiveBrushCount();

} // namespace wvtest
