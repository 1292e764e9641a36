/*
 * Turns pin values into text and back, in two number conventions: the host's, where a DT_FSAMPLE
 * is written in volts, and the module's, where it stays a raw sample. Everything about choices
 * rests on ReadChoices, which expands a list text into value and name pairs; FindChoice searches
 * these and falls back on ListHasValue for numbers. DefaultValue builds on FindChoice to give a
 * pin its starting value. The functions keep no state between calls, and text that does not read
 * ends in an empty result, a zero or a flag rather than an exception thrown here.
 */
#include "host/core/values.h"

#include "host/core/boundary.h"
#include "host/core/text_rules.h"

#include "wv_sdk2/it_enum_list.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace wvhost {

std::string WVValue::ToText() const {
  switch (datatype) {
  case DT_TEXT:
    return text;
  case DT_FSAMPLE:
    // Volts here match DefaultValue, which reads DT_FSAMPLE text as volts; ModuleText leaves the
    // sample unscaled.
    return ShortestText(static_cast<float>(SampleToVolts(number)));
  case DT_FLOAT:
    return ShortestText(number);
  default:
    return std::to_string(integer);
  }
}

// Gives an empty text when the pin has no list or no entry read has the value. If several entries
// share a value, the first one names it.
std::string ChoiceText(const WVPinInfo& pin, std::int32_t value) {
  if (!pin.list_text) {
    return {};
  }
  for (const detail::Choice& choice : detail::ReadChoices(*pin.list_text)) {
    if (choice.value == value) {
      return choice.text;
    }
  }
  return {};
}

std::vector<std::string> ChoiceTexts(const WVPinInfo& pin) {
  std::vector<std::string> texts;
  if (!pin.list_text) {
    return texts;
  }
  const bool range = pin.list_text->rfind("range", 0) == 0;
  for (const detail::Choice& choice : detail::ReadChoices(*pin.list_text)) {
    // Range entries stand alone, while named ones carry their value: a choice "Sine" with value 2
    // becomes "Sine=2".
    texts.push_back(range ? choice.text : choice.text + "=" + std::to_string(choice.value));
  }
  return texts;
}

