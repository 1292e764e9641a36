// The files a render writes: recorded signals as a float WAV and as a plot, editor panels as PNG
// pictures, and the audible voice. Every writer throws std::runtime_error naming the file when it
// cannot write it; a file it failed to finish may be left behind for the caller to remove.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace wvhost {

// How a recorded signal reads in the patch's own units.
enum class SignalUnit {
  Volts,  // a sample stream: sample values, shown as volts (1.0 is 10 V)
  Choice, // an enumeration pin: whole numbers, shown by their names where the list has them
  Whole,  // an integer or truth pin
  Number, // a float pin, shown as it is
};

// One recorded signal: its name as the patch wrote it ("counter.Count") and one sample per frame
// (sample values for sample streams, the pin's value for the others).
struct RecordedSignal {
  RecordedSignal() = default;
  RecordedSignal(std::string signal_name, std::vector<float> signal_samples,
                 SignalUnit signal_unit = SignalUnit::Volts)
      : name(std::move(signal_name)), samples(std::move(signal_samples)), unit(signal_unit) {}

  std::string name;
  std::vector<float> samples;
  SignalUnit unit = SignalUnit::Volts;
  std::vector<std::pair<std::int32_t, std::string>> choices; // Choice: value and name

  // A frame's value in the unit the patch writes: volts for sample streams, the value otherwise.
  double Display(float sample) const;
  // The same as text with its unit: "-5 V", "Fwd+Back", "16", "0.25".
  std::string Text(float sample) const;
};

// A 32-bit float WAV written as it comes: the header first, frames appended, the sizes filled in
// by Close. One or two channels are WAVE_FORMAT_IEEE_FLOAT, more are WAVE_FORMAT_EXTENSIBLE; the
// values are written as they are, without clipping, and a comment in the file says that they are
// sample values (1.0 is 10 V). Files are byte for byte the same for the same samples.
class FloatWavFile {
public:
  FloatWavFile(const std::string& path, double sample_rate, int channels);
  ~FloatWavFile();
  FloatWavFile(const FloatWavFile&) = delete;
  FloatWavFile& operator=(const FloatWavFile&) = delete;

  // `frames` frames of one float per channel each.
  void Write(const float* interleaved, std::size_t frames);
  void Close();

private:
  void WriteHeader();
  void Put(const void* bytes, std::size_t size);

  std::string m_path;
  std::FILE* m_file = nullptr;
  int m_channels = 0;
  std::uint32_t m_rate = 0;
  long m_fact_at = 0; // offsets of the sizes Close fills in
  long m_data_at = 0;
  std::uint64_t m_frames = 0;
  std::uint64_t m_data_bytes = 0;
};

// A 32-bit float WAV with one channel per signal, in the order given; every signal has the same
// number of frames.
// `progress`, when given, hears the fraction written now and then.
using WriteProgress = std::function<void(double fraction)>;
void WriteSignalsWav(const std::string& path, double sample_rate,
                     const std::vector<RecordedSignal>& signals,
                     const WriteProgress& progress = {});

// A 16-bit WAV of one channel, for listening; samples beyond -1 to 1 are clipped.
void WriteMonoWav(const std::string& path, double sample_rate, const std::vector<float>& samples);

// A picture of width x height pixels given as drawing-layer colour values (0x00BBGGRR, row by row
// from the top), written as an 8-bit RGB PNG, each pixel as a block of scale x scale.
void WritePanelPng(const std::string& path, std::int32_t width, std::int32_t height,
                   const std::uint32_t* pixels, int scale = 1);

// The stretch of time a plot draws, in seconds; `to` below 0 is the end.
struct PlotWindow {
  double from = 0.0;
  double to = -1.0;
};

// A plot of the signals over time under a title: one lane per signal with its name, its range and
// changes in the patch's units and a few labelled values (names for choices), and a time axis in
// seconds below them. The first signal's length is the render's; a shorter one shows what it has
// of the window.
void WritePlotPng(const std::string& path, const std::string& title, double sample_rate,
                  const std::vector<RecordedSignal>& signals, const PlotWindow& window = {},
                  const WriteProgress& progress = {});

// The range a lane of the plot shows beside its name, from its lowest and highest sample: "-5 V to
// 5 V", or one value for a constant signal. The end of the larger magnitude reads as the summary
// shows it; the other as the value with the fewest decimals within one float step of the first, so
// that rounding noise of the samples does not show: 8.940796e-07 V on a lane that reaches
// 9.999548 V reads "0 V", 31.999998 V on one that reaches 72 V "32 V".
// The summary, `--json` and the plot all read a range this way, so a tempo that runs from 1.5 to 9
// in samples reads "15 V to 90 V" in each, not "14.999998 V" in one of them.
std::string PlotRangeText(const RecordedSignal& signal, float lowest, float highest);
// Both ends of that range, as PlotRangeText shows them.
std::pair<std::string, std::string> RangeEndTexts(const RecordedSignal& signal, float lowest,
                                                  float highest);

class SignalMeter;

