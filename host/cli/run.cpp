// `wvhost run`: renders a patch and writes its recorded signals, their plot, the editor panels and
// the voice into the output folder, then prints a summary.
#include "commands.h"
#include "output_dir.h"
#include "outputs.h"
#include "patch.h"
#include "text.h"
#include "writers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iomanip>
#include <ostream>
#include <unistd.h>

namespace wvhost::cli {
namespace {
using Clock = std::chrono::steady_clock;

class ProgressBar {
public:
  ProgressBar(bool enabled, std::ostream& err, double sample_rate)
      : m_enabled(enabled), m_err(err), m_rate(sample_rate) {}

  void Update(std::uint64_t done, std::uint64_t total) {
    if (!m_enabled || total == 0) {
      return;
    }
    const auto now = Clock::now();
    // Short renders show no bar at all; long ones redraw it ten times a second.
    if (!m_shown && now - m_start < std::chrono::seconds(1)) {
      return;
    }
    if (m_shown && now - m_last < std::chrono::milliseconds(100) && done < total) {
      return;
    }
    m_last = now;
    m_shown = true;
    constexpr int WIDTH = 30;
    const double fraction = std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    const int filled = static_cast<int>(fraction * WIDTH);
    m_err << "\rrendering [" << std::string(static_cast<std::size_t>(filled), '#')
          << std::string(static_cast<std::size_t>(WIDTH - filled), '.') << "] " << std::setw(3)
          << static_cast<int>(fraction * 100.0) << "%  "
          << Fixed(static_cast<double>(done) / m_rate, 1) << " of "
          << Fixed(static_cast<double>(total) / m_rate, 1) << " s   " << std::flush;
  }
  void Finish() {
    if (m_shown) {
      m_err << "\r" << std::string(79, ' ') << "\r" << std::flush;
    }
  }

private:
  bool m_enabled;
  std::ostream& m_err;
  double m_rate;
  bool m_shown = false;
  Clock::time_point m_start = Clock::now();
  Clock::time_point m_last{};
};

struct Snapshot {
  std::string file;
  std::string what;
  WVImage image;
};

void Apply(WVPatch& patch, const PatchAction& a, std::vector<Snapshot>& snapshots) {
  switch (a.kind) {
  case PatchAction::Kind::Set:
    patch.SetPin(a.instance, a.pin, a.value);
    break;
  case PatchAction::Kind::Mouse:
    patch.Mouse(a.instance, a.mouse, a.x, a.y);
    break;
  case PatchAction::Kind::Snapshot:
    snapshots.push_back({"panel-" + a.instance + "-" + a.label + ".png",
                         "panel of " + a.instance + " at " + Fixed(a.time, 3) + " s",
                         PaintPanel(patch, a.instance)});
    break;
  }
}

void Schedule(WVPatch& patch, const PatchAction& a, std::vector<Snapshot>& snapshots) {
  switch (a.kind) {
  case PatchAction::Kind::Set:
    patch.ScheduleSetPin(a.frame, a.instance, a.pin, a.value);
    break;
  case PatchAction::Kind::Mouse:
    patch.ScheduleMouse(a.frame, a.instance, a.mouse, a.x, a.y);
    break;
  case PatchAction::Kind::Snapshot:
    patch.ScheduleCall(a.frame, [&snapshots, a](WVPatch& p) { Apply(p, a, snapshots); });
    break;
  }
}

std::string Pad(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

using FileList = std::vector<std::pair<std::string, std::string>>; // name, what it holds

// Schedules the timeline, renders the patch and applies the actions of its last frame; answers
// the seconds the render took.
double RenderTimeline(const RunOptions& options, LoadedPatch& loaded, std::ostream& err,
                      std::vector<Snapshot>& snapshots) {
  WVPatch& patch = *loaded.patch;
  std::vector<const PatchAction*> at_end; // at the last frame: after the render
  for (const PatchAction& a : loaded.timeline) {
    if (a.frame >= loaded.frames) {
      at_end.push_back(&a);
    } else {
      Schedule(patch, a, snapshots);
    }
  }

  ProgressBar bar(options.progress == Progress::Auto && ::isatty(STDERR_FILENO) == 1, err,
                  patch.SampleRate());
  const auto started = Clock::now();
  patch.Render(loaded.frames,
               [&bar](std::uint64_t done, std::uint64_t total) { bar.Update(done, total); });
  bar.Finish();
  for (const PatchAction* a : at_end) {
    Apply(patch, *a, snapshots);
  }
  return std::chrono::duration<double>(Clock::now() - started).count();
}

// Stages every output file in the folder; answers what was written.
FileList WriteOutputs(const RunOptions& options, const LoadedPatch& loaded, OutputFolder& folder,
                      const std::vector<RecordedSignal>& signals,
                      const std::vector<Snapshot>& snapshots) {
  WVPatch& patch = *loaded.patch;
  const double rate = patch.SampleRate();
  auto write = [&](const std::string& name, const auto& writer) {
    writer(folder.Stage(name));
    if (options.after_write) {
      options.after_write(name);
    }
  };
  FileList files;
  if (!signals.empty()) {
    write("signals.wav", [&](const std::string& p) { WriteSignalsWav(p, rate, signals); });
    std::vector<std::string> names;
    for (const RecordedSignal& s : signals) {
      names.push_back(s.name);
    }
    files.push_back({"signals.wav", std::to_string(signals.size()) +
                                        (signals.size() == 1 ? " channel: " : " channels: ") +
                                        Join(names)});
    write("signals.png", [&](const std::string& p) {
      WritePlotPng(p, options.patch.filename().string(), rate, signals);
    });
    files.push_back({"signals.png", "plot of the recorded signals"});
  }
  std::vector<std::string> panels;
  for (const std::string& name : loaded.instances) {
    if (DrawsPanel(*patch.FindInstance(name))) {
      panels.push_back(name);
    }
  }
  for (const std::string& name : panels) {
    const WVImage image = PaintPanel(patch, name);
    const std::string file = "panel-" + name + ".png";
    write(file, [&](const std::string& p) {
      WritePanelPng(p, image.width, image.height, image.pixels.data());
    });
    files.push_back({file, "panel of " + name + " at the end, " + std::to_string(image.width) +
                               " x " + std::to_string(image.height)});
  }
  for (const Snapshot& s : snapshots) {
    write(s.file, [&](const std::string& p) {
      WritePanelPng(p, s.image.width, s.image.height, s.image.pixels.data());
    });
    files.push_back({s.file, s.what});
  }
  if (loaded.voice) {
    const PatchVoice& v = *loaded.voice;
    const std::vector<float> sound =
        RenderVoice(ToSignal(patch.Recording(loaded.voice_pitch), loaded.frames).samples,
                    ToSignal(patch.Recording(loaded.voice_gate), loaded.frames).samples, rate,
                    VoiceSettingsOf(v));
    write("voice.wav", [&](const std::string& p) { WriteMonoWav(p, rate, sound); });
    files.push_back({"voice.wav", "voice: pitch " + v.pitch.Text() + ", gate " + v.gate.Text()});
  }
  return files;
}

void PrintSignals(std::ostream& out, const std::vector<RecordedSignal>& signals) {
  std::size_t width = 0;
  for (const RecordedSignal& s : signals) {
    width = std::max(width, s.name.size());
  }
  if (!signals.empty()) {
    out << "signals (sample values; 1.0 is 10 V)\n";
    for (const RecordedSignal& s : signals) {
      const SignalStats stats = MeasureSignal(s.samples);
      out << "  " << Pad(s.name, width) << "  " << Pad(Shortest(stats.min), 10) << " to "
          << Pad(Shortest(stats.max), 10) << "  " << stats.changes
          << (stats.changes == 1 ? " change\n" : " changes\n");
    }
  }
}

// The texts an editor publishes or shares with its processing side.
void PrintEditorTexts(std::ostream& out, const LoadedPatch& loaded) {
  const WVPatch& patch = *loaded.patch;
  std::vector<std::pair<std::string, std::string>> texts;
  for (const std::string& name : loaded.instances) {
    const WVInstance& instance = *patch.FindInstance(name);
    if (!instance.HasEditor()) {
      continue;
    }
    for (const WVPinInfo& pin : instance.Pins()) {
      if (pin.datatype == DT_TEXT && (pin.IsOutput() || pin.IsShared())) {
        texts.push_back({name + "." + pin.name, patch.PinText(name, pin.name)});
      }
    }
  }
  if (!texts.empty()) {
    std::size_t w = 0;
    for (const auto& t : texts) {
      w = std::max(w, t.first.size());
    }
    out << "editors\n";
    for (const auto& [name, text] : texts) {
      out << "  " << Pad(name, w) << "  " << (text.empty() ? "(empty)" : text) << "\n";
    }
  }
}

void PrintFilesAndWarnings(std::ostream& out, const OutputFolder& folder, const FileList& files,
                           const WVPatch& patch) {
  if (!files.empty()) {
    std::size_t w = 0;
    for (const auto& f : files) {
      w = std::max(w, f.first.size());
    }
    out << "files in " << folder.Path().string() << "\n";
    for (const auto& [name, what] : files) {
      out << "  " << Pad(name, w) << "  " << what << "\n";
    }
  } else {
    out << "nothing recorded, no panels: no files written\n";
  }
  if (!patch.Warnings().empty()) {
    out << "host warnings\n";
    for (const std::string& w : patch.Warnings()) {
      out << "  " << w << "\n";
    }
  }
}

} // namespace

int RunRender(const RunOptions& options, std::ostream& out, std::ostream& err) {
  try {
    DeliverableFinder finder{options.plugin_dir.empty() ? DefaultPluginDir() : options.plugin_dir};
    LoadedPatch loaded = LoadPatch(options.patch, finder);
    OutputFolder folder(options.out_dir);
    StartPatch(loaded);
    WVPatch& patch = *loaded.patch;
    std::vector<Snapshot> snapshots;
    const double seconds = RenderTimeline(options, loaded, err, snapshots);
    std::vector<RecordedSignal> signals;
    for (const std::size_t number : loaded.record_numbers) {
      signals.push_back(ToSignal(patch.Recording(number), loaded.frames));
    }
    const FileList files = WriteOutputs(options, loaded, folder, signals, snapshots);
    folder.Commit();

    out << loaded.file << ": " << Fixed(loaded.duration, 3) << " s at "
        << Fixed(patch.SampleRate(), 0) << " Hz, block " << patch.BlockSize() << ", rendered in "
        << Fixed(seconds, 2) << " s\n";
    PrintSignals(out, signals);
    PrintEditorTexts(out, loaded);
    PrintFilesAndWarnings(out, folder, files, patch);
    return 0;
  } catch (const PatchError& e) {
    err << "wvhost run: " << e.what() << "\n";
  } catch (const OutputError& e) {
    err << "wvhost run: " << e.what() << "\n";
  } catch (const std::exception& e) {
    err << "wvhost run: " << options.patch.string() << ": " << e.what() << "\n";
  }
  return 1;
}

} // namespace wvhost::cli
