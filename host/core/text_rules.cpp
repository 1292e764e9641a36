#include "host/core/text_rules.h"

#include <charconv>
#include <cmath>

namespace wvhost {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The user's form: what Trim leaves, without one leading "+".
std::string_view Unsigned(std::string_view text) {
  text = Trim(text);
  // One sign at most goes: "++5" leaves "+5", which from_chars refuses.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  return text;
}

} // namespace

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

std::optional<double> ParseNumberStrict(std::string_view text) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end must be compared: "5V" stops
  // at the "V" and is refused. It does read "inf" and "nan", which only the last test turns away.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::int64_t> ParseIntegerStrict(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> ParseNumber(std::string_view text) {
  return ParseNumberStrict(Unsigned(text));
}

std::optional<std::int64_t> ParseInteger(std::string_view text) {
  return ParseIntegerStrict(Unsigned(text));
}

std::string ShortestText(float value) {
  if (!std::isfinite(value)) {
    return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string Quote(std::string_view text, QuoteMark mark) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += static_cast<char>(mark);
  quoted += text;
  quoted += static_cast<char>(mark);
  return quoted;
}

namespace {

// The length of the UTF-8 sequence at text[i] and its code point; 0 for bytes that are none.
std::size_t Utf8At(std::string_view text, std::size_t i, char32_t& code) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  std::size_t length = 0;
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
      ++i;
      continue;
    }
    if (code == '\\') {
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
