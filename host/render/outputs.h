// What a render shows of a patch, shared by `wvhost run` and the live bench of `wvhost serve` so
// that both picture the same panels and make the same signals and sound from the same state.
#pragma once

#include "host/core/host.h"
#include "host/patchfile/patch.h"
#include "host/render/panels.h"
#include "host/render/writers.h"

#include <cstdint>

namespace wvhost {

// The instance has an editor that draws a panel (and so gets a panel picture).
bool DrawsPanel(const WVInstance& instance);

// The settings of the host-side voice that the patch's voice entry asks for.
VoiceSettings VoiceSettingsOf(const PatchVoice& voice);

} // namespace wvhost
