#include "bracketed_values.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace {

// Conversions below rely on IEEE arithmetic: a double beyond the float range rounds to infinity.
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);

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
    // Saturating: beyond this only the exponent's sign matters.
    std::int64_t exponent = 0;
    for (; p < end && IsDigit(*p); ++p) {
      exponent = exponent < 1000000 ? exponent * 10 + (*p - '0') : exponent;
    }
    leading += negative ? -exponent : exponent;
  }
  return leading > 0;
}

// strtod in the C locale over [begin, end), rounded to float.
float ReadNumber(const char* begin, const char* end) {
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
  // "0x" followed by a hexadecimal mantissa; otherwise its "0" alone is the number.
  const bool hex = end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
                   (IsHexDigit(p[2]) || (p[2] == '.' && end - p > 3 && IsHexDigit(p[3])));
  if (hex) {
    p += 2;
  }
  double value = 0.0;
  const auto result =
      std::from_chars(p, end, value, hex ? std::chars_format::hex : std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    value = IsHuge(p, result.ptr, hex) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (result.ec != std::errc{}) {
    return 0.0f;
  }
  return static_cast<float>(negative ? -value : value);
}

} // namespace

std::int32_t ParseBracketedValues(const char* text, std::span<float, BV_ITEM_COUNT> values) {
  if (text == nullptr) {
    return 0;
  }
  std::int32_t count = 0;
  const char* rest = text;
  while (*rest != '\0' && count < BV_ITEM_COUNT) {
    const char* const open = std::strchr(rest, '(');
    const char* const close = std::strchr(rest, ')');
    if (close == nullptr || close == rest) {
      break;
    }
    const char* const start = open != nullptr ? open + 1 : rest;
    const auto longest = static_cast<std::size_t>(close - rest - 1);
    values[static_cast<std::size_t>(count)] = ReadNumber(start, start + strnlen(start, longest));
    ++count;
    rest = close + 1;
  }
  return count;
}

std::string FormatBracketedValues(std::span<const float, BV_ITEM_COUNT> values) {
  constexpr std::size_t MIN_WIDTH = 6;
  std::string text;
  text.reserve(BV_ITEM_COUNT * 9);
  for (const float value : values) {
    // The widest float in fixed notation with five decimals takes 46 characters.
    char number[64];
    const auto result = std::to_chars(number, number + sizeof number, static_cast<double>(value),
                                      std::chars_format::fixed, 5);
    const auto length = static_cast<std::size_t>(result.ptr - number);
    text += '(';
    if (length < MIN_WIDTH) {
      text.append(MIN_WIDTH - length, ' '); // only "inf", "-inf", "nan" are this short
    }
    text.append(number, length);
    text += ')';
  }
  return text;
}
