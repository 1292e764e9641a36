/*
 * Turns the JSON text of a patch into a LoadedPatch that is ready to start, and reports mistakes
 * as a PatchError that names the place in the file. ParsePatch gives the text to a Loader, which
 * checks each section and at once applies it to a WVPatch, so later sections are checked against
 * what earlier ones built. DeliverableFinder turns the names in the patch into loaded libraries.
 * Values of editor-only pins are set aside while loading and applied by StartPatch, so a loaded
 * patch has to be started through that function.
 */
#include "patch.h"

#include "text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>

namespace wvhost::cli {
namespace fs = std::filesystem;
// Keeps the file's order of instances and pins, which the summary and the messages follow.
using json = nlohmann::ordered_json;

namespace {

// Most channels a WAV file can hold.
constexpr std::size_t MAX_RECORDED = 1024;
// Limit for each side of a panel, which keeps a panel picture to 4096 * 4096 = 16,777,216 pixels.
constexpr std::int32_t MAX_PANEL_SIDE = 4096;

// LoadAction looks for these keys to find out what an action is. A verb added here without a
// branch of its own there would be checked like press, click and release, and then add nothing to
// the timeline.
const char* const VERBS[] = {"set", "press", "drag", "release", "click", "randomise", "snapshot"};

std::string Quote(std::string_view s) {
  return "'" + std::string(s) + "'";
}

// A JSON pointer step: "~" and "/" in a key are written "~0" and "~1".
std::string Step(const std::string& parent, std::string_view key) {
  // Each character is looked at once, so the "~" of a written "~1" is not escaped again: the key
  // "a/b" under "/instances" gives "/instances/a~1b".
  std::string out = parent + "/";
  for (const char ch : key) {
    if (ch == '~') {
      out += "~0";
    } else if (ch == '/') {
      out += "~1";
    } else {
      out += ch;
    }
  }
  return out;
}
std::string Step(const std::string& parent, std::size_t index) {
  return parent + "/" + std::to_string(index);
}

// Whole numbers are read in the type the JSON library holds them in, so large unsigned ones keep
// their value. For the others to_chars gives the shortest text that reads back as the same double,
// whatever the locale: 0.50 becomes "0.5" and 2.0 becomes "2". The buffer is longer than any such
// text.
std::string NumberText(const json& v) {
  if (v.is_number_integer()) {
    return v.is_number_unsigned() ? std::to_string(v.get<std::uint64_t>())
                                  : std::to_string(v.get<std::int64_t>());
  }
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v.get<double>());
  return std::string(buffer, r.ptr);
}

// Drops spaces and tabs at both ends. A text of nothing else becomes empty, which Endpoint then
// refuses because it holds no full stop.
std::string Trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) {
    return {};
  }
  const auto e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// The full stop is left out on purpose of the syntax: Endpoint splits "instance.pin" at the first
// one, so an instance name must not contain it. LoadAction adds it for snapshot labels. Plain
// ASCII ranges keep the answer independent of the locale.
bool IsNameCharacter(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '_' || ch == '-';
}

// Serves one Load, which moves the result out at the end. The finder is held by reference and must
// outlive the object. The helpers that look up instances, pins and connections go through m_patch,
// so they may be called only after Load has created the patch.
class Loader {
public:
  Loader(std::string file, const DeliverableFinder& finder, fs::path base)
      : m_file(std::move(file)), m_finder(finder), m_base(std::move(base)) {}

  LoadedPatch Load(const std::string& text);

private:
  // An empty place stands for the root of the document and is shown as "/". Callers rely on this
  // never returning: they use a pointer right after its null check, and RecordPin has no return
  // after its catch block.
  [[noreturn]] void Fail(const std::string& place, const std::string& what) const {
    throw PatchError(m_file + ": " + (place.empty() ? std::string("/") : place) + ": " + what);
  }

