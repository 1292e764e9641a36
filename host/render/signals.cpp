/*
 * Names a recording's signal, picks its unit once in the constructor, and expands the recording
 * into one float per frame. Read copies sampled recordings and walks the changes of the others. It
 * keeps no position between calls, so stretches may be read in any order.
 */
#include "host/render/signals.h"

#include <algorithm>

namespace wvhost {

SignalReader::SignalReader(const WVRecording& r, const WVPinInfo& pin) {
  m_signal.name = r.instance + "." + r.pin;
  switch (r.datatype) {
  case DT_FSAMPLE:
    m_signal.unit = SignalUnit::Volts;
    break;
  case DT_FLOAT:
    m_signal.unit = SignalUnit::Number;
    break;
  case DT_ENUM:
    m_signal.unit = SignalUnit::Whole;
    for (const std::string& text : ChoiceTexts(pin)) {
      // Named choices read "name=value"; a range lists bare numbers, which stay numbers.
      const auto eq = text.rfind('=');
      if (eq != std::string::npos) {
        m_signal.unit = SignalUnit::Choice;
        // Splitting at the last '=' lets a name contain one: "a=b=3" gives the name "a=b" and the
        // value 3.
        m_signal.choices.emplace_back(std::stoi(text.substr(eq + 1)), text.substr(0, eq));
      }
    }
    break;
  default:
    m_signal.unit = SignalUnit::Whole;
    break;
  }
}

void SignalReader::Read(const WVRecording& r, std::uint64_t first, std::size_t count,
                        std::uint64_t held_from, float* out) const {
  if (r.datatype == DT_FSAMPLE) {
    std::size_t copied = 0;
    if (first >= held_from && first - held_from < r.samples.size()) {
      // With 512 samples held from frame 1000, reading 200 frames at 1400 starts at index 400,
      // copies 112 and leaves 88 zeros.
      const std::size_t at = static_cast<std::size_t>(first - held_from);
      copied = std::min(count, r.samples.size() - at);
      std::copy_n(r.samples.begin() + static_cast<std::ptrdiff_t>(at), copied, out);
    }
    std::fill(out + copied, out + count, 0.0f);
    return;
  }
  const auto value_of = [](const WVRecording::Change& change) {
    const WVValue& v = change.value;
    return v.datatype == DT_FLOAT ? v.number : static_cast<float>(v.integer);
  };
  // The change in force at `first`, then each later one from its frame on.
  auto next =
      std::upper_bound(r.changes.begin(), r.changes.end(), first,
                       [](std::uint64_t f, const WVRecording::Change& c) { return f < c.frame; });
  float value = next == r.changes.begin() ? 0.0f : value_of(*(next - 1));
  for (std::size_t i = 0; i < count;) {
    std::size_t until = count;
    // `next` lies after `first`, so the unsigned difference cannot wrap. With changes at 100 and
    // 300, reading 250 frames from 100 fills 200, then 50; of two changes at one frame the later
    // entry wins.
    if (next != r.changes.end() && next->frame - first < count) {
      until = static_cast<std::size_t>(next->frame - first);
    }
    std::fill(out + i, out + until, value);
    i = until;
    if (i < count) {
      value = value_of(*next);
      ++next;
    }
  }
}

} // namespace wvhost
