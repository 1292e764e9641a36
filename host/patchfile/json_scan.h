// What the JSON reader lets pass or reports without a place: a key given twice in one object
// (the reader keeps the last silently), a number beyond the range of a double (the reader gives
// up with no position), and arrays and objects nested deeper than MAX_JSON_DEPTH (the reader
// would build them all). The scan walks the text once, in memory that grows with the text and
// not with the square of its depth, and stops at the first of these, or at anything that is not
// JSON, which the reader then reports itself.
#pragma once

#include "host/patchfile/json_depth.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wvhost::detail {

struct JsonProblem {
  std::string pointer; // JSON pointer of the key or number ("" for the top)
  std::size_t line = 1;
  std::size_t column = 1;
  std::string what;
  // A number out of range: reported like the reader's own syntax errors, by line and column.
  bool number = false;
  // Nesting deeper than MAX_JSON_DEPTH, reported by line and column too: the text must not reach
  // the reader at all.
  bool too_deep = false;
};

std::optional<JsonProblem> ScanJson(std::string_view text);

// Line and column (both from 1) of a byte offset.
std::pair<std::size_t, std::size_t> LineAndColumn(std::string_view text, std::size_t offset);

} // namespace wvhost::detail