  // Keys outside `allowed` are typing errors, except those that begin with "_" (comments).
  void Keys(const json& object, const std::string& place,
            std::initializer_list<const char*> allowed) const {
    for (const auto& [key, value] : object.items()) {
      if (!key.empty() && key.front() == '_') {
        continue;
      }
      if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; })) {
        Fail(Step(place, key), "unknown key " + Quote(key) + "; keys here: " +
                                   Join(std::vector<std::string>(allowed.begin(), allowed.end())));
      }
    }
  }

  // Hands back the reference it was given, so that a value can be checked and used in one
  // expression. The same holds for Array; the JSON document has to outlive the result.
  const json& Object(const json& v, const std::string& place, const char* what) const {
    if (!v.is_object()) {
      Fail(place, std::string(what) + " is a JSON object, not " + v.type_name());
    }
    return v;
  }
  const json& Array(const json& v, const std::string& place, const char* what) const {
    if (!v.is_array()) {
      Fail(place, std::string(what) + " is a JSON array, not " + v.type_name());
    }
    return v;
  }
  std::string String(const json& v, const std::string& place, const char* what) const {
    if (!v.is_string()) {
      Fail(place, std::string(what) + " is a text, not " + v.type_name());
    }
    return v.get<std::string>();
  }
  // Whole numbers pass as well, so a duration may be written 2 or 2.0.
  double Number(const json& v, const std::string& place, const char* what) const {
    if (!v.is_number()) {
      Fail(place, std::string(what) + " is a number, not " + v.type_name());
    }
    return v.get<double>();
  }
  // The JSON library holds a number written with a fraction or an exponent as floating point, so
  // 64.0 and 1e3 are refused here although their values are whole.
  std::int64_t Integer(const json& v, const std::string& place, const char* what) const {
    if (!v.is_number_integer()) {
      Fail(place, std::string(what) + " is a whole number, not " +
                      (v.is_number() ? NumberText(v) : std::string(v.type_name())));
    }
    // Numbers without a minus sign are held as unsigned 64-bit values. Above INT64_MAX the
    // conversion below would turn them negative, and the caller's range check would then name a
    // number that is not in the file.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      Fail(place, std::string(what) + " is too large");
    }
    return v.get<std::int64_t>();
  }
  // Negative coordinates pass, and nothing here compares the point with the size of the panel.
  std::pair<std::int32_t, std::int32_t> Point(const json& v, const std::string& place) const {
    if (!v.is_array() || v.size() != 2 || !v[0].is_number_integer() || !v[1].is_number_integer()) {
      Fail(place, "a point is [x, y] in whole panel pixels");
    }
    const std::int64_t x = v[0].get<std::int64_t>();
    const std::int64_t y = v[1].get<std::int64_t>();
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) {
      Fail(place, "a point lies within the 32-bit range");
    }
    return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
  }

  std::string Describe(const WVInstance& instance) const {
    return Quote(instance.Name()) + " (" + fs::path(instance.Deliverable().Path()).stem().string() +
           ")";
  }

  WVInstance& FindInstance(const std::string& name, const std::string& place) const {
    WVInstance* instance = m_patch->FindInstance(name);
    if (instance == nullptr) {
      Fail(place, "unknown instance " + Quote(name) + "; instances: " + Join(m_names));
    }
    return *instance;
  }

  const WVPinInfo& FindPin(const WVInstance& instance, const std::string& pin,
                           const std::string& place) const {
    const WVPinInfo* info = instance.FindPin(pin);
    if (info == nullptr) {
      std::vector<std::string> names;
      for (const WVPinInfo& p : instance.Pins()) {
        names.push_back(p.name);
      }
      Fail(place,
           "unknown pin " + Quote(pin) + " of " + Describe(instance) + "; pins: " + Join(names));
    }
    return *info;
  }

  // "instance.pin": the instance name holds no full stop, the pin name is the rest.
  std::pair<WVInstance*, const WVPinInfo*> Endpoint(const std::string& text,
                                                    const std::string& place) const {
    // The first full stop splits the text: "a.b.c" is the pin "b.c" of the instance "a". Texts
    // such as ".x" and "a." are refused because one side would be empty.
    const auto dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) {
      Fail(place, Quote(text) + " is not a pin: a pin is written \"instance.pin\"");
    }
    WVInstance& instance = FindInstance(text.substr(0, dot), place);
    return {&instance, &FindPin(instance, text.substr(dot + 1), place)};
  }

  // The patch may set inputs that no connection feeds, and outputs that an editor publishes.
  void CheckSettable(const WVInstance& instance, const WVPinInfo& pin,
                     const std::string& place) const {
    const std::string name = instance.Name() + "." + pin.name;
    if (pin.IsOutput() && !pin.IsOnEditor()) {
      Fail(place, name + " is an output of " + Describe(instance) +
                      ": its value comes from the module, so it cannot be set");
    }
    // Finds connections only once LoadConnections has run, which is why Load reads values and
    // timeline after it. Checked earlier, a value for a connected input would be accepted.
    for (const WVConnection& c : m_patch->Connections()) {
      if (c.to_instance == instance.Name() && c.to_pin == pin.name) {
        Fail(place, name + " is connected from " + c.from_instance + "." + c.from_pin +
                        ": a connected input takes its value from the connection");
      }
    }
  }

  // The value text the host reads for a pin, checked against the pin's type and list.
  std::string ValueText(const WVInstance& instance, const WVPinInfo& pin, const json& v,
                        const std::string& place) const {
    const std::string name = instance.Name() + "." + pin.name;
    std::string text;
    // All JSON forms are brought to one text, which the host parses: true becomes "1", the number
    // 2.0 becomes "2", and a string goes on as it stands. A text pin takes strings alone, so the
    // number 5 must be written "5" there.
    if (pin.datatype == DT_TEXT) {
      if (!v.is_string()) {
        Fail(place, name + " is a text pin: its value is a JSON string, not " + v.type_name());
      }
      text = v.get<std::string>();
    } else if (v.is_boolean()) {
      if (pin.datatype != DT_BOOL) {
        Fail(place, name + " (" + DataTypeName(pin.datatype) +
                        ") takes no true or false: " + "those are for bool pins");
      }
      text = v.get<bool>() ? "1" : "0";
    } else if (v.is_number()) {
      text = NumberText(v);
    } else if (v.is_string()) {
      text = v.get<std::string>();
    } else {
      Fail(place, "the value of " + name + " is a number or a text, not " + v.type_name());
    }
    // The parsed value is dropped; the call is made for its errors. A bad value in a timeline
    // action is thus reported while loading and not in the middle of a run.
    try {
      (void)m_patch->ParseValue(instance.Name(), pin.name, text);
    } catch (const WVHostError& e) {
      // For an enumeration the host's own reason is replaced by the choices that would have been
      // accepted.
      if (pin.datatype == DT_ENUM) {
        Fail(place, Quote(text) + " is not a choice of " + name + "; choices: " + Choices(pin));
      }
      Fail(place, e.what());
    }
    return text;
  }

  // For a list text that begins with "range" the first and the last choice are enough: choices 0,
  // 1, 2 and 3 are shown as "0 to 3". Other lists, and a range that yields no choices, go through
  // Join.
  static std::string Choices(const WVPinInfo& pin) {
    const std::string list = pin.list_text.value_or("");
    if (list.rfind("range", 0) == 0) {
      const std::vector<std::string> all = ChoiceTexts(pin);
      if (!all.empty()) {
        return all.front() + " to " + all.back();
      }
    }
    return Join(ChoiceTexts(pin));
  }

  void LoadInstances(const json& root);
  void LoadConnections(const json& root);
  void LoadValues(const json& root);
  void LoadRecord(const json& root);
  void LoadVoice(const json& root);
  void LoadTimeline(const json& root);
  void LoadAction(const json& action, const std::string& place);
  std::size_t RecordPin(const std::string& text, const std::string& place);

  std::string m_file;
  const DeliverableFinder& m_finder;
  // Folder from which relative deliverable paths in the patch are counted; it may be empty.
  fs::path m_base;
  LoadedPatch m_loaded;
  // Borrowed from m_loaded.patch and null until Load has made it.
  WVPatch* m_patch = nullptr;
  std::vector<std::string> m_names;
  // Pins already listed under "record". Signals of the voice are not entered, so this check does
  // not object to a voice that uses a recorded pin.
  std::set<std::string> m_recorded;
  std::set<std::string> m_snapshot_files;
};

