#include "host/render/writers.h"
#include "host/core/text_rules.h"
#include "host/patchfile/text.h"
#include "host/render/output_dir.h"

#include <png.h>
#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <unistd.h>

namespace wvhost {
namespace {

// Frames written per libsndfile call, so that the interleaved copy stays small.
constexpr std::size_t WAV_CHUNK_FRAMES = 4096;

// Why libsndfile failed: the system's reason when a system call failed ("No space left on
// device"), in the words every writer uses, rather than its own "System error : ...".
std::string SndReason(int error, int sf_code, const char* sf_text) {
  return sf_code == SF_ERR_SYSTEM && error != 0 ? std::strerror(error) : sf_text;
}

class SndFile {
public:
  SndFile(const std::string& path, int format, int channels, double sample_rate) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(sample_rate));
    info.channels = channels;
    info.format = format;
    const int fd = CreateExclusively(path);
    if (fd < 0) {
      throw WriteError(path, "cannot write WAV", std::strerror(errno));
    }
    errno = 0;
    m_file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (m_file == nullptr) {
      const int error = errno;
      ::close(fd);
      throw WriteError(path, "cannot write WAV",
                       SndReason(error, sf_error(nullptr), sf_strerror(nullptr)));
    }
    // The PEAK chunk carries the time of writing: without it, the same render gives the same
    // bytes.
    sf_command(m_file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    m_path = path;
  }
  ~SndFile() {
    if (m_file != nullptr) {
      sf_close(m_file);
    }
  }
  SndFile(const SndFile&) = delete;
  SndFile& operator=(const SndFile&) = delete;

  void Write(const float* interleaved, sf_count_t frames) {
    errno = 0;
    if (sf_writef_float(m_file, interleaved, frames) != frames) {
      const int error = errno;
      throw WriteError(m_path, "cannot write WAV",
                       SndReason(error, sf_error(m_file), sf_strerror(m_file)));
    }
  }
  SNDFILE* get() { return m_file; }
  void Close() {
    errno = 0;
    const int rc = sf_close(m_file);
    const int error = errno;
    m_file = nullptr;
    if (rc != 0) {
      throw WriteError(m_path, "cannot finish WAV", SndReason(error, rc, sf_error_number(rc)));
    }
  }

private:
  SNDFILE* m_file = nullptr;
  std::string m_path;
};

} // namespace

FloatWavFile::FloatWavFile(const std::string& path, double sample_rate, int channels)
    : m_path(path), m_channels(channels) {
  if (channels < 1 || channels > 65535) {
    throw std::runtime_error(path + ": cannot write a WAV of " + std::to_string(channels) +
                             " channels");
  }
  m_rate = static_cast<std::uint32_t>(std::lround(sample_rate));
  m_file = OpenNewFile(path);
  if (m_file == nullptr) {
    throw WriteError(path, "cannot write WAV", std::strerror(errno));
  }
  WriteHeader();
}

FloatWavFile::~FloatWavFile() {
  if (m_file != nullptr) {
    std::fclose(m_file);
  }
}

