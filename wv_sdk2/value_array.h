// Value-array text: the text in which modules hand short arrays of numbers to each other over
// text pins.
//
// A value-array text is a sequence of items, each the decimal text of one number followed by a
// comma, the last one included: no brackets, no blanks, no count ("0,1,2,"). Integers are
// written as with "%i", floats as with "%f" (six decimals). The decimal point is always the full
// stop, whatever the process locale. Every writer writes sixteen items; readers take as many as
// they have room for.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Number of items every writer writes.
constexpr int32_t VA_ITEM_COUNT = 16;
// Longest item, comma included (an item is formatted into a 20-byte buffer).
constexpr int32_t VA_ITEM_MAX_LENGTH = 19;
// After each appended item the text must be shorter than this.
constexpr int32_t VA_TEXT_LIMIT = 280;

// Writes sixteen integers as "%i," items in index order; at most 192 characters.
std::string FormatValueArray(std::span<const int32_t, 16> values);

// Writes sixteen floats as "%f," items of the value widened to double (six decimals, correctly
// rounded, never an exponent). For values of magnitude below 1e8 that is the whole rule. Larger
// values keep the limits: an item longer than 19 characters is written instead as the shortest
// text that reads back as the same float (which may carry an exponent, "1e+20,"); and when the
// text would reach 280 characters (a debug build stops there with the assertion
// "strlen(v) < 280"), every item longer than 17 characters is written that way too.
std::string FormatValueArray(std::span<const float, 16> values);

// Reads up to `capacity` items of `text` into values[0..count) and returns count. Each item is
// read like strtod in the C locale (blanks skipped, longest decimal prefix with optional sign,
// fraction and exponent, the rest ignored; no number reads as 0), then rounded to float. A last
// item without its comma is taken as an item. Entries from count on are not touched. A null
// `text` reads as empty; a null `values` or a capacity below 1 reads nothing.
int32_t ParseValueArray(const char* text, int32_t capacity, float* values);

// Truncates toward zero (2.9 -> 2, -1.5 -> -1) for callers that keep integers. Values beyond the
// 32-bit range saturate to INT32_MIN or INT32_MAX (infinities included); NaN gives 0.
int32_t TruncateToInt32(float value);