LoadedPatch Loader::Load(const std::string& text) {
  json root;
  try {
    root = json::parse(text);
  } catch (const json::parse_error& e) {
    // Line and column of the byte at which the reader gave up.
    std::size_t line = 1;
    std::size_t column = 1;
    const std::size_t end = std::min<std::size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
    for (std::size_t i = 0; i < end; ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    std::string reason = e.what();
    const auto colon = reason.find(": ");
    // Cuts everything up to the first ": ", which removes the library's bracketed identifier and
    // its own position, since the message below gives line and column itself.
    if (reason.rfind("[json.exception", 0) == 0 && colon != std::string::npos) {
      reason = reason.substr(colon + 2);
    }
    throw PatchError(m_file + ": line " + std::to_string(line) + ", column " +
                     std::to_string(column) + ": not valid JSON: " + reason);
  }
  Object(root, "", "a patch");
  Keys(root, "",
       {"description", "sample_rate", "block_size", "duration", "instances", "connections",
        "record", "timeline", "voice"});

  m_loaded.file = m_file;
  if (root.contains("description")) {
    m_loaded.description = String(root["description"], "/description", "the description");
  }
  double sample_rate = 44100.0;
  if (root.contains("sample_rate")) {
    const std::int64_t rate = Integer(root["sample_rate"], "/sample_rate", "the sample rate");
    if (rate < 1000 || rate > 768000) {
      Fail("/sample_rate",
           "the sample rate is 1000 to 768000 frames per second, not " + std::to_string(rate));
    }
    sample_rate = static_cast<double>(rate);
  }
  std::int32_t block_size = 64;
  if (root.contains("block_size")) {
    const std::int64_t size = Integer(root["block_size"], "/block_size", "the block size");
    if (size < 1 || size > 65536) {
      Fail("/block_size", "the block size is 1 to 65536 frames, not " + std::to_string(size));
    }
    block_size = static_cast<std::int32_t>(size);
  }
  if (!root.contains("duration")) {
    Fail("/duration", "a patch gives its duration in seconds");
  }
  m_loaded.duration = Number(root["duration"], "/duration", "the duration");
  // Rounded to the nearest frame: 0.5 seconds at 44100 are 22050 frames, while 0.00001 seconds
  // come to 0.441, round to 0 and are refused.
  const double frames = std::round(m_loaded.duration * sample_rate);
  if (!(m_loaded.duration > 0.0) || frames < 1.0) {
    Fail("/duration", "the duration is more than 0 seconds (at least one frame)");
  }
  // Both limits are tested before the cast below, because converting a double that does not fit
  // the integer type is undefined.
  if (frames > 86400.0 * sample_rate) {
    Fail("/duration", "the duration is at most a day");
  }
  m_loaded.frames = static_cast<std::uint64_t>(frames);

  // Created this late because the constructor needs the sample rate and the block size.
  m_loaded.patch = std::make_unique<WVPatch>(sample_rate, block_size);
  m_patch = m_loaded.patch.get();
  // The order matters. Connections, values and actions look up instances; CheckSettable needs the
  // connections before any value is read; and LoadAction compares times with m_loaded.duration,
  // set above.
  LoadInstances(root);
  LoadConnections(root);
  LoadValues(root);
  LoadRecord(root);
  LoadVoice(root);
  LoadTimeline(root);
  // A member is not moved from implicitly on return, so the move is spelled out. The patch goes to
  // the caller with the rest, and this Loader is spent.
  return std::move(m_loaded);
}

void Loader::LoadInstances(const json& root) {
  if (!root.contains("instances")) {
    Fail("/instances", "a patch names its instances");
  }
  const json& instances = Object(root["instances"], "/instances", "the instances");
  if (instances.empty()) {
    Fail("/instances", "a patch has at least one instance");
  }
  // Keyed by the path that the loaded deliverable reports, so instances that name the same file in
  // different ways can share an entry when those paths agree.
  std::map<std::string, std::shared_ptr<const WVDeliverable>> loaded;
  for (const auto& [name, entry] : instances.items()) {
    const std::string place = Step("/instances", name);
    if (name.empty() || !std::all_of(name.begin(), name.end(), IsNameCharacter)) {
      Fail(place, "an instance name is made of letters, digits, '_' and '-': " + Quote(name));
    }
    Object(entry, place, "an instance");
    Keys(entry, place, {"deliverable", "pins", "panel"});
    if (!entry.contains("deliverable")) {
      Fail(place, "an instance names its deliverable (\"deliverable\": \"vh_counter\")");
    }
    const std::string deliverable_name =
        String(entry["deliverable"], Step(place, "deliverable"), "the deliverable");
    std::shared_ptr<const WVDeliverable> deliverable;
    try {
      deliverable = m_finder.Load(deliverable_name, m_base);
    } catch (const WVHostError& e) {
      Fail(Step(place, "deliverable"), e.what());
    }
    // One library per file, however many instances use it.
    auto [it, fresh] = loaded.emplace(deliverable->Path(), deliverable);
    // When the path is known already, emplace keeps the first entry and `it` points to that one.
    // The code below therefore uses it->second and not `deliverable`, and m_loaded.deliverables
    // lists each path once, in order of first use.
    if (fresh) {
      m_loaded.deliverables.push_back(deliverable);
    }
    WVInstanceOptions options;
    if (entry.contains("panel")) {
      const std::string panel_place = Step(place, "panel");
      const json& panel = entry["panel"];
      if (!panel.is_array() || panel.size() != 2 || !panel[0].is_number_integer() ||
          !panel[1].is_number_integer()) {
        Fail(panel_place, "a panel size is [width, height] in pixels");
      }
      const std::int64_t w = panel[0].get<std::int64_t>();
      const std::int64_t h = panel[1].get<std::int64_t>();
      // Tested while the sizes are still 64 bits wide, so that the casts to 32 bits below keep
      // their values.
      if (w < 1 || h < 1 || w > MAX_PANEL_SIDE || h > MAX_PANEL_SIDE) {
        Fail(panel_place,
             "a panel is 1 to " + std::to_string(MAX_PANEL_SIDE) + " pixels wide and high");
      }
      if (!it->second->DeclaresEditor()) {
        Fail(panel_place, Quote(name) + " (" + fs::path(it->second->Path()).stem().string() +
                              ") has no editor, so no panel");
      }
      options.panel_width = static_cast<std::int32_t>(w);
      options.panel_height = static_cast<std::int32_t>(h);
    }
    try {
      m_patch->AddInstance(name, it->second, options);
    } catch (const WVHostError& e) {
      Fail(place, e.what());
    }
    m_names.push_back(name);
    m_loaded.instances.push_back(name);
  }
}

void Loader::LoadConnections(const json& root) {
  if (!root.contains("connections")) {
    return;
  }
  const json& connections = Array(root["connections"], "/connections", "the connections");
  for (std::size_t i = 0; i < connections.size(); ++i) {
    const std::string place = Step("/connections", i);
    const std::string text = String(connections[i], place, "a connection");
    const auto arrow = text.find("->");
    // Exactly one arrow is accepted: "a.x -> b.y" is cut into "a.x" and "b.y" once Trim has
    // dropped the blanks, while a chain such as "a.x -> b.y -> c.z" is refused and has to be
    // written as two connections.
    if (arrow == std::string::npos || text.find("->", arrow + 2) != std::string::npos) {
      Fail(place, Quote(text) + " is not a connection: a connection is written " +
                      "\"instance.pin -> instance.pin\"");
    }
    const auto [from, from_pin] = Endpoint(Trim(text.substr(0, arrow)), place);
    const auto [to, to_pin] = Endpoint(Trim(text.substr(arrow + 2)), place);
    // What the patch itself refuses about the pair is passed on with the connection's place in the
    // file.
    try {
      m_patch->Connect(from->Name(), from_pin->name, to->Name(), to_pin->name);
    } catch (const WVHostError& e) {
      Fail(place, e.what());
    }
  }
}

void Loader::LoadValues(const json& root) {
  // A second pass over the instances, made once they are all connected. LoadInstances has already
  // checked that "instances" and its entries are objects and has added every name to the patch, so
  // the lookups here need no test of their own.
  for (const auto& [name, entry] : root["instances"].items()) {
    if (!entry.contains("pins")) {
      continue;
    }
    const std::string place = Step(Step("/instances", name), "pins");
    WVInstance& instance = *m_patch->FindInstance(name);
    for (const auto& [pin_name, value] : Object(entry["pins"], place, "the pin values").items()) {
      const std::string pin_place = Step(place, pin_name);
      const WVPinInfo& pin = FindPin(instance, pin_name, pin_place);
      CheckSettable(instance, pin, pin_place);
      const std::string text = ValueText(instance, pin, value, pin_place);
      // The text has been checked like the others, but it is kept with its pin for StartPatch
      // instead of being set now.
      if (pin.IsEditorOnly()) {
        m_loaded.editor_values.push_back({PinRef{name, pin.name}, text});
      } else {
        try {
          m_patch->SetPin(name, pin.name, text);
        } catch (const WVHostError& e) {
          Fail(pin_place, e.what());
        }
      }
    }
  }
}

// Shared by the record list and the voice. The number returned is the one that WVPatch::Recording
// takes.
std::size_t Loader::RecordPin(const std::string& text, const std::string& place) {
  const auto [instance, pin] = Endpoint(text, place);
  const std::string name = instance->Name() + "." + pin->name;
  if (pin->datatype == DT_TEXT) {
    Fail(place, name + " is a text pin: only pins that carry numbers can be recorded");
  }
  try {
    return m_patch->Record(instance->Name(), pin->name);
  } catch (const WVHostError& e) {
    Fail(place, e.what());
  }
}

void Loader::LoadRecord(const json& root) {
  if (!root.contains("record")) {
    return;
  }
  const json& record = Array(root["record"], "/record", "the recorded signals");
  if (record.size() > MAX_RECORDED) {
    Fail("/record", "at most " + std::to_string(MAX_RECORDED) + " signals can be recorded");
  }
  for (std::size_t i = 0; i < record.size(); ++i) {
    const std::string place = Step("/record", i);
    const std::string text = String(record[i], place, "a recorded signal");
    const std::size_t number = RecordPin(text, place);
    // The names kept are those of the recording, not the text written in the file, and the test
    // for duplicates uses them too.
    const WVRecording& r = m_patch->Recording(number);
    const PinRef ref{r.instance, r.pin};
    if (!m_recorded.insert(ref.Text()).second) {
      Fail(place, ref.Text() + " is recorded twice");
    }
    // The two lists run in parallel: the signal at index k of `record` has its recording number at
    // index k of `record_numbers`.
    m_loaded.record.push_back(ref);
    m_loaded.record_numbers.push_back(number);
  }
}

void Loader::LoadVoice(const json& root) {
  if (!root.contains("voice")) {
    return;
  }
  const json& voice = Object(root["voice"], "/voice", "the voice");
  Keys(voice, "/voice", {"pitch", "gate", "base_note", "level"});
  // Both signals are required, whereas base_note and level keep the values that PatchVoice starts
  // with when they are left out.
  for (const char* key : {"pitch", "gate"}) {
    if (!voice.contains(key)) {
      Fail("/voice", std::string("the voice names its ") + key + " signal (\"" + key +
                         "\": \"instance.pin\")");
    }
  }
  PatchVoice entry;
  const std::string pitch = String(voice["pitch"], "/voice/pitch", "the pitch signal");
  const std::string gate = String(voice["gate"], "/voice/gate", "the gate signal");
  // The voice's signals are recorded like those under "record" but not added to that list; they
  // are reached through these two numbers.
  m_loaded.voice_pitch = RecordPin(pitch, "/voice/pitch");
  m_loaded.voice_gate = RecordPin(gate, "/voice/gate");
  entry.pitch = {m_patch->Recording(m_loaded.voice_pitch).instance,
                 m_patch->Recording(m_loaded.voice_pitch).pin};
  entry.gate = {m_patch->Recording(m_loaded.voice_gate).instance,
                m_patch->Recording(m_loaded.voice_gate).pin};
  if (voice.contains("base_note")) {
    entry.base_note = Number(voice["base_note"], "/voice/base_note", "the base note");
    if (entry.base_note < 0.0 || entry.base_note > 127.0) {
      Fail("/voice/base_note", "the base note is a note number from 0 to 127 (60 is middle C)");
    }
  }
  if (voice.contains("level")) {
    entry.level = Number(voice["level"], "/voice/level", "the level");
    if (!(entry.level > 0.0) || entry.level > 1.0) {
      Fail("/voice/level", "the level is above 0 and at most 1");
    }
  }
  m_loaded.voice = entry;
}

void Loader::LoadTimeline(const json& root) {
  if (!root.contains("timeline")) {
    return;
  }
  const json& timeline = Array(root["timeline"], "/timeline", "the timeline");
  for (std::size_t i = 0; i < timeline.size(); ++i) {
    LoadAction(timeline[i], Step("/timeline", i));
  }
  // The sort has to be stable. A click adds its press and its release at the same frame, and
  // randomise adds "1" and then "0"; a plain sort could swap them. It also slots the later points
  // of a long drag in among the actions that follow it in the file, and actions at equal frames
  // keep the file's order.
  std::stable_sort(m_loaded.timeline.begin(), m_loaded.timeline.end(),
                   [](const PatchAction& a, const PatchAction& b) { return a.frame < b.frame; });
}

void Loader::LoadAction(const json& action, const std::string& place) {
  Object(action, place, "an action");
  std::vector<std::string> verbs;
  for (const char* verb : VERBS) {
    if (action.contains(verb)) {
      verbs.push_back(verb);
    }
  }
  const std::vector<std::string> all_verbs(std::begin(VERBS), std::end(VERBS));
  // An action with both "set" and "press" is as wrong as one with neither, since the verb decides
  // which other keys are allowed and how its value is read.
  if (verbs.size() != 1) {
    Fail(place, std::string(verbs.empty() ? "an action has one of" : "an action has only one of") +
                    " the keys " + Join(all_verbs));
  }
  const std::string verb = verbs.front();
  if (verb == "set") {
    Keys(action, place, {"time", "set", "value"});
  } else if (verb == "drag") {
    Keys(action, place, {"time", "drag", "points", "over"});
  } else if (verb == "snapshot") {
    Keys(action, place, {"time", "snapshot", "label"});
  } else if (verb == "randomise") {
    Keys(action, place, {"time", "randomise"});
  } else {
    // Press, release and click share one form. The list keeps a pointer into `verb`, which
    // outlives the call.
    Keys(action, place, {"time", verb.c_str(), "point"});
  }
  if (!action.contains("time")) {
    Fail(place, "an action gives its time in seconds (\"time\": 1.5)");
  }
  const double sample_rate = m_patch->SampleRate();
  PatchAction base;
  base.time = Number(action["time"], Step(place, "time"), "the time");
  // The end of the patch is itself an accepted time: in a patch of 2 seconds at 44100 an action at
  // 2.0 gets frame 88200, the same number as m_loaded.frames. The negated comparison would refuse
  // a NaN as well.
  if (!(base.time >= 0.0) || base.time > m_loaded.duration) {
    Fail(Step(place, "time"), "the time lies within the patch, 0 to " +
                                  Shortest(static_cast<float>(m_loaded.duration)) + " seconds");
  }
  base.frame = static_cast<std::uint64_t>(std::llround(base.time * sample_rate));
  const std::string target_place = Step(place, verb);

  if (verb == "set") {
    const std::string target = String(action["set"], target_place, "the pin to set");
    const auto [instance, pin] = Endpoint(target, target_place);
    CheckSettable(*instance, *pin, target_place);
    if (!action.contains("value")) {
      Fail(place, "a set action gives the value (\"value\": ...)");
    }
    PatchAction a = base;
    a.kind = PatchAction::Kind::Set;
    a.instance = instance->Name();
    a.pin = pin->name;
    a.value = ValueText(*instance, *pin, action["value"], Step(place, "value"));
    m_loaded.timeline.push_back(a);
    return;
  }

  if (verb == "snapshot") {
    // One panel or a list of them: each becomes an action of its own with the same time and label,
    // and an empty list adds none. The place is kept beside each name so that a message points to
    // the entry, such as /timeline/3/snapshot/1.
    std::vector<std::pair<std::string, std::string>> targets; // instance, place
    const json& which = action["snapshot"];
    if (which.is_array()) {
      for (std::size_t k = 0; k < which.size(); ++k) {
        targets.push_back(
            {String(which[k], Step(target_place, k), "a panel to take"), Step(target_place, k)});
      }
    } else {
      targets.push_back({String(which, target_place, "the panel to take"), target_place});
    }
    std::string label = Fixed(base.time, 3) + "s";
    if (action.contains("label")) {
      label = String(action["label"], Step(place, "label"), "the label");
      if (label.empty() || !std::all_of(label.begin(), label.end(),
                                        [](char ch) { return IsNameCharacter(ch) || ch == '.'; })) {
        Fail(Step(place, "label"), "a label is made of letters, digits, '_', '-' and '.'");
      }
    }
    for (const auto& [name, where] : targets) {
      WVInstance& instance = FindInstance(name, where);
      // The same condition as DrawsPanel in outputs.cpp; the two have to change together.
      if (!instance.HasEditor() ||
          (instance.Deliverable().Identity().flags & MF_EDITOR_DRAWS) == 0) {
        Fail(where, Describe(instance) + " draws no panel");
      }
      // Instance and label together must be unique. The default label comes from the time alone,
      // so two snapshots of one instance at the same time need labels of their own, while
      // different instances may share a label.
      if (!m_snapshot_files.insert(name + "-" + label).second) {
        Fail(where, "a second snapshot of " + Quote(name) + " labelled " + Quote(label));
      }
      PatchAction a = base;
      a.kind = PatchAction::Kind::Snapshot;
      a.instance = name;
      a.label = label;
      m_loaded.timeline.push_back(a);
    }
    return;
  }

  // From here on the verb's value names an instance, not a pin.
  const std::string name = String(action[verb], target_place, "the instance");
  WVInstance& instance = FindInstance(name, target_place);

  if (verb == "randomise") {
    // Randomise has no kind of its own in the timeline: it becomes two ordinary Set actions on the
    // pin of this name, which must be settable like any other pin.
    const WVPinInfo* pin = instance.FindPin("Randomise");
    if (pin == nullptr) {
      Fail(target_place, Describe(instance) + " has no pin 'Randomise'");
    }
    CheckSettable(instance, *pin, target_place);
    // A change to 1 draws new values; the change back to 0 readies the pin for the next one.
    for (const char* value : {"1", "0"}) {
      PatchAction a = base;
      a.kind = PatchAction::Kind::Set;
      a.instance = name;
      a.pin = pin->name;
      a.value = value;
      m_loaded.timeline.push_back(a);
    }
    return;
  }

  if (!instance.HasEditor()) {
    Fail(target_place, Describe(instance) + " has no editor to take mouse input");
  }
  PatchAction a = base;
  a.kind = PatchAction::Kind::Mouse;
  a.instance = name;
  if (verb == "drag") {
    if (!action.contains("points")) {
      Fail(place, "a drag gives its points (\"points\": [[x, y], ...])");
    }
    const json& points = Array(action["points"], Step(place, "points"), "the points");
    if (points.empty()) {
      Fail(Step(place, "points"), "a drag has at least one point");
    }
    // Without "over" the length is 0 and all points fall on the same frame, in the order they are
    // written.
    double over = 0.0;
    if (action.contains("over")) {
      over = Number(action["over"], Step(place, "over"), "the drag's length");
      if (!(over >= 0.0) || base.time + over > m_loaded.duration) {
        Fail(Step(place, "over"), "the drag ends within the patch");
      }
    }
    // The points are spread evenly over the drag's length, the first at its start.
    for (std::size_t k = 0; k < points.size(); ++k) {
      const auto [x, y] = Point(points[k], Step(Step(place, "points"), k));
      PatchAction m = a;
      // A drag makes moves and nothing else. To hold the button during it, the patch puts a press
      // before it and a release after it.
      m.mouse = WVMouseAction::Move;
      m.x = x;
      m.y = y;
      // A single point keeps the action's own time; the division below would be by zero. Three
      // points from time 1 over 0.5 seconds fall at 1.0, 1.25 and 1.5, which are frames 44100,
      // 55125 and 66150 at a rate of 44100.
      if (points.size() > 1) {
        m.time = base.time + over * static_cast<double>(k) / static_cast<double>(points.size() - 1);
        m.frame = static_cast<std::uint64_t>(std::llround(m.time * sample_rate));
      }
      m_loaded.timeline.push_back(m);
    }
    return;
  }
  if (!action.contains("point")) {
    Fail(place, "a " + verb + " gives its point (\"point\": [x, y])");
  }
  const auto [x, y] = Point(action["point"], Step(place, "point"));
  a.x = x;
  a.y = y;
  // A click passes both this test and the next, so it adds a Down and then an Up at the same point
  // and frame.
  if (verb == "press" || verb == "click") {
    a.mouse = WVMouseAction::Down;
    m_loaded.timeline.push_back(a);
  }
  if (verb == "release" || verb == "click") {
    a.mouse = WVMouseAction::Up;
    m_loaded.timeline.push_back(a);
  }
}

} // namespace

