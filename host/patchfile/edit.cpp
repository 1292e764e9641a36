// The reader of edits that the patch loader's timeline and the live bench share.
#include "host/patchfile/edit.h"

#include "host/patchfile/patch_loader.h"

#include <algorithm>

namespace wvhost {
using detail::Step;
using detail::WholeNumber;

namespace {

// Throws an error whose place is the path inside the entry, empty when the fault concerns the
// entry as a whole or the caller is to fill it in. Being noreturn, it lets functions end on a Fail
// without a return value.
[[noreturn]] void Fail(const std::string& place, const std::string& what) {
  throw EditError(place, what);
}

std::string Named(const WVInstance& instance, const WVPinInfo& pin) {
  return instance.Name() + "." + pin.name;
}

// The choices of an enumeration as a message lists them: every "name=value", or the first and
// last of a range.
std::string Choices(const WVPinInfo& pin) {
  const std::string list = pin.list_text.value_or("");
  if (list.rfind("range", 0) == 0) {
    const std::vector<std::string> all = ChoiceTexts(pin);
    // A range that cannot be read has no entries, and front and back need at least one; such a
    // list falls through to the plain join.
    if (!all.empty()) {
      return all.front() + " to " + all.back();
    }
  }
  return Join(ChoiceTexts(pin));
}

// The keys each verb takes beside itself.
std::vector<std::string> KeysOf(const std::string& verb, EditSource source) {
  // EditVerb refuses any key outside this list. A timeline drag may hold time, drag, points and
  // over; a live one only drag and points.
  const bool timed = source == EditSource::Timeline;
  std::vector<std::string> keys;
  if (timed) {
    keys.push_back("time");
  }
  keys.push_back(verb);
  if (verb == "set") {
    keys.push_back("value");
  } else if (verb == "drag") {
    keys.push_back("points");
    if (timed) {
      keys.push_back("over");
    }
  } else if (verb == "snapshot") {
    // What remains after this test is press, release and click, which share the one key; randomise
    // needs nothing beside its target.
    keys.push_back("label");
  } else if (verb != "randomise") {
    keys.push_back("point");
  }
  return keys;
}

std::string TargetName(const EditJson& entry, const std::string& verb) {
  // The key must be present, since reading a missing key from a const JSON object is undefined.
  // EditVerb, which ReadEdit calls first, has made sure of it.
  const EditJson& target = entry[verb];
  if (!target.is_string()) {
    Fail(Step("", verb), std::string(verb == "set" ? "the pin to set" : "the instance") +
                             " is a text, not " + target.type_name());
  }
  return target.get<std::string>();
}

PatchAction SetAction(const WVInstance& instance, const WVPinInfo& pin, std::string value) {
  PatchAction a;
  a.kind = PatchAction::Kind::Set;
  a.instance = instance.Name();
  a.pin = pin.name;
  a.value = std::move(value);
  return a;
}

PatchAction MouseAction(const WVInstance& instance, WVMouseAction mouse,
                        std::pair<std::int32_t, std::int32_t> point) {
  PatchAction a;
  a.kind = PatchAction::Kind::Mouse;
  a.instance = instance.Name();
  a.mouse = mouse;
  a.x = point.first;
  a.y = point.second;
  return a;
}

// Checks the target before the value, so an entry wrong in both is reported for its pin. The value
// is then checked against that pin and kept as text.
std::vector<PatchAction> ReadSet(const WVEngine& engine, const EditJson& entry) {
  const std::string target_place = Step("", "set");
  const std::string target = TargetName(entry, "set");
  std::pair<WVInstance*, const WVPinInfo*> endpoint;
  // The shared helpers do not know which key their text came from and fail with an empty place;
  // the catch puts the error at "set".
  try {
    endpoint = EditEndpoint(engine, target);
    CheckSettable(engine, *endpoint.first, *endpoint.second);
  } catch (const EditError& e) {
    Fail(target_place, e.what());
  }
  if (!entry.contains("value")) {
    Fail("", "a set action gives the value (\"value\": ...)");
  }
  try {
    return {SetAction(*endpoint.first, *endpoint.second,
                      PinValueText(engine, *endpoint.first, *endpoint.second, entry["value"]))};
  } catch (const EditError& e) {
    Fail(Step("", "value"), e.what());
  }
}

std::vector<PatchAction> ReadRandomise(const WVEngine& engine, const EditJson& entry) {
  const std::string target_place = Step("", "randomise");
  const std::string target = TargetName(entry, "randomise");
  try {
    const WVInstance& instance = EditInstance(engine, target);
    const WVPinInfo* pin = instance.FindPin("Randomise");
    if (pin == nullptr) {
      // This error is caught a few lines below together with those of the helpers, and gets its
      // place there.
      Fail("", DescribeInstance(instance) + " has no pin 'Randomise'");
    }
    CheckSettable(engine, instance, *pin);
    // A change to 1 draws new values; the change back to 0 readies the pin for the next one.
    return {SetAction(instance, *pin, "1"), SetAction(instance, *pin, "0")};
  } catch (const EditError& e) {
    Fail(target_place + e.Place(), e.what());
  }
}

// Turns one verb into the mouse actions it stands for: a press is a Down, a release an Up, a click
// both at one point, a drag one Move per point. A drag presses and releases nothing itself, so a
// whole gesture takes a press entry, a drag entry and a release entry.
std::vector<PatchAction> ReadMouse(const WVEngine& engine, const EditJson& entry,
                                   const std::string& verb) {
  const std::string target_place = Step("", verb);
  const std::string target = TargetName(entry, verb);
  WVInstance* instance = nullptr;
  try {
    instance = &EditInstance(engine, target);
  } catch (const EditError& e) {
    Fail(target_place, e.what());
  }
  // Both tests are needed: an instance may have an editor that draws no panel.
  if (!instance->HasEditor()) {
    Fail(target_place, DescribeInstance(*instance) + " has no editor to take mouse input");
  }
  // An editor without a panel has nothing under the pointer, as a "panel" for it is refused.
  if ((instance->Deliverable().Identity().flags & MF_EDITOR_DRAWS) == 0) {
    Fail(target_place, DescribeInstance(*instance) + " draws no panel to take mouse input");
  }
  std::vector<PatchAction> actions;
  if (verb == "drag") {
    if (!entry.contains("points")) {
      Fail("", "a drag gives its points (\"points\": [[x, y], ...])");
    }
    const EditJson& points = entry["points"];
    const std::string points_place = Step("", "points");
    if (!points.is_array()) {
      Fail(points_place, std::string("the points is a JSON array, not ") + points.type_name());
    }
    if (points.empty()) {
      Fail(points_place, "a drag has at least one point");
    }
    for (std::size_t k = 0; k < points.size(); ++k) {
      try {
        // The order of the points is the order of the moves: [[10, 5], [20, 5]] gives a Move to x
        // 10 and then one to x 20.
        actions.push_back(MouseAction(*instance, WVMouseAction::Move, ReadPoint(points[k])));
      } catch (const EditError& e) {
        // The index counts from 0, so a bad second point is reported at index 1 of the points.
        Fail(Step(points_place, k), e.what());
      }
    }
    return actions;
  }
  if (!entry.contains("point")) {
    Fail("", "a " + verb + " gives its point (\"point\": [x, y])");
  }
  std::pair<std::int32_t, std::int32_t> point;
  try {
    point = ReadPoint(entry["point"]);
  } catch (const EditError& e) {
    Fail(Step("", "point"), e.what());
  }
  // A click passes this test and the one for release, so its Down comes before its Up.
  if (verb == "press" || verb == "click") {
    actions.push_back(MouseAction(*instance, WVMouseAction::Down, point));
  }
  if (verb == "release" || verb == "click") {
    actions.push_back(MouseAction(*instance, WVMouseAction::Up, point));
  }
  return actions;
}

} // namespace

// Shows the instance name with the file name of its deliverable, without folder or extension:
// 'clock' (vh_clock) for an instance clock loaded from out/vh_clock.so.
std::string DescribeInstance(const WVInstance& instance) {
  return Quote(instance.Name()) + " (" +
         std::filesystem::path(instance.Deliverable().Path()).stem().string() + ")";
}

// Returns a reference because a missing instance ends in an error that lists the known names;
// callers need no null check.
WVInstance& EditInstance(const WVEngine& engine, const std::string& name) {
  WVInstance* instance = engine.FindInstance(name);
  if (instance == nullptr) {
    std::vector<std::string> names;
    for (const WVInstance* i : engine.Instances()) {
      names.push_back(i->Name());
    }
    Fail("", "unknown instance " + Quote(name) + "; instances: " + Join(names));
  }
  return *instance;
}

// The result refers to the pin data that FindPin points to, not to a copy; EditEndpoint passes its
// address on.
const WVPinInfo& EditPin(const WVInstance& instance, const std::string& pin) {
  const WVPinInfo* info = instance.FindPin(pin);
  if (info == nullptr) {
    std::vector<std::string> names;
    for (const WVPinInfo& p : instance.Pins()) {
      names.push_back(p.name);
    }
    Fail("", "unknown pin " + Quote(pin) + " of " + DescribeInstance(instance) +
                 "; pins: " + Join(names));
  }
  return *info;
}

std::pair<WVInstance*, const WVPinInfo*> EditEndpoint(const WVEngine& engine,
                                                      const std::string& text) {
  // The first dot divides the text, so "clock.Out.1" means pin "Out.1" of "clock". Without a dot,
  // or with nothing on one side of it, as in ".Out" or "clock.", the text is refused.
  const auto dot = text.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) {
    Fail("", Quote(text) + " is not a pin: a pin is written \"instance.pin\"");
  }
  WVInstance& instance = EditInstance(engine, text.substr(0, dot));
  return {&instance, &EditPin(instance, text.substr(dot + 1))};
}

