// Pin variables by data type, written and read by every host alike.
#include "host/core/boundary.h"

#include <cstring>

namespace wvhost::kit {

namespace {

// T alone sets how many bytes are written, so each case in WriteVariable must cast to the exact
// type its pin variable has. memcpy asks nothing of the untyped address about alignment.
template <typename T> void Store(void* variable, T value) {
  std::memcpy(variable, &value, sizeof value);
}

template <typename T> T Load(const void* variable) {
  T value{};
  std::memcpy(&value, variable, sizeof value);
  return value;
}

} // namespace

void WriteVariable(void* variable, std::int32_t datatype, const WVValue& value, const char* text) {
  if (variable == nullptr) {
    return;
  }
  switch (datatype) {
  case DT_ENUM:
    // An enum variable holds 16 bits, so a larger integer loses its upper half: 70000 is stored as
    // 4464.
    Store(variable, static_cast<std::int16_t>(value.integer));
    break;
  case DT_BOOL:
    Store(variable, static_cast<std::uint8_t>(value.integer != 0 ? 1 : 0));
    break;
  case DT_INT:
    Store(variable, value.integer);
    break;
  case DT_FLOAT:
    Store(variable, value.number);
    break;
  case DT_TEXT:
    // Only the pointer is stored, from text and not from value.text. The caller must keep the
    // characters alive as long as the variable may be read.
    Store(variable, text);
    break;
  default:
    break; // DT_FSAMPLE is bound to a buffer; other codes have no layout a host could write
  }
}

WVValue ReadVariable(const void* variable, std::int32_t datatype, const WVValue& fallback) {
  // Starting from the fallback keeps its datatype and the fields no case touches; a null variable
  // or an unlisted datatype hands it back unchanged.
  WVValue value = fallback;
  if (variable == nullptr) {
    return value;
  }
  switch (datatype) {
  case DT_ENUM:
    value.integer = Load<std::int16_t>(variable);
    break;
  case DT_BOOL:
    value.integer = Load<std::uint8_t>(variable) != 0 ? 1 : 0;
    break;
  case DT_INT:
    value.integer = Load<std::int32_t>(variable);
    break;
  case DT_FLOAT:
    value.number = Load<float>(variable);
    break;
  case DT_TEXT: {
    const char* text = Load<const char*>(variable);
    value.text = text != nullptr ? text : "";
    break;
  }
  default:
    break;
  }
  return value;
}

} // namespace wvhost::kit