// The same plot gathered while a render runs, a stretch of frames at a time, so that no signal is
// held whole: per lane the range and changes of the frames in the window and, per pixel column,
// what the trace draws of the frames it covers. Gives the very pixels WritePlotPng gives.
class PlotBuilder {
public:
  // `signals` name the lanes (their samples are not read); `frames` is the render's length and
  // `lengths` each signal's (all `frames` when empty).
  PlotBuilder(std::string title, double sample_rate, const std::vector<RecordedSignal>& signals,
              std::uint64_t frames, const PlotWindow& window = {},
              std::vector<std::uint64_t> lengths = {});
  ~PlotBuilder();
  PlotBuilder(const PlotBuilder&) = delete;
  PlotBuilder& operator=(const PlotBuilder&) = delete;

  // The values of frames [first, first + count) of the signal `lane`; each lane's frames come in
  // order.
  void Add(std::size_t lane, std::uint64_t first, const float* values, std::size_t count);
  void Write(const std::string& path, const WriteProgress& progress = {}) const;

  // What the trace of a lane of more frames in the window than pixel columns draws: per column
  // the first, lowest, highest and last value of the frames it covers (column c of n frames over
  // `columns` covers those from c * n / columns up to (c + 1) * n / columns). Empty for a lane of
  // fewer frames, which draws each of them.
  struct Column {
    float first, low, high, last;
  };
  const std::vector<Column>& Columns(std::size_t lane) const;
  std::size_t ColumnCount() const;
  // What a lane measures of the frames in the window (its range and changes), and whether the
  // window is the whole render, where that is what the summary says of the signal as well.
  const SignalMeter& Meter(std::size_t lane) const;
  bool WindowIsWhole() const;

  struct Layout;
  struct Lane;

private:
  std::unique_ptr<Layout> m_layout;
  std::vector<Lane> m_lanes;
};

// Range and changes of a signal, as the summary reports them.
struct SignalStats {
  float min = 0.0f;
  float max = 0.0f;
  std::int64_t changes = 0; // frames whose value differs from the frame before
  // Changes grouped into runs of changing frames: a run of one or two frames is a step (an edge,
  // a one-frame pulse), a longer one a ramp; `ramp_frames` counts the frames of the ramps.
  std::int64_t steps = 0;
  std::int64_t ramps = 0;
  std::int64_t ramp_frames = 0;
  // Frames that hold no finite value; min and max are taken over the finite frames only (both 0
  // when there is none).
  std::int64_t nan_frames = 0;
  std::int64_t infinite_frames = 0; // +inf and -inf
  std::int64_t FiniteFrames(std::size_t frames) const {
    return static_cast<std::int64_t>(frames) - nan_frames - infinite_frames;
  }
};
SignalStats MeasureSignal(const float* samples, std::size_t count);
SignalStats MeasureSignal(const std::vector<float>& samples);

// MeasureSignal a stretch of frames at a time: the frames added so far, in order, measure as
// they would in one piece.
class SignalMeter {
public:
  void Add(const float* samples, std::size_t count);
  SignalStats Stats() const;
  std::uint64_t Frames() const { return m_frames; }

private:
  static void EndRun(SignalStats& stats, std::int64_t run);

  SignalStats m_stats;
  std::uint64_t m_frames = 0;
  bool m_any_finite = false;
  std::int64_t m_run = 0; // changing frames in a row
  float m_last = 0.0f;
};
// What the summary and the plot say of a signal's changes: "0 changes", "1 change", "12 changes"
// for steps; "3 steps, 8 ramps" where the signal ramps; "changes at every frame" for one that
// ramps nearly throughout (a phase ramp), whose count of changes would only count frames. Frames
// without a finite value are named after it: "1 change; NaN in 2204 frames, inf in 3 frames".
std::string ChangesText(const SignalStats& stats, std::size_t frames);

// The host-side voice: a sine that follows a pitch signal (1.0 per octave above base_hz) while the
// gate is high (above 0.4), with a short attack and release so that notes do not click.
struct VoiceSettings {
  double base_hz = 261.6256; // pitch 0.0: middle C
  double level = 0.3;        // peak amplitude
  double attack_s = 0.004;
  double release_s = 0.060;
};
std::vector<float> RenderVoice(const std::vector<float>& pitch, const std::vector<float>& gate,
                               double sample_rate, const VoiceSettings& settings);

// The same voice a frame at a time, for sound made while a patch runs: frames fed one after the
// other give exactly the samples RenderVoice gives for the whole signals.
class Voice {
public:
  Voice(double sample_rate, const VoiceSettings& settings);
  float Next(float pitch, float gate);

private:
  double m_rate;
  VoiceSettings m_settings;
  double m_attack;
  double m_release;
  double m_phase = 0.0;
  double m_envelope = 0.0;
};

// The voice's sound written as its pitch and gate come, a stretch at a time, in the bytes
// WriteMonoWav writes for RenderVoice's samples of the whole signals.
class VoiceWavFile {
public:
  VoiceWavFile(const std::string& path, double sample_rate, const VoiceSettings& settings);
  ~VoiceWavFile();
  VoiceWavFile(const VoiceWavFile&) = delete;
  VoiceWavFile& operator=(const VoiceWavFile&) = delete;

  void Write(const float* pitch, const float* gate, std::size_t frames);
  void Close();

private:
  struct File;
  std::unique_ptr<File> m_file;
  Voice m_voice;
  std::vector<float> m_chunk;
};

} // namespace wvhost