// The header: RIFF, fmt, fact, a LIST/INFO comment saying what the values are, and data. Non-PCM
// formats carry the extension size after the 16 basic bytes of fmt; more than two channels use the
// extensible format, whose extension names the IEEE float subformat and no speaker positions (the
// channels are signals, not loudspeakers). Its extension size is 24 rather than the minimum 22:
// sox reads one more size field after the extension of a non-PCM format and warns when it is
// missing, and readers that honour the size skip the two zero bytes.
void FloatWavFile::WriteHeader() {
  const bool extensible = m_channels > 2;
  const std::uint16_t block = static_cast<std::uint16_t>(m_channels * 4);
  std::string h;
  auto u16 = [&h](std::uint32_t v) {
    h.push_back(static_cast<char>(v & 0xFF));
    h.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  auto u32 = [&u16](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  h += "RIFF";
  u32(0); // filled in by Close
  h += "WAVEfmt ";
  u32(extensible ? 16 + 2 + 24 : 16 + 2);
  u16(extensible ? 0xFFFE : 3); // WAVE_FORMAT_EXTENSIBLE, WAVE_FORMAT_IEEE_FLOAT
  u16(static_cast<std::uint32_t>(m_channels));
  u32(m_rate);
  u32(m_rate * block);
  u16(block);
  u16(32);
  if (extensible) {
    u16(24);
    u16(32); // valid bits
    u32(0);  // channel mask
    static const unsigned char FLOAT_GUID[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    h.append(reinterpret_cast<const char*>(FLOAT_GUID), sizeof FLOAT_GUID);
    u16(0);
  } else {
    u16(0);
  }
  h += "fact";
  u32(4);
  m_fact_at = static_cast<long>(h.size());
  u32(0); // frames, filled in by Close
  std::string comment = "sample values: 1.0 is 10 V";
  comment.push_back('\0');
  if (comment.size() % 2 != 0) {
    comment.push_back('\0');
  }
  h += "LIST";
  u32(static_cast<std::uint32_t>(4 + 8 + comment.size()));
  h += "INFOICMT";
  u32(static_cast<std::uint32_t>(comment.size()));
  h += comment;
  h += "data";
  m_data_at = static_cast<long>(h.size());
  u32(0); // bytes, filled in by Close
  Put(h.data(), h.size());
}

void FloatWavFile::Put(const void* bytes, std::size_t size) {
  if (std::fwrite(bytes, 1, size, m_file) != size) {
    throw WriteError(m_path, "cannot write WAV", std::strerror(errno));
  }
}

void FloatWavFile::Write(const float* interleaved, std::size_t frames) {
  static_assert(std::endian::native == std::endian::little, "WAV samples are little-endian");
  const std::uint64_t bytes = static_cast<std::uint64_t>(frames) * m_channels * 4;
  // The sizes in the header are 32 bits.
  if (m_data_bytes + bytes + static_cast<std::uint64_t>(m_data_at) + 4 > 0xFFFFFFFFull) {
    throw WriteError(m_path, "cannot write WAV", "too long for a WAV file (at most 4 GiB)");
  }
  Put(interleaved, static_cast<std::size_t>(bytes));
  m_data_bytes += bytes;
  m_frames += frames;
}

void FloatWavFile::Close() {
  auto patch = [this](long at, std::uint64_t value) {
    const unsigned char le[4] = {static_cast<unsigned char>(value & 0xFF),
                                 static_cast<unsigned char>((value >> 8) & 0xFF),
                                 static_cast<unsigned char>((value >> 16) & 0xFF),
                                 static_cast<unsigned char>((value >> 24) & 0xFF)};
    if (std::fseek(m_file, at, SEEK_SET) != 0) {
      throw WriteError(m_path, "cannot finish WAV", std::strerror(errno));
    }
    Put(le, sizeof le);
  };
  patch(4, static_cast<std::uint64_t>(m_data_at) + 4 + m_data_bytes - 8);
  patch(m_fact_at, m_frames);
  patch(m_data_at, m_data_bytes);
  std::FILE* file = m_file;
  m_file = nullptr;
  if (std::fclose(file) != 0) {
    throw WriteError(m_path, "cannot finish WAV", std::strerror(errno));
  }
}

void WriteSignalsWav(const std::string& path, double sample_rate,
                     const std::vector<RecordedSignal>& signals, const WriteProgress& progress) {
  if (signals.empty()) {
    throw std::runtime_error(path + ": no signals to write");
  }
  const std::size_t channels = signals.size();
  const std::size_t frames = signals.front().samples.size();
  FloatWavFile file(path, sample_rate, static_cast<int>(channels));
  std::vector<float> chunk(WAV_CHUNK_FRAMES * channels);
  for (std::size_t start = 0; start < frames; start += WAV_CHUNK_FRAMES) {
    const std::size_t count = std::min(WAV_CHUNK_FRAMES, frames - start);
    for (std::size_t f = 0; f < count; ++f) {
      for (std::size_t c = 0; c < channels; ++c) {
        chunk[f * channels + c] = signals[c].samples[start + f];
      }
    }
    file.Write(chunk.data(), count);
    if (progress) {
      progress(static_cast<double>(start + count) / static_cast<double>(frames));
    }
  }
  file.Close();
}

namespace {

// A 16-bit mono WAV of `frames` samples that `fill(start, count, out)` makes a chunk at a time.
template <typename Fill>
void WriteMonoChunks(const std::string& path, double sample_rate, std::size_t frames,
                     const Fill& fill) {
  SndFile file(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, sample_rate);
  // Without clipping, a float beyond full scale would wrap around in the integer format.
  sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
  std::vector<float> chunk(std::min(WAV_CHUNK_FRAMES, frames));
  for (std::size_t start = 0; start < frames; start += WAV_CHUNK_FRAMES) {
    const std::size_t count = std::min(WAV_CHUNK_FRAMES, frames - start);
    fill(start, count, chunk.data());
    file.Write(chunk.data(), static_cast<sf_count_t>(count));
  }
  file.Close();
}

} // namespace

void WriteMonoWav(const std::string& path, double sample_rate, const std::vector<float>& samples) {
  WriteMonoChunks(path, sample_rate, samples.size(),
                  [&](std::size_t start, std::size_t count, float* out) {
                    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(start), count, out);
                  });
}

struct VoiceWavFile::File {
  File(const std::string& path, double sample_rate)
      : sound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, sample_rate) {}
  SndFile sound;
};

VoiceWavFile::VoiceWavFile(const std::string& path, double sample_rate,
                           const VoiceSettings& settings)
    : m_file(std::make_unique<File>(path, sample_rate)), m_voice(sample_rate, settings),
      m_chunk(WAV_CHUNK_FRAMES) {
  // Without clipping, a float beyond full scale would wrap around in the integer format.
  sf_command(m_file->sound.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

VoiceWavFile::~VoiceWavFile() = default;

void VoiceWavFile::Write(const float* pitch, const float* gate, std::size_t frames) {
  for (std::size_t start = 0; start < frames; start += WAV_CHUNK_FRAMES) {
    const std::size_t count = std::min(WAV_CHUNK_FRAMES, frames - start);
    for (std::size_t i = 0; i < count; ++i) {
      m_chunk[i] = m_voice.Next(pitch[start + i], gate[start + i]);
    }
    m_file->sound.Write(m_chunk.data(), static_cast<sf_count_t>(count));
  }
}

void VoiceWavFile::Close() {
  m_file->sound.Close();
}

void WritePanelPng(const std::string& path, std::int32_t width, std::int32_t height,
                   const std::uint32_t* pixels, int scale) {
  if (width <= 0 || height <= 0) {
    throw std::runtime_error(path + ": cannot write an empty picture");
  }
  if (scale < 1) {
    throw std::runtime_error(path + ": cannot scale a picture by " + std::to_string(scale));
  }
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  const auto k = static_cast<std::size_t>(scale);
  // Nearest neighbour: every panel pixel becomes a block of scale x scale, so edges stay sharp.
  std::vector<png_byte> rgb(w * k * h * k * 3);
  for (std::size_t y = 0; y < h * k; ++y) {
    for (std::size_t x = 0; x < w * k; ++x) {
      const std::uint32_t c = pixels[(y / k) * w + x / k]; // 0x00BBGGRR
      png_byte* px = &rgb[(y * w * k + x) * 3];
      px[0] = static_cast<png_byte>(c & 0xFF);
      px[1] = static_cast<png_byte>((c >> 8) & 0xFF);
      px[2] = static_cast<png_byte>((c >> 16) & 0xFF);
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w * k);
  image.height = static_cast<png_uint_32>(h * k);
  image.format = PNG_FORMAT_RGB;
  std::FILE* file = OpenNewFile(path);
  if (file == nullptr) {
    throw WriteError(path, "cannot write PNG", std::strerror(errno));
  }
  errno = 0;
  const int ok = png_image_write_to_stdio(&image, file, 0, rgb.data(), 0, nullptr);
  int error = errno; // libpng says only "write error"; the system says why
  const std::string reason = image.message;
  png_image_free(&image);
  if (std::fclose(file) != 0 && ok != 0) {
    error = errno;
  } else if (ok != 0) {
    return;
  }
  throw WriteError(path, "cannot write PNG",
                   error != 0 ? std::strerror(error) : (ok == 0 ? reason : "closing failed"));
}

double RecordedSignal::Display(float sample) const {
  return unit == SignalUnit::Volts ? static_cast<double>(sample) * 10.0
                                   : static_cast<double>(sample);
}

std::string RecordedSignal::Text(float sample) const {
  switch (unit) {
  case SignalUnit::Volts:
    // Shortest text of the float nearest the volts: 0.1f reads "1 V", not "1.0000000149 V".
    return ShortestText(static_cast<float>(Display(sample))) + " V";
  case SignalUnit::Choice:
    for (const auto& [value, name] : choices) {
      if (static_cast<float>(value) == sample) {
        return name;
      }
    }
    return ShortestText(sample);
  case SignalUnit::Whole:
  case SignalUnit::Number:
    break;
  }
  return ShortestText(sample);
}

SignalStats MeasureSignal(const std::vector<float>& samples) {
  return MeasureSignal(samples.data(), samples.size());
}

SignalStats MeasureSignal(const float* samples, std::size_t count) {
  SignalMeter meter;
  meter.Add(samples, count);
  return meter.Stats();
}

void SignalMeter::Add(const float* samples, std::size_t count) {
  if (count == 0) {
    return;
  }
  // The state in locals: the samples could alias it, which would keep it out of registers.
  SignalStats stats = m_stats;
  bool any_finite = m_any_finite;
  std::int64_t run = m_run;
  float p = m_frames == 0 ? samples[0] : m_last; // the first frame is no change
  for (std::size_t i = 0; i < count; ++i) {
    const float v = samples[i];
    if (std::isnan(v)) {
      ++stats.nan_frames;
    } else if (std::isinf(v)) {
      ++stats.infinite_frames;
    } else if (!any_finite) {
      stats.min = stats.max = v;
      any_finite = true;
    } else {
      stats.min = std::min(stats.min, v);
      stats.max = std::max(stats.max, v);
    }
    // Bitwise comparison would count NaN to NaN as a change; a NaN run counts once.
    if (v != p && !(std::isnan(v) && std::isnan(p))) {
      ++stats.changes;
      ++run;
    } else if (run > 0) {
      EndRun(stats, run);
      run = 0;
    }
    p = v;
  }
  m_stats = stats;
  m_any_finite = any_finite;
  m_run = run;
  m_last = p;
  m_frames += count;
}

SignalStats SignalMeter::Stats() const {
  SignalStats stats = m_stats;
  EndRun(stats, m_run);
  return stats;
}

// A run of one or two changing frames is a step, a longer one a ramp.
void SignalMeter::EndRun(SignalStats& stats, std::int64_t run) {
  if (run > 2) {
    ++stats.ramps;
    stats.ramp_frames += run;
  } else if (run > 0) {
    ++stats.steps;
  }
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

namespace {

std::string ChangesOnly(const SignalStats& stats, std::size_t frames) {
  if (stats.ramps == 0) {
    return std::to_string(stats.changes) + (stats.changes == 1 ? " change" : " changes");
  }
  if (static_cast<double>(stats.ramp_frames) >= 0.9 * static_cast<double>(frames)) {
    return "changes at every frame";
  }
  std::string text;
  if (stats.steps > 0) {
    text = std::to_string(stats.steps) + (stats.steps == 1 ? " step, " : " steps, ");
  }
  return text + std::to_string(stats.ramps) + (stats.ramps == 1 ? " ramp" : " ramps");
}

std::string FramesText(std::int64_t n) {
  return std::to_string(n) + (n == 1 ? " frame" : " frames");
}

} // namespace

std::string ChangesText(const SignalStats& stats, std::size_t frames) {
  std::string text = ChangesOnly(stats, frames);
  if (stats.nan_frames > 0) {
    text += "; NaN in " + FramesText(stats.nan_frames);
  }
  if (stats.infinite_frames > 0) {
    text += std::string(stats.nan_frames > 0 ? ", " : "; ") + "inf in " +
            FramesText(stats.infinite_frames);
  }
  return text;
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

} // namespace wvhost
