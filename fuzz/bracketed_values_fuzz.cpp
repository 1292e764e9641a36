// Fuzz target for the multi-slider's bracketed value text: the reader must stay inside its text
// and its sixteen values, read every item exactly as the C library's strtod does in the C locale
// (the fuzzer process runs in the C locale, so strtod itself is the reference), and read back
// what the writer writes.
#include "wv_sdk2/bracketed_values.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr float SENTINEL = -12345.0f;

bool SameValue(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// The item rule, written out plainly over std::string: first "(" and first ")" of the rest; no
// ")" or ")" first stops; the item is at most (position of ")") - 1 characters from after "("
// (or from the start without one).
int Reference(const std::string& text, std::array<float, 16>& values) {
  int count = 0;
  std::size_t rest = 0;
  while (rest < text.size() && count < 16) {
    const std::size_t open = text.find('(', rest);
    const std::size_t close = text.find(')', rest);
    if (close == std::string::npos || close == rest) {
      break;
    }
    const std::size_t start = open != std::string::npos ? open + 1 : rest;
    const std::string item = start < text.size() ? text.substr(start, close - rest - 1) : "";
    values[static_cast<std::size_t>(count)] =
        static_cast<float>(std::strtod(item.c_str(), nullptr));
    ++count;
    rest = close + 1;
  }
  return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader sees a zero-terminated text: an embedded zero ends it, as it would on a pin.
  const std::string text(reinterpret_cast<const char*>(data),
                         strnlen(reinterpret_cast<const char*>(data), size));

  std::array<float, 16> read;
  read.fill(SENTINEL);
  const std::int32_t count = ParseBracketedValues(text.c_str(), read);

  std::array<float, 16> expected;
  expected.fill(SENTINEL);
  const int expected_count = Reference(text, expected);
  if (count != expected_count) {
    std::abort();
  }
  for (std::size_t i = 0; i < 16; ++i) {
    if (!SameValue(read[i], expected[i])) {
      std::abort(); // a wrong value, or an entry past the count that was touched
    }
  }

  // Whatever was read is written as sixteen items that read back to within the five decimals.
  const std::string written = FormatBracketedValues(read);
  std::array<float, 16> again;
  if (ParseBracketedValues(written.c_str(), again) != 16) {
    std::abort();
  }
  for (std::size_t i = 0; i < 16; ++i) {
    const double before = read[i];
    const double after = again[i];
    if (std::isnan(before) || std::isinf(before)) {
      if (!SameValue(static_cast<float>(before), static_cast<float>(after)) &&
          !(std::isnan(before) && std::isnan(after))) {
        std::abort();
      }
      continue;
    }
    // Five decimals round by at most 5e-6; reading rounds by at most half a float step.
    if (std::fabs(after - before) > 5e-6 + std::fabs(before) * 0x1p-23) {
      std::abort();
    }
  }
  return 0;
}
