// Panels, signals and the voice's settings, as every render makes them.
#include "host/render/outputs.h"

#include <cmath>

namespace wvhost {

bool DrawsPanel(const WVInstance& instance) {
  return instance.HasEditor() && (instance.Deliverable().Identity().flags & MF_EDITOR_DRAWS) != 0;
}

VoiceSettings VoiceSettingsOf(const PatchVoice& voice) {
  VoiceSettings settings;
  settings.base_hz = 440.0 * std::exp2((voice.base_note - 69.0) / 12.0);
  settings.level = voice.level;
  return settings;
}

} // namespace wvhost
