/*
 * Turns the text of a patch into a LoadedPatch that holds a built engine, or refuses it with a
 * message naming the file and the place of the fault. ReadPatchText fetches the bytes, ParsePatch
 * hands them to a Loader, and Loader::Load parses the JSON and runs one section reader after
 * another, which fill m_loaded and the engine as they go. DeliverableFinder turns the names in the
 * patch into library files. Values for editor-only pins are checked while loading but held back
 * until StartPatch, which has to start the engine before it can set them.
 */
#include "host/patchfile/loops.h"
#include "host/patchfile/patch_loader.h"

#include "host/patchfile/json_scan.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace wvhost {

namespace detail {

namespace {

// The reader's words for what it could not read, with what it read last cut short: an unclosed
// text of megabytes is one line of a message, not megabytes of it.
std::string ReaderReason(const json::parse_error& e) {
  std::string reason = e.what();
  const auto colon = reason.find(": ");
  if (reason.rfind("[json.exception", 0) == 0 && colon != std::string::npos) {
    reason = reason.substr(colon + 2);
  }
  constexpr std::size_t MAX_LAST_READ = 40;
  const std::string marker = "; last read: '";
  const auto last = reason.find(marker);
  if (last != std::string::npos) {
    const std::size_t from = last + marker.size();
    const std::size_t to = reason.rfind('\'');
    // Short quotes stay whole. A span of 1000 bytes keeps its first 40, followed by "...' (1000
    // bytes)", so the message still tells how much was read.
    if (to != std::string::npos && to > from && to - from > MAX_LAST_READ) {
      reason = reason.substr(0, from + MAX_LAST_READ) + "...' (" + std::to_string(to - from) +
               " bytes)" + reason.substr(to + 1);
    }
  }
  return reason;
}

// Builds the document as the reader reads it, keeping the file's order of keys. The reader's own
// builder looks for each new key among those before it, which makes an object of N keys cost N
// squared; a key given twice is refused by the scan before the document is used, so each key is
// simply appended. What it cannot read it reports as the reader does.
class InOrderBuilder {
public:
  explicit InOrderBuilder(json& root) : m_root(root) {}

  // Value returns the address of the value it placed. That is not null, so it converts to true,
  // which tells the reader to carry on; the other scalar handlers work the same way.
  bool null() { return Value(nullptr); }
  bool boolean(bool v) { return Value(v); }
  bool number_integer(json::number_integer_t v) { return Value(v); }
  bool number_unsigned(json::number_unsigned_t v) { return Value(v); }
  bool number_float(json::number_float_t v, const json::string_t&) { return Value(v); }
  bool string(json::string_t& v) { return Value(std::move(v)); }
  bool binary(json::binary_t& v) { return Value(json::binary(std::move(v))); }
  bool start_object(std::size_t) {
    // The address kept in m_open stays good while the object is being filled: its parent gains no
    // further element or key until end_object or end_array has popped the child.
    m_open.push_back(Value(json::object_t()));
    return true;
  }
  bool key(json::string_t& k) {
    json::object_t& object = m_open.back()->get_ref<json::object_t&>();
    object.emplace_back(std::move(k), nullptr); // the vector's own: no search
    // The null just appended is a placeholder that the next Value call overwrites. The pointer
    // holds until another key is appended to this object, and by then the value is in place. A
    // nested object may reuse m_key freely, because the outer value was stored when the nested one
    // was opened.
    m_key = &object.back().second;
    return true;
  }
  bool end_object() {
    m_open.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    m_open.push_back(Value(json::array_t()));
    return true;
  }
  bool end_array() {
    m_open.pop_back();
    return true;
  }
  // Throws instead of returning false, so that the error reaches Parse with its own type: a syntax
  // error lands in the parse_error handler there, a number out of range in the handler for
  // json::exception.
  template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception& e) {
    throw e;
  }

private:
  // Places a value where the reader stands: the top, the next element of an array, or the value
  // of the key just read.
  template <class V> json* Value(V&& v) {
    // Nothing is open only when the top value itself arrives, so this branch fills the root. A
    // container placed here is then pushed by its start handler, and later values go below it.
    if (m_open.empty()) {
      m_root = json(std::forward<V>(v));
      return &m_root;
    }
    json& parent = *m_open.back();
    if (parent.is_array()) {
      parent.get_ref<json::array_t&>().emplace_back(std::forward<V>(v));
      return &parent.get_ref<json::array_t&>().back();
    }
    *m_key = json(std::forward<V>(v));
    return m_key;
  }