// The folder stands beside the one that holds the program: /opt/host/bin/wvhost gives
// /opt/host/plugins. Where the link cannot be read, the answer is "plugins" in the current
// directory.
fs::path DefaultPluginDir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    return "plugins";
  }
  return exe.parent_path().parent_path() / "plugins";
}

std::vector<std::string> DeliverableFinder::Available() const {
  std::vector<std::string> names;
  // What FileName adds to an empty name is the ending that marks a deliverable; cutting it off a
  // file name gives back the name that Load takes.
  const std::string suffix = WVDeliverable::FileName("");
  std::error_code ec;
  // With the error code a missing folder gives an empty list instead of an exception, which
  // RunList and Load turn into messages of their own.
  for (const auto& entry : fs::directory_iterator(plugin_dir, ec)) {
    const std::string file = entry.path().filename().string();
    // The drawing layer lives in the same folder as a "lib" library; it is no deliverable.
    if (file.size() > suffix.size() && file.rfind("lib", 0) != 0 &&
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0) {
      names.push_back(file.substr(0, file.size() - suffix.size()));
    }
  }
  // A directory is read in no particular order, so the names are sorted to keep lists and messages
  // the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

std::shared_ptr<const WVDeliverable> DeliverableFinder::Load(const std::string& name_or_path,
                                                             const fs::path& base) const {
  const std::string suffix = WVDeliverable::FileName("");
  // A slash anywhere, or the ending of a library file, makes the text a path; anything else is a
  // bare name that is looked up in plugin_dir. A file name with its ending but no folder is
  // therefore searched for under `base`, not in the plug-in folder.
  const bool is_path =
      name_or_path.find('/') != std::string::npos ||
      (name_or_path.size() > suffix.size() &&
       name_or_path.compare(name_or_path.size() - suffix.size(), suffix.size(), suffix) == 0);
  fs::path path;
  if (is_path) {
    path = name_or_path;
    // An absolute path is used as it is, and so is a relative one when `base` is empty; the latter
    // then counts from the current directory.
    if (path.is_relative() && !base.empty()) {
      path = base / path;
    }
    if (!fs::exists(path)) {
      throw WVHostError("no deliverable file '" + path.string() + "'");
    }
  } else {
    path = plugin_dir / WVDeliverable::FileName(name_or_path);
    if (!fs::exists(path)) {
      // The two causes get different messages: a missing folder points to the option that sets it,
      // while an unknown name is answered with the names that exist.
      std::error_code ec;
      if (!fs::is_directory(plugin_dir, ec)) {
        throw WVHostError("unknown deliverable '" + name_or_path + "': there is no plug-in " +
                          "folder '" + plugin_dir.string() + "' (give one with --plugins DIR)");
      }
      const std::vector<std::string> names = Available();
      throw WVHostError("unknown deliverable '" + name_or_path + "'; deliverables in '" +
                        plugin_dir.string() + "': " + (names.empty() ? "none" : Join(names)));
    }
  }
  return WVDeliverable::Load(path.string());
}

// `file` appears in messages and is not opened; `base` is where relative deliverable paths start.
LoadedPatch ParsePatch(const std::string& text, const std::string& file,
                       const DeliverableFinder& finder, const fs::path& base) {
  Loader loader(file, finder, base);
  return loader.Load(text);
}

LoadedPatch LoadPatch(const fs::path& path, const DeliverableFinder& finder) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw PatchError(path.string() + ": cannot read the patch file");
  }
  std::ostringstream text;
  text << in.rdbuf();
  // Relative deliverable paths count from the patch's own folder. For a patch named without a
  // folder the parent path is empty, which comes to the current directory, where the file was
  // found.
  return ParsePatch(text.str(), path.string(), finder, path.parent_path());
}

// Editor-only values are set after Start, in the order they were read. An error from SetPin leaves
// here as the host threw it, without the place in the file that LoadValues adds for the other
// pins.
void StartPatch(LoadedPatch& loaded) {
  loaded.patch->Start();
  for (const auto& [ref, text] : loaded.editor_values) {
    loaded.patch->SetPin(ref.instance, ref.pin, text);
  }
}

} // namespace wvhost::cli