namespace detail {

namespace {

// Narrows an entry text of it_enum_list back to 8 bits (list texts are widened one byte to one
// code unit).
std::string Narrow(const std::u16string& text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (char16_t c : text) {
    narrow.push_back(static_cast<char>(c & 0xFF));
  }
  return narrow;
}

using kit::ReadableList;

} // namespace

std::vector<Choice> ReadChoices(const std::string& list_text, std::size_t limit) {
  std::vector<Choice> choices;
  if (!ReadableList(list_text)) {
    return choices;
  }
  it_enum_list list(WidenListText(list_text.c_str()));
  // The limit is tested before each entry is copied, so a range of a million values costs no more
  // than `limit` steps.
  for (list.First(); !list.IsDone() && choices.size() < limit; list.Next()) {
    const enum_entry& entry = list.CurrentItem();
    choices.push_back({entry.value, Narrow(entry.text)});
  }
  return choices;
}

bool ListHasValue(const std::string& list_text, std::int32_t value) {
  if (!ReadableList(list_text)) {
    return false;
  }
  const std::u16string wide = WidenListText(list_text.c_str());
  it_enum_list list(wide);
  // Walking a range costs one step per value; a huge range is judged by its bounds instead.
  if (list_text.rfind("range", 0) == 0 && list.Size() > 65536) {
    list.First();
    if (list.IsDone()) {
      return false;
    }
    const std::int32_t lower = list.CurrentItem().value;
    // The subtraction is done in 64 bits because the distance between two 32-bit values can exceed
    // 32 bits. With lower -5 and size 100000, the values -5 to 99994 pass.
    return value >= lower && static_cast<std::int64_t>(value) - lower < list.Size();
  }
  return list.FindValue(value);
}

std::optional<std::int32_t> FindChoice(const std::string& list_text, std::string_view text) {
  const std::string_view wanted = Trim(text);
  // Names go before numbers: in a list where the name "2" has value 5, the text "2" gives 5.
  for (const Choice& choice : ReadChoices(list_text)) {
    if (choice.text == wanted) {
      return choice.value;
    }
  }
  const std::optional<std::int64_t> number = ParseInteger(wanted);
  // The range test must come before the cast, or a number beyond 32 bits could wrap onto a value
  // the list holds.
  if (number && *number >= std::numeric_limits<std::int32_t>::min() &&
      *number <= std::numeric_limits<std::int32_t>::max() &&
      ListHasValue(list_text, static_cast<std::int32_t>(*number))) {
    return static_cast<std::int32_t>(*number);
  }
  return std::nullopt;
}

// Every type but these three counts as an integer, unknown ones included, which agrees with the
// default branches of the switches here.
bool IsIntegerType(std::int32_t datatype) {
  return datatype != DT_TEXT && datatype != DT_FSAMPLE && datatype != DT_FLOAT;
}

WVValue DefaultValue(const WVPinInfo& pin, bool* default_unreadable) {
  WVValue value;
  value.datatype = pin.datatype;
  // Stays false for a missing or empty default, so only text that is present and fails to read is
  // reported.
  bool unreadable = false;
  const std::string_view text = pin.default_text ? std::string_view(*pin.default_text) : "";
  switch (pin.datatype) {
  case DT_TEXT:
    value.text = std::string(text);
    break;
  case DT_FSAMPLE:
  case DT_FLOAT:
    if (!text.empty()) {
      const std::optional<double> number = ParseNumber(text);
      unreadable = !number;
      const double n = number.value_or(0.0);
      value.number = pin.datatype == DT_FSAMPLE ? VoltsToSample(n) : static_cast<float>(n);
    }
    break;
  case DT_ENUM:
    if (!text.empty() && pin.list_text) {
      const std::optional<std::int32_t> choice = FindChoice(*pin.list_text, text);
      if (choice) {
        value.integer = *choice;
        break;
      }
    }
    // Reached also when the text matched no choice, so it gets a second reading as a plain number;
    // a word gives 0 and sets the flag.
    if (!text.empty()) {
      const std::optional<std::int64_t> number = ParseInteger(text);
      unreadable = !number;
      value.integer = static_cast<std::int32_t>(number.value_or(0));
    } else if (pin.list_text && ReadableList(*pin.list_text)) {
      value.integer = EnumListValueOrFirst(WidenListText(pin.list_text->c_str()), 0);
    }
    break;
  case DT_BOOL:
    if (!text.empty()) {
      const std::optional<std::int64_t> number = ParseInteger(text);
      unreadable = !number && text != "true" && text != "false";
      // Any nonzero number counts as true, so "-3" gives 1; a word other than "true" gives 0.
      value.integer = (number ? *number != 0 : text == "true") ? 1 : 0;
    }
    break;
  default:
    if (!text.empty()) {
      const std::optional<std::int64_t> number = ParseInteger(text);
      unreadable = !number;
      value.integer = static_cast<std::int32_t>(number.value_or(0));
    }
    break;
  }
  if (default_unreadable != nullptr) {
    *default_unreadable = unreadable;
  }
  return value;
}

WVValue ConvertValue(const WVValue& value, std::int32_t datatype) {
  WVValue converted = value;
  converted.datatype = datatype;
  if (datatype == DT_BOOL && IsIntegerType(value.datatype)) {
    converted.integer = value.integer != 0 ? 1 : 0;
  } else if (datatype == DT_ENUM) {
    // Only 16 bits are kept for an enum: 70000 becomes 4464.
    converted.integer = static_cast<std::int16_t>(value.integer);
  }
  return converted;
}

std::string ModuleText(const WVValue& value) {
  switch (value.datatype) {
  case DT_TEXT:
    return value.text;
  case DT_FSAMPLE:
  case DT_FLOAT:
    return ShortestText(value.number);
  default:
    return std::to_string(value.integer);
  }
}

WVValue ValueFromModuleText(std::int32_t datatype, const char* text) {
  WVValue value;
  value.datatype = datatype;
  const std::string whole = text != nullptr ? text : "";
  if (datatype == DT_TEXT) {
    value.text = whole;
    return value;
  }
  // The number the text starts with, as strtod / strtol would take it in the C locale.
  std::string_view rest = Trim(whole);
  // std::from_chars takes a minus sign but no leading plus, so "+5" would otherwise read as 0.
  if (!rest.empty() && rest.front() == '+') {
    rest.remove_prefix(1);
  }
  double number = 0.0;
  // The result code is not needed: on failure `number` keeps its 0.0, so "abc" gives 0, while
  // "12abc" gives 12.
  std::from_chars(rest.data(), rest.data() + rest.size(), number);
  // std::from_chars also accepts "inf" and "nan", which become 0 here.
  if (!std::isfinite(number)) {
    number = 0.0;
  }
  if (datatype == DT_FSAMPLE || datatype == DT_FLOAT) {
    value.number = static_cast<float>(number);
  } else {
    // Converting a double outside the 32-bit range to an integer is undefined, hence the clamp
    // first. The cast then drops the fraction: "3.9" gives 3, and "0.5" for a DT_BOOL gives 0.
    const double clamped = std::clamp(number, -2147483648.0, 2147483647.0);
    value.integer = static_cast<std::int32_t>(clamped);
    if (datatype == DT_BOOL) {
      value.integer = value.integer != 0 ? 1 : 0;
    }
  }
  return value;
}

} // namespace detail
} // namespace wvhost
