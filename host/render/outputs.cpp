// Panels, signals and the voice's settings, as every render makes them, and the files they go to.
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

std::string PanelFile(const std::string& instance) {
  return "panel-" + instance + ".png";
}

std::string SnapshotFile(const std::string& instance, const std::string& label) {
  return PanelFile(instance + "-" + label);
}

RenderFiles RenderFilesOf(const LoadedPatch& loaded) {
  RenderFiles files;
  files.signals = !loaded.record_numbers.empty();
  for (const std::string& name : loaded.instances) {
    if (DrawsPanel(*loaded.patch->FindInstance(name))) {
      files.panels.push_back(name);
    }
  }
  files.voice = loaded.voice.has_value();
  return files;
}

SignalPaths StageSignalFiles(const LoadedPatch& loaded, OutputFolder& folder) {
  const RenderFiles files = RenderFilesOf(loaded);
  SignalPaths paths;
  // The voice first: the folder's list of its files names them in the order they were staged.
  if (files.voice) {
    paths.voice = folder.Stage(VOICE_WAV);
  }
  if (files.signals) {
    paths.wav = folder.Stage(SIGNALS_WAV);
  }
  return paths;
}

std::string RenderFilesText() {
  return std::string("its recorded signals (") + SIGNALS_WAV + ", " + SIGNALS_PNG +
         "), its editor panels (" + PanelFile("NAME") + ") and its voice (" + VOICE_WAV + ")";
}

} // namespace wvhost
