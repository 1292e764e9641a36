// The LV2 face of the pack, worked out from the modules' own pin tables: which plug-ins the bundle
// holds, which modules each one runs, and which port or parameter each pin becomes. The Turtle
// generator writes these descriptions and the adapter serves them, both from this one place, so
// the bundle's files cannot drift from what the binary does.
//
// The rules, pin by pin:
// - sample pins (DT_FSAMPLE) are CV ports carrying the modules' own values (1.0 is 10 V); the
//   range is the first two numbers of the pin's list text ("200,30,..." is 20.0 to 3.0) and the
//   default its default text, both in volts divided by 10. The audio-port twin of a processing
//   module has audio ports in their place, for hosts that take no CV ports.
// - enumerations (DT_ENUM) are integer control ports with one scale point per choice of the list;
// - integers (DT_INT) are integer control ports from -2^24 to 2^24 (every integer there is exact
//   in a float) and also atom:Int parameters, which carry any 32-bit value;
// - booleans (DT_BOOL) are toggled control ports; numbers (DT_FLOAT) float control ports;
// - texts (DT_TEXT) are atom:String parameters, set and read with patch:Set / patch:Get;
// - private pins (IO_PRIVATE) are the adapter's own business and become nothing;
// - an input fed inside the plug-in (in a sequencer's fixed patch) becomes nothing.
// Port symbols are the pin names in lower case, "%" read as "percent" and every run of other
// characters an underscore ("Gate %" is "gate_percent"); in a
// plug-in of several modules each symbol starts with the module's name in the patch.
#pragma once

#include "host/core/host.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wvlv2 {

// Every URI of the pack lives under this name of its own.
inline constexpr std::string_view URI_BASE = "urn:wvpack:lv2:";
// The bundle's folder name, its adapter and its panel binary.
inline constexpr std::string_view BUNDLE_NAME = "wvpack.lv2";
inline constexpr std::string_view ADAPTER_BINARY = "wvpack_lv2.so";
inline constexpr std::string_view UI_BINARY = "wvpack_lv2_ui.so";

// The largest magnitude a control port carries exactly: every integer up to 2^24 is a float.
inline constexpr double EXACT_INTEGER_LIMIT = 16777216.0;

// A fixed patch of modules inside one plug-in.
struct UnitDef {
  std::string name;        // instance name in the patch ("gates")
  std::string deliverable; // "vh_gaterow"
};
struct LinkDef {
  std::string from_unit, from_pin, to_unit, to_pin;
};

enum class PortType { CV, Audio, Control, AtomIn, AtomOut };

struct ScalePoint {
  std::string label;
  float value = 0.0f;
};

struct PortLayout {
  std::uint32_t index = 0; // LV2 port index
  PortType type = PortType::Control;
  bool output = false;
  std::string symbol;
  std::string name;
  int unit = -1; // the module it reaches; -1 for the message ports
  const wvhost::WVPinInfo* pin = nullptr;
  bool integer = false, toggled = false, enumeration = false;
  std::optional<float> minimum, maximum, default_value;
  std::vector<ScalePoint> scale_points;
};

// An atom parameter: a text pin (atom:String) or an integer pin (atom:Int).
struct ParamLayout {
  std::string uri;
  std::string label;
  std::string symbol; // the key in the plug-in's state
  bool text = true;   // atom:String; false: atom:Int
  bool writable = true;
  int unit = -1;
  const wvhost::WVPinInfo* pin = nullptr;
};

struct PluginLayout {
  std::string id;  // the URI's last part: "vh_counter", "vh_counter-audio", "gaterow-sequencer"
  std::string uri; // URI_BASE + id
  std::string label;
  std::string comment;
  bool audio_twin = false;
  std::vector<UnitDef> units;
  std::vector<LinkDef> links;
  std::vector<std::shared_ptr<const wvhost::WVDeliverable>> deliverables; // one per unit
  std::vector<PortLayout> ports;
  std::vector<ParamLayout> params;
  int panel_unit = -1; // the unit whose editor draws the panel the UI shows, -1 for none
  bool has_editors = false;
  std::optional<std::uint32_t> control_port, notify_port;

  // The unit and the pin that a link feeds, or null when nothing inside the plug-in feeds it.
  const LinkDef* FeedOf(int unit, const wvhost::WVPinInfo& pin) const;
};

// The deliverables the pack ships, in the bundle's order.
const std::vector<std::string>& DeliverableNames();

// Every plug-in of the bundle whose modules are found in `folder` (the bundle's own folder, an
// absolute path), with its ports and parameters. Each deliverable is loaded once, by its absolute
// path. Throws wvhost::WVHostError when a deliverable does not load.
std::vector<PluginLayout> Catalog(const std::string& folder);

// The port symbol of a pin name: "Gate %" -> "gate_percent", "Random Seed" -> "random_seed".
std::string Symbol(std::string_view name);

// The sample range of a sample pin's list text ("5,-5,5,-5" is 0.5 down to -0.5), if it has one.
bool SampleRange(const wvhost::WVPinInfo& pin, float& minimum, float& maximum);

} // namespace wvlv2
