// Fuzzes the choice-text reader with arbitrary 16-bit texts and checks what callers rely on: the
// walk yields consecutive indexes and trimmed texts without commas, a range yields its values in
// order, Size follows its rule, and the lookups agree with the walk.
#include "wv_sdk2/it_enum_list.h"

#include "wv_sdk2/wv_assert.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A range can span 2^32 values; the walk is cut here to keep each input fast.
constexpr int32_t MAX_WALK = 4096;

void Check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

std::u16string DecimalText(int32_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

void FuzzText(const std::u16string& text, int32_t probe) {
  const bool range = text.compare(0, 5, u"range") == 0;
  if (WV_ASSERTIONS_ENABLED && range &&
      (text.size() < 6 || text.find(u',', 6) == std::u16string::npos)) {
    return; // debug builds stop on purpose with "p != -1"
  }
  it_enum_list list(text);
  Check(list.IsDone());

  std::vector<int32_t> values;
  bool complete = false;
  int32_t steps = 0;
  for (list.First(); steps < MAX_WALK; list.Next(), ++steps) {
    if (list.IsDone()) {
      complete = true;
      break;
    }
    const enum_entry& entry = list.CurrentItem();
    Check(entry.index == steps);
    if (range) {
      Check(values.empty() || entry.value == values.back() + 1);
      Check(entry.text == DecimalText(entry.value));
    } else {
      Check(entry.text.find(u',') == std::u16string::npos);
      Check(entry.text.empty() || (entry.text.front() != u' ' && entry.text.back() != u' '));
    }
    values.push_back(entry.value);
  }

  const int32_t size = list.Size();
  Check(size >= 1);
  if (!range && complete) {
    const std::size_t commas = static_cast<std::size_t>(std::count(text.begin(), text.end(), u','));
    const bool leading = !text.empty() && text.front() == u',';
    const bool trailing = !text.empty() && text.back() == u',';
    Check(static_cast<std::size_t>(size) == commas + 1 - (leading ? 1 : 0));
    Check(values.size() == (text.empty() ? 0 : commas + 1 - (trailing ? 1 : 0)));
  }
  if (range && complete) {
    Check(values.size() <= static_cast<std::size_t>(size));
  }

  if (!complete) {
    return; // lookups walk the whole list
  }
  for (const int32_t value : {probe, values.empty() ? 0 : values.front()}) {
    bool listed = false;
    for (const int32_t v : values) {
      listed = listed || v == value;
    }
    Check(list.FindValue(value) == listed);
    Check(!listed || list.CurrentItem().value == value);
    Check(listed || list.IsDone());
    Check(EnumListContains(text, value) == listed);
    const int32_t expected = listed ? value : (values.empty() ? 0 : values.front());
    Check(EnumListValueOrFirst(text, value) == expected);
  }
  const int32_t index = probe % (static_cast<int32_t>(values.size()) + 2);
  Check(list.FindIndex(index) == (index >= 0 && index < static_cast<int32_t>(values.size())));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 5) {
    return 0;
  }
  int32_t probe;
  std::memcpy(&probe, data, sizeof probe);
  const uint8_t mode = data[4];
  data += 5;
  size -= 5;
  // One bit of the mode byte starts the text with the range word, which the fuzzer would
  // otherwise rarely spell out.
  std::u16string text = (mode & 2) != 0 ? u"range" : u"";
  if (mode & 1) {
    // Pairs of bytes as code units, to reach every 16-bit character.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
      text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
  } else {
    // An 8-bit pin choice text, widened as the runtime widens it.
    const std::string narrow(reinterpret_cast<const char*>(data), size);
    text += WidenListText(narrow.c_str());
  }
  FuzzText(text, probe);
  return 0;
}
