// What a render shows of a patch, shared by `wvhost run` and the live bench of `wvhost serve` so
// that both paint the same panels and make the same sound from the same state.
#pragma once

#include "host/core/host.h"
#include "patch.h"
#include "writers.h"

#include <cstdint>
#include <string>

namespace wvhost::cli {

// The host's own picture behind a panel of this size.
WVImage PanelBackground(std::int32_t width, std::int32_t height);
// The editor of `instance` painted over the host's picture, at its panel size.
WVImage PaintPanel(WVPatch& patch, const std::string& instance);
// The instance has an editor that draws a panel (and so gets a panel picture).
bool DrawsPanel(const WVInstance& instance);

// A recording as one sample per frame from frame 0 to `frames`: pins that are not sample streams
// hold each value from the frame it took effect at.
RecordedSignal ToSignal(const WVRecording& recording, std::uint64_t frames);

// The settings of the host-side voice that the patch's voice entry asks for.
VoiceSettings VoiceSettingsOf(const PatchVoice& voice);

} // namespace wvhost::cli
