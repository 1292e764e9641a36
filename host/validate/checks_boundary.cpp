// Checks of the pin table: the descriptions, the declaration rule and the list texts.
#include "checks.h"

#include "editor_host.h"
#include "scenario.h"

#include "wv_sdk2/it_enum_list.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <type_traits>

namespace wvhost::validate {
namespace {

// Reads a plugin's pin descriptions through a processing instance and holds them against one
// another and against the rules for pins. CheckPinTable keeps the first reading as its reference
// and compares later readings with it: asked again, on pattern-filled records, after MD_OPEN and
// from a second instance. The other two checks walk the pins once, for their flags and for their
// texts. Problems gather in a findings list that becomes the result, so one problem does not hide
// those of later pins.
constexpr std::int32_t VL_INT_MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t VL_INT_MAX = std::numeric_limits<std::int32_t>::max();

std::string PinLabel(const WVPinDescription& pin) {
  return "pin " + std::to_string(pin.info.index) + " " + QuotedName(pin);
}

// Keeps an absent text apart from an empty one in messages: the first prints as the bare word
// null, the second as a pair of quotes.
std::string TextOrNull(bool has, const std::string& text) {
  return has ? Quote(text, QuoteMark::Double) : "null";
}

// How two answers for the same description differ; empty when alike.
std::string Difference(const WVPinDescription& a, const WVPinDescription& b,
                       bool compare_variables) {
  // The tests run in a fixed order and the first difference returns, so a pin whose direction and
  // flags both changed is reported for its direction alone. The has flag is compared as well as
  // the text, because an absent name and an empty one are different answers.
  if (a.has_name != b.has_name || a.info.name != b.info.name) {
    return "name " + TextOrNull(a.has_name, a.info.name) + " then " +
           TextOrNull(b.has_name, b.info.name);
  }
  if (a.props.direction != b.props.direction) {
    return "direction " + std::to_string(a.props.direction) + " then " +
           std::to_string(b.props.direction);
  }
  if (a.props.datatype != b.props.datatype) {
    return "datatype " + std::to_string(a.props.datatype) + " then " +
           std::to_string(b.props.datatype);
  }
  if (a.props.flags != b.props.flags) {
    return "flags " + Hex(static_cast<std::uint32_t>(a.props.flags)) + " then " +
           Hex(static_cast<std::uint32_t>(b.props.flags));
  }
  // The characters are compared, not the addresses, so a module may answer with the same text from
  // another place in memory.
  if (a.HasDefault() != b.HasDefault() || a.DefaultText() != b.DefaultText()) {
    return "default_value " + TextOrNull(a.HasDefault(), a.DefaultText()) + " then " +
           TextOrNull(b.HasDefault(), b.DefaultText());
  }
  if (a.HasList() != b.HasList() || a.ListText() != b.ListText()) {
    return "list_text " + TextOrNull(a.HasList(), a.ListText()) + " then " +
           TextOrNull(b.HasList(), b.ListText());
  }
  // This one is compared as an address. It has to hold still within one instance, while two
  // instances may each have their own variable, so the caller decides whether it counts.
  if (compare_variables && a.props.variable_ptr != b.props.variable_ptr) {
    return "variable_ptr changed";
  }
  return {};
}

void CompareTables(const std::vector<WVPinDescription>& first,
                   const std::vector<WVPinDescription>& again, const char* when,
                   bool compare_variables, WVFindings& findings) {
  if (first.size() != again.size()) {
    findings.Add(std::to_string(first.size()) + " pins at first, " + std::to_string(again.size()) +
                 " " + when);
    // Pins are paired by their place in the list, so with unequal counts the loop below could read
    // past the end of the shorter one.
    return;
  }
  for (std::size_t i = 0; i < first.size(); ++i) {
    const std::string diff = Difference(first[i], again[i], compare_variables);
    if (!diff.empty()) {
      findings.Add(PinLabel(first[i]) + " answered differently " + when + ": " + diff);
    }
  }
}

// The descriptions asked on records the host filled with a pattern, and past the list's end.
void CheckFilledRecords(WVModuleRecord* record, const std::vector<WVPinDescription>& first,
                        WVFindings& findings) {
  // On a record the host filled with a pattern, every field the module writes reads as before
  // and `reserved` stays as the host left it.
  WVPinProperties pattern;
  // Filling every byte makes each field nonzero, so a field the module left alone can be told from
  // one it set to zero. A 32-bit field then reads 0xA5A5A5A5.
  std::memset(&pattern, 0xA5, sizeof pattern);
  for (const WVPinDescription& pin : first) {
    WVPinProperties props = pattern;
    SetStep("MD_GET_PIN_PROPERTIES for index %d on a filled record", pin.info.index);
    if (record->dispatcher(record, MD_GET_PIN_PROPERTIES, pin.info.index, 0, &props, 0.0f) != 1) {
      findings.Add(PinLabel(pin) + ": MD_GET_PIN_PROPERTIES answered 0 on a filled record");
      continue;
    }
    if (props.reserved != pattern.reserved) {
      findings.Add(PinLabel(pin) + ": wrote the reserved field, which modules never write");
    }
    // A field passes when it repeats the earlier answer, or when that answer was zero or null and
    // the pattern is still in place, meaning the module did not write it. A direction that read 0
    // before may show the pattern now; one that read 1 may not.
    const auto same = [](const auto& got, const auto& cleared, const auto& preset) {
      return got == cleared ||
             (cleared == std::remove_cvref_t<decltype(cleared)>{} && got == preset);
    };
    // The name, default_value and list_text fields are compared here as pointers, unlike in
    // Difference, which looks at the characters.
    if (!same(props.direction, pin.props.direction, pattern.direction) ||
        !same(props.datatype, pin.props.datatype, pattern.datatype) ||
        !same(props.flags, pin.props.flags, pattern.flags) ||
        !same(props.variable_ptr, pin.props.variable_ptr, pattern.variable_ptr) ||
        !same(props.name, pin.props.name, pattern.name) ||
        !same(props.default_value, pin.props.default_value, pattern.default_value) ||
        !same(props.list_text, pin.props.list_text, pattern.list_text)) {
      findings.Add(PinLabel(pin) + ": answered differently on a record the host had filled");
    }
  }
  const auto count = static_cast<std::int32_t>(first.size());
  // With 3 pins the valid indices are 0 to 2, so 3 and 4 try the first places past the end. The
  // negative ones try the lower bound, and the two extremes try index arithmetic that could
  // overflow.
  for (const std::int32_t index : {-1, -2, VL_INT_MIN, count, count + 1, 1000, VL_INT_MAX}) {
    WVPinProperties props = pattern;
    SetStep("MD_GET_PIN_PROPERTIES for index %d past the list", index);
    const wv_intptr answer =
        record->dispatcher(record, MD_GET_PIN_PROPERTIES, index, 0, &props, 0.0f);
    // The record is examined only after an answer of 0; a wrong answer is reported by itself.
    if (answer != 0) {
      findings.Add("MD_GET_PIN_PROPERTIES answered " + std::to_string(answer) + " for index " +
                   std::to_string(index) + ", past its " + std::to_string(count) + " pins");
    } else if (std::memcmp(&props, &pattern, sizeof props) != 0) {
      findings.Add("MD_GET_PIN_PROPERTIES for index " + std::to_string(index) +
                   " answered 0 but wrote into the host's record");
    }
  }
}

} // namespace

// --- pin-table -----------------------------------------------------------------------------------

WVCheckResult CheckPinTable(WVCheckContext& ctx) {
  WVCheckOpening opening(ctx);
  auto& [findings, audit, instance] = opening;
  WVModuleRecord* record = instance.record();
  // A vector of its own, so nothing the instance does later can alter the reference.
  const std::vector<WVPinDescription> first = instance.pins();
  // This has to come first: the comparisons and the indices past the end mean something only when
  // the list has an end.
  if (first.size() >= static_cast<std::size_t>(VL_MAX_PINS)) {
    return Fail("MD_GET_PIN_PROPERTIES answers 1 for every index up to " +
                std::to_string(VL_MAX_PINS) + ": the list never ends");
  }
  CompareTables(first, ReadDescriptions(record), "when asked again", true, findings);

  CheckFilledRecords(record, first, findings);

  std::set<std::string> names;
  for (const WVPinDescription& pin : first) {
    // Null and empty names never enter the set, so two unnamed pins are reported as unnamed and
    // not as duplicates. For the names a, b, a it is the third pin that gets the finding, since
    // insert reports that the name was already there.
    if (!pin.has_name) {
      findings.Add("pin " + std::to_string(pin.info.index) + " has a null name");
    } else if (pin.info.name.empty()) {
      findings.Add("pin " + std::to_string(pin.info.index) + " has an empty name");
    } else if (!names.insert(pin.info.name).second) {
      findings.Add(PinLabel(pin) + ": the name is used by an earlier pin");
    }
    if (kit::FindDirection(pin.props.direction) == nullptr) {
      findings.Add(PinLabel(pin) + ": unknown direction " + std::to_string(pin.props.direction));
    }
    if (kit::FindDataType(pin.props.datatype) == nullptr) {
      findings.Add(PinLabel(pin) + ": unknown datatype " + std::to_string(pin.props.datatype));
    }
  }

  // The same answers after MD_OPEN and from a second instance.
  instance.Configure(48000.0f, 128);
  instance.Open();
  // It is still the same instance, so opening must not move its variables either.
  CompareTables(first, ReadDescriptions(record), "after MD_OPEN", true, findings);
  WVProcInstance second(ctx.plugin, audit);
  if (second.Create()) {
    CompareTables(first, second.pins(), "in a second instance", false, findings);
  }
  return findings.Result();
}

// --- declaration-rule ----------------------------------------------------------------------------

WVCheckResult CheckDeclarationRule(WVCheckContext& ctx) {
  WVCheckOpening opening(ctx);
  auto& [findings, audit, instance] = opening;
  const std::vector<WVPinDescription>& pins = instance.pins();
  for (std::size_t i = 0; i < pins.size(); ++i) {
    const WVPinDescription& pin = pins[i];
    if (!WVPinDeclarationIsValid(pin.props)) {
      findings.Add(PinLabel(pin) +
                   " has IO_PATCH_STORE without IO_PRIVATE, DR_OUT or IO_UI_COMMUNICATION");
    }
    // Only the last index passes: with 4 pins, i = 3 gives i + 1 = 4, while a repeatable pin at i
    // = 2 is reported.
    if ((pin.props.flags & IO_REPEATABLE) != 0 && i + 1 != pins.size()) {
      findings.Add(PinLabel(pin) + " has IO_REPEATABLE but is not the last pin");
    }
  }
  return findings.Result();
}

// --- list-texts ----------------------------------------------------------------------------------

namespace {

// An enumeration pin's list text reads, yields 16-bit choices, and holds its default.
void CheckEnumList(const WVPinDescription& pin, WVFindings& findings) {
  const std::string label = PinLabel(pin);
  const std::string dflt = Quote(pin.DefaultText(), QuoteMark::Double);
  if (!pin.HasList() || pin.ListText().empty()) {
    findings.Add(label + " is DT_ENUM without a list text");
    return;
  }
  const std::string list = Quote(pin.ListText(), QuoteMark::Double);
  // Returning here means the reader below is never built on a text that ReadableList refused.
  if (!ReadableList(pin.ListText())) {
    findings.Add(label + ": the range text " + list + " has no comma between its bounds");
    return;
  }
  it_enum_list reader(WidenListText(pin.ListText().c_str()));
  std::size_t entries = 0;
  bool out_of_range = false;
  std::int32_t bad_value = 0;
  // A full 16-bit range has 65536 values, so the limit lets it through whole and still ends a
  // range of millions. A range of consecutive values longer than the limit has left 16 bits well
  // before the walk stops.
  for (reader.First(); !reader.IsDone() && entries < 100000; reader.Next(), ++entries) {
    const std::int32_t v = reader.CurrentItem().value;
    if (v < std::numeric_limits<std::int16_t>::min() ||
        v > std::numeric_limits<std::int16_t>::max()) {
      // The walk goes on, so the message names the last value out of range: 40000, 5, 50000
      // reports 50000.
      out_of_range = true;
      bad_value = v;
    }
  }
  if (entries == 0) {
    findings.Add(label + ": the list text " + list + " yields no choice");
    return;
  }
  // There is no return here, so the default is still looked up in the list.
  if (out_of_range) {
    findings.Add(label + ": the list text " + list + " has the value " + std::to_string(bad_value) +
                 ", which a 16-bit DT_ENUM pin cannot carry");
  }
  if (pin.HasDefault()) {
    bool listed = false;
    if (const std::optional<std::int64_t> value = ParseIntegerStrict(pin.DefaultText())) {
      // The bounds are tested in 64 bits before the cast. Without them 4294967297 would be cut
      // down to 1 and could pass as a listed choice.
      listed = *value >= VL_INT_MIN && *value <= VL_INT_MAX &&
               EnumListContains(WidenListText(pin.ListText().c_str()),
                                static_cast<std::int32_t>(*value));
    } else {
      const std::u16string wanted = WidenListText(pin.DefaultText().c_str());
      // A default that is not an integer must equal the text of a choice. First rewinds the
      // reader, which the counting loop above has moved along.
      for (reader.First(); !reader.IsDone() && !listed; reader.Next()) {
        listed = reader.CurrentItem().text == wanted;
      }
    }
    if (!listed) {
      findings.Add(label + ": the default " + dflt + " is not a choice of " + list);
    }
  }
}

} // namespace

WVCheckResult CheckListTexts(WVCheckContext& ctx) {
  WVCheckOpening opening(ctx);
  auto& [findings, audit, instance] = opening;
  for (const WVPinDescription& pin : instance.pins()) {
    const std::string label = PinLabel(pin);
    const std::string dflt = Quote(pin.DefaultText(), QuoteMark::Double);
    switch (pin.props.datatype) {
    case DT_ENUM:
      CheckEnumList(pin, findings);
      break;
    case DT_FSAMPLE:
    case DT_FLOAT: {
      if (pin.HasDefault() && !ParseNumberStrict(pin.DefaultText())) {
        findings.Add(label + ": the default " + dflt + " is not a finite number in C notation");
      }
      break;
    }
    case DT_INT: {
      const std::optional<std::int64_t> value = ParseIntegerStrict(pin.DefaultText());
      // A pin without a default passes. Parsing into 64 bits lets 2147483648, one above the
      // largest allowed value, be seen as too large instead of wrapping to a negative number.
      if (pin.HasDefault() && (!value || *value < VL_INT_MIN || *value > VL_INT_MAX)) {
        findings.Add(label + ": the default " + dflt + " is not a 32-bit integer");
      }
      break;
    }
    case DT_BOOL:
      // The text must match exactly, so "true", "01" and "1.0" are all reported.
      if (pin.HasDefault() && pin.DefaultText() != "0" && pin.DefaultText() != "1") {
        findings.Add(label + ": the default " + dflt + " is neither \"0\" nor \"1\"");
      }
      break;
    // The remaining datatypes, DT_TEXT among them, have no rule for their texts here.
    default:
      break;
    }
  }
  return findings.Result();
}
} // namespace wvhost::validate
