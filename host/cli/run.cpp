// `wvhost run`: renders a patch and writes its recorded signals, their plot, the editor panels and
// the voice into the output folder, then prints a summary.
#include "host/cli/commands.h"
#include "host/cli/interrupt.h"
#include "host/core/text_rules.h"
#include "host/patchfile/patch.h"
#include "host/patchfile/text.h"
#include "host/render/output_dir.h"
#include "host/render/outputs.h"
#include "host/render/panels.h"
#include "host/render/resources.h"
#include "host/render/signal_files.h"
#include "host/render/summary.h"
#include "host/render/writers.h"

#include "wv_sdk2/wv_panel_geometry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <optional>
#include <ostream>
#include <unistd.h>

namespace wvhost::cli {
namespace {
using Clock = std::chrono::steady_clock;

// A deliverable that ends the process (exit(0) or quick_exit in any of its calls) while a run is
// under way would otherwise end it with its own status, 0 for success, and no output. While the
// guard lives, the process's exit handlers turn such an end into a failure that says so; the
// files of the run were never committed, and the next run removes what it left.
std::atomic<bool> g_run_under_way{false};

void ExitDuringRun() {
  if (g_run_under_way.load()) {
    static const char MESSAGE[] = "\nwvhost run: a deliverable ended the process while the run was "
                                  "under way; nothing was written\n";
    (void)!::write(STDERR_FILENO, MESSAGE, sizeof MESSAGE - 1);
    _exit(1);
  }
}

class ExitGuard {
public:
  ExitGuard() {
    static const bool registered = [] {
      std::atexit(ExitDuringRun);
      std::at_quick_exit(ExitDuringRun);
      return true;
    }();
    (void)registered;
    g_run_under_way = true;
  }
  ~ExitGuard() { g_run_under_way = false; }
  ExitGuard(const ExitGuard&) = delete;
  ExitGuard& operator=(const ExitGuard&) = delete;
};

// One bar on stderr across the whole run: the render, then each file as it is written, so that a
// long run shows what it is doing until the end.
class ProgressBar {
public:
  ProgressBar(bool enabled, std::ostream& err) : m_enabled(enabled), m_err(err) {}

