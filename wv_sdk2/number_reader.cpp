#include "wv_sdk2/number_reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace wv {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether the number at [p, end) (digits, optional fraction, optional exponent; decimal, or
// hexadecimal after its "0x"), already known to be out of the double range, is huge rather than
// tiny: the exponent of its first significant digit decides.
bool IsHuge(const char* p, const char* end, bool hex) {
  const auto is_digit = hex ? IsHexDigit : IsDigit;
  const char marker = hex ? 'p' : 'e';
  bool significant = false;
  std::int64_t integer_digits = 0;
  for (; p < end && is_digit(*p); ++p) {
    significant = significant || *p != '0';
    integer_digits += significant ? 1 : 0;
  }
  std::int64_t leading = integer_digits - 1; // in digits
  if (p < end && *p == '.') {
    ++p;
    for (std::int64_t position = 1; p < end && is_digit(*p); ++p, ++position) {
      if (!significant && *p != '0') {
        significant = true;
        leading = -position;
      }
    }
  }
  leading *= hex ? 4 : 1; // a hexadecimal exponent counts powers of two
  if (p < end && (*p == marker || *p == marker - 'a' + 'A')) {
    ++p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) {
      ++p;
    }
    // Saturating far beyond any text's digit count, so that only the exponent's sign matters
    // once it is reached.
    constexpr std::int64_t EXPONENT_CAP = std::int64_t{1} << 56;
    std::int64_t exponent = 0;
    for (; p < end && IsDigit(*p); ++p) {
      exponent = exponent < EXPONENT_CAP ? exponent * 10 + (*p - '0') : exponent;
    }
    leading += negative ? -exponent : exponent;
  }
  return leading > 0;
}

// Rounds to the nearest float; magnitudes beyond the float range become infinite (a plain cast
// of such a double is undefined in C++).
float NarrowToFloat(double value) {
  // Halfway between FLT_MAX and 2^128: from here on, rounding to nearest gives infinity.
  constexpr double OVERFLOW_THRESHOLD = 0x1.ffffffp+127;
  const double magnitude = std::fabs(value);
  if (magnitude > std::numeric_limits<float>::max()) {
    const float limit = magnitude >= OVERFLOW_THRESHOLD ? std::numeric_limits<float>::infinity()
                                                        : std::numeric_limits<float>::max();
    return value < 0 ? -limit : limit;
  }
  return static_cast<float>(value);
}

} // namespace

float ReadNumber(const char* begin, const char* end, NumberForms forms) noexcept {
  const char* p = begin;
  while (p < end && IsBlank(*p)) {
    ++p;
  }
  // The standard reader takes a minus sign itself but no plus sign, and no second sign.
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p == end || *p == '+' || *p == '-') {
    return 0.0f;
  }
  bool hex = false;
  if (forms == NumberForms::STRTOD) {
    // "0x" followed by a hexadecimal mantissa; otherwise its "0" alone is the number.
    hex = end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
          (IsHexDigit(p[2]) || (p[2] == '.' && end - p > 3 && IsHexDigit(p[3])));
    if (hex) {
      p += 2;
    }
  } else if (!IsDigit(*p) && !(*p == '.' && end - p > 1 && IsDigit(p[1]))) {
    return 0.0f; // no mantissa digit: the words "inf" and "nan" among others
  }
  double value = 0.0;
  const auto result =
      std::from_chars(p, end, value, hex ? std::chars_format::hex : std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    value = IsHuge(p, result.ptr, hex) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (result.ec != std::errc{}) {
    return 0.0f;
  }
  return NarrowToFloat(negative ? -value : value);
}

} // namespace wv