  json& m_root;
  std::vector<json*> m_open; // the arrays and objects being read, the innermost last
  json* m_key = nullptr;
};

} // namespace

// The patch file read as JSON, with the place of the first fault. The scan goes first: nesting
// deeper than it allows never reaches the reader.
json Loader::Parse(const std::string& text) const {
  // Apart from excess depth, what the scan finds is held until the reader has run. A syntax error
  // further on therefore wins: a text with a key given twice and a missing bracket at its end is
  // reported as not valid JSON, not as a double key.
  const std::optional<JsonProblem> problem = ScanJson(text);
  const auto at_line = [&](const JsonProblem& p, const std::string& what) {
    return PatchError(m_file + ": line " + std::to_string(p.line) + ", column " +
                      std::to_string(p.column) + ": " + what);
  };
  if (problem && problem->too_deep) {
    throw at_line(*problem, "the patch " + problem->what);
  }
  json root;
  try {
    InOrderBuilder builder(root);
    json::sax_parse(text, &builder);
  } catch (const json::parse_error& e) {
    // Line and column of the byte at which the reader gave up.
    const std::size_t end = std::min<std::size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
    // The reader counts bytes from 1 and LineAndColumn takes an offset from 0, so byte 5 became
    // offset 4 above. The cap at the text's size covers a reader that gave up at the end of the
    // input.
    const auto [line, column] = LineAndColumn(text, end);
    throw PatchError(m_file + ": line " + std::to_string(line) + ", column " +
                     std::to_string(column) + ": not valid JSON: " + ReaderReason(e));
  } catch (const json::exception& e) {
    // A number the reader cannot hold, reported without a place: the scan found it.
    if (!problem) {
      // With a problem from the scan at hand nothing is thrown here. Control falls through to the
      // checks below, which can name the place. As the scan stops at its first find, that may be a
      // double key standing before the number.
      throw PatchError(m_file + ": not valid JSON: " + e.what());
    }
  }
  if (problem) {
    if (problem->number) {
      throw at_line(*problem, "not valid JSON: " + problem->what);
    }
    // A double key is valid JSON to the reader, so it is reported by its pointer like a fault of
    // content, not by line and column in front. The root built from such a text holds both entries
    // and must not be returned.
    Fail(problem->pointer, problem->what);
  }
  return root;
}

// The description, rate, block size and duration; answers the rate and block size that the
// patch is made with.
std::pair<double, std::int32_t> Loader::LoadTiming(const json& root) {
  m_loaded.file = m_file;
  if (root.contains("description")) {
    m_loaded.description = String(root["description"], "/description", "the description");
  }
  // The rate stays at 44100 when the patch gives none. It is settled before the duration, which is
  // turned into frames with it.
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
  // Rounds to the nearest frame: at 44100 frames per second 0.5 s is 22050 frames, 0.00002 s
  // (0.882) is 1, and 0.00001 s (0.441) is 0 and refused even though it is more than 0 seconds.
  const double frames = std::round(m_loaded.duration * sample_rate);
  if (!(m_loaded.duration > 0.0) || frames < 1.0) {
    Fail("/duration", "the duration is more than 0 seconds (at least one frame)");
  }
  // Compared as doubles before the cast below, because converting a double too large for 64 bits
  // is undefined. A day at 44100 frames per second is 3810240000 frames.
  if (frames > 86400.0 * sample_rate) {
    Fail("/duration", "the duration is at most a day");
  }
  m_loaded.frames = static_cast<std::uint64_t>(frames);
  return {sample_rate, block_size};
}

