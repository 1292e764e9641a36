// The patch engine: finding instances and pins, the errors that name them, reading value texts
// for a pin and moving values in and out of a module's variables.
#include "host/core/engine_impl.h"
#include "host/core/text_rules.h"
#include "host/core/values.h"

#include <algorithm>
#include <cmath>

namespace wvhost {

namespace {
// Caps the distinct warning texts kept by Warn, so a module that keeps producing new messages
// cannot grow the list without end.
constexpr std::size_t MAX_WARNINGS = 200;
} // namespace

// Never answers a null or default state: an unknown name throws, and the message lists the
// instances in the order they are held, or "none" for an empty patch.
State& WVEngine::Impl::Find(std::string_view name) const {
  if (const auto found = by_name.find(name); found != by_name.end()) {
    return found->second->HostState();
  }
  std::string names;
  for (const auto& instance : instances) {
    names += (names.empty() ? "" : ", ") + instance->Name();
  }
  throw WVHostError("unknown instance '" + std::string(name) +
                    "' (instances: " + (names.empty() ? "none" : names) + ")");
}

// Answers the declared index stored in the description, not the audio-side position, which is -1
// for editor-only pins. Names must match exactly, and the first match wins.
std::int32_t WVEngine::Impl::PinIndex(const State& s, std::string_view pin) {
  for (const WVPinInfo& info : s.infos) {
    if (info.name == pin) {
      return info.index;
    }
  }
  std::string names;
  for (const WVPinInfo& info : s.infos) {
    names += (names.empty() ? "" : ", ") + info.name;
  }
  throw WVHostError("instance '" + s.name + "' (" + s.deliverable->Identity().name +
                    ") has no pin '" + std::string(pin) + "' (pins: " + names + ")");
}

std::string WVEngine::Impl::Endpoint(const State& s, const PinState& p) {
  return s.name + "." + p.info.name;
}

// An enumeration input that both sides have reads "shared enum input", and an audio output "audio
// output". DR_CONFIG pins count as inputs here.
std::string WVEngine::Impl::Kind(const WVPinInfo& pin) {
  std::string side = pin.IsEditorOnly() ? "editor " : pin.IsShared() ? "shared " : "";
  std::string type = pin.datatype == DT_FSAMPLE ? "audio" : DataTypeName(pin.datatype);
  return side + type + (pin.IsOutput() ? " output" : " input");
}

void WVEngine::Impl::Warn(std::string text) {
  // The size is tested first, so once the cap is reached the set stops growing too. The insert
  // copies the text, which leaves it intact for the move below.
  if (warned.size() < MAX_WARNINGS && warned.insert(text).second) {
    warnings.push_back(std::move(text));
  }
}

WVValue WVEngine::Impl::Parse(const State& s, const PinState& p, std::string_view text) const {
  const WVPinInfo& pin = p.info;
  WVValue value;
  value.datatype = pin.datatype;
  // A sample pin is written in volts wherever a value is typed (patch files, the live page's
  // fields beside their "V"), so a refusal names it in volts too.
  const std::string kind = pin.datatype == DT_FSAMPLE
                               ? std::string(pin.IsEditorOnly() ? "editor "
                                             : pin.IsShared()   ? "shared "
                                                                : "") +
                                     (pin.IsOutput() ? "output" : "input") + " in volts"
                               : Kind(pin);
  const std::string where = Endpoint(s, p) + " (" + kind + ")";
  switch (pin.datatype) {
  case DT_TEXT:
    value.text = std::string(text);
    return value;
  case DT_FSAMPLE:
  case DT_FLOAT: {
    const std::optional<double> number = ParseNumber(text);
    if (!number) {
      throw WVHostError(where + ": '" + std::string(text) + "' is not a number" +
                        (pin.datatype == DT_FSAMPLE ? " of volts" : ""));
    }
    value.number =
        pin.datatype == DT_FSAMPLE ? VoltsToSample(*number) : static_cast<float>(*number);
    // A finite number that no float holds would reach the module as an infinity.
    if (!std::isfinite(value.number)) {
      throw WVHostError(where + ": '" + std::string(text) + "' is beyond the range of a float (" +
                        (pin.datatype == DT_FSAMPLE ? "about 3.4e39 volts" : "about 3.4e38") + ")");
    }
    return value;
  }
  case DT_ENUM: {
    if (pin.list_text) {
      const std::optional<std::int32_t> choice = detail::FindChoice(*pin.list_text, text);
      if (!choice) {
        std::string choices;
        for (const std::string& c : ChoiceTexts(pin)) {
          choices += (choices.empty() ? "" : ", ") + c;
        }
        throw WVHostError(where + ": '" + std::string(text) + "' is not one of its choices (" +
                          choices + ")");
      }
      value.integer = *choice;
      return value;
    }
    break;
  }
  case DT_BOOL:
    if (text == "true" || text == "false") {
      value.integer = text == "true" ? 1 : 0;
      return value;
    }
    break;
  default:
    break;
  }
  const std::optional<std::int64_t> number = ParseInteger(text);
  const std::int64_t low = pin.datatype == DT_ENUM ? -32768 : INT32_MIN;
  const std::int64_t high = pin.datatype == DT_ENUM ? 32767 : INT32_MAX;
  if (!number || *number < low || *number > high) {
    throw WVHostError(where + ": '" + std::string(text) + "' is not " +
                      (pin.datatype == DT_BOOL ? "0, 1, true or false" : "an integer") +
                      (number ? " in the range of the pin" : ""));
  }
  value.integer = static_cast<std::int32_t>(*number);
  if (pin.datatype == DT_BOOL && value.integer != 0 && value.integer != 1) {
    throw WVHostError(where + ": '" + std::string(text) + "' is not 0, 1, true or false");
  }
  return value;
}

// The host's value changes; recordings note it at `frame`.
void WVEngine::Impl::SetHostValue(PinState& p, const WVValue& value, std::uint64_t frame) {
  // Converted first, so that the comparison is between values of the pin's own type; an equal
  // value adds no change to the recordings.
  WVValue converted = detail::ConvertValue(value, p.info.datatype);
  if (converted == p.value) {
    return;
  }
  p.value = std::move(converted);
  for (std::size_t number : p.recordings) {
    auto& changes = recordings[number].changes;
    // Changes can arrive out of frame order, since actions run before the block holding their
    // frame is processed. Inserting after all entries of the same or an earlier frame keeps the
    // list sorted and equal frames in order of arrival: with changes at 0, 64 and 100, a new one
    // at 64 goes before 100.
    const auto at =
        std::upper_bound(changes.begin(), changes.end(), frame,
                         [](std::uint64_t f, const WVRecording::Change& c) { return f < c.frame; });
    changes.insert(at, {frame, p.value});
  }
}

// Writes a value into the module's variable, as the host does before the module hears of it.
void WVEngine::Impl::WriteVariable(State& s, PinState& p, const WVValue& value) {
  if (p.info.datatype == DT_FSAMPLE) {
    // An unconnected input holds the value from the current frame to the end of the block.
    if (p.source == nullptr && p.info.IsInput() && !p.buffer.empty()) {
      p.constant = value.number;
      // With the block starting at 64, the clock at 100 and a buffer of 64 frames, frames 36 to 63
      // are filled. The test keeps the unsigned subtraction from wrapping, and the minimum below
      // keeps the start inside the buffer.
      const std::uint64_t from = s.clock > s.block_start ? s.clock - s.block_start : 0;
      const std::size_t start = static_cast<std::size_t>(
          std::min<std::uint64_t>(from, static_cast<std::uint64_t>(p.buffer.size())));
      std::fill(p.buffer.begin() + static_cast<std::ptrdiff_t>(start), p.buffer.end(),
                value.number);
      // True only when the whole buffer was filled. Otherwise the frames before the start still
      // hold older samples, and a refill is requested; a request already pending is kept.
      p.uniform = start == 0;
      s.slow.refill = s.slow.refill || !p.uniform;
    }
    return;
  }
  const char* text = nullptr;
  if (p.info.datatype == DT_TEXT && p.variable != nullptr) {
    // The module is handed a pointer into the current string. Keeping the previous string for one
    // more write means a pointer from the last write stays valid until the next one.
    p.text_previous = std::move(p.text_current);
    p.text_current = std::make_unique<std::string>(value.text);
    text = p.text_current->c_str();
  }
  kit::WriteVariable(p.variable, p.info.datatype, value, text);
}

// Reads a module's output variable after it announced a change on it.
WVValue WVEngine::Impl::ReadVariable(const PinState& p) const {
  // Only answers the value; the host's own copy and the recordings change when it is passed to
  // SetHostValue.
  return kit::ReadVariable(p.variable, p.info.datatype, p.value);
}

} // namespace wvhost
