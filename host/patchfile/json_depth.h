// How deep JSON from outside may nest. Every reader of outside JSON (patch files, the live
// bench's edits and transport messages) refuses text that nests arrays and objects deeper than
// MAX_JSON_DEPTH before anything recursive (a JSON value, its copy, its dump) is built from it:
// a value a few hundred thousand levels deep would overflow the stack of the thread that copies
// or prints it. No patch or message of this system nests deeper than a handful of levels.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wvhost {

inline constexpr std::size_t MAX_JSON_DEPTH = 64;

// The byte offset of the first '[' or '{' that opens level MAX_JSON_DEPTH + 1 (brackets inside
// strings do not count); none when the text stays within the limit. Text that is not JSON is
// left to the reader to report.
inline std::optional<std::size_t> FindTooDeep(std::string_view text,
                                              std::size_t max_depth = MAX_JSON_DEPTH) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) {
        return i;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

// The refusal of such text, naming the limit: "nests arrays and objects deeper than 64 levels".
inline std::string TooDeepText() {
  return "nests arrays and objects deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels";
}

} // namespace wvhost
