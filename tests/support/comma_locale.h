// Switches the C library to a locale whose decimal separator is the comma, for the tests that
// show number texts do not depend on the locale.
#pragma once

#include <clocale>
#include <cstring>
#include <string>

namespace wvtest {

// True when such a locale is now in effect; otherwise the locale is left as it was. The names of
// the Linux C library come first, then those of the Windows C runtime.
inline bool SetCommaLocale() {
  const char* saved = std::setlocale(LC_ALL, nullptr);
  const std::string previous = saved != nullptr ? saved : "C";
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE",
                           "fr_FR", "German_Germany.1252", "German", "French_France.1252"}) {
    if (std::setlocale(LC_ALL, name) != nullptr &&
        std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
      return true;
    }
  }
  std::setlocale(LC_ALL, previous.c_str());
  return false;
}

} // namespace wvtest
