#include "wv_sdk2/bracketed_values.h"

#include "wv_sdk2/number_reader.h"

#include <charconv>
#include <cstring>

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
    // The whole of strtod's forms, unlike the value-array text: "(inf)", "(nan)" and "(0x1p3)" are
    // numbers here.
    values[static_cast<std::size_t>(count)] =
        wv::ReadNumber(start, start + strnlen(start, longest), wv::NumberForms::STRTOD);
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
