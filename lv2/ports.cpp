/*
 * Loads every deliverable once and turns its pin table into the ports and parameters of each
 * plug-in. Catalog first gathers plain definitions (one per module, two fixed patches, then audio
 * twins) and passes each to Build, which sets up the units and links and then has AddPin work
 * through the pins in table order. A port's index is its place in the layout's list, so the order
 * of units and pins fixes the numbering. Layouts point at pins inside the deliverables, which they
 * share and keep alive.
 */
#include "ports.h"

#include "host/core/values.h"
#include "wv_deliverable_list.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <map>
#include <set>

namespace wvlv2 {

using wvhost::WVPinInfo;

const std::vector<std::string>& DeliverableNames() {
  static const std::vector<std::string> names(std::begin(wvpack::DELIVERABLE_NAMES),
                                              std::end(wvpack::DELIVERABLE_NAMES));
  return names;
}

// A separator is written only after a character that is not one, so runs collapse and leading ones
// vanish. "Gate %" grows to "gate_", then to "gate_percent_", and loses its last underscore at the
// end.
std::string Symbol(std::string_view name) {
  std::string symbol;
  for (const char c : name) {
    // The character functions are undefined for negative values, which a plain char above 127 may
    // have.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0) {
      symbol += static_cast<char>(std::tolower(u));
    } else if (c == '%') {
      symbol += symbol.empty() || symbol.back() == '_' ? "percent_" : "_percent_";
    } else if (!symbol.empty() && symbol.back() != '_') {
      symbol += '_';
    }
  }
  while (!symbol.empty() && symbol.back() == '_') {
    symbol.pop_back();
  }
  // An LV2 symbol may not be empty or start with a digit: "3 Way" becomes "pin_3_way", and a name
  // with no usable character becomes "pin_".
  if (symbol.empty() || std::isdigit(static_cast<unsigned char>(symbol.front())) != 0) {
    symbol = "pin_" + symbol;
  }
  return symbol;
}

namespace {

// A number of a list text ("200", " -5"), blanks around it allowed, in the C locale.
std::optional<double> ListNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') {
    text.remove_prefix(1);
  }
  while (!text.empty() && text.back() == ' ') {
    text.remove_suffix(1);
  }
  // from_chars accepts a minus sign but no plus, so a leading plus has to go first.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "5" passes, while "5x" and a blank entry give nothing.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

} // namespace

// Leaves both outputs untouched when it returns false, which happens for another pin type, a
// missing list text, fewer than two entries or an entry that is no number.
bool SampleRange(const WVPinInfo& pin, float& minimum, float& maximum) {
  if (pin.datatype != DT_FSAMPLE || !pin.list_text) {
    return false;
  }
  const std::string& text = *pin.list_text;
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) {
    return false;
  }
  // In "200,30,5" the commas are at 3 and 6, so the second entry is the 2 characters from 4, "30".
  // Without a second comma it runs to the end of the text.
  const std::size_t second_end = text.find(',', comma + 1);
  const auto high = ListNumber(std::string_view(text).substr(0, comma));
  const auto low = ListNumber(std::string_view(text).substr(
      comma + 1, second_end == std::string::npos ? std::string::npos : second_end - comma - 1));
  if (!high || !low) {
    return false;
  }
  // The two numbers may come in either order; the larger is always the maximum.
  maximum = wvhost::VoltsToSample(std::max(*high, *low));
  minimum = wvhost::VoltsToSample(std::min(*high, *low));
  return true;
}

// Matches the unit's patch name and the exact pin name. The unit must be a valid index, and the
// result points into this layout's own links, so it lasts only as long as they do.
const LinkDef* PluginLayout::FeedOf(int unit, const WVPinInfo& pin) const {
  for (const LinkDef& link : links) {
    if (link.to_unit == units[static_cast<std::size_t>(unit)].name && link.to_pin == pin.name) {
      return &link;
    }
  }
  return nullptr;
}

