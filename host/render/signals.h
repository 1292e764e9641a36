// A host recording turned into one value per frame, with the unit the patch writes the pin in.
#pragma once

#include "host/render/writers.h"

#include "host/core/host.h"

namespace wvhost {

// Reads a recording as one value per frame, a stretch of frames at a time. Sample pins give every
// frame's sample; pins of the other number types hold each value from the frame it took effect
// at, and 0 before the recording started. Sample pins read in volts, enumerations with named
// choices by their names, integer, truth and range-enumeration pins as whole numbers.
class SignalReader {
public:
  SignalReader(const WVRecording& recording, const WVPinInfo& pin);

  // The signal's name and unit, without samples.
  const RecordedSignal& Signal() const { return m_signal; }
  // Writes the values of the frames [first, first + count) to `out`. A sample recording holds its
  // samples from frame `held_from` on (0 for a recording that holds all of them); frames it does
  // not hold read 0.
  void Read(const WVRecording& recording, std::uint64_t first, std::size_t count,
            std::uint64_t held_from, float* out) const;

private:
  RecordedSignal m_signal;
};

} // namespace wvhost
