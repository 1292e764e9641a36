// The rules of the host's texts, written once for every tool that stands on the core: which
// characters are blanks, how a text is read as a number, the text a float is written as, how a
// name is quoted in a message and how a text from outside is made printable. All in the C locale,
// whatever the process's locale is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wvhost {

// The text without the blanks (space, tab, carriage return, line feed) at either end.
std::string_view Trim(std::string_view text);

// A whole text read as a number, as a user writes it: blanks around it and a leading "+" are
// allowed; nothing when it is not a finite number. "0x10", "inf" and "nan" are no numbers.
std::optional<double> ParseNumber(std::string_view text);
std::optional<std::int64_t> ParseInteger(std::string_view text);
// The strict reading, for a checker that must tell a text written exactly as a number from one
// that only reads as one: no blank and no "+" either. " 5" and "+5" are no numbers here.
std::optional<double> ParseNumberStrict(std::string_view text);
std::optional<std::int64_t> ParseIntegerStrict(std::string_view text);

// The shortest text that reads back as the same float: "0.1", "120", "-0.5"; a negative zero is
// "-0", the others that are no numbers "nan", "inf" and "-inf".
std::string ShortestText(float value);

// How a name or a text stands in a message: single marks for the names a user gave or is to give
// ('clock', 'out/demo'); double marks where a module's own texts are shown as they stand (its pin
// names and default texts in the validator's findings and in wvhost info).
enum class QuoteMark : char { Single = '\'', Double = '"' };
std::string Quote(std::string_view text, QuoteMark mark = QuoteMark::Single);

// A text from outside (a patch, a deliverable) as it may reach a terminal or a message: control
// characters (NUL, ESC and the rest of C0, DEL, C1), the marks that change the direction of text
// (U+200E, U+200F, U+061C, U+202A to U+202E, U+2066 to U+2069) and bytes that are no UTF-8 are
// written as escapes ("\x1b", "\u202e"), and a backslash as "\\"; everything else is kept.
std::string Printable(std::string_view text);

} // namespace wvhost
