// A patch played live, its edits checked like timeline entries and kept for the saved replay.
#include "host/serve/live.h"

#include "host/patchfile/text.h"
#include "host/render/outputs.h"
#include "host/render/signal_files.h"
#include "host/render/writers.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace wvhost {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

std::string Step(const std::string& place, const std::string& key) {
  return place + "/" + key;
}

[[noreturn]] void Fail(const std::string& place, const std::string& what) {
  throw LiveError((place.empty() ? std::string("/") : place) + ": " + what);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw PatchError(path.string() + ": cannot read the patch file");
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The verbs an edit may use: those of the timeline that act at one moment. A snapshot writes a
// file and so is no edit; a drag arrives as the moves the mouse makes, each at its own moment.
constexpr const char* LIVE_VERBS[] = {"set", "press", "drag", "release", "click", "randomise"};

json PointJson(std::int32_t x, std::int32_t y) {
  return json::array({x, y});
}

// A resolved action of the patch's own timeline as the entry that makes it again.
json EntryOf(const PatchAction& a) {
  switch (a.kind) {
  case PatchAction::Kind::Set:
    return {{"set", a.instance + "." + a.pin}, {"value", a.value}};
  case PatchAction::Kind::Mouse:
    switch (a.mouse) {
    case WVMouseAction::Down:
      return {{"press", a.instance}, {"point", PointJson(a.x, a.y)}};
    case WVMouseAction::Move:
      return {{"drag", a.instance}, {"points", json::array({PointJson(a.x, a.y)})}};
    case WVMouseAction::Up:
      return {{"release", a.instance}, {"point", PointJson(a.x, a.y)}};
    }
    break;
  case PatchAction::Kind::Snapshot:
    return {{"snapshot", a.instance}, {"label", a.label}};
  }
  return {};
}

} // namespace

LiveSession::LiveSession(const fs::path& patch, const DeliverableFinder& finder,
                         double tail_seconds)
    : m_file(patch), m_finder(finder), m_tail_seconds(tail_seconds) {
  Load();
}

void LiveSession::Load() {
  const std::string text = ReadFile(m_file);
  LoadedPatch loaded = ParsePatch(text, m_file.string(), m_finder, m_file.parent_path());
  json root = json::parse(text);
  StartPatch(loaded);
  // The patch's own timeline plays as in a render; its snapshots write files and are left out.
  WVEngine& patch = *loaded.patch;
  for (const PatchAction& a : loaded.timeline) {
    if (a.kind == PatchAction::Kind::Set) {
      patch.ScheduleSetPin(a.frame, a.instance, a.pin, a.value);
    } else if (a.kind == PatchAction::Kind::Mouse) {
      patch.ScheduleMouse(a.frame, a.instance, a.mouse, a.x, a.y);
    }
  }
  auto spool = std::make_unique<SignalSpool>(
      loaded, static_cast<std::uint64_t>(m_tail_seconds * patch.SampleRate()));
  // The old spool goes before the patch whose recordings it reads.
  m_spool = std::move(spool);
  m_loaded = std::move(loaded);
  m_root = std::move(root);
  m_edits.clear();
}

void LiveSession::Restart() {
  Load();
}

bool LiveSession::Settable(const WVInstance& instance, const WVPinInfo& pin) const {
  if (pin.IsOutput() && !pin.IsOnEditor()) {
    return false;
  }
  for (const WVConnection& c : m_loaded.patch->Connections()) {
    if (c.to_instance == instance.Name() && c.to_pin == pin.name) {
      return false;
    }
  }
  return true;
}

