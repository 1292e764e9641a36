// Pin tables and output-status announcements, written once for every processing side.
//
// A module lists its pins in one table of WVPinSpec, in the order of its pin enum, both in the
// module folder's pins.h, and answers GetPinProperties with WVDescribePin:
//
//   enum Pin : std::int32_t { PN_IN, PN_OUT, PN_COUNT };
//   inline constexpr WVPinSpec kPins[PN_COUNT] = {
//       {"In", DR_IN, DT_FSAMPLE, "0", "10,0,10,0"},
//       {"Out", DR_OUT, DT_FSAMPLE},
//   };
//   bool GetPinProperties(std::int32_t index, WVPinProperties* props) override {
//     void* const variables[] = {&m_in, &m_out}; // one per entry, in table order
//     return WVDescribePin(kPins, variables, index, props);
//   }
#pragma once

#include "wv_sdk2/WVModule_base.h"
#include "wv_sdk2/wv_boundary.h"

#include <cstddef>
#include <cstdint>

// One pin as GetPinProperties reports it, without the variable (which belongs to the instance).
struct WVPinSpec {
  const char* name;
  std::int32_t direction;              // DR_*
  std::int32_t datatype;               // DT_*
  const char* default_value = nullptr; // default value as text, or null
  const char* list_text = nullptr;     // choice list or range text, or null
  std::int32_t flags = 0;              // IO_*
};

// What a description writes besides name, direction, data type and flags, which it always writes.
// A field it does not write keeps what the host put there; `reserved` is never written.
inline constexpr std::uint32_t PW_BASIC = 0x0;    // name, direction, data type and flags only
inline constexpr std::uint32_t PW_VARIABLE = 0x1; // variable_ptr
inline constexpr std::uint32_t PW_TEXTS = 0x2;    // default_value and list_text
inline constexpr std::uint32_t PW_ALL = PW_VARIABLE | PW_TEXTS;

namespace wv {

// Answers false, writing nothing, for an index outside the table (negative indexes included).
// `variables` holds one entry per table entry, or is null for a table without variables.
inline bool DescribePin(const WVPinSpec* table, std::size_t count, void* const* variables,
                        std::int32_t index, WVPinProperties* props, std::uint32_t writes) noexcept {
  if (index < 0 || static_cast<std::size_t>(index) >= count) {
    return false;
  }
  const WVPinSpec& pin = table[index];
  props->name = pin.name;
  props->direction = pin.direction;
  props->datatype = pin.datatype;
  props->flags = pin.flags;
  if ((writes & PW_VARIABLE) != 0) {
    props->variable_ptr = variables != nullptr ? variables[index] : nullptr;
  }
  if ((writes & PW_TEXTS) != 0) {
    props->default_value = pin.default_value;
    props->list_text = pin.list_text;
  }
  return true;
}

} // namespace wv

// Describes entry `index` of a table whose pins are bound to module variables, given in table
// order (the counts must agree, or the call does not compile).
template <std::size_t N>
bool WVDescribePin(const WVPinSpec (&table)[N], void* const (&variables)[N], std::int32_t index,
                   WVPinProperties* props, std::uint32_t writes = PW_ALL) noexcept {
  return wv::DescribePin(table, N, variables, index, props, writes);
}

// Describes entry `index` of a table without variables (pure editor pins, which the processing
// side never binds); with PW_VARIABLE the variable is written as null.
template <std::size_t N>
bool WVDescribePin(const WVPinSpec (&table)[N], std::int32_t index, WVPinProperties* props,
                   std::uint32_t writes) noexcept {
  return wv::DescribePin(table, N, nullptr, index, props, writes);
}

// Sends `status` for audio pin position `pin` at the current sample clock (asked once). A host
// that reported fewer pins than described leaves the missing pins unaddressable: an announcement
// for a position outside the pin array is skipped, and the clock is not asked.
inline void WVAnnounceStatus(WVModule_base& module, std::int32_t pin, std::int32_t status) {
  if (pin >= 0 && pin < module.PinCount()) {
    module.GetPin(pin)->TransmitStatusChange(module.SampleClock(), status);
  }
}
