#include "wv_sdk2/value_array.h"

#include "wv_sdk2/number_reader.h"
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
    // Unlike the bracketed value text, only decimal numbers count here: its writers never write
    // "inf", "nan" or hexadecimal items, and its readers have always taken those as 0.
    values[count] = wv::ReadNumber(rest, end, wv::NumberForms::DECIMAL);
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
