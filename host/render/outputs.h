// What a render shows of a patch, shared by `wvhost run` and the live bench of `wvhost serve` so
// that both picture the same panels and make the same signals and sound from the same state.
//
// The files of a render are named here once. `wvhost run` writes every one of them; a live
// session's save writes those its run gives again (the recorded signals, the voice and the panels
// at the end) under the same names, so that a saved run and its replay are the same files; the
// help of `wvhost run` names them from here.
#pragma once

#include "host/core/host.h"
#include "host/patchfile/patch.h"
#include "host/render/output_dir.h"
#include "host/render/panels.h"
#include "host/render/writers.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wvhost {

// The instance has an editor that draws a panel (and so gets a panel picture).
bool DrawsPanel(const WVInstance& instance);

// The settings of the host-side voice that the patch's voice entry asks for.
VoiceSettings VoiceSettingsOf(const PatchVoice& voice);

// Every recorded signal, one float channel each, and their plot.
inline constexpr const char* SIGNALS_WAV = "signals.wav";
inline constexpr const char* SIGNALS_PNG = "signals.png";
// The sine voice that the patch's voice entry asks for.
inline constexpr const char* VOICE_WAV = "voice.wav";
// An editor's panel at the end of the render: "panel-NAME.png".
std::string PanelFile(const std::string& instance);
// An editor's panel taken by a snapshot of the timeline: "panel-NAME-LABEL.png".
std::string SnapshotFile(const std::string& instance, const std::string& label);

// The files a render of `loaded` writes whatever its timeline holds (each snapshot adds its own).
struct RenderFiles {
  bool signals = false;            // SIGNALS_WAV and SIGNALS_PNG: the patch records pins
  std::vector<std::string> panels; // the instances whose editors draw a panel, in the patch's order
  bool voice = false;              // VOICE_WAV: the patch has a voice
};
RenderFiles RenderFilesOf(const LoadedPatch& loaded);

// Where SIGNALS_WAV and VOICE_WAV are staged in `folder` for the signal files ("" for one the
// render does not make).
struct SignalPaths {
  std::string wav;
  std::string voice;
};
SignalPaths StageSignalFiles(const LoadedPatch& loaded, OutputFolder& folder);

// The files as the help says what a render writes: "its recorded signals (signals.wav,
// signals.png), its editor panels (panel-NAME.png) and its voice (voice.wav)".
std::string RenderFilesText();

} // namespace wvhost
