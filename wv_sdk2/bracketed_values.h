// Bracketed value text: the text in which the multi-slider keeps its sixteen slider values on its
// "shape" pin, shared by its processing side and its editor.
//
// Each item is a decimal number enclosed in parentheses, items follow each other without
// separators: "(0.25000)(1.00000)...". The editor writes sixteen items with five decimals; both
// sides read the text with the one reader below, on the runtime's number reader. Numbers are
// written and read with the full stop as decimal point, whatever the process locale.
#pragma once

#include <cstdint>
#include <span>
#include <string>

inline constexpr std::int32_t BV_ITEM_COUNT = 16;

// Reads up to sixteen items into values[0..n) and returns n; entries from n on keep what they
// held. Each round looks at the first "(" and the first ")" of the remaining text: with no ")", or
// a ")" at its very start, reading stops. The item is at most (position of ")") - 1 characters,
// starting right after the "(" (or at the start when there is none), read as the C library's
// strtod reads in the C locale: blanks skipped, the longest numeric prefix (sign, fraction,
// exponent, hexadecimal "0x1.8p3", "inf", "nan"), anything after it ignored, 0 when there is none.
// Out-of-range numbers become infinite or zero, as strtod gives them.
// The result is rounded to float. The remaining text then starts after the ")". A null text
// reads as empty.
std::int32_t ParseBracketedValues(const char* text, std::span<float, BV_ITEM_COUNT> values);

// Writes each value, widened to double, as printf's "(%6.5f)" would in the C locale: "(0.50000)"
// for 0.5. Every float fits (at most 48 characters an item); sixteen values of magnitude below
// 1e9 take fewer than 300 characters.
std::string FormatBracketedValues(std::span<const float, BV_ITEM_COUNT> values);
