#include "host/patchfile/json_scan.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <map>
#include <vector>

namespace wvhost::detail {
namespace {

void AppendStep(std::string& out, std::string_view key) {
  out += '/';
  for (const char ch : key) {
    if (ch == '~') {
      out += "~0";
    } else if (ch == '/') {
      out += "~1";
    } else {
      out += ch;
    }
  }
}

// One array or object being read. A frame holds its own step only (the key or the index of the
// value being read in it), never the pointer of its place: the pointer is put together from the
// steps of the whole stack when a problem is reported.
struct Frame {
  bool object = false;
  std::map<std::string, std::size_t> keys; // key -> offset of its first place
  std::size_t index = 0;                   // arrays: the element being read
  bool expect_key = true;                  // objects: a string now is a key
  std::string key;                         // objects: the key of the value being read
};

// The pointer of the value being read in the innermost frame (`depth` frames from the top).
std::string ValuePointer(const std::vector<Frame>& stack, std::size_t depth) {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) {
    const Frame& f = stack[i];
    if (f.object) {
      AppendStep(out, f.key);
    } else {
      out += '/';
      out += std::to_string(f.index);
    }
  }
  return out;
}
std::string ValuePointer(const std::vector<Frame>& stack) {
  return ValuePointer(stack, stack.size());
}

// A number literal too large for a double; one too small reads as 0 and is fine.
bool Overflows(std::string_view literal) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  if (error != std::errc::result_out_of_range) {
    return false;
  }
  const std::size_t e = literal.find_first_of("eE");
  if (e == std::string_view::npos) {
    return true; // hundreds of digits before any point
  }
  return literal.substr(e + 1).find('-') == std::string_view::npos;
}

} // namespace

std::pair<std::size_t, std::size_t> LineAndColumn(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

namespace {

JsonProblem ProblemAt(std::string_view text, std::string pointer, std::size_t offset,
                      std::string what, bool number) {
  const auto [line, column] = LineAndColumn(text, offset);
  return JsonProblem{std::move(pointer), line, column, std::move(what), number, false};
}

// The readers of one token at text[i] step i past it; false ends the scan, with `problem` set
// when the text holds one (otherwise the text is no JSON and the reader says where).

bool ReadString(std::string_view text, std::size_t& i, std::vector<Frame>& stack,
                std::optional<JsonProblem>& problem) {
  const std::size_t start = i++;
  while (i < text.size() && text[i] != '"') {
    i += text[i] == '\\' ? 2 : 1;
  }
  if (i >= text.size()) {
    return false;
  }
  ++i;
  if (stack.empty() || !stack.back().object || !stack.back().expect_key) {
    return true;
  }
  Frame& f = stack.back();
  const auto decoded = nlohmann::json::parse(text.substr(start, i - start), nullptr, false);
  if (!decoded.is_string()) {
    return false;
  }
  f.key = decoded.get<std::string>();
  f.expect_key = false;
  const auto [first, fresh] = f.keys.emplace(f.key, start);
  if (!fresh) {
    const auto [line, column] = LineAndColumn(text, first->second);
    const auto [line2, column2] = LineAndColumn(text, start);
    problem = ProblemAt(text, ValuePointer(stack), start,
                        "the key '" + f.key + "' is given twice: at line " + std::to_string(line) +
                            ", column " + std::to_string(column) + " and at line " +
                            std::to_string(line2) + ", column " + std::to_string(column2),
                        false);
    return false;
  }
  return true;
}

bool ReadNumber(std::string_view text, std::size_t& i, const std::vector<Frame>& stack,
                std::optional<JsonProblem>& problem) {
  const std::size_t start = i;
  while (i < text.size() &&
         (std::string_view("+-.eE0123456789").find(text[i]) != std::string_view::npos)) {
    ++i;
  }
  const std::string_view literal = text.substr(start, i - start);
  if (Overflows(literal)) {
    problem = ProblemAt(text, ValuePointer(stack), start,
                        "the number " + std::string(literal) +
                            " is out of range (numbers reach about 1.8e308)",
                        true);
    return false;
  }
  return true;
}

} // namespace

std::optional<JsonProblem> ScanJson(std::string_view text) {
  std::vector<Frame> stack;
  std::optional<JsonProblem> problem;
  std::size_t i = 0;
  while (i < text.size()) {
    const char ch = text[i];
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == ':') {
      ++i;
    } else if (ch == '{' || ch == '[') {
      if (stack.size() == MAX_JSON_DEPTH) {
        JsonProblem deep = ProblemAt(text, ValuePointer(stack), i, TooDeepText(), false);
        deep.too_deep = true;
        return deep;
      }
      Frame f;
      f.object = ch == '{';
      stack.push_back(std::move(f));
      ++i;
    } else if (ch == '}' || ch == ']') {
      if (stack.empty()) {
        return std::nullopt;
      }
      stack.pop_back();
      ++i;
    } else if (ch == ',') {
      if (stack.empty()) {
        return std::nullopt;
      }
      Frame& f = stack.back();
      f.object ? static_cast<void>(f.expect_key = true) : static_cast<void>(++f.index);
      ++i;
    } else if (ch == '"') {
      if (!ReadString(text, i, stack, problem)) {
        return problem;
      }
    } else if (ch == '-' || (ch >= '0' && ch <= '9')) {
      if (!ReadNumber(text, i, stack, problem)) {
        return problem;
      }
    } else if (ch >= 'a' && ch <= 'z') {
      while (i < text.size() && text[i] >= 'a' && text[i] <= 'z') {
        ++i;
      }
    } else {
      return std::nullopt; // not JSON: the reader says where
    }
  }
  return std::nullopt;
}

} // namespace wvhost::detail