// The one verb of an edit, once its keys are those the verb takes.
std::string LiveSession::CheckVerb(const json& entry, const std::string& place) const {
  if (!entry.is_object()) {
    Fail(place, "an edit is an object such as {\"set\": \"clock.Tempo\", \"value\": 120}");
  }
  std::vector<std::string> verbs;
  for (const char* verb : LIVE_VERBS) {
    if (entry.contains(verb)) {
      verbs.push_back(verb);
    }
  }
  if (verbs.size() != 1) {
    Fail(place, "an edit has exactly one of the keys " +
                    Join(std::vector<std::string>(std::begin(LIVE_VERBS), std::end(LIVE_VERBS))));
  }
  const std::string verb = verbs.front();
  const std::vector<std::string> keys =
      verb == "set"         ? std::vector<std::string>{"set", "value"}
      : verb == "drag"      ? std::vector<std::string>{"drag", "points"}
      : verb == "randomise" ? std::vector<std::string>{"randomise"}
                            : std::vector<std::string>{verb, "point"};
  for (const auto& [key, value] : entry.items()) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      // The time is the server's: an edit takes effect at the next block.
      Fail(Step(place, key),
           "unknown key " + Quote(key) + " of a " + verb + " edit; keys: " + Join(keys));
    }
  }
  for (const std::string& key : keys) {
    if (!entry.contains(key)) {
      Fail(place, "a " + verb + " edit gives " + Quote(key));
    }
  }
  return verb;
}

const WVInstance& LiveSession::InstanceOf(const std::string& name,
                                          const std::string& target_place) const {
  const WVInstance* instance = m_loaded.patch->FindInstance(name);
  if (instance == nullptr) {
    Fail(target_place,
         "unknown instance " + Quote(name) + "; instances: " + Join(m_loaded.instances));
  }
  return *instance;
}

LiveSession::Op LiveSession::CheckSet(const WVInstance& instance, const WVPinInfo& pin,
                                      const json& value, const std::string& target_place,
                                      const std::string& value_place) const {
  const std::string name = instance.Name() + "." + pin.name;
  if (!Settable(instance, pin)) {
    Fail(target_place,
         name + (pin.IsOutput() ? " is an output of the module: it cannot be set"
                                : " is connected: it takes its value from the connection"));
  }
  std::string text;
  if (pin.datatype == DT_TEXT) {
    if (!value.is_string()) {
      Fail(value_place, name + " is a text pin: its value is a text, not " + value.type_name());
    }
    text = value.get<std::string>();
  } else if (value.is_boolean()) {
    if (pin.datatype != DT_BOOL) {
      Fail(value_place, name + " (" + DataTypeName(pin.datatype) + ") takes no true or false");
    }
    text = value.get<bool>() ? "1" : "0";
  } else if (value.is_number()) {
    text = value.dump();
  } else if (value.is_string()) {
    text = value.get<std::string>();
  } else {
    Fail(value_place, "the value of " + name + " is a number or a text, not " + value.type_name());
  }
  try {
    (void)m_loaded.patch->ParseValue(instance.Name(), pin.name, text);
  } catch (const WVHostError& e) {
    Fail(value_place, e.what());
  }
  Op op;
  op.action.kind = PatchAction::Kind::Set;
  op.action.instance = instance.Name();
  op.action.pin = pin.name;
  op.action.value = text;
  // Kept as the text the host read, so the replay reads exactly the same value.
  op.entry = {{"set", name}, {"value", text}};
  return op;
}

// A set edit: its target names "instance.pin".
LiveSession::Op LiveSession::CheckSetEntry(const json& entry, const std::string& place) const {
  const std::string target_place = Step(place, "set");
  const std::string target = entry["set"].get<std::string>();
  const auto dot = target.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == target.size()) {
    Fail(target_place, Quote(target) + " is not a pin: a pin is written \"instance.pin\"");
  }
  const WVInstance& instance = InstanceOf(target.substr(0, dot), target_place);
  const std::string pin_name = target.substr(dot + 1);
  const WVPinInfo* pin = instance.FindPin(pin_name);
  if (pin == nullptr) {
    std::vector<std::string> names;
    for (const WVPinInfo& p : instance.Pins()) {
      names.push_back(p.name);
    }
    Fail(target_place, "unknown pin " + Quote(pin_name) + " of " + Quote(instance.Name()) +
                           "; pins: " + Join(names));
  }
  return CheckSet(instance, *pin, entry["value"], target_place, Step(place, "value"));
}

