/*
 * Turns one recording into a float per frame: the datatype picks the unit and any named choices,
 * then samples are copied or value changes are spread over the frames they last.
 */
#include "signals.h"

#include <algorithm>

namespace wvhost::cli {

RecordedSignal MakeSignal(const WVRecording& r, const WVPinInfo& pin, std::uint64_t frames) {
  RecordedSignal s;
  s.name = r.instance + "." + r.pin;
  s.samples.assign(static_cast<std::size_t>(frames), 0.0f);
  switch (r.datatype) {
  case DT_FSAMPLE:
    s.unit = SignalUnit::Volts;
    break;
  case DT_FLOAT:
    s.unit = SignalUnit::Number;
    break;
  case DT_ENUM:
    s.unit = SignalUnit::Whole;
    for (const std::string& text : ChoiceTexts(pin)) {
      // Named choices read "name=value"; a range lists bare numbers, which stay numbers.
      const auto eq = text.rfind('=');
      // Splitting at the last '=' lets a name contain one: "A=B=2" gives the name "A=B" and the
      // value 2.
      if (eq != std::string::npos) {
        s.unit = SignalUnit::Choice;
        s.choices.emplace_back(std::stoi(text.substr(eq + 1)), text.substr(0, eq));
      }
    }
    break;
  default:
    s.unit = SignalUnit::Whole;
    break;
  }
  if (r.datatype == DT_FSAMPLE) {
    const std::size_t n = std::min(s.samples.size(), r.samples.size());
    std::copy_n(r.samples.begin(), n, s.samples.begin());
    return s;
  }
  for (const WVRecording::Change& change : r.changes) {
    const WVValue& v = change.value;
    const float value = v.datatype == DT_FLOAT ? v.number : static_cast<float>(v.integer);
    const std::uint64_t from = std::min(change.frame, frames);
    // Each change fills to the end and the next overwrites its tail, so changes must be in frame
    // order: 5 at frame 2, then 1 at frame 6 of 8, gives 0 0 5 5 5 5 1 1.
    std::fill(s.samples.begin() + static_cast<std::ptrdiff_t>(from), s.samples.end(), value);
  }
  return s;
}

} // namespace wvhost::cli
