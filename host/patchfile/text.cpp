/*
 * Formats numbers, lists and arbitrary bytes as text. The functions share no state and need no
 * order of calls. Printable walks its input with Utf8At, which decodes and validates one character
 * at a time, and escapes malformed bytes, control characters, backslashes and the direction marks
 * that ChangesDirection picks out.
 */
#include "host/patchfile/text.h"

#include <charconv>
#include <cmath>

namespace wvhost {

std::string Fixed(double v, int decimals) {
  if (!std::isfinite(v)) {
    return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
  }
  // The largest double has 309 digits before the point; with sign and point that leaves room for
  // 89 decimals.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
  std::string text(buffer, result.ptr);
  // "-0.000" reads as a sign where there is none worth showing.
  if (text.find_first_not_of("-0.") == std::string::npos && text.front() == '-') {
    // -0.0004 with 3 decimals comes out as "-0.000" and becomes "0.000".
    text.erase(0, 1);
  }
  return text;
}

std::string Join(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      text += separator;
    }
    text += items[i];
  }
  return text;
}

namespace {

// The length of the UTF-8 sequence at text[i] and its code point; 0 for bytes that are none.
std::size_t Utf8At(std::string_view text, std::size_t i, char32_t& code) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  std::size_t length = 0;
  // The smallest code point that needs this length: C0 AF would decode to 0x2F, below 0x80, and is
  // refused as overlong.
  char32_t min = 0;
  if (b0 < 0x80) {
    code = b0;
    return 1;
  }
  if ((b0 & 0xE0) == 0xC0) {
    length = 2;
    code = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    code = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4;
    code = b0 & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      return 0;
    }
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return 0;
  }
  return length;
}

bool ChangesDirection(char32_t c) {
  return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

} // namespace

std::string Printable(std::string_view text) {
  static const char* const HEX = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const std::size_t length = Utf8At(text, i, code);
    if (length == 0) {
      const auto b = static_cast<unsigned char>(text[i]);
      out += "\\x";
      out += HEX[b >> 4];
      out += HEX[b & 0xF];
      // Only the bad byte is consumed, so a valid character right after it is still kept.
      ++i;
      continue;
    }
    if (code == '\\') {
      // Doubled, so that a backslash in the input cannot be mistaken for an escape written here; a
      // second pass would double it again.
      out += "\\\\";
    } else if (code < 0x20 || code == 0x7F) {
      out += "\\x";
      out += HEX[code >> 4];
      out += HEX[code & 0xF];
    } else if ((code >= 0x80 && code <= 0x9F) || ChangesDirection(code)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) {
        out += HEX[(code >> shift) & 0xF];
      }
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

} // namespace wvhost
