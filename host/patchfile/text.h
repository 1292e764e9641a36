// Number texts for everything wvhost prints or writes: always with a full stop as decimal point,
// whatever the process locale, because patches, summaries and plots are read by other programs
// and people in any locale.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wvhost {

// v with exactly `decimals` digits after the point ("0.100").
std::string Fixed(double v, int decimals);
// Items joined with ", ".
std::string Join(const std::vector<std::string>& items, std::string_view separator = ", ");

// A text from outside (a patch, a deliverable) as it may reach a terminal or a message: control
// characters (NUL, ESC and the rest of C0, DEL, C1), the marks that change the direction of text
// (U+200E, U+200F, U+061C, U+202A to U+202E, U+2066 to U+2069) and bytes that are no UTF-8 are
// written as escapes ("\x1b", "\u202e"), and a backslash as "\\"; everything else is kept.
std::string Printable(std::string_view text);

} // namespace wvhost