// What may be set is what the core lets be set; the messages name the patch's view.
void CheckSettable(const WVEngine& engine, const WVInstance& instance, const WVPinInfo& pin) {
  const std::string name = Named(instance, pin);
  // Returning without an error means that the pin may be set. The engine decides; the cases here
  // only word its refusal.
  switch (engine.Settability(instance.Name(), pin.name)) {
  case WVSettability::ModuleOutput:
    Fail("", name + " is an output of " + DescribeInstance(instance) +
                 ": its value comes from the module, so it cannot be set");
  // The case above needs no break, as Fail does not return. The connections are searched only to
  // name the source in the message.
  case WVSettability::Connected:
    for (const WVConnection& c : engine.Connections()) {
      if (c.to_instance == instance.Name() && c.to_pin == pin.name) {
        Fail("", name + " is connected from " + c.from_instance + "." + c.from_pin +
                     ": a connected input takes its value from the connection");
      }
    }
    break;
  case WVSettability::Settable:
    break;
  }
}

// Brings a JSON value to the text form that the engine parses, tries it there and returns that
// text. Null, arrays and objects are refused for every pin type.
std::string PinValueText(const WVEngine& engine, const WVInstance& instance, const WVPinInfo& pin,
                         const EditJson& value) {
  const std::string name = Named(instance, pin);
  std::string text;
  // Tested first, so that a text pin takes neither 5 nor true as its text; it must be written "5"
  // or "true".
  if (pin.datatype == DT_TEXT) {
    if (!value.is_string()) {
      Fail("", name + " is a text pin: its value is a JSON string, not " + value.type_name());
    }
    text = value.get<std::string>();
  } else if (value.is_boolean()) {
    if (pin.datatype != DT_BOOL) {
      Fail("", name + " (" + DataTypeName(pin.datatype) +
                   ") takes no true or false: those are for bool pins");
    }
    text = value.get<bool>() ? "1" : "0";
  } else if (value.is_number()) {
    text = detail::NumberText(value);
  } else if (value.is_string()) {
    // A string also serves pins that are not texts, which is how a choice of an enumeration can be
    // given by name.
    text = value.get<std::string>();
  } else {
    Fail("", "the value of " + name + " is a number or a text, not " + value.type_name());
  }
  try {
    (void)engine.ParseValue(instance.Name(), pin.name, text);
  } catch (const WVHostError& e) {
    // For an enumeration the parser's own message gives way to one that lists the choices.
    if (pin.datatype == DT_ENUM) {
      Fail("", Quote(text) + " is not a choice of " + name + "; choices: " + Choices(pin));
    }
    Fail("", e.what());
  }
  return text;
}