// The order matters. The engine is made with the rate and block size, so the timing comes first;
// connections, values and recordings refer to instances by name, so the instances come next. The
// result is moved out of m_loaded at the end, so a Loader serves one Load.
LoadedPatch Loader::Load(const std::string& text) {
  const json root = Parse(text);
  Object(root, "", "a patch");
  Keys(root, "",
       {"description", "sample_rate", "block_size", "duration", "instances", "connections",
        "record", "timeline", "voice"});

  const auto [sample_rate, block_size] = LoadTiming(root);
  m_loaded.patch = std::make_unique<WVEngine>(sample_rate, block_size);
  // A plain pointer for the section readers; m_loaded.patch owns the engine, and moving m_loaded
  // out hands that ownership to the caller.
  m_patch = m_loaded.patch.get();
  LoadInstances(root);
  LoadConnections(root);
  LoadValues(root);
  LoadRecord(root);
  LoadVoice(root);
  LoadTimeline(root);
  return std::move(m_loaded);
}

// Walks the instances in the file's order, which m_loaded.instances keeps. For an entry the name
// is checked first, then the deliverable is loaded, then the panel is checked against that
// deliverable, and last the engine takes the instance.
void Loader::LoadInstances(const json& root) {
  if (!root.contains("instances")) {
    Fail("/instances", "a patch names its instances");
  }
  const json& instances = Object(root["instances"], "/instances", "the instances");
  if (instances.empty()) {
    Fail("/instances", "a patch has at least one instance");
  }
  std::map<std::string, std::shared_ptr<const WVDeliverable>> loaded;
  for (const auto& [name, entry] : instances.items()) {
    const std::string place = Step("/instances", name);
    // The empty name needs its own test, since all_of is true for an empty range. Keeping the full
    // stop out of names lets "instance.pin" be split without doubt.
    if (name.empty() || !std::all_of(name.begin(), name.end(), IsNameCharacter)) {
      Fail(place, "an instance name is made of letters, digits, '_' and '-': " + Quote(name));
    }
    if (name.size() > MAX_NAME_LENGTH) {
      Fail(place,
           "an instance name is at most " + std::to_string(MAX_NAME_LENGTH) + " characters long");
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
    // Two instances of "vh_counter" give one entry in m_loaded.deliverables. From here on
    // it->second is used, not the deliverable just loaded, so both instances get the same object.
    if (fresh) {
      m_loaded.deliverables.push_back(deliverable);
    }
    WVInstanceOptions options;
    if (entry.contains("panel")) {
      const std::string panel_place = Step(place, "panel");
      const json& panel = entry["panel"];
      // The size is tested before the elements are touched, and both must be whole numbers before
      // they are dereferenced below.
      if (!panel.is_array() || panel.size() != 2 || !WholeNumber(panel[0]) ||
          !WholeNumber(panel[1])) {
        Fail(panel_place, "a panel size is [width, height] in pixels");
      }
      const std::int64_t w = *WholeNumber(panel[0]);
      const std::int64_t h = *WholeNumber(panel[1]);
      // The limits are checked in 64 bits, before the narrowing to 32: a width of 4294967297 would
      // otherwise turn into 1 and pass.
      if (w < 1 || h < 1 || w > MAX_PANEL_SIDE || h > MAX_PANEL_SIDE) {
        Fail(panel_place,
             "a panel is 1 to " + std::to_string(MAX_PANEL_SIDE) + " pixels wide and high");
      }
      // A panel size for an editor that draws nothing would be taken and never shown.
      if (!it->second->DeclaresEditor()) {
        Fail(panel_place, Quote(name) + " (" + fs::path(it->second->Path()).stem().string() +
                              ") has no editor, so no panel");
      }
      if ((it->second->Identity().flags & MF_EDITOR_DRAWS) == 0) {
        Fail(panel_place, Quote(name) + " (" + fs::path(it->second->Path()).stem().string() +
                              ") has an editor that draws no panel");
      }
      options.panel_width = static_cast<std::int32_t>(w);
      options.panel_height = static_cast<std::int32_t>(h);
    }
    try {
      m_patch->AddInstance(name, it->second, options);
    } catch (const WVHostError& e) {
      Fail(place, e.what());
    }
    m_loaded.instances.push_back(name);
  }
}

// Adds the connections one by one, then looks for a loop once over the whole set. A patch without
// the key has nothing to connect and so skips the search.
void Loader::LoadConnections(const json& root) {
  if (!root.contains("connections")) {
    return;
  }
  const json& connections = Array(root["connections"], "/connections", "the connections");
  for (std::size_t i = 0; i < connections.size(); ++i) {
    const std::string place = Step("/connections", i);
    const std::string text = String(connections[i], place, "a connection");
    // In "a.Out -> b.In" the arrow is found at 6, which leaves "a.Out " and " b.In" to be trimmed,
    // so the spaces are optional. A second arrow, as in "a.Out -> b.In -> c.In", is refused. The
    // splitting below relies on Fail not returning, because arrow may be npos.
    const auto arrow = text.find("->");
    if (arrow == std::string::npos || text.find("->", arrow + 2) != std::string::npos) {
      Fail(place, Quote(text) + " is not a connection: a connection is written " +
                      "\"instance.pin -> instance.pin\"");
    }
    const auto [from, from_pin] = Endpoint(std::string(Trim(text.substr(0, arrow))), place);
    const auto [to, to_pin] = Endpoint(std::string(Trim(text.substr(arrow + 2))), place);
    try {
      m_patch->Connect(from->Name(), from_pin->name, to->Name(), to_pin->name);
    } catch (const WVHostError& e) {
      Fail(place, e.what());
    }
  }
  const std::vector<std::size_t> loop = FindFeedbackLoop(m_patch->Connections());
  if (!loop.empty()) {
    // Named at the connection that closes the loop in the file's order.
    const std::size_t last = *std::max_element(loop.begin(), loop.end());
    // The engine's index is used as the index in the file, which holds as long as one entry makes
    // one connection. For a loop of connections 1 and 4 the place is "/connections/4", the entry
    // that completed it.
    const WVConnection& c = m_patch->Connections()[last];
    const std::string what = loop.size() == 1
                                 ? Quote(c.to_instance) + " feeds itself"
                                 : "a feedback loop: " + LoopText(m_patch->Connections(), loop);
    Fail(Step("/connections", last),
         what + (loop.size() == 1 ? " (" + LoopText(m_patch->Connections(), loop) + ")" : "") +
             "; wvhost plays each instance after the ones that feed it, and a loop has no first "
             "one, so patches with feedback are refused: break the loop");
  }
}

// A second walk over the instances, once they all stand in the engine. LoadInstances has already
// refused a patch without "instances", so the key can be read here without a test.
void Loader::LoadValues(const json& root) {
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
      // The value has passed the same checks as the others, so a bad one is refused at load with
      // its place. It is then set aside for StartPatch instead of being given to the engine now.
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

// Answers the engine's number for the recording of an "instance.pin", making the recording on
// first use. LoadRecord and LoadVoice both go through here, so they share one recording per pin by
// way of m_numbers.
std::size_t Loader::RecordPin(const std::string& text, const std::string& place) {
  const auto [instance, pin] = Endpoint(text, place);
  const std::string name = instance->Name() + "." + pin->name;
  if (pin->datatype == DT_TEXT) {
    Fail(place, name + " is a text pin: only pins that carry numbers can be recorded");
  }
  // A pin both recorded and heard by the voice is recorded once: every recording starts at the
  // same frame, so one serves both, and a long render keeps its samples only once.
  if (const auto known = m_numbers.find(name); known != m_numbers.end()) {
    return known->second;
  }
  // The number is remembered only after the engine has accepted the pin.
  try {
    const std::size_t number = m_patch->Record(instance->Name(), pin->name);
    m_numbers.emplace(name, number);
    return number;
  } catch (const WVHostError& e) {
    Fail(place, e.what());
  }
}

void Loader::LoadRecord(const json& root) {
  if (!root.contains("record")) {
    return;
  }
  const json& record = Array(root["record"], "/record", "the recorded signals");
  // The limit counts the entries of "record"; the two signals of the voice are not counted against
  // it.
  if (record.size() > MAX_RECORDED) {
    Fail("/record", "at most " + std::to_string(MAX_RECORDED) + " signals can be recorded");
  }
  for (std::size_t i = 0; i < record.size(); ++i) {
    const std::string place = Step("/record", i);
    const std::string text = String(record[i], place, "a recorded signal");
    const std::size_t number = RecordPin(text, place);
    const WVRecording& r = m_patch->Recording(number);
    const PinRef ref{r.instance, r.pin};
    // RecordPin answers a repeated pin with the number it already has, so a pin listed twice would
    // go unnoticed there. This set is what catches it.
    if (!m_recorded.insert(ref.Text()).second) {
      Fail(place, ref.Text() + " is recorded twice");
    }
    m_loaded.record.push_back(ref);
    // Kept in step with m_loaded.record: the number at index i belongs to the pin at index i.
    m_loaded.record_numbers.push_back(number);
  }
}

// The voice is optional, but once given it needs both pitch and gate; base_note and level keep the
// defaults of PatchVoice when they are left out.
void Loader::LoadVoice(const json& root) {
  if (!root.contains("voice")) {
    return;
  }
  const json& voice = Object(root["voice"], "/voice", "the voice");
  Keys(voice, "/voice", {"pitch", "gate", "base_note", "level"});
  for (const char* key : {"pitch", "gate"}) {
    if (!voice.contains(key)) {
      Fail("/voice", std::string("the voice names its ") + key + " signal (\"" + key +
                         "\": \"instance.pin\")");
    }
  }
  PatchVoice entry;
  const std::string pitch = String(voice["pitch"], "/voice/pitch", "the pitch signal");
  const std::string gate = String(voice["gate"], "/voice/gate", "the gate signal");
  // A pin that "record" lists too gets the same number back. One that is heard by the voice alone
  // is recorded but does not join m_loaded.record.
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
    // Zero is refused and 1 is accepted.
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
  // Sorting by frame lets the file list its entries in any order. It has to be stable so that
  // actions on the same frame keep the order they were read in: frames 100, 50, 100 become 50, the
  // first 100, the second 100. The mouse check below depends on this order.
  std::stable_sort(m_loaded.timeline.begin(), m_loaded.timeline.end(),
                   [](const PatchAction& a, const PatchAction& b) { return a.frame < b.frame; });
  // An editor follows a drag and takes a release only while the button is down after a press;
  // without one they do nothing, which a patch would not mean.
  std::map<std::string, bool> down;
  for (const PatchAction& a : m_loaded.timeline) {
    if (a.kind != PatchAction::Kind::Mouse) {
      continue;
    }
    // A new instance starts with the button up, as the map makes a missing entry false. The state
    // is kept per instance, so a press on one does not allow a drag on another.
    bool& is_down = down[a.instance];
    if (a.mouse == WVMouseAction::Down) {
      is_down = true;
      continue;
    }
    // With a press at 1 s and a release at 2 s, a drag at 2.5 s is refused at its own entry. A
    // second press while the button is down passes, and so does a press that is not released by
    // the end.
    if (!is_down) {
      Fail(a.place, std::string(a.mouse == WVMouseAction::Move ? "a drag" : "a release") + " on " +
                        Quote(a.instance) + " at " + Fixed(a.time, 3) +
                        " s with the mouse button up does nothing: the editor follows the mouse "
                        "only between a press and a release; press first");
    }
    if (a.mouse == WVMouseAction::Up) {
      is_down = false;
    }
  }
}

} // namespace detail

namespace fs = std::filesystem;
using detail::Loader;

// Takes the folder beside the one that holds the program: for /x/bin/wvhost it is /x/plugins. If
// the link cannot be read, the answer is "plugins" below the current directory.
fs::path DefaultPluginDir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    return "plugins";
  }
  return exe.parent_path().parent_path() / "plugins";
}

