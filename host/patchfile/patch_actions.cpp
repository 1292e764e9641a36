// The patch file's timeline: the actions, each with its time, read into the host's actions.
#include "host/patchfile/patch_loader.h"

#include <algorithm>
#include <cmath>

namespace wvhost::detail {

// The action's one verb, its keys and its time; answers the verb.
std::string Loader::ActionVerb(const json& action, const std::string& place) const {
  Object(action, place, "an action");
  std::vector<std::string> verbs;
  for (const char* verb : VERBS) {
    if (action.contains(verb)) {
      verbs.push_back(verb);
    }
  }
  const std::vector<std::string> all_verbs(std::begin(VERBS), std::end(VERBS));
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
    Keys(action, place, {"time", verb.c_str(), "point"});
  }
  if (!action.contains("time")) {
    Fail(place, "an action gives its time in seconds (\"time\": 1.5)");
  }
  return verb;
}

void Loader::LoadAction(const json& action, const std::string& place) {
  const std::string verb = ActionVerb(action, place);
  PatchAction base;
  base.place = place;
  base.time = Number(action["time"], Step(place, "time"), "the time");
  if (!(base.time >= 0.0) || base.time > m_loaded.duration) {
    Fail(Step(place, "time"), "the time lies within the patch, 0 to " +
                                  Shortest(static_cast<float>(m_loaded.duration)) + " seconds");
  }
  base.frame = static_cast<std::uint64_t>(std::llround(base.time * m_patch->SampleRate()));
  if (verb == "set") {
    LoadSetAction(action, place, base);
  } else if (verb == "snapshot") {
    LoadSnapshotAction(action, place, base);
  } else if (verb == "randomise") {
    LoadRandomiseAction(action, place, base);
  } else {
    LoadMouseAction(action, place, verb, base);
  }
}

void Loader::LoadSetAction(const json& action, const std::string& place, const PatchAction& base) {
  const std::string target_place = Step(place, "set");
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
}

void Loader::LoadSnapshotAction(const json& action, const std::string& place,
                                const PatchAction& base) {
  const std::string target_place = Step(place, "snapshot");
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
    if (label.size() > MAX_NAME_LENGTH) {
      Fail(Step(place, "label"),
           "a label is at most " + std::to_string(MAX_NAME_LENGTH) + " characters long");
    }
  }
  for (const auto& [name, where] : targets) {
    WVInstance& instance = FindInstance(name, where);
    if (!instance.HasEditor() || (instance.Deliverable().Identity().flags & MF_EDITOR_DRAWS) == 0) {
      Fail(where, Describe(instance) + " draws no panel");
    }
    // Every output of a run has a file name of its own: a snapshot's "panel-<name>-<label>.png"
    // must be neither another snapshot's nor the end panel of an instance named "<name>-<label>".
    const std::string file = "panel-" + name + "-" + label + ".png";
    if (!m_snapshot_files.insert(name + "-" + label).second) {
      Fail(where, "a second snapshot written to " + Quote(file) + " (of " + Quote(name) +
                      " labelled " + Quote(label) + ")");
    }
    if (const WVInstance* other = m_patch->FindInstance(name + "-" + label);
        other != nullptr && other->HasEditor() &&
        (other->Deliverable().Identity().flags & MF_EDITOR_DRAWS) != 0) {
      Fail(action.contains("label") ? Step(place, "label") : where,
           "the snapshot of " + Quote(name) + " labelled " + Quote(label) +
               " would be written to " + Quote(file) + ", the end panel of " +
               Quote(other->Name()) + "; choose another label");
    }
    PatchAction a = base;
    a.kind = PatchAction::Kind::Snapshot;
    a.instance = name;
    a.label = label;
    m_loaded.timeline.push_back(a);
  }
}

void Loader::LoadRandomiseAction(const json& action, const std::string& place,
                                 const PatchAction& base) {
  const std::string target_place = Step(place, "randomise");
  const std::string name = String(action["randomise"], target_place, "the instance");
  WVInstance& instance = FindInstance(name, target_place);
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
}

void Loader::LoadMouseAction(const json& action, const std::string& place, const std::string& verb,
                             const PatchAction& base) {
  const std::string target_place = Step(place, verb);
  const std::string name = String(action[verb], target_place, "the instance");
  WVInstance& instance = FindInstance(name, target_place);
  if (!instance.HasEditor()) {
    Fail(target_place, Describe(instance) + " has no editor to take mouse input");
  }
  PatchAction a = base;
  a.kind = PatchAction::Kind::Mouse;
  a.instance = name;
  if (verb == "drag") {
    LoadDrag(action, place, a);
    return;
  }
  if (!action.contains("point")) {
    Fail(place, "a " + verb + " gives its point (\"point\": [x, y])");
  }
  const auto [x, y] = Point(action["point"], Step(place, "point"));
  a.x = x;
  a.y = y;
  if (verb == "press" || verb == "click") {
    a.mouse = WVMouseAction::Down;
    m_loaded.timeline.push_back(a);
  }
  if (verb == "release" || verb == "click") {
    a.mouse = WVMouseAction::Up;
    m_loaded.timeline.push_back(a);
  }
}

void Loader::LoadDrag(const json& action, const std::string& place, const PatchAction& a) {
  const double sample_rate = m_patch->SampleRate();
  if (!action.contains("points")) {
    Fail(place, "a drag gives its points (\"points\": [[x, y], ...])");
  }
  const json& points = Array(action["points"], Step(place, "points"), "the points");
  if (points.empty()) {
    Fail(Step(place, "points"), "a drag has at least one point");
  }
  double over = 0.0;
  if (action.contains("over")) {
    over = Number(action["over"], Step(place, "over"), "the drag's length");
    if (!(over >= 0.0) || a.time + over > m_loaded.duration) {
      Fail(Step(place, "over"), "the drag ends within the patch");
    }
  }
  // The points are spread evenly over the drag's length, the first at its start.
  for (std::size_t k = 0; k < points.size(); ++k) {
    const auto [x, y] = Point(points[k], Step(Step(place, "points"), k));
    PatchAction m = a;
    m.mouse = WVMouseAction::Move;
    m.x = x;
    m.y = y;
    if (points.size() > 1) {
      m.time = a.time + over * static_cast<double>(k) / static_cast<double>(points.size() - 1);
      m.frame = static_cast<std::uint64_t>(std::llround(m.time * sample_rate));
    }
    m_loaded.timeline.push_back(m);
  }
}

} // namespace wvhost::detail
