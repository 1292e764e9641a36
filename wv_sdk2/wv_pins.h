// Pin tables, variable binding and output-status announcements, written once for every processing
// side.
//
// A module lists its pins in one table of WVPinEntry, in the order of its pin enum, both in the
// module folder's pins.h. The enum holds the pins and nothing else; the table's size is the count:
//
//   enum Pin : std::int32_t { PN_IN, PN_OUT };
//   inline constexpr WVPinEntry PINS[] = {
//       {"In", DR_IN, DT_FSAMPLE, "0", "10,0,10,0"},
//       {"Out", DR_OUT, DT_FSAMPLE},
//   };
//   static_assert(std::size(PINS) == PN_OUT + 1, "one table entry per pin");
//
// and answers GetPinProperties with WVDescribePin, binding each variable by its pin's enumerator:
//
//   bool GetPinProperties(std::int32_t index, WVPinProperties* props) override {
//     return WVDescribePin<PINS>(index, props, PW_ALL, WVBind<PN_IN>(m_in),
//     WVBind<PN_OUT>(m_out));
//   }
//
// A binding compiles only when the variable's type is the one the host writes for the pin's data
// type (WVVariableFits), and a description only when every processing-side pin has exactly one
// variable and no editor-only pin has one. The module class itself derives from
// WVTableModule<PINS> (at the end of this file), through which the runtime knows the table too.
#pragma once

#include "wv_sdk2/WVModule_base.h"
#include "wv_sdk2/wv_boundary.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

// One pin as GetPinProperties reports it, without the variable (which belongs to the instance).
struct WVPinEntry {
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

// Whether a variable of type T carries a pin of `datatype`: it must be exactly the type the host
// writes, which is also the type the runtime's own pin storage holds (WVPin). A text variable
// holds the host's text, which the module only reads. Codes without storage take no variable.
template <class T> constexpr bool WVVariableFits(std::int32_t datatype) {
  switch (datatype) {
  case DT_FSAMPLE:
    return std::is_same_v<T, float*>; // the pin's block buffer
  case DT_FLOAT:
    return std::is_same_v<T, float>;
  case DT_INT:
    return std::is_same_v<T, std::int32_t>;
  case DT_BOOL:
    return std::is_same_v<T, std::uint8_t>;
  case DT_ENUM:
    return std::is_same_v<T, std::int16_t>;
  case DT_TEXT:
    return std::is_same_v<T, const char*>;
  default:
    return false;
  }
}

// Whether a table entry gets a WVPin on the processing side (the rule of WVIsAudioPin).
constexpr bool WVIsAudioPin(const WVPinEntry& pin) {
  WVPinProperties props{};
  props.flags = pin.flags;
  return WVIsAudioPin(props);
}

// Whether every pin of the table exists on the processing side, so that each pin's declared
// index is also its position there.
template <std::size_t N> constexpr bool WVEveryPinIsAudio(const WVPinEntry (&table)[N]) {
  for (const WVPinEntry& pin : table) {
    if (!WVIsAudioPin(pin)) {
      return false;
    }
  }
  return true;
}

// The processing-side position of declared pin `pin`: editor-only pins take no position, so it
// counts the processing-side pins before it. Naming a pin outside the table or an editor-only pin
// does not compile.
template <std::size_t N>
consteval std::int32_t WVAudioPosition(const WVPinEntry (&table)[N], std::int32_t pin) {
  if (pin < 0 || static_cast<std::size_t>(pin) >= N) {
    throw "the pin is outside the pin table";
  }
  if (!WVIsAudioPin(table[pin])) {
    throw "an editor-only pin has no processing-side position";
  }
  std::int32_t position = 0;
  for (std::int32_t i = 0; i < pin; ++i) {
    position += WVIsAudioPin(table[i]) ? 1 : 0;
  }
  return position;
}

// One past the processing-side position of the table's last sample-buffer pin (DT_FSAMPLE), 0
// for a table without one: the pins a host must make before every buffer variable is set.
template <std::size_t N> constexpr std::int32_t WVBufferPins(const WVPinEntry (&table)[N]) {
  std::int32_t position = 0;
  std::int32_t needed = 0;
  for (const WVPinEntry& pin : table) {
    if (!WVIsAudioPin(pin)) {
      continue;
    }
    ++position;
    if (pin.datatype == DT_FSAMPLE) {
      needed = position;
    }
  }
  return needed;
}

// A module variable bound to pin P, an enumerator of the module's pin enum.
template <auto P, class T> struct WVBinding { T* variable; };

template <auto P, class T> constexpr WVBinding<P, T> WVBind(T& variable) noexcept {
  return {&variable};
}

namespace wv {

// Answers false, writing nothing, for an index outside the table (negative indexes included).
// `variables` holds one entry per table entry, or is null for a table without variables.
inline bool DescribePin(const WVPinEntry* table, std::size_t count, void* const* variables,
                        std::int32_t index, WVPinProperties* props, std::uint32_t writes) noexcept {
  if (index < 0 || static_cast<std::size_t>(index) >= count) {
    return false;
  }
  const WVPinEntry& pin = table[index];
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

template <const auto& Table, auto P, class T> constexpr bool BindingFits() {
  static_assert(P >= 0 && static_cast<std::size_t>(P) < std::size(Table),
                "a pin variable is bound to a pin outside the pin table");
  static_assert(WVVariableFits<T>(Table[P].datatype),
                "a pin variable's type does not fit its pin's data type");
  return true;
}

// How often each table entry is bound.
template <std::size_t N, std::size_t M>
constexpr std::array<std::int32_t, N> BindCounts(const std::array<std::int32_t, M>& pins) {
  std::array<std::int32_t, N> counts{};
  for (std::int32_t pin : pins) {
    ++counts[static_cast<std::size_t>(pin)];
  }
  return counts;
}

template <std::size_t N, std::size_t M>
constexpr bool NoPinBoundTwice(const std::array<std::int32_t, M>& pins) {
  for (std::int32_t count : BindCounts<N>(pins)) {
    if (count > 1) {
      return false;
    }
  }
  return true;
}

// Whether every table entry that `audio` says (processing-side pins, or editor-only pins) is
// bound as `bound` says.
template <std::size_t N, std::size_t M>
constexpr bool EachBound(const WVPinEntry (&table)[N], const std::array<std::int32_t, M>& pins,
                         bool audio, bool bound) {
  const std::array<std::int32_t, N> counts = BindCounts<N>(pins);
  for (std::size_t i = 0; i < N; ++i) {
    if (WVIsAudioPin(table[i]) == audio && (counts[i] > 0) != bound) {
      return false;
    }
  }
  return true;
}

} // namespace wv

// Describes entry `index` of `Table` with the module's variables, each bound by its pin's
// enumerator (with no bindings: a table without processing-side pins, whose variables are written
// as null).
template <const auto& Table, auto... P, class... T>
bool WVDescribePin(std::int32_t index, WVPinProperties* props, std::uint32_t writes,
                   WVBinding<P, T>... bindings) noexcept {
  constexpr std::size_t N = std::size(Table);
  static_assert((wv::BindingFits<Table, P, T>() && ...));
  constexpr std::array<std::int32_t, sizeof...(P)> pins{static_cast<std::int32_t>(P)...};
  static_assert(wv::NoPinBoundTwice<N>(pins), "a pin is bound to two variables");
  static_assert(wv::EachBound(Table, pins, true, true), "a processing-side pin has no variable");
  // Editor-only pins never reach the processing side.
  static_assert(wv::EachBound(Table, pins, false, false),
                "an editor-only pin is bound to a variable");
  if constexpr (sizeof...(P) == 0) {
    return wv::DescribePin(Table, N, nullptr, index, props, writes);
  } else {
    void* variables[N] = {};
    ((variables[static_cast<std::size_t>(P)] = bindings.variable), ...);
    return wv::DescribePin(Table, N, variables, index, props, writes);
  }
}

// Sends statuses for audio pin position `pin`, each at the current sample clock (asked once per
// status). A host that reported fewer pins than described leaves the missing pins unaddressable:
// an announcement for a position outside the pin array is skipped, and the clock is not asked.
// An announcement is the pin's TransmitStatusChange (HC_PIN_STATUS for the pin's position, with
// the clock as the pointer argument), made here without the calls around it, and whether the pin
// exists and the host gave a callback is looked at once, when the announcer is made (neither
// changes after MD_OPEN): a module that reports at every frame pays for the two host calls only.
class WVStatusAnnouncer {
public:
  // Announces nothing.
  WVStatusAnnouncer() = default;
  // [after MD_OPEN]
  WVStatusAnnouncer(WVModule_base& module, std::int32_t pin)
      : m_callback(pin >= 0 && pin < module.PinCount() ? module.HostCallback() : nullptr),
        m_record(module.GetRecord()), m_pin(pin) {}

