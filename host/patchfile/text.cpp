/*
 * Formats doubles as fixed-point text through std::to_chars, which ignores the locale, and joins
 * strings with a separator.
 */
#include "host/patchfile/text.h"

#include <charconv>
#include <cmath>

namespace wvhost {

std::string Fixed(double v, int decimals) {
  if (!std::isfinite(v)) {
    return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
  }
  // The largest double has 309 digits before the point; with sign and point, 89 decimals still
  // fit.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
  std::string text(buffer, result.ptr);
  // "-0.000" reads as a sign where there is none worth showing.
  if (text.find_first_not_of("-0.") == std::string::npos && text.front() == '-') {
    // -0.0004 with 3 decimals becomes "0.000"; -0.001 keeps its sign.
    text.erase(0, 1);
  }
  return text;
}

std::string Join(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // An empty list gives an empty string.
    if (i > 0) {
      text += separator;
    }
    text += items[i];
  }
  return text;
}

} // namespace wvhost
