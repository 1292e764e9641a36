// Pieces shared by the core's source files.
#pragma once

#include "host.h"

#include <vector>

namespace wvhost::detail {

// A module lists at most this many pins; a list that goes on is cut there.
inline constexpr std::int32_t MAX_PIN_DESCRIPTIONS = 1024;

struct PinDescription {
  WVPinInfo info;
  void* variable = nullptr; // the instance's variable_ptr
};

// Asks MD_GET_PIN_PROPERTIES on cleared records from index 0 until the module answers 0, and
// numbers the audio pins as the runtime does (pure editor pins take no position).
std::vector<PinDescription> QueryPins(WVModuleRecord* record);

} // namespace wvhost::detail
