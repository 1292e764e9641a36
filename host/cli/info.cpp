// `wvhost info`: a deliverable's identity and its pin table, laid out like the pin tables of the
// module descriptions (index, audio-side position, name, direction, data type, flags, default,
// list text).
#include "host/cli/commands.h"
#include "host/cli/identity_probe.h"
#include "host/core/boundary.h"
#include "host/core/text_rules.h"
#include "host/patchfile/patch.h"
#include "host/patchfile/text.h"
#include "wv_deliverable_list.h"

#include <algorithm>
#include <map>
#include <ostream>

namespace wvhost::cli {
namespace {

// The digits are taken from the low end and each is put in front of the last. The cast to unsigned
// makes the shift bring in zeros, so that -1 ends as 0xFFFFFFFF and the loop stops. The test comes
// after the body, so 0 gives 0x0 and not a bare prefix.
std::string Hex(std::int32_t v) {
  static const char* const DIGITS = "0123456789ABCDEF";
  auto u = static_cast<std::uint32_t>(v);
  std::string s;
  do {
    s.insert(s.begin(), DIGITS[u & 0xF]);
    u >>= 4;
  } while (u != 0);
  return "0x" + s;
}

// A code that the table does not hold is written as its decimal number, so the row is still
// printed.
std::string DirectionCode(std::int32_t d) {
  const kit::WVCodeName* entry = kit::FindDirection(d);
  return entry != nullptr ? entry->symbol : std::to_string(d);
}

std::string DataTypeCode(std::int32_t t) {
  const kit::WVCodeName* entry = kit::FindDataType(t);
  return entry != nullptr ? entry->symbol : std::to_string(t);
}

// Zero is answered before PinFlagNames is asked; any other value ends with its hex form, which
// shows all of its bits.
std::string PinFlagCodes(std::int32_t flags) {
  return flags == 0 ? "none" : PinFlagNames(flags, ", ") + " (" + Hex(flags) + ")";
}

// Two bits are spelled out and the hex form in front carries the rest. With neither bit set the
// text ends in "(no editor)", even when other bits are set.
std::string ModuleFlagCodes(std::int32_t flags) {
  std::vector<std::string> names;
  if ((flags & MF_EDITOR) != 0) {
    names.push_back("MF_EDITOR");
  }
  if ((flags & MF_EDITOR_DRAWS) != 0) {
    names.push_back("MF_EDITOR_DRAWS");
  }
  return Hex(flags) + (names.empty() ? " (no editor)" : " (" + Join(names) + ")");
}

// A module's text as it stands, or (none).
std::string Quoted(const std::optional<std::string>& text) {
  return text ? Quote(Printable(*text), QuoteMark::Double) : "(none)";
}

// An enumeration's default with the name of its choice: "0" (Off), "0" (1/1).
std::string DefaultText(const WVPinInfo& pin) {
  std::string text = Quoted(pin.default_text);
  if (pin.datatype != DT_ENUM || !pin.default_text || !pin.list_text ||
      pin.list_text->rfind("range", 0) == 0) {
    return text;
  }
  // The range is tested on the 64-bit value because the cast below would cut it: 4294967296 would
  // become 0 and get the name of the first choice. A default that is no whole number stays without
  // a name.
  const std::optional<std::int64_t> value = ParseIntegerStrict(*pin.default_text);
  if (!value || *value < INT32_MIN || *value > INT32_MAX) {
    return text;
  }
  const std::string name = ChoiceText(pin, static_cast<std::int32_t>(*value));
  return name.empty() ? text : text + " (" + Printable(name) + ")";
}

// The section of docs/modules.md that explains a deliverable of the pack; none for a plug-in
// that is not one of the pack's.
std::string ReferenceSection(const std::filesystem::path& path) {
  const std::string stem = path.stem().string();
  for (const wvpack::WVListedDeliverable& listed : wvpack::DELIVERABLES) {
    if (stem == listed.name && *listed.reference != '\0') {
      return std::string("docs/modules.md#") + listed.reference;
    }
  }
  return {};
}

} // namespace

// The identity and the pins are read in a child process: a deliverable that crashes or ends the
// process while loading is reported, not the end of the verb. Texts of the deliverable reach the
// terminal with their control characters escaped.
int RunInfo(const InfoOptions& options, std::ostream& out, std::ostream& err) {
  // Declared outside the try block because the printing below uses it. Nothing goes to `out`
  // before the probe has succeeded, so a failure leaves one message on `err` and the exit code 1.
  ProbedDeliverable deliverable;
  try {
    DeliverableFinder finder{options.plugin_dir.empty() ? DefaultPluginDir() : options.plugin_dir};
    deliverable = ProbeDeliverable(finder, options.deliverable);
  } catch (const std::exception& e) {
    err << "wvhost info: " << Printable(e.what()) << "\n";
    return 1;
  }
  const WVDeliverableIdentity& id = deliverable.identity;
  out << Printable(options.deliverable) << "  (" << Printable(deliverable.path) << ")\n";
  out << "  name         \"" << Printable(id.name) << "\"\n";
  out << "  id           \"" << Printable(id.id) << "\"\n";
  out << "  about        \"" << Printable(id.about) << "\"\n";
  out << "  flags        " << ModuleFlagCodes(id.flags) << "\n";
  out << "  sdk version  " << id.sdk_version << "\n";
  out << "  pins         " << deliverable.pins.size() << " described, " << deliverable.audio_pins
      << " on the processing side\n";
  const std::string reference = ReferenceSection(deliverable.path);
  if (!reference.empty()) {
    out << "  reference    " << reference << " (pins in the patch's units, panel, example)\n";
  }
  out << "\n";

  // The headings are row 0 of the same table, so they count towards the column widths. Each row
  // added below must have as many cells as this one, since the widths are sized from it.
  std::vector<std::vector<std::string>> rows = {
      {"Index", "Position", "Name", "Direction", "Data type", "Flags", "Default", "List text"}};
  for (const WVPinInfo& pin : deliverable.pins) {
    std::string default_text = DefaultText(pin);
    // A pin without a default text but with a first value reads: (none); a new editor sets 5.
    if (const auto it = deliverable.first_values.find(pin.name);
        it != deliverable.first_values.end()) {
      default_text += "; a new editor sets " + Printable(it->second);
    }
    rows.push_back(
        {std::to_string(pin.index), pin.position >= 0 ? std::to_string(pin.position) : "none",
         Quote(Printable(pin.name), QuoteMark::Double), DirectionCode(pin.direction),
         DataTypeCode(pin.datatype), PinFlagCodes(pin.flags), default_text, Quoted(pin.list_text)});
  }
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      widths[c] = std::max(widths[c], row[c].size());
    }
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string line;
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const bool last = c + 1 == rows[r].size();
      line += rows[r][c];
      if (!last) {
        // The width is the largest size in the column, so the subtraction cannot go below zero.
        // The two extra spaces are the gap that the rule under the headings repeats; the last cell
        // gets no padding.
        line += std::string(widths[c] - rows[r][c].size() + 2, ' ');
      }
    }
    out << line << "\n";
    if (r == 0) {
      std::string rule;
      for (std::size_t c = 0; c < widths.size(); ++c) {
        rule += std::string(widths[c], '-') + (c + 1 == widths.size() ? "" : "  ");
      }
      out << rule << "\n";
    }
  }
  return 0;
}

