// The patch file's timeline: the actions, each with its time, read into the host's actions.
#include "host/patchfile/patch_loader.h"

#include <algorithm>
#include <cmath>

namespace wvhost::detail {

// Appends one timeline entry per panel for a snapshot, otherwise one per action that ReadEdit
// returns. m_loaded.duration and m_patch must be set before: the time is checked against the first
// and turned into a frame by the second's sample rate.
void Loader::LoadAction(const json& action, const std::string& place) {
  const std::string verb = Edit(place, [&] { return EditVerb(action, EditSource::Timeline); });
  PatchAction base;
  base.place = place;
  base.time = Number(action["time"], Step(place, "time"), "the time");
  // Written as a negation so that a NaN is refused too; a time equal to the duration passes.
  if (!(base.time >= 0.0) || base.time > m_loaded.duration) {
    Fail(Step(place, "time"), "the time lies within the patch, 0 to " +
                                  ShortestText(static_cast<float>(m_loaded.duration)) + " seconds");
  }
  // Rounded to the nearest frame: at 48000 Hz, 0.00002 s is 0.96 and gives frame 1, where
  // truncation would give 0.
  base.frame = static_cast<std::uint64_t>(std::llround(base.time * m_patch->SampleRate()));
  if (verb == "snapshot") {
    LoadSnapshotAction(action, place, base);
    return;
  }
  // What the action does is read as a live edit is; only its time is the timeline's.
  const std::vector<PatchAction> actions =
      Edit(place, [&] { return ReadEdit(*m_patch, action, EditSource::Timeline); });
  // Without "over" this stays 0, and a drag's points all fall on its start time.
  double over = 0.0;
  if (verb == "drag" && action.contains("over")) {
    over = Number(action["over"], Step(place, "over"), "the drag's length");
    if (!(over >= 0.0) || base.time + over > m_loaded.duration) {
      Fail(Step(place, "over"), "the drag ends within the patch");
    }
  }
  for (std::size_t k = 0; k < actions.size(); ++k) {
    PatchAction a = actions[k];
    a.place = base.place;
    a.time = base.time;
    a.frame = base.frame;
    // A drag's points are spread evenly over its length, the first at its start.
    if (verb == "drag" && actions.size() > 1) {
      // With 5 points from 1.0 s over 0.5 s, k = 2 gives 1.25 s. The size check above keeps the
      // divisor from being 0.
      a.time = base.time + over * static_cast<double>(k) / static_cast<double>(actions.size() - 1);
      a.frame = static_cast<std::uint64_t>(std::llround(a.time * m_patch->SampleRate()));
    }
    m_loaded.timeline.push_back(a);
  }
}

void Loader::LoadSnapshotAction(const json& action, const std::string& place,
                                const PatchAction& base) {
  const std::string target_place = Step(place, "snapshot");
  // Each name keeps its own pointer, so that a fault in a list is reported at its element.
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
  // Times that agree to the millisecond share this label: 1.5 and 1.5002 s both give "1.500s", and
  // a second snapshot of the same panel is then refused below.
  std::string label = Fixed(base.time, 3) + "s";
  if (action.contains("label")) {
    label = String(action["label"], Step(place, "label"), "the label");
    // The test for an empty label is needed because all_of holds for an empty text.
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
      Fail(where, DescribeInstance(instance) + " draws no panel");
    }
    // Every output of a run has a file name of its own: a snapshot's "panel-<name>-<label>.png"
    // must be neither another snapshot's nor the end panel of an instance named "<name>-<label>".
    const std::string file = "panel-" + name + "-" + label + ".png";
    // The set lasts over all actions of the timeline. The joined text is what is compared, since
    // '-' is also a name character: "a" labelled "b-c" and "a-b" labelled "c" give the same file.
    if (!m_snapshot_files.insert(name + "-" + label).second) {
      Fail(where, "a second snapshot written to " + Quote(file) + " (of " + Quote(name) +
                      " labelled " + Quote(label) + ")");
    }
    // Needs the instances to be in the patch already: "osc" labelled "2" is refused only if
    // "osc-2" can be found here.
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

} // namespace wvhost::detail