namespace {

struct PluginDef {
  std::string id;
  std::string label;
  std::string comment;
  bool audio_twin = false;
  std::vector<UnitDef> units;
  std::vector<LinkDef> links;
};

bool HasSamplePins(const wvhost::WVDeliverable& deliverable) {
  return std::any_of(deliverable.Pins().begin(), deliverable.Pins().end(),
                     [](const WVPinInfo& pin) { return pin.datatype == DT_FSAMPLE; });
}

// Reads the layout's URI, units, links and twin flag, so Build must fill those in first.
void AddPin(PluginLayout& layout, int unit, const WVPinInfo& pin, bool prefix) {
  // Only the receiving end of a link is dropped here; an output that feeds another unit still gets
  // its port unless it is private.
  if ((pin.flags & IO_PRIVATE) != 0 || (pin.IsInput() && layout.FeedOf(unit, pin) != nullptr)) {
    return;
  }
  const std::string symbol =
      (prefix ? layout.units[static_cast<std::size_t>(unit)].name + "_" : std::string()) +
      Symbol(pin.name);
  const std::string name =
      prefix ? layout.units[static_cast<std::size_t>(unit)].name + " " + pin.name : pin.name;
  // An output only an editor writes can be set from outside too (the editor then reads it back).
  const bool writable = pin.IsInput() || pin.IsEditorOnly();
  if (pin.datatype == DT_TEXT || pin.datatype == DT_INT) {
    ParamLayout param;
    param.uri = layout.uri + "#" + symbol;
    param.label = name;
    param.symbol = symbol;
    param.text = pin.datatype == DT_TEXT;
    param.writable = writable;
    param.unit = unit;
    param.pin = &pin;
    layout.params.push_back(param);
    // A text ends here as a parameter alone, while an integer goes on to get a control port as
    // well.
    if (pin.datatype == DT_TEXT) {
      return;
    }
  }
  PortLayout port;
  // The port is appended only after the switch, so a type that returns early leaves no gap in the
  // numbering.
  port.index = static_cast<std::uint32_t>(layout.ports.size());
  port.output = pin.IsOutput();
  port.symbol = symbol;
  port.name = name;
  port.unit = unit;
  port.pin = &pin;
  const wvhost::WVValue start = wvhost::detail::DefaultValue(pin);
  switch (pin.datatype) {
  case DT_FSAMPLE: {
    port.type = layout.audio_twin ? PortType::Audio : PortType::CV;
    float low = 0.0f;
    float high = 0.0f;
    if (SampleRange(pin, low, high)) {
      port.minimum = low;
      port.maximum = high;
    }
    if (pin.default_text && pin.IsInput()) {
      port.default_value = start.number;
    }
    break;
  }
  case DT_ENUM: {
    port.integer = true;
    port.enumeration = true;
    int lowest = 0;
    int highest = 0;
    // The first choice seeds both bounds. Choices 2 and 5 give 2 to 5, where starting from zero
    // would give 0 to 5; an empty list gives 0 to 0.
    bool first = true;
    for (const wvhost::detail::Choice& choice :
         wvhost::detail::ReadChoices(pin.list_text.value_or(""))) {
      port.scale_points.push_back({choice.text, static_cast<float>(choice.value)});
      lowest = first ? choice.value : std::min(lowest, choice.value);
      highest = first ? choice.value : std::max(highest, choice.value);
      first = false;
    }
    port.minimum = static_cast<float>(lowest);
    port.maximum = static_cast<float>(highest);
    port.default_value = static_cast<float>(start.integer);
    break;
  }
  case DT_INT:
    port.integer = true;
    port.minimum = static_cast<float>(-EXACT_INTEGER_LIMIT);
    port.maximum = static_cast<float>(EXACT_INTEGER_LIMIT);
    // A default of 20000000 is held to 16777216 on the port, keeping it within the range declared
    // above.
    port.default_value = static_cast<float>(
        std::clamp<double>(start.integer, -EXACT_INTEGER_LIMIT, EXACT_INTEGER_LIMIT));
    break;
  case DT_BOOL:
    port.integer = true;
    port.toggled = true;
    port.minimum = 0.0f;
    port.maximum = 1.0f;
    port.default_value = start.integer != 0 ? 1.0f : 0.0f;
    break;
  case DT_FLOAT:
    port.default_value = start.number;
    break;
  default:
    return; // a type of no port
  }
  layout.ports.push_back(port);
}

PluginLayout
Build(const PluginDef& def,
      const std::map<std::string, std::shared_ptr<const wvhost::WVDeliverable>>& loaded) {
  PluginLayout layout;
  layout.id = def.id;
  layout.uri = std::string(URI_BASE) + def.id;
  layout.label = def.label;
  layout.comment = def.comment;
  layout.audio_twin = def.audio_twin;
  layout.units = def.units;
  layout.links = def.links;
  // Units of one patch can have pins of the same name, so their symbols carry the unit name; a
  // single module needs none.
  const bool prefix = def.units.size() > 1;
  for (std::size_t u = 0; u < def.units.size(); ++u) {
    const auto& deliverable = loaded.at(def.units[u].deliverable);
    layout.deliverables.push_back(deliverable);
    if (deliverable->DeclaresEditor()) {
      layout.has_editors = true;
      // The first unit whose editor draws becomes the panel; later ones do not replace it.
      if ((deliverable->Identity().flags & MF_EDITOR_DRAWS) != 0 && layout.panel_unit < 0) {
        layout.panel_unit = static_cast<int>(u);
      }
    }
  }
  for (std::size_t u = 0; u < def.units.size(); ++u) {
    for (const WVPinInfo& pin : layout.deliverables[u]->Pins()) {
      AddPin(layout, static_cast<int>(u), pin, prefix);
    }
  }
  // The message ports come after all pin ports, so their presence never shifts a pin's index. With
  // neither parameters nor a panel, both optional indices stay empty.
  if (!layout.params.empty() || layout.panel_unit >= 0) {
    PortLayout control;
    control.index = static_cast<std::uint32_t>(layout.ports.size());
    control.type = PortType::AtomIn;
    control.symbol = "control";
    control.name = "Control";
    layout.control_port = control.index;
    layout.ports.push_back(control);
    PortLayout notify;
    notify.index = static_cast<std::uint32_t>(layout.ports.size());
    notify.type = PortType::AtomOut;
    notify.output = true;
    notify.symbol = "notify";
    notify.name = "Notify";
    layout.notify_port = notify.index;
    layout.ports.push_back(notify);
  }
  // Symbols are unique within a plug-in: a repeated one takes a number.
  std::set<std::string> seen;
  // Earlier ports keep their symbol: two pins "out" become "out" and "out_2", counting on while a
  // number is taken. The message ports take part too, so a single module's pin "Control" keeps
  // "control" and the message port becomes "control_2".
  for (PortLayout& port : layout.ports) {
    std::string symbol = port.symbol;
    for (int n = 2; !seen.insert(symbol).second; ++n) {
      symbol = port.symbol + "_" + std::to_string(n);
    }
    port.symbol = symbol;
  }
  return layout;
}

} // namespace