// Lists the names that Locate can find in the plug-in folder. FileName("") gives the bare ending,
// which is cut from the file names. A folder that cannot be opened gives an empty list, not an
// exception.
std::vector<std::string> DeliverableFinder::Available() const {
  std::vector<std::string> names;
  const std::string suffix = WVDeliverable::FileName("");
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(plugin_dir, ec)) {
    const std::string file = entry.path().filename().string();
    // The drawing layer lives in the same folder as a "lib" library; it is no deliverable.
    if (file.size() > suffix.size() && file.rfind("lib", 0) != 0 &&
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0) {
      names.push_back(file.substr(0, file.size() - suffix.size()));
    }
  }
  // A directory is read in no particular order, so the names are sorted to keep messages the same
  // from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

std::shared_ptr<const WVDeliverable> DeliverableFinder::Load(const std::string& name_or_path,
                                                             const fs::path& base) const {
  return WVDeliverable::Load(Locate(name_or_path, base).string());
}

fs::path DeliverableFinder::Locate(const std::string& name_or_path, const fs::path& base) const {
  const std::string suffix = WVDeliverable::FileName("");
  // A slash anywhere, or the library ending with something in front of it, makes the text a path.
  // A bare "vh_counter" is a name and is looked up in plugin_dir.
  const bool is_path =
      name_or_path.find('/') != std::string::npos ||
      (name_or_path.size() > suffix.size() &&
       name_or_path.compare(name_or_path.size() - suffix.size(), suffix.size(), suffix) == 0);
  fs::path path;
  if (is_path) {
    path = name_or_path;
    // A relative path counts from the base, which for LoadPatch is the patch's own folder, so a
    // patch and its libraries can be moved together. With an empty base it counts from the current
    // directory.
    if (path.is_relative() && !base.empty()) {
      path = base / path;
    }
    // The error-code forms: a name the system cannot even look up (longer than a file name may
    // be) is as missing as any other.
    std::error_code ec;
    if (!fs::exists(path, ec)) {
      throw WVHostError(
          "no deliverable file '" + path.string() + "'" +
          (ec && ec != std::errc::no_such_file_or_directory ? ": " + ec.message() : std::string()));
    }
  } else {
    path = plugin_dir / WVDeliverable::FileName(name_or_path);
    std::error_code ec;
    if (!fs::exists(path, ec)) {
      // Tells a missing plug-in folder from an unknown name, so that the user is pointed at
      // --plugins in the first case and shown the names to choose from in the second.
      if (!fs::is_directory(plugin_dir, ec)) {
        throw WVHostError("unknown deliverable '" + name_or_path + "': there is no plug-in " +
                          "folder '" + plugin_dir.string() + "' (give one with --plugins DIR)");
      }
      const std::vector<std::string> names = Available();
      throw WVHostError("unknown deliverable '" + name_or_path + "'; deliverables in '" +
                        plugin_dir.string() + "': " + (names.empty() ? "none" : Join(names)));
    }
  }
  return path;
}