  // `what` is done to `fraction`; `detail` follows the percentage ("10.0 of 900.0 s").
  void Update(const std::string& what, double fraction, const std::string& detail = {}) {
    if (!m_enabled) {
      return;
    }
    const auto now = Clock::now();
    // Short runs show no bar at all; long ones redraw it ten times a second.
    if (!m_shown && now - m_start < std::chrono::seconds(1)) {
      return;
    }
    if (m_shown && now - m_last < std::chrono::milliseconds(100) && what == m_what &&
        fraction < 1.0) {
      return;
    }
    m_last = now;
    m_shown = true;
    m_what = what;
    constexpr int WIDTH = 30;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const int filled = static_cast<int>(fraction * WIDTH);
    std::string line = what + " [" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(WIDTH - filled), '.') + "] ";
    const std::string percent = std::to_string(static_cast<int>(fraction * 100.0));
    line += std::string(3 - std::min<std::size_t>(3, percent.size()), ' ') + percent + "%";
    if (!detail.empty()) {
      line += "  " + detail;
    }
    line.resize(std::max<std::size_t>(line.size(), 79), ' ');
    m_err << "\r" << line << std::flush;
  }
  void Finish() {
    if (m_shown) {
      m_err << "\r" << std::string(79, ' ') << "\r" << std::flush;
    }
  }

private:
  bool m_enabled;
  std::ostream& m_err;
  bool m_shown = false;
  std::string m_what;
  Clock::time_point m_start = Clock::now();
  Clock::time_point m_last{};
};

// The texts an instance's editor publishes or shares with its processing side.
PinTexts EditorTexts(const WVEngine& patch, const std::string& name) {
  PinTexts texts;
  const WVInstance& instance = *patch.FindInstance(name);
  if (!instance.HasEditor()) {
    return texts;
  }
  for (const WVPinInfo& pin : instance.Pins()) {
    if (pin.datatype == DT_TEXT && (pin.IsOutput() || pin.IsShared())) {
      texts.push_back({name + "." + pin.name, patch.PinText(name, pin.name)});
    }
  }
  return texts;
}

// Every pin of an instance as the patch writes it: volts, choices by their names.
PinTexts AllPins(const WVEngine& patch, const std::string& name) {
  PinTexts pins;
  for (const WVPinInfo& pin : patch.FindInstance(name)->Pins()) {
    std::string text = patch.PinText(name, pin.name);
    if (pin.datatype == DT_ENUM) {
      const std::string choice = ChoiceText(pin, patch.PinValue(name, pin.name).integer);
      text = choice.empty() ? text : choice;
    }
    pins.push_back({name + "." + pin.name, text});
  }
  return pins;
}

struct RunState {
  const RunOptions& options;
  OutputFolder& folder;
  std::vector<SnapshotReport> snapshots; // their pictures are staged as they are taken
  std::vector<std::string> warnings;     // the host's own, about what it drew
};

// Stages the file `name` in the folder and writes it there; `writer(path, progress)`.
template <typename Writer>
void StageFile(RunState& state, const std::string& name, const Writer& writer,
               const WriteProgress& progress) {
  InterruptGuard::Check();
  writer(state.folder.Stage(name), progress);
  if (state.options.after_write) {
    state.options.after_write(name);
  }
}

void TakeSnapshot(WVEngine& patch, const PatchAction& a, RunState& state) {
  PanelPicture picture = PaintPanel(patch, a.instance);
  if (picture.warning) {
    state.warnings.push_back(*picture.warning + " (snapshot " + a.label + ")");
  }
  SnapshotReport s;
  s.time = a.time;
  s.instance = a.instance;
  s.label = a.label;
  s.file = SnapshotFile(a.instance, a.label);
  s.texts = EditorTexts(patch, a.instance);
  s.pins = AllPins(patch, a.instance);
  // Written now rather than kept to the end, so that a long render with many snapshots holds one
  // picture at a time; the bar keeps showing the render meanwhile.
  const WVImage& image = picture.image;
  const int scale = state.options.panel_scale;
  StageFile(state, s.file,
            [&](const std::string& p, const WriteProgress&) {
              WritePanelPng(p, image.width, image.height, image.pixels.data(), scale);
            },
            {});
  state.snapshots.push_back(std::move(s));
}

void Apply(WVEngine& patch, const PatchAction& a, RunState& state) {
  switch (a.kind) {
  case PatchAction::Kind::Set:
    patch.SetPin(a.instance, a.pin, a.value);
    break;
  case PatchAction::Kind::Mouse:
    patch.Mouse(a.instance, a.mouse, a.x, a.y);
    break;
  case PatchAction::Kind::Snapshot:
    TakeSnapshot(patch, a, state);
    break;
  }
}

void Schedule(WVEngine& patch, const PatchAction& a, RunState& state) {
  switch (a.kind) {
  case PatchAction::Kind::Set:
    patch.ScheduleSetPin(a.frame, a.instance, a.pin, a.value);
    break;
  case PatchAction::Kind::Mouse:
    patch.ScheduleMouse(a.frame, a.instance, a.mouse, a.x, a.y);
    break;
  case PatchAction::Kind::Snapshot:
    patch.ScheduleCall(a.frame, [&state, a](WVEngine& p) { Apply(p, a, state); });
    break;
  }
}

using FileList = std::vector<std::pair<std::string, std::string>>; // name, what it holds

// Schedules the timeline, renders the patch, handing each block to the signal files, and applies
// the actions of its last frame; answers the seconds the render took.
double RenderTimeline(LoadedPatch& loaded, ProgressBar& bar, RunState& state, SignalFiles& files) {
  WVEngine& patch = *loaded.patch;
  std::vector<const PatchAction*> at_end; // at the last frame: after the render
  for (const PatchAction& a : loaded.timeline) {
    if (a.frame >= loaded.frames) {
      at_end.push_back(&a);
    } else {
      Schedule(patch, a, state);
    }
  }
  const double rate = patch.SampleRate();
  const auto started = Clock::now();
  patch.RenderBlocks(
      loaded.frames,
      // The recordings hold the block just rendered, from its first frame on.
      [&files](std::uint64_t first, std::uint64_t count) {
        files.Add(first, static_cast<std::size_t>(count), first);
      },
      [&bar, rate](std::uint64_t done, std::uint64_t total) {
        InterruptGuard::Check();
        bar.Update("rendering",
                   total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total),
                   Fixed(static_cast<double>(done) / rate, 1) + " of " +
                       Fixed(static_cast<double>(total) / rate, 1) + " s");
      });
  for (const PatchAction* a : at_end) {
    Apply(patch, *a, state);
  }
  return std::chrono::duration<double>(Clock::now() - started).count();
}