LiveSession::Op LiveSession::CheckMouse(const WVInstance& instance, const std::string& target,
                                        WVMouseAction action, const json& point,
                                        const std::string& point_place) const {
  if (!point.is_array() || point.size() != 2 || !point[0].is_number_integer() ||
      !point[1].is_number_integer()) {
    Fail(point_place, "a point is [x, y] in whole panel pixels");
  }
  const std::int64_t x = point[0].get<std::int64_t>();
  const std::int64_t y = point[1].get<std::int64_t>();
  // The page sends points on the panel; one off it is a fault of the sender.
  if (x < 0 || y < 0 || x >= instance.PanelWidth() || y >= instance.PanelHeight()) {
    Fail(point_place, "(" + std::to_string(x) + ", " + std::to_string(y) +
                          ") lies outside the panel of " + Quote(target) + ", " +
                          std::to_string(instance.PanelWidth()) + " x " +
                          std::to_string(instance.PanelHeight()));
  }
  Op op;
  op.action.kind = PatchAction::Kind::Mouse;
  op.action.instance = target;
  op.action.mouse = action;
  op.action.x = static_cast<std::int32_t>(x);
  op.action.y = static_cast<std::int32_t>(y);
  op.entry = EntryOf(op.action);
  return op;
}

std::vector<LiveSession::Op> LiveSession::Check(const json& entry, const std::string& place) const {
  const std::string verb = CheckVerb(entry, place);
  const std::string target_place = Step(place, verb);
  if (!entry[verb].is_string()) {
    Fail(target_place, verb == "set" ? "the pin to set is a text \"instance.pin\""
                                     : "the instance is given by its name");
  }
  if (verb == "set") {
    return {CheckSetEntry(entry, place)};
  }
  const std::string target = entry[verb].get<std::string>();
  const WVInstance& instance = InstanceOf(target, target_place);
  if (verb == "randomise") {
    const WVPinInfo* pin = instance.FindPin("Randomise");
    if (pin == nullptr) {
      Fail(target_place, Quote(target) + " has no pin 'Randomise'");
    }
    // A change to 1 draws new values; the change back to 0 readies the pin for the next one.
    return {CheckSet(instance, *pin, 1, target_place, target_place),
            CheckSet(instance, *pin, 0, target_place, target_place)};
  }
  if (!DrawsPanel(instance)) {
    Fail(target_place, Quote(target) + " has no panel to take mouse input");
  }
  if (verb == "drag") {
    const json& points = entry["points"];
    if (!points.is_array() || points.empty()) {
      Fail(Step(place, "points"), "a drag has a list of points [[x, y], ...]");
    }
    std::vector<Op> ops;
    for (std::size_t k = 0; k < points.size(); ++k) {
      ops.push_back(CheckMouse(instance, target, WVMouseAction::Move, points[k],
                               Step(Step(place, "points"), std::to_string(k))));
    }
    return ops;
  }
  const std::string point_place = Step(place, "point");
  std::vector<Op> ops;
  if (verb == "press" || verb == "click") {
    ops.push_back(CheckMouse(instance, target, WVMouseAction::Down, entry["point"], point_place));
  }
  if (verb == "release" || verb == "click") {
    ops.push_back(CheckMouse(instance, target, WVMouseAction::Up, entry["point"], point_place));
  }
  return ops;
}

void LiveSession::Apply(const json& message) {
  std::vector<Op> ops;
  if (message.is_array()) {
    for (std::size_t i = 0; i < message.size(); ++i) {
      std::vector<Op> more = Check(message[i], "/" + std::to_string(i));
      ops.insert(ops.end(), more.begin(), more.end());
    }
  } else {
    ops = Check(message, "");
  }
  WVEngine& patch = *m_loaded.patch;
  const std::uint64_t frame = patch.Clock();
  for (const Op& op : ops) {
    if (op.action.kind == PatchAction::Kind::Set) {
      patch.SetPin(op.action.instance, op.action.pin, op.action.value);
    } else {
      patch.Mouse(op.action.instance, op.action.mouse, op.action.x, op.action.y);
    }
    m_edits.push_back({frame, op.entry});
  }
}

void LiveSession::RenderBlock() {
  // The recordings hand each block on to the spool and drop it, so that they never grow.
  m_loaded.patch->RenderBlocks(static_cast<std::uint64_t>(m_loaded.patch->BlockSize()),
                               [this](std::uint64_t first, std::uint64_t count) {
                                 m_spool->Take(first, static_cast<std::size_t>(count));
                               });
}

