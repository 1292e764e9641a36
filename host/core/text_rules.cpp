/*
 * Reads numbers from texts and writes floats as texts. The lenient readers strip the blanks and
 * one plus sign, then hand the rest to the strict readers, which hold all the checks. The views
 * that trimming returns point into the caller's text, so they last only as long as that text does.
 */
#include "text_rules.h"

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

} // namespace wvhost