// Returns 1 for a missing folder, for a folder without deliverables and for one or more that did
// not load. In the last case the whole table is still printed.
int RunList(const std::filesystem::path& plugin_dir, std::ostream& out, std::ostream& err) {
  const DeliverableFinder finder{plugin_dir.empty() ? DefaultPluginDir() : plugin_dir};
  // The error_code form does not throw: a folder that cannot be examined is treated like one that
  // is not there.
  if (std::error_code ec; !std::filesystem::is_directory(finder.plugin_dir, ec)) {
    err << "wvhost list: there is no plug-in folder '" << finder.plugin_dir.string()
        << "' (give one with --plugins DIR)\n";
    return 1;
  }
  const std::vector<std::string> names = finder.Available();
  if (names.empty()) {
    err << "wvhost list: no deliverable in " << finder.plugin_dir.string() << "\n";
    return 1;
  }
  // Each deliverable is read in a child process of its own: one that crashes or ends the process
  // while loading is named with how, and the others are still listed.
  std::vector<std::vector<std::string>> rows;
  int failed = 0;
  for (const std::string& name : names) {
    try {
      const ProbedDeliverable d = ProbeDeliverable(finder, name);
      const std::int32_t flags = d.identity.flags;
      // MF_EDITOR is tested first, so a deliverable that sets MF_EDITOR_DRAWS alone is listed as
      // having no editor.
      const std::string editor = (flags & MF_EDITOR) == 0         ? "no editor"
                                 : (flags & MF_EDITOR_DRAWS) != 0 ? "editor with a panel"
                                                                  : "editor, no panel";
      rows.push_back(
          {Printable(name), Quote(Printable(d.identity.name), QuoteMark::Double), editor});
    } catch (const std::exception& e) {
      // A failure fills the same three cells as a success, so it lines up with the others; the
      // reason, which may be long, goes in the last column, which is not padded.
      rows.push_back({Printable(name), "does not load:", Printable(e.what())});
      ++failed;
    }
  }
  std::size_t widths[2] = {0, 0};
  for (const auto& row : rows) {
    widths[0] = std::max(widths[0], row[0].size());
    widths[1] = std::max(widths[1], row[1].size());
  }
  out << "deliverables in " << finder.plugin_dir.string() << "\n";
  for (const auto& row : rows) {
    out << "  " << row[0] << std::string(widths[0] - row[0].size() + 2, ' ') << row[1]
        << std::string(widths[1] - row[1].size() + 2, ' ') << row[2] << "\n";
  }
  return failed == 0 ? 0 : 1;
}

} // namespace wvhost::cli