  void Announce(std::int32_t status) const {
    if (m_callback == nullptr) {
      return;
    }
    const auto clock =
        static_cast<std::uint32_t>(m_callback(m_record, HC_GET_SAMPLE_CLOCK, 0, 0, nullptr, 0.0f));
    m_callback(m_record, HC_PIN_STATUS, m_pin, status,
               reinterpret_cast<void*>(static_cast<std::uintptr_t>(clock)), 0.0f);
  }

private:
  WVAudioMasterCallback m_callback = nullptr; // null: nothing to announce to
  WVModuleRecord* m_record = nullptr;
  std::int32_t m_pin = 0;
};

// Sends `status` for audio pin position `pin` at the current sample clock, as WVStatusAnnouncer.
inline void WVAnnounceStatus(WVModule_base& module, std::int32_t pin, std::int32_t status) {
  WVStatusAnnouncer(module, pin).Announce(status);
}

// The base of a processing side described by the pin table `Table` (its pins.h PINS):
//
//   class Module : public WVTableModule<PINS> {
//   public:
//     using WVTableModule::WVTableModule;
//
// From the table the runtime knows which positions carry the sample buffers, so that a host that
// made too few pins to hand over all of them never gets a process call through (the process entry
// of WVModule_base); and which pins are outputs, so that the module can announce them together.
template <const auto& Table> class WVTableModule : public WVModule_base {
public:
  WVTableModule(WVAudioMasterCallback callback, void* host_data)
      : WVModule_base(callback, host_data, WVBufferPins(Table)) {}

  // [after MD_OPEN] Sends `status` for every output of the table (DR_OUT pins on the processing
  // side), in table order, each at the current sample clock as WVAnnounceStatus: for example
  // ST_RUNNING when all of them change sample by sample from now on.
  void AnnounceOutputs(std::int32_t status) {
    std::int32_t position = 0;
    for (const WVPinEntry& pin : Table) {
      if (!WVIsAudioPin(pin)) {
        continue;
      }
      if (pin.direction == DR_OUT) {
        WVAnnounceStatus(*this, position, status);
      }
      ++position;
    }
  }
};
