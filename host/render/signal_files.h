// The files a render makes of its recorded signals, written as the frames come rather than from
// signals held whole: signals.wav, the plot signals.png and the voice's voice.wav, and what the
// summary reports of each signal. `wvhost run` hands it each block as it is rendered; the live
// bench of `wvhost serve` hands it the values its spool kept, a stretch at a time.
#pragma once

#include "host/patchfile/patch.h"
#include "host/render/summary.h"
#include "host/render/writers.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace wvhost {

class SignalReader;

class SignalFiles {
public:
  // Opens signals.wav at `wav_path` when the patch records pins and voice.wav at `voice_path`
  // when it has a voice (each written under the path its caller staged it at); with a window,
  // the plot titled `plot_title` gathers that window of a render of `frames` frames.
  SignalFiles(const LoadedPatch& loaded, const std::string& wav_path, const std::string& voice_path,
              std::uint64_t frames, std::string plot_title = {},
              const std::optional<PlotWindow>& window = std::nullopt);
  ~SignalFiles();
  SignalFiles(const SignalFiles&) = delete;
  SignalFiles& operator=(const SignalFiles&) = delete;

  // The recordings the files read, each once, in the order AddValues takes their values: the
  // recorded signals, then the voice's pitch and gate where no signal records them already.
  static std::vector<std::size_t> SourceRecordings(const LoadedPatch& loaded);

  // The frames [first, first + count) of every recording the files read; a sample recording holds
  // its samples from frame `held_from` on.
  void Add(std::uint64_t first, std::size_t count, std::uint64_t held_from);
  // The same frames given as one value per frame (as SignalReader reads them): `values[i]` holds
  // the `count` values of SourceRecordings()[i].
  void AddValues(std::uint64_t first, std::size_t count, std::span<const float* const> values);

  bool HasSignals() const { return !m_signals.empty(); }
  bool HasVoice() const { return m_voice != nullptr; }
  void CloseWav();
  void CloseVoice();
  void WritePlot(const std::string& path, const WriteProgress& progress = {}) const;
  // Each recorded signal's name, unit and what the summary says of the frames added.
  std::vector<SignalReport> Reports() const;

private:
  const WVEngine& m_patch;
  // The recordings read, each once however many files hear it.
  struct Source {
    std::size_t recording = 0;
    std::unique_ptr<SignalReader> reader;
    std::vector<float> block;
  };
  std::vector<Source> m_sources;
  std::size_t SourceOf(std::size_t recording) const;
  std::vector<const float*> m_values; // the block at hand of each source

  std::vector<std::size_t> m_signals; // the source of each recorded signal, in order
  std::vector<SignalMeter> m_meters;
  std::unique_ptr<FloatWavFile> m_wav;
  std::vector<float> m_interleaved;
  std::unique_ptr<PlotBuilder> m_plot;
  bool m_plot_measures = false; // the plot's lanes measure the whole render, m_meters unused
  std::unique_ptr<VoiceWavFile> m_voice;
  std::size_t m_pitch = 0; // the voice's sources
  std::size_t m_gate = 0;
};

} // namespace wvhost
