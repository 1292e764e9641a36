// Edits: one entry of a patch's timeline without its time, or one edit the live bench receives
// ({"set": "clock.Tempo", "value": 120}, {"press": "gates", "point": [70, 24]}, ...). Both are
// read here, by one set of rules with one set of messages, so that a value the page is refused is
// the value a patch file is refused, in the same words, and a live run saved as a patch loads.
//
// Every reader throws EditError: what is wrong, and where below the entry it read (a JSON pointer
// such as "/value"; "" for the entry itself). The patch loader puts the file and the entry's
// place in front; the live bench shows the words alone beside the control that sent them.
#pragma once

#include "host/patchfile/patch.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace wvhost {

// The patch file's JSON: it keeps the file's order of instances and pins.
using EditJson = nlohmann::ordered_json;

class EditError : public std::runtime_error {
public:
  EditError(std::string place, const std::string& what)
      : std::runtime_error(what), m_place(std::move(place)) {}
  // Where below the entry read: "" or a JSON pointer such as "/points/2".
  const std::string& Place() const { return m_place; }

private:
  std::string m_place;
};

// Where an edit comes from. A timeline entry gives its time (and a drag its length, "over") and
// may take a snapshot; a live edit takes effect when it arrives, so it has neither.
enum class EditSource { Timeline, Live };

// 'name' (deliverable): how messages name an instance.
std::string DescribeInstance(const WVInstance& instance);
// The instance of that name; unknown names are refused with the list of instances.
WVInstance& EditInstance(const WVEngine& engine, const std::string& name);
// The pin of that name; unknown names are refused with the list of the instance's pins.
const WVPinInfo& EditPin(const WVInstance& instance, const std::string& pin);
// "instance.pin": the instance name holds no full stop, the pin name is the rest.
std::pair<WVInstance*, const WVPinInfo*> EditEndpoint(const WVEngine& engine,
                                                      const std::string& text);

// Whether the pin may be set from outside (by the core's rule), in the patch's words.
void CheckSettable(const WVEngine& engine, const WVInstance& instance, const WVPinInfo& pin);
// The value text the host reads for a pin (numbers, true and false, texts, choice names), checked
// against the pin's type and list. Settability is not checked here.
std::string PinValueText(const WVEngine& engine, const WVInstance& instance, const WVPinInfo& pin,
                         const EditJson& value);
// A panel point [x, y] in whole pixels within the 32-bit range. Points off the panel are passed
// on as they are: the editors clamp them.
std::pair<std::int32_t, std::int32_t> ReadPoint(const EditJson& point);

// The verbs of each source, in the order messages list them.
std::vector<std::string> EditVerbs(EditSource source);
// The entry's one verb, once its keys are those the verb takes (keys that begin with "_" are
// comments).
std::string EditVerb(const EditJson& entry, EditSource source);

// Reads an entry of any verb but "snapshot" into the host actions it makes, in order, each at
// time 0 with no place: a set one Set, a randomise two (to 1 and back to 0), a press, release or
// click one or two Mouse actions, a drag a Move per point.
std::vector<PatchAction> ReadEdit(const WVEngine& engine, const EditJson& entry, EditSource source);

} // namespace wvhost
