#include "wv_sdk2/value_array.h"

#include "wv_sdk2/wv_assert.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace {

// An item with its comma, formatted into a fixed buffer as the writer limits require.
struct Item {
  char text[VA_ITEM_MAX_LENGTH + 1];
  int32_t length;
};

// Fixed-point items of magnitudes below 1e9 (1e8 when negative) take at most this many
// characters, so that sixteen of them stay under the text limit.
constexpr int32_t VA_SHORT_ITEM_LENGTH = 17;

// Writes the shortest text that reads back as `value` (at most 15 characters for any float)
// followed by a comma.
void FormatShortestItem(float value, Item& item) {
  const auto result = std::to_chars(item.text, item.text + VA_ITEM_MAX_LENGTH - 1, value);
  *result.ptr = ',';
  item.length = static_cast<int32_t>(result.ptr + 1 - item.text);
}

// Writes "%f," of `value` widened to double, or the shortest form when that would not fit the
// item buffer.
void FormatFixedItem(float value, Item& item) {
  // Wide enough for "%f" of any float: up to 39 integer digits, sign, point and six decimals.
  char scratch[64];
  const auto result = std::to_chars(scratch, scratch + sizeof scratch, static_cast<double>(value),
                                    std::chars_format::fixed, 6);
  const auto length = static_cast<int32_t>(result.ptr - scratch);
  if (result.ec != std::errc{} || length + 1 > VA_ITEM_MAX_LENGTH) {
    FormatShortestItem(value, item);
    return;
  }
  std::memcpy(item.text, scratch, static_cast<std::size_t>(length));
  item.text[length] = ',';
  item.length = length + 1;
}

std::string JoinItems(const Item (&items)[VA_ITEM_COUNT]) {
  std::string text;
  text.reserve(VA_TEXT_LIMIT);
  for (const Item& item : items) {
    text.append(item.text, static_cast<std::size_t>(item.length));
  }
  return text;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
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

// Reads one item [begin, end) like strtod in the C locale: blanks are skipped, the longest
// prefix of the form [sign] digits [. digits] [e [sign] digits] (at least one mantissa digit) is
// converted, and anything after it is ignored. No such prefix reads as 0. Only decimal numbers
// count: "inf", "nan" and hexadecimal texts read as 0 (or as their leading "0").
float ReadItem(const char* begin, const char* end) {
  const char* p = begin;
  while (p < end && IsBlank(*p)) {
    ++p;
  }
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const char* const mantissa = p;
  // Decimal position of the first significant digit, to tell overflow from underflow below.
  bool significant = false;
  int64_t integer_digits = 0;
  while (p < end && IsDigit(*p)) {
    if (*p != '0' && !significant) {
      significant = true;
    }
    if (significant) {
      ++integer_digits;
    }
    ++p;
  }
  bool has_digits = p != mantissa;
  int64_t leading_exponent = integer_digits - 1;
  if (p < end && *p == '.') {
    ++p;
    int64_t fraction_position = 0;
    while (p < end && IsDigit(*p)) {
      ++fraction_position;
      if (*p != '0' && !significant) {
        significant = true;
        leading_exponent = -fraction_position;
      }
      has_digits = true;
      ++p;
    }
  }
  if (!has_digits) {
    return 0.0f;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    bool exponent_negative = false;
    if (q < end && (*q == '+' || *q == '-')) {
      exponent_negative = *q == '-';
      ++q;
    }
    if (q < end && IsDigit(*q)) {
      // Saturating: only the sign of a huge exponent matters.
      int64_t exponent = 0;
      for (; q < end && IsDigit(*q); ++q) {
        exponent = exponent < 100000 ? exponent * 10 + (*q - '0') : exponent;
      }
      leading_exponent += exponent_negative ? -exponent : exponent;
      p = q;
    }
  }
  double value = 0.0;
  const auto result = std::from_chars(mantissa, p, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    value = significant && leading_exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (result.ec != std::errc{}) {
    value = 0.0;
  }
  return NarrowToFloat(negative ? -value : value);
}

} // namespace

std::string FormatValueArray(std::span<const int32_t, 16> values) {
  std::string text;
  text.reserve(VA_TEXT_LIMIT);
  for (const int32_t value : values) {
    Item item;
    const auto result = std::to_chars(item.text, item.text + VA_ITEM_MAX_LENGTH - 1, value);
    *result.ptr = ',';
    text.append(item.text, result.ptr + 1);
    WV_ASSERT_TEXT(text.size() < static_cast<std::size_t>(VA_TEXT_LIMIT), "strlen(v) < 280",
                   "GuiModule");
  }
  return text;
}

std::string FormatValueArray(std::span<const float, 16> values) {
  Item items[VA_ITEM_COUNT];
  int32_t length = 0;
  for (int32_t i = 0; i < VA_ITEM_COUNT; ++i) {
    FormatFixedItem(values[static_cast<std::size_t>(i)], items[i]);
    length += items[i].length;
    WV_ASSERT_TEXT(length < VA_TEXT_LIMIT, "strlen(v) < 280", "GuiModule");
  }
  if (length >= VA_TEXT_LIMIT) {
    // Only values of magnitude 1e8 or more get here. The shortest form (at most 16 characters
    // with its comma) for every long item brings each item to at most 17 characters, so sixteen
    // stay under the limit.
    for (int32_t i = 0; i < VA_ITEM_COUNT; ++i) {
      if (items[i].length > VA_SHORT_ITEM_LENGTH) {
        FormatShortestItem(values[static_cast<std::size_t>(i)], items[i]);
      }
    }
  }
  return JoinItems(items);
}

int32_t ParseValueArray(const char* text, int32_t capacity, float* values) {
  if (text == nullptr || values == nullptr) {
    return 0;
  }
  int32_t count = 0;
  const char* rest = text;
  while (*rest != '\0' && count < capacity) {
    const char* const comma = std::strchr(rest, ',');
    const char* const end = comma != nullptr ? comma : rest + std::strlen(rest);
    values[count] = ReadItem(rest, end);
    ++count;
    rest = comma != nullptr ? comma + 1 : end;
  }
  return count;
}

int32_t TruncateToInt32(float value) {
  if (std::isnan(value)) {
    return 0;
  }
  // -2^31 and 2^31 are exact floats; everything strictly between them truncates into range.
  if (value >= 2147483648.0f) {
    return std::numeric_limits<int32_t>::max();
  }
  if (value <= -2147483648.0f) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(value);
}