std::pair<std::int32_t, std::int32_t> ReadPoint(const EditJson& point) {
  // The order matters: the array and its size are tested before its elements are read, and both
  // numbers before they are dereferenced below.
  if (!point.is_array() || point.size() != 2 || !WholeNumber(point[0]) || !WholeNumber(point[1])) {
    Fail("", "a point is [x, y] in whole panel pixels");
  }
  const std::int64_t x = *WholeNumber(point[0]);
  const std::int64_t y = *WholeNumber(point[1]);
  // The bounds are tested in 64 bits, before the casts could wrap. Negative points pass, and
  // nothing here compares a point with the size of the panel.
  if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) {
    Fail("", "a point lies within the 32-bit range");
  }
  return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

// The verbs in the order that messages list them. EditVerb accepts only these, so "snapshot" in a
// live edit counts as no verb at all.
std::vector<std::string> EditVerbs(EditSource source) {
  std::vector<std::string> verbs = {"set", "press", "drag", "release", "click", "randomise"};
  // A snapshot writes a file, which only a render has.
  if (source == EditSource::Timeline) {
    verbs.push_back("snapshot");
  }
  return verbs;
}

// Finds the entry's verb and checks its keys before anything is looked up in the engine. Missing
// keys other than the time are left to the reader of the verb, and the time is tested for presence
// only, not for its type.
std::string EditVerb(const EditJson& entry, EditSource source) {
  if (!entry.is_object()) {
    Fail("", std::string("an action is a JSON object, not ") + entry.type_name());
  }
  const std::vector<std::string> all = EditVerbs(source);
  std::vector<std::string> verbs;
  for (const std::string& verb : all) {
    if (entry.contains(verb)) {
      verbs.push_back(verb);
    }
  }
  // Two verbs are refused rather than ranked: an entry with both "press" and "click" is an error.
  // Past this test, front() has an element to return.
  if (verbs.size() != 1) {
    Fail("", std::string(verbs.empty() ? "an action has one of" : "an action has only one of") +
                 " the keys " + Join(all));
  }
  const std::string verb = verbs.front();
  const std::vector<std::string> keys = KeysOf(verb, source);
  for (const auto& [key, value] : entry.items()) {
    // Keys that begin with an underscore, such as "_note", are passed over, so an entry can carry
    // remarks.
    if (!key.empty() && key.front() == '_') {
      continue;
    }
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      // A live edit's time is the bench's: it takes effect at the next block.
      Fail(Step("", key), "unknown key " + Quote(key) + "; keys here: " + Join(keys));
    }
  }
  if (source == EditSource::Timeline && !entry.contains("time")) {
    Fail("", "an action gives its time in seconds (\"time\": 1.5)");
  }
  return verb;
}

// Checks the entry's form first, which the readers rely on, then lets the verb choose the reader.
// The actions come back in the order they are to run; a timeline entry's time is not read here and
// stays with the caller.
std::vector<PatchAction> ReadEdit(const WVEngine& engine, const EditJson& entry,
                                  EditSource source) {
  const std::string verb = EditVerb(entry, source);
  if (verb == "set") {
    return ReadSet(engine, entry);
  }
  if (verb == "randomise") {
    return ReadRandomise(engine, entry);
  }
  // Stopped here because the last line sends every verb not handled before it to ReadMouse, which
  // is meant for press, drag, release and click.
  if (verb == "snapshot") {
    Fail("", "a snapshot is read by the patch loader");
  }
  return ReadMouse(engine, entry, verb);
}

} // namespace wvhost
