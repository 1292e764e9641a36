// A host recording turned into one value per frame, with the unit the patch writes the pin in.
#pragma once

#include "writers.h"

#include "host/core/host.h"

namespace wvhost::cli {

// Sample pins keep every frame's sample; pins of the other number types hold each value from the
// frame it took effect at. Sample pins read in volts, enumerations with named choices by their
// names, integer, truth and range-enumeration pins as whole numbers.
RecordedSignal MakeSignal(const WVRecording& recording, const WVPinInfo& pin, std::uint64_t frames);

} // namespace wvhost::cli
