// The one reader of numbers in texts, shared by the text formats of the runtime: it reads the
// way the C library's strtod reads in the C locale, with the full stop as decimal point whatever
// the process locale, and rounds the result to float.
#pragma once

namespace wv {

// The forms a text format accepts beyond plain decimal numbers.
enum class NumberForms {
  // [sign] digits [. digits] [e [sign] digits], at least one mantissa digit. "inf", "nan" and
  // hexadecimal texts read as 0 (a hexadecimal one as its leading "0").
  DECIMAL,
  // Everything strtod takes: the decimal form, and also "inf"/"infinity", "nan" and hexadecimal
  // "0x1.8p3", each with an optional sign.
  STRTOD,
};

// Reads [begin, end): blanks skipped, one optional sign, the longest prefix of a number in the
// given forms; anything after it is ignored and no number reads as 0. Numbers beyond the double
// range become infinite or zero by the position of their first significant digit, as strtod gives
// them; the double is then rounded to the nearest float (beyond the float range, to infinity).
float ReadNumber(const char* begin, const char* end, NumberForms forms) noexcept;

} // namespace wv
