// Value texts of the host: reading what a user writes for a pin, the defaults modules declare and
// the texts editors exchange; all in the C locale, on the text rules of text_rules.h.
#pragma once

#include "host/core/host.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wvhost::detail {

// The entries of an enumeration list text, read with it_enum_list. A range form is walked only
// up to `limit` entries; a range without its comma has no entries.
struct Choice {
  std::int32_t value;
  std::string text;
};
std::vector<Choice> ReadChoices(const std::string& list_text, std::size_t limit = 4096);
// Whether `value` is one of the list's values; a range too large to walk counts by its bounds.
bool ListHasValue(const std::string& list_text, std::int32_t value);
// A choice by name, or by value when the text is a number.
std::optional<std::int32_t> FindChoice(const std::string& list_text, std::string_view text);

// The value a pin starts with: its default text read by the host's conventions (volts for
// DT_FSAMPLE), or 0 / empty / the first choice when there is none or it does not read.
WVValue DefaultValue(const WVPinInfo& pin, bool* default_unreadable = nullptr);
// A value converted to another pin's type (between the integer types; same type otherwise).
WVValue ConvertValue(const WVValue& value, std::int32_t datatype);
// What an editor reads as text for a pin (GH_READ_PIN_TEXT): the text itself, or the number in
// module units (samples, not volts).
std::string ModuleText(const WVValue& value);
// What a text an editor writes means for a pin of another type: the number it starts with.
WVValue ValueFromModuleText(std::int32_t datatype, const char* text);

bool IsIntegerType(std::int32_t datatype);

} // namespace wvhost::detail
