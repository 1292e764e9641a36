// The demo patch (patches/demo.json) loaded through the development host's core, its timeline
// scheduled, lasting `seconds`.
#pragma once

#include "host/cli/patch.h"

#include <cstdint>

namespace wvbench {

wvhost::cli::LoadedPatch LoadDemo(double seconds, bool recording, std::int32_t block_size);

} // namespace wvbench
