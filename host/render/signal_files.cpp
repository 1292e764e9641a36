/*
 * Turns blocks of rendered values into the WAV files, the plot and the summary figures. The
 * constructor gathers the distinct recordings as sources and maps each output channel, and the
 * voice's pitch and gate, to a source index. Add reads every source out of the patch and passes
 * the blocks to AddValues, which a caller that already holds the values can call directly. Each
 * output is optional, and its pointer stays null when the patch or the window does not ask for it.
 */
#include "host/render/signal_files.h"

#include "host/render/outputs.h"
#include "host/render/signals.h"

#include <algorithm>
#include <cassert>

namespace wvhost {

SignalFiles::SignalFiles(const LoadedPatch& loaded, const std::string& wav_path,
                         const std::string& voice_path, std::uint64_t frames,
                         std::string plot_title, const std::optional<PlotWindow>& window)
    : m_patch(*loaded.patch) {
  // The sources must be complete before the first SourceOf call, which searches them.
  for (const std::size_t number : SourceRecordings(loaded)) {
    const WVRecording& r = m_patch.Recording(number);
    m_sources.push_back(
        {number,
         std::make_unique<SignalReader>(r, m_patch.GetInstance(r.instance).Pin(r.pin)),
         {}});
  }
  m_values.resize(m_sources.size());
  std::vector<RecordedSignal> described;
  // A recording listed twice gets two channels that share one source.
  for (const std::size_t number : loaded.record_numbers) {
    m_signals.push_back(SourceOf(number));
    described.push_back(m_sources[m_signals.back()].reader->Signal());
  }
  m_meters.resize(m_signals.size());
  if (!m_signals.empty()) {
    m_wav = std::make_unique<FloatWavFile>(wav_path, m_patch.SampleRate(),
                                           static_cast<int>(m_signals.size()));
  }
  if (!m_signals.empty() && window) {
    m_plot = std::make_unique<PlotBuilder>(std::move(plot_title), m_patch.SampleRate(), described,
                                           frames, *window);
    // A plot of the whole render measures what the summary says; otherwise the summary measures
    // on its own.
    m_plot_measures = m_plot->WindowIsWhole();
  }
  if (loaded.voice) {
    m_pitch = SourceOf(loaded.voice_pitch);
    m_gate = SourceOf(loaded.voice_gate);
    m_voice = std::make_unique<VoiceWavFile>(voice_path, m_patch.SampleRate(),
                                             VoiceSettingsOf(*loaded.voice));
  }
}

// Defined here because destroying the readers needs the full SignalReader, which the header only
// declares.
SignalFiles::~SignalFiles() = default;

// Keeps the order of first appearance: records {5, 2} with pitch 2 and gate 7 give {5, 2, 7}.
std::vector<std::size_t> SignalFiles::SourceRecordings(const LoadedPatch& loaded) {
  std::vector<std::size_t> numbers;
  auto add = [&numbers](std::size_t number) {
    if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) {
      numbers.push_back(number);
    }
  };
  for (const std::size_t number : loaded.record_numbers) {
    add(number);
  }
  if (loaded.voice) {
    add(loaded.voice_pitch);
    add(loaded.voice_gate);
  }
  return numbers;
}

// The recording must be among the sources, as the search has no end test; the constructor passes
// only numbers that SourceRecordings returned.
std::size_t SignalFiles::SourceOf(std::size_t recording) const {
  std::size_t i = 0;
  while (m_sources[i].recording != recording) {
    ++i;
  }
  return i;
}

void SignalFiles::Add(std::uint64_t first, std::size_t count, std::uint64_t held_from) {
  for (Source& source : m_sources) {
    if (source.block.size() < count) {
      source.block.resize(count);
    }
    source.reader->Read(m_patch.Recording(source.recording), first, count, held_from,
                        source.block.data());
  }
  // The pointers are taken anew each time, after the reads, because a resize can move a block.
  for (std::size_t i = 0; i < m_sources.size(); ++i) {
    m_values[i] = m_sources[i].block.data();
  }
  AddValues(first, count, m_values);
}

void SignalFiles::AddValues(std::uint64_t first, std::size_t count,
                            std::span<const float* const> values) {
  assert(values.size() == m_sources.size());
  const std::size_t channels = m_signals.size();
  if (m_wav) {
    m_interleaved.resize(std::max(m_interleaved.size(), count * channels));
    for (std::size_t c = 0; c < channels; ++c) {
      const float* signal = values[m_signals[c]];
      for (std::size_t f = 0; f < count; ++f) {
        // With 2 channels, frame 3 of channel 1 goes to index 7.
        m_interleaved[f * channels + c] = signal[f];
      }
      // With a plot of the whole render these meters are fed nothing, and Reports takes the plot's
      // meters instead; the same flag must steer both places.
      if (!m_plot_measures) {
        m_meters[c].Add(signal, count);
      }
      if (m_plot) {
        m_plot->Add(c, first, signal, count);
      }
    }
    m_wav->Write(m_interleaved.data(), count);
  }
  if (m_voice) {
    m_voice->Write(values[m_pitch], values[m_gate], count);
  }
}

void SignalFiles::CloseWav() {
  if (m_wav) {
    m_wav->Close();
  }
}

void SignalFiles::CloseVoice() {
  if (m_voice) {
    m_voice->Close();
  }
}

void SignalFiles::WritePlot(const std::string& path, const WriteProgress& progress) const {
  if (m_plot) {
    m_plot->Write(path, progress);
  }
}

std::vector<SignalReport> SignalFiles::Reports() const {
  std::vector<SignalReport> reports;
  for (std::size_t c = 0; c < m_signals.size(); ++c) {
    const SignalMeter& meter = m_plot_measures ? m_plot->Meter(c) : m_meters[c];
    reports.push_back({m_sources[m_signals[c]].reader->Signal(), meter.Stats(), meter.Frames()});
  }
  return reports;
}

} // namespace wvhost