// The file name serves the messages and the base finds deliverables given by relative path.
// Neither is opened here as a patch, so text from elsewhere can be loaded too.
LoadedPatch ParsePatch(const std::string& text, const std::string& file,
                       const DeliverableFinder& finder, const fs::path& base) {
  Loader loader(file, finder, base);
  return loader.Load(text);
}

std::string ReadPatchText(const fs::path& path) {
  // A patch is a file of text; a folder, a device or an endless stream (/dev/zero) is none, and
  // the reading stops at a size no patch reaches.
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) {
    throw PatchError(path.string() + ": cannot read the patch file: " + ec.message());
  }
  // Tested before opening, because on Linux a folder can be opened as a stream and would fail only
  // when read.
  if (fs::is_directory(status)) {
    throw PatchError(path.string() + ": cannot read the patch file: it is a folder");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw PatchError(path.string() + ": cannot read the patch file: " + std::strerror(errno));
  }
  std::string text;
  char buffer[65536];
  // The last, partly filled read fails yet still delivers bytes, hence the test of gcount. A file
  // of 70000 bytes comes as 65536 and then 4464; the read after that delivers none and ends the
  // loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    // Tested after each chunk, so an endless source is dropped at most one buffer past the limit.
    if (text.size() > MAX_PATCH_BYTES) {
      throw PatchError(path.string() + ": cannot read the patch file: it is larger than " +
                       std::to_string(MAX_PATCH_BYTES >> 20) + " MB");
    }
  }
  // The loop ends alike at the end of the file and on a read error; only the bad bit tells that
  // the text was cut short by an error.
  if (in.bad()) {
    throw PatchError(path.string() + ": cannot read the patch file: " + std::strerror(errno));
  }
  return text;
}

LoadedPatch LoadPatch(const fs::path& path, const DeliverableFinder& finder) {
  return ParsePatch(ReadPatchText(path), path.string(), finder, path.parent_path());
}

// Call this on a loaded patch in place of starting the engine directly, or the values kept for
// editor-only pins are not set. They are applied in the order in which LoadValues met them.
void StartPatch(LoadedPatch& loaded) {
  loaded.patch->Start();
  for (const auto& [ref, text] : loaded.editor_values) {
    loaded.patch->SetPin(ref.instance, ref.pin, text);
  }
}

} // namespace wvhost