// Finishes the files the render wrote as it went and stages the rest in the folder; answers what
// was written.
FileList WriteOutputs(const RunOptions& options, const LoadedPatch& loaded, SignalFiles& signals,
                      RunState& state, ProgressBar& bar) {
  WVEngine& patch = *loaded.patch;
  auto write = [&](const std::string& name, const auto& writer) {
    bar.Update("writing " + name, 0.0);
    StageFile(state, name, writer,
              [&bar, &name](double fraction) { bar.Update("writing " + name, fraction); });
  };
  // A file written while the render ran, now complete.
  auto finish = [&](const std::string& name, const auto& close) {
    InterruptGuard::Check();
    close();
    if (options.after_write) {
      options.after_write(name);
    }
  };
  const RenderFiles outputs = RenderFilesOf(loaded);
  FileList files;
  if (outputs.signals) {
    finish(SIGNALS_WAV, [&] { signals.CloseWav(); });
    std::vector<std::string> names;
    for (const SignalReport& s : signals.Reports()) {
      names.push_back(s.signal.name);
    }
    files.push_back({SIGNALS_WAV, std::to_string(names.size()) +
                                      (names.size() == 1 ? " channel" : " channels") +
                                      " of sample values (1.0 is 10 V): " + Join(names)});
    write(SIGNALS_PNG,
          [&](const std::string& p, const auto& progress) { signals.WritePlot(p, progress); });
    files.push_back({SIGNALS_PNG, "plot of the recorded signals"});
  }
  const int scale = options.panel_scale;
  const std::string scaled = scale == 1 ? "" : ", drawn " + std::to_string(scale) + " times larger";
  for (const std::string& name : outputs.panels) {
    PanelPicture picture = PaintPanel(patch, name);
    if (picture.warning) {
      state.warnings.push_back(*picture.warning);
    }
    const WVImage& image = picture.image;
    const std::string file = PanelFile(name);
    write(file, [&](const std::string& p, const auto&) {
      WritePanelPng(p, image.width, image.height, image.pixels.data(), scale);
    });
    files.push_back({file, "panel of " + name + " at the end, " + std::to_string(image.width) +
                               " x " + std::to_string(image.height) + scaled});
  }
  for (const SnapshotReport& s : state.snapshots) {
    files.push_back({s.file, "panel of " + s.instance + " at " + Fixed(s.time, 3) + " s"});
  }
  if (outputs.voice) {
    const PatchVoice& v = *loaded.voice;
    finish(VOICE_WAV, [&] { signals.CloseVoice(); });
    files.push_back({VOICE_WAV, "voice: pitch " + v.pitch.Text() + ", gate " + v.gate.Text()});
  }
  return files;
}

} // namespace

int RunRender(const RunOptions& options, std::ostream& out, std::ostream& err) {
  const InterruptGuard interrupts;
  const ExitGuard exits;
  try {
    DeliverableFinder finder{options.plugin_dir.empty() ? DefaultPluginDir() : options.plugin_dir};
    LoadedPatch loaded = LoadPatch(options.patch, finder);
    // A plot window that starts at or after the render's end would hold no frame: refused, as a
    // window that ends before it starts is, before anything is written.
    if (std::round(options.plot_from * loaded.patch->SampleRate()) >=
        static_cast<double>(loaded.frames)) {
      err << "wvhost run: --from " << options.plot_from
          << " is not within the render: " << loaded.file << " lasts " << Fixed(loaded.duration, 3)
          << " s\n";
      return 2;
    }
    CheckResources(loaded, options.out_dir);
    OutputFolder folder(options.out_dir);
    StartPatch(loaded);
    WVEngine& patch = *loaded.patch;
    ProgressBar bar(options.progress == Progress::Auto && ::isatty(STDERR_FILENO) == 1, err);
    RunState state{options, folder, {}, {}};
    // signals.wav and voice.wav are written as the render goes, the plot gathered meanwhile.
    const SignalPaths paths = StageSignalFiles(loaded, folder);
    std::optional<SignalFiles> written;
    double seconds = 0.0;
    FileList files;
    try {
      written.emplace(loaded, paths.wav, paths.voice, loaded.frames,
                      options.patch.filename().string(),
                      PlotWindow{options.plot_from, options.plot_to});
      seconds = RenderTimeline(loaded, bar, state, *written);
      files = WriteOutputs(options, loaded, *written, state, bar);
    } catch (const WriteError& e) {
      throw folder.Failure(e); // the file asked for, not the hidden one the run writes first
    }
    const SignalFiles& signals = *written;
    InterruptGuard::Check();
    folder.Commit();
    bar.Finish();

    RunReport report;
    report.patch = loaded.file;
    report.duration = loaded.duration;
    report.sample_rate = patch.SampleRate();
    report.block_size = patch.BlockSize();
    report.render_seconds = seconds;
    report.signals = signals.Reports();
    for (const std::string& name : loaded.instances) {
      const PinTexts texts = EditorTexts(patch, name);
      report.texts.insert(report.texts.end(), texts.begin(), texts.end());
      const PinTexts pins = AllPins(patch, name);
      report.pins.insert(report.pins.end(), pins.begin(), pins.end());
    }
    report.snapshots = state.snapshots;
    report.folder = folder.Path();
    report.files = files;
    report.warnings = patch.Warnings();
    report.warnings.insert(report.warnings.end(), state.warnings.begin(), state.warnings.end());
    if (options.json) {
      PrintReportJson(report, out);
    } else {
      PrintReport(report, out);
    }
    return 0;
  } catch (const Interrupted& e) {
    // The output folder is back as it was by now.
    err << "\nwvhost run: " << e.what() << "; what this run had written is removed\n";
    return e.ExitCode();
  } catch (const PatchError& e) {
    err << "wvhost run: " << e.what() << "\n";
  } catch (const OutputError& e) {
    err << "wvhost run: " << Printable(e.what()) << "\n";
  } catch (const std::exception& e) {
    err << "wvhost run: " << Printable(options.patch.string() + ": " + e.what()) << "\n";
  }
  return 1;
}

} // namespace wvhost::cli