json LiveSession::ReplayPatch() const {
  const std::uint64_t clock = Clock();
  if (clock == 0) {
    throw LiveError("nothing has been played yet: there is no run to save");
  }
  const double rate = m_loaded.patch->SampleRate();
  json root = m_root;
  // A time reads back as its frame: round(frame / rate * rate) is the frame again.
  root["duration"] = static_cast<double>(clock) / rate;
  // Live edits were applied at a block's start, before the actions of the patch's own timeline
  // that fall on the same frame: at equal times the timeline keeps the order of the file.
  std::vector<std::pair<std::uint64_t, json>> entries;
  for (const Edit& e : m_edits) {
    entries.push_back({e.frame, e.entry});
  }
  for (const PatchAction& a : m_loaded.timeline) {
    // What lies at the frame not yet rendered has not happened in this run.
    if (a.frame < clock) {
      entries.push_back({a.frame, EntryOf(a)});
    }
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  json timeline = json::array();
  // A drag or a release with the button up does nothing (an editor follows the mouse only between
  // a press and a release), and a patch may not hold one: the page's mouse and the patch's own
  // timeline can interleave on one panel so that one of them releases the other's press.
  std::map<std::string, bool> down;
  for (auto& [frame, entry] : entries) {
    if (entry.contains("press")) {
      down[entry["press"].get<std::string>()] = true;
    } else if (entry.contains("drag") && !down[entry["drag"].get<std::string>()]) {
      continue;
    } else if (entry.contains("release")) {
      bool& is_down = down[entry["release"].get<std::string>()];
      if (!is_down) {
        continue;
      }
      is_down = false;
    }
    json timed = {{"time", static_cast<double>(frame) / rate}};
    timed.update(entry);
    timeline.push_back(std::move(timed));
  }
  root["timeline"] = std::move(timeline);
  // Deliverables named by a path are found from wherever the saved file is put.
  for (const std::string& name : m_loaded.instances) {
    json& entry = root["instances"][name];
    const std::string given = entry.value("deliverable", std::string());
    if (given.find('/') != std::string::npos || given.find('\\') != std::string::npos ||
        fs::path(given).has_extension()) {
      entry["deliverable"] = fs::absolute(m_loaded.patch->GetInstance(name).Deliverable().Path())
                                 .lexically_normal()
                                 .string();
    }
  }
  return root;
}

json LiveSession::ValueJson(const WVValue& value) const {
  switch (value.datatype) {
  case DT_FSAMPLE:
    return SampleToVolts(value.number);
  case DT_FLOAT:
    return value.number;
  case DT_TEXT:
    return value.text;
  default:
    return value.integer;
  }
}

json LiveSession::StatePatch() const {
  json root = m_root;
  root.erase("timeline");
  WVEngine& patch = *m_loaded.patch;
  for (const std::string& name : m_loaded.instances) {
    const WVInstance& instance = patch.GetInstance(name);
    json pins = root["instances"][name].value("pins", json::object());
    for (const WVPinInfo& pin : instance.Pins()) {
      if (!Settable(instance, pin)) {
        continue;
      }
      const WVValue value = patch.PinValue(name, pin.name);
      if (pin.datatype == DT_ENUM && !ChoiceText(pin, value.integer).empty()) {
        pins[pin.name] = ChoiceText(pin, value.integer);
      } else if (pin.datatype == DT_BOOL) {
        pins[pin.name] = value.integer != 0;
      } else {
        pins[pin.name] = ValueJson(value);
      }
    }
    if (!pins.empty()) {
      root["instances"][name]["pins"] = std::move(pins);
    }
  }
  return root;
}

void LiveSession::WriteOutputs(OutputFolder& folder) {
  WVEngine& patch = *m_loaded.patch;
  const std::uint64_t frames = Clock();
  // Written from the spool a stretch at a time, by the rule `wvhost run` writes its blocks by.
  SignalFiles signals(m_loaded, m_loaded.record_numbers.empty() ? "" : folder.Stage("signals.wav"),
                      m_loaded.voice ? folder.Stage("voice.wav") : "", frames);
  m_spool->Replay(signals);
  signals.CloseWav();
  signals.CloseVoice();
  for (const std::string& name : m_loaded.instances) {
    if (DrawsPanel(patch.GetInstance(name))) {
      const WVImage image = PaintPanel(patch, name).image;
      WritePanelPng(folder.Stage("panel-" + name + ".png"), image.width, image.height,
                    image.pixels.data());
    }
  }
}

} // namespace wvhost
