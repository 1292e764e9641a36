/*
 * Feeds a patch's recordings, block by block, into a signals WAV, a plot, a voice WAV and running
 * statistics. The constructor gives each distinct recording one reader, which signals and voice
 * inputs share by index. Add reads a block from every source, then serves the outputs from those
 * blocks; AddHeld drives Add over the frames not yet added. Blocks must come in order, since the
 * WAV writes carry no position.
 */
#include "signal_files.h"

#include "outputs.h"
#include "signals.h"

#include <algorithm>

namespace wvhost::cli {
namespace {

// Frames read at a time from recordings that hold all their samples.
constexpr std::uint64_t HELD_STRETCH = 4096;

} // namespace

SignalFiles::SignalFiles(const LoadedPatch& loaded, const std::string& wav_path,
                         const std::string& voice_path, std::uint64_t frames,
                         std::string plot_title, const std::optional<PlotWindow>& window)
    : m_patch(*loaded.patch) {
  std::vector<RecordedSignal> described;
  // Repeats share a source but keep a channel each: record numbers 5, 2, 5 give m_signals 0, 1, 0,
  // so two readers fill three WAV channels.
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
  }
  // Pitch and gate reuse a signal's source where they name the same recording, and get no channel
  // in the signals WAV.
  if (loaded.voice) {
    m_pitch = SourceOf(loaded.voice_pitch);
    m_gate = SourceOf(loaded.voice_gate);
    m_voice = std::make_unique<VoiceWavFile>(voice_path, m_patch.SampleRate(),
                                             VoiceSettingsOf(*loaded.voice));
  }
}

SignalFiles::~SignalFiles() = default;

// Answers an index rather than a pointer, because a later push_back may move the elements of
// m_sources.
std::size_t SignalFiles::SourceOf(std::size_t recording) {
  for (std::size_t i = 0; i < m_sources.size(); ++i) {
    if (m_sources[i].recording == recording) {
      return i;
    }
  }
  const WVRecording& r = m_patch.Recording(recording);
  m_sources.push_back(
      {recording,
       std::make_unique<SignalReader>(r, m_patch.GetInstance(r.instance).Pin(r.pin)),
       {}});
  return m_sources.size() - 1;
}

void SignalFiles::Add(std::uint64_t first, std::size_t count, std::uint64_t held_from) {
  for (Source& source : m_sources) {
    // Blocks only grow, so a shorter block leaves old values past count; the loops below stop at
    // count.
    if (source.block.size() < count) {
      source.block.resize(count);
    }
    source.reader->Read(m_patch.Recording(source.recording), first, count, held_from,
                        source.block.data());
  }
  const std::size_t channels = m_signals.size();
  if (m_wav) {
    m_interleaved.resize(std::max(m_interleaved.size(), count * channels));
    for (std::size_t c = 0; c < channels; ++c) {
      const float* values = m_sources[m_signals[c]].block.data();
      for (std::size_t f = 0; f < count; ++f) {
        m_interleaved[f * channels + c] = values[f];
      }
      m_meters[c].Add(values, count);
      if (m_plot) {
        m_plot->Add(c, first, values, count);
      }
    }
    m_wav->Write(m_interleaved.data(), count);
  }
  if (m_voice) {
    m_voice->Write(m_sources[m_pitch].block.data(), m_sources[m_gate].block.data(), count);
  }
  // AddHeld resumes from this sum, which matches the stream position only when blocks are added
  // from frame 0 without gaps.
  m_added += count;
}

void SignalFiles::AddHeld(std::uint64_t end) {
  // From 0 to an end of 10000 this adds 4096, 4096 and 1808 frames; an end at or before m_added
  // adds nothing.
  for (std::uint64_t first = m_added; first < end; first += HELD_STRETCH) {
    Add(first, static_cast<std::size_t>(std::min(HELD_STRETCH, end - first)), 0);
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
    reports.push_back(
        {m_sources[m_signals[c]].reader->Signal(), m_meters[c].Stats(), m_meters[c].Frames()});
  }
  return reports;
}

} // namespace wvhost::cli