std::vector<PluginLayout> Catalog(const std::string& folder) {
  std::map<std::string, std::shared_ptr<const wvhost::WVDeliverable>> loaded;
  // Definitions that use the same module share one loaded deliverable. A failed load throws out of
  // Catalog, so no partial list is returned.
  for (const std::string& name : DeliverableNames()) {
    loaded[name] =
        wvhost::WVDeliverable::Load(folder + "/" + wvhost::WVDeliverable::FileName(name));
  }
  std::vector<PluginDef> defs;
  for (const std::string& name : DeliverableNames()) {
    const auto& d = *loaded.at(name);
    const std::string about = d.Identity().name + ", " + d.Identity().about;
    defs.push_back(
        {name, name, "The module " + name + " (" + about + ").", false, {{name, name}}, {}});
  }
  defs.push_back({"gaterow-sequencer",
                  "Gate-row sequencer",
                  "A gate row played by array-to-sequence: sixteen on/off cells, clicked on the "
                  "panel, selected by the index (1.0 per ten steps) and played as 1.0 or 0.",
                  false,
                  {{"gates", "vh_gaterow"}, {"seq", "vh_arraytoseq"}},
                  {{"gates", "Array", "seq", "Array"}}});
  defs.push_back(
      {"note-sequencer",
       "Note sequencer",
       "An integer multi-slider through pitch/octave-to-array into array-to-sequence: "
       "sixteen notes, dragged on the panel, played as pitches of 1/12 per step.",
       false,
       {{"notes", "vh_multislider_int"}, {"pitch", "vh_pitchocttoarray"}, {"seq", "vh_arraytoseq"}},
       {{"notes", "Array", "pitch", "Pitch"}, {"pitch", "Out", "seq", "Array"}}});
  // Every plug-in with sample pins has an audio-port twin.
  const std::size_t originals = defs.size();
  for (std::size_t i = 0; i < originals; ++i) {
    // A copy, not a reference, since the push_back below may move the list's elements.
    PluginDef twin = defs[i];
    const bool samples = std::any_of(twin.units.begin(), twin.units.end(), [&](const UnitDef& u) {
      return HasSamplePins(*loaded.at(u.deliverable));
    });
    if (samples) {
      twin.id += "-audio";
      twin.label += " (audio ports)";
      twin.comment += " Audio ports in place of CV ports, for hosts that take no CV.";
      twin.audio_twin = true;
      defs.push_back(twin);
    }
  }
  std::vector<PluginLayout> catalog;
  // Twins follow all originals. The entry points pair descriptors with layouts by position, so
  // this order is also the plug-in index the host sees.
  for (const PluginDef& def : defs) {
    catalog.push_back(Build(def, loaded));
  }
  return catalog;
}

} // namespace wvlv2
