#include "writers.h"

#include <png.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace wvhost::cli {
namespace {

// Frames written per libsndfile call, so that the interleaved copy stays small.
constexpr std::size_t WAV_CHUNK_FRAMES = 4096;

class SndFile {
public:
  SndFile(const std::string& path, int format, int channels, double sample_rate) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(sample_rate));
    info.channels = channels;
    info.format = format;
    m_file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (m_file == nullptr) {
      throw std::runtime_error(path + ": cannot write WAV: " + sf_strerror(nullptr));
    }
    m_path = path;
    // The PEAK chunk of float files carries the time of writing: without it the same signals
    // always give the same bytes, so two renders can be compared file by file.
    sf_command(m_file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  }
  ~SndFile() {
    if (m_file != nullptr) {
      sf_close(m_file);
    }
  }
  SndFile(const SndFile&) = delete;
  SndFile& operator=(const SndFile&) = delete;

  void Write(const float* interleaved, sf_count_t frames) {
    if (sf_writef_float(m_file, interleaved, frames) != frames) {
      throw std::runtime_error(m_path + ": cannot write WAV: " + sf_strerror(m_file));
    }
  }
  SNDFILE* get() { return m_file; }
  void Close() {
    const int rc = sf_close(m_file);
    m_file = nullptr;
    if (rc != 0) {
      throw std::runtime_error(m_path + ": cannot finish WAV: " + sf_error_number(rc));
    }
  }

private:
  SNDFILE* m_file = nullptr;
  std::string m_path;
};

} // namespace

void WriteSignalsWav(const std::string& path, double sample_rate,
                     const std::vector<RecordedSignal>& signals) {
  if (signals.empty()) {
    throw std::runtime_error(path + ": no signals to write");
  }
  const std::size_t channels = signals.size();
  const std::size_t frames = signals.front().samples.size();
  SndFile file(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, static_cast<int>(channels), sample_rate);
  std::vector<float> chunk(WAV_CHUNK_FRAMES * channels);
  for (std::size_t start = 0; start < frames; start += WAV_CHUNK_FRAMES) {
    const std::size_t count = std::min(WAV_CHUNK_FRAMES, frames - start);
    for (std::size_t f = 0; f < count; ++f) {
      for (std::size_t c = 0; c < channels; ++c) {
        chunk[f * channels + c] = signals[c].samples[start + f];
      }
    }
    file.Write(chunk.data(), static_cast<sf_count_t>(count));
  }
  file.Close();
}

void WriteMonoWav(const std::string& path, double sample_rate, const std::vector<float>& samples) {
  SndFile file(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, sample_rate);
  // Without clipping, a float beyond full scale would wrap around in the integer format.
  sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
  for (std::size_t start = 0; start < samples.size(); start += WAV_CHUNK_FRAMES) {
    const std::size_t count = std::min(WAV_CHUNK_FRAMES, samples.size() - start);
    file.Write(samples.data() + start, static_cast<sf_count_t>(count));
  }
  file.Close();
}

void WritePanelPng(const std::string& path, std::int32_t width, std::int32_t height,
                   const std::uint32_t* pixels) {
  if (width <= 0 || height <= 0) {
    throw std::runtime_error(path + ": cannot write an empty picture");
  }
  std::vector<png_byte> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
    const std::uint32_t c = pixels[i]; // 0x00BBGGRR
    rgb[i * 3 + 0] = static_cast<png_byte>(c & 0xFF);
    rgb[i * 3 + 1] = static_cast<png_byte>((c >> 8) & 0xFF);
    rgb[i * 3 + 2] = static_cast<png_byte>((c >> 16) & 0xFF);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  const int ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
  const std::string reason = image.message;
  png_image_free(&image);
  if (ok == 0) {
    throw std::runtime_error(path + ": cannot write PNG: " + reason);
  }
}

SignalStats MeasureSignal(const std::vector<float>& samples) {
  SignalStats stats;
  if (samples.empty()) {
    return stats;
  }
  stats.min = stats.max = samples.front();
  for (std::size_t i = 1; i < samples.size(); ++i) {
    const float v = samples[i];
    stats.min = std::min(stats.min, v);
    stats.max = std::max(stats.max, v);
    // Bitwise comparison would count NaN to NaN as a change; a NaN run counts once.
    const float p = samples[i - 1];
    if (v != p && !(std::isnan(v) && std::isnan(p))) {
      ++stats.changes;
    }
  }
  return stats;
}

Voice::Voice(double sample_rate, const VoiceSettings& settings)
    : m_rate(sample_rate), m_settings(settings),
      // One-pole envelope: reaches about 63 % of the way to its target in the given time, so a
      // note starts and stops smoothly instead of with a step that clicks.
      m_attack(1.0 - std::exp(-1.0 / (settings.attack_s * sample_rate))),
      m_release(1.0 - std::exp(-1.0 / (settings.release_s * sample_rate))) {}

float Voice::Next(float pitch, float gate) {
  const bool high = gate > 0.4f;
  m_envelope += ((high ? 1.0 : 0.0) - m_envelope) * (high ? m_attack : m_release);
  double octaves = pitch;
  if (!std::isfinite(octaves)) {
    octaves = 0.0;
  }
  octaves = std::clamp(octaves, -10.0, 10.0);
  const double nyquist = m_rate / 2.0;
  const double hz = std::min(m_settings.base_hz * std::exp2(octaves), nyquist * 0.9);
  // The phase runs on through pitch changes, so a new note joins the old one without a step.
  m_phase += 2.0 * std::numbers::pi * hz / m_rate;
  if (m_phase > 2.0 * std::numbers::pi) {
    m_phase -= 2.0 * std::numbers::pi;
  }
  return static_cast<float>(m_settings.level * m_envelope * std::sin(m_phase));
}

std::vector<float> RenderVoice(const std::vector<float>& pitch, const std::vector<float>& gate,
                               double sample_rate, const VoiceSettings& settings) {
  const std::size_t frames = std::min(pitch.size(), gate.size());
  std::vector<float> out(frames);
  Voice voice(sample_rate, settings);
  for (std::size_t i = 0; i < frames; ++i) {
    out[i] = voice.Next(pitch[i], gate[i]);
  }
  return out;
}

} // namespace wvhost::cli
