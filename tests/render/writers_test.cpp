// The output writers and the output folder on their own: values survive the round trip through
// the files, the voice follows pitch and gate without clicks, staged files appear only on commit.
#include "cli_test_support.h"
#include "host/render/output_dir.h"
#include "host/render/signals.h"
#include "host/render/writers.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>

namespace {
namespace fs = std::filesystem;
using namespace wvhost;
using clitest::Entries;
using clitest::ScratchFolder;

TEST(Writers, SignalsWavKeepsEveryValueAndChannel) {
  ScratchFolder scratch;
  const std::vector<RecordedSignal> signals = {{"a.x", {0.1f, -0.5f, 12.0f, 1e-7f, 0.0f}},
                                               {"b.y", {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}}};
  const fs::path path = scratch / "s.wav";
  WriteSignalsWav(path.string(), 48000.0, signals);
  const clitest::Wav wav = clitest::ReadWav(path);
  ASSERT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.sample_rate, 48000);
  EXPECT_EQ(wav.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  EXPECT_EQ(wav.data[0], signals[0].samples);
  EXPECT_EQ(wav.data[1], signals[1].samples);
}

TEST(Writers, SignalsWavOfMoreThanTwoChannelsIsExtensible) {
  ScratchFolder scratch;
  std::vector<RecordedSignal> signals;
  for (int c = 0; c < 5; ++c) {
    signals.push_back({"s" + std::to_string(c), {static_cast<float>(c), -0.25f, 1e9f}});
  }
  const fs::path path = scratch / "s.wav";
  WriteSignalsWav(path.string(), 44100.0, signals);
  const clitest::Wav wav = clitest::ReadWav(path);
  ASSERT_EQ(wav.channels, 5);
  EXPECT_EQ(wav.format, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(wav.data[static_cast<std::size_t>(c)], signals[static_cast<std::size_t>(c)].samples);
  }
  // The same samples make the same bytes (no time stamp in the file).
  const fs::path again = scratch / "again.wav";
  WriteSignalsWav(again.string(), 44100.0, signals);
  std::ifstream a(path, std::ios::binary);
  std::ifstream b(again, std::ios::binary);
  EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>(),
                         std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>()));
}

// sox reads every WAV the host writes without a warning about its header: float files of one,
// two and more channels and the 16-bit voice.
TEST(Writers, SoxReadsTheWavsWithoutWarning) {
  if (std::system("command -v sox >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "sox is not installed (scripts/install-deps.sh installs it)";
  }
  ScratchFolder scratch;
  std::vector<fs::path> files;
  for (const int channels : {1, 2, 3, 8}) {
    std::vector<RecordedSignal> signals(static_cast<std::size_t>(channels),
                                        {"s", {0.0f, 0.5f, -0.5f, 1.0f}});
    files.push_back(scratch / ("c" + std::to_string(channels) + ".wav"));
    WriteSignalsWav(files.back().string(), 48000.0, signals);
  }
  files.push_back(scratch / "voice.wav");
  WriteMonoWav(files.back().string(), 44100.0, {0.0f, 0.1f, -0.1f});
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const fs::path log = scratch / "sox.log";
    const std::string quoted = "'" + file.string() + "'";
    ASSERT_EQ(std::system(("soxi " + quoted + " >'" + log.string() + "' 2>&1 && sox " + quoted +
                           " -n stat >>'" + log.string() + "' 2>&1")
                              .c_str()),
              0);
    std::ifstream in(log);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text.find("WARN"), std::string::npos) << text;
    EXPECT_NE(text.find("Sample Rate"), std::string::npos) << text;
  }
}

TEST(Writers, UnwritablePathNamesTheFile) {
  const std::string path = "/nonexistent/folder/x.wav";
  try {
    WriteMonoWav(path, 44100.0, {0.0f});
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  EXPECT_THROW(WritePanelPng("/nonexistent/p.png", 1, 1, std::vector<std::uint32_t>{0}.data()),
               std::runtime_error);
}

TEST(Writers, PanelPngTurnsColourValuesIntoRgb) {
  ScratchFolder scratch;
  // Colour values are 0x00BBGGRR: red in the low byte.
  const std::vector<std::uint32_t> pixels = {0x000000FF, 0x0000FF00, 0x00FF0000,
                                             0x00123456, 0x00000000, 0x00FFFFFF};
  const fs::path path = scratch / "p.png";
  WritePanelPng(path.string(), 3, 2, pixels.data());
  const clitest::Png png = clitest::ReadPng(path);
  EXPECT_TRUE(png.signature);
  ASSERT_EQ(png.width, 3u);
  ASSERT_EQ(png.height, 2u);
  EXPECT_EQ(png.Pixel(0, 0), 0xFF0000u);
  EXPECT_EQ(png.Pixel(1, 0), 0x00FF00u);
  EXPECT_EQ(png.Pixel(2, 0), 0x0000FFu);
  EXPECT_EQ(png.Pixel(0, 1), 0x563412u);
  EXPECT_EQ(png.Pixel(2, 1), 0xFFFFFFu);
}

TEST(Writers, PanelPngScalesByWholePixels) {
  ScratchFolder scratch;
  const std::vector<std::uint32_t> pixels = {0x000000FF, 0x0000FF00, 0x00FF0000, 0x00FFFFFF};
  const fs::path path = scratch / "p3.png";
  WritePanelPng(path.string(), 2, 2, pixels.data(), 3);
  const clitest::Png png = clitest::ReadPng(path);
  ASSERT_EQ(png.width, 6u);
  ASSERT_EQ(png.height, 6u);
  // Each source pixel covers a 3 x 3 block, with no blend at the block edges.
  EXPECT_EQ(png.Pixel(0, 0), 0xFF0000u);
  EXPECT_EQ(png.Pixel(2, 2), 0xFF0000u);
  EXPECT_EQ(png.Pixel(3, 2), 0x00FF00u);
  EXPECT_EQ(png.Pixel(2, 3), 0x0000FFu);
  EXPECT_EQ(png.Pixel(5, 5), 0xFFFFFFu);
}

TEST(Writers, PlotGrowsWithItsLanesAndTakesOddSignals) {
  ScratchFolder scratch;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<RecordedSignal> one = {{"constant", std::vector<float>(10, 3.0f)}};
  const std::vector<RecordedSignal> three = {
      {"constant", std::vector<float>(10, 3.0f)},
      {"odd", {nan, 1.0f, std::numeric_limits<float>::infinity(), -1.0f, nan}},
      {"long", std::vector<float>(100000, 0.25f)}};
  WritePlotPng((scratch / "one.png").string(), "one", 44100.0, one);
  WritePlotPng((scratch / "three.png").string(), "three", 44100.0, three);
  const clitest::Png a = clitest::ReadPng(scratch / "one.png");
  const clitest::Png b = clitest::ReadPng(scratch / "three.png");
  EXPECT_TRUE(a.signature && b.signature);
  EXPECT_EQ(a.width, b.width);
  EXPECT_GT(b.height, a.height);
}

TEST(Writers, MeasureCountsChangesAndRange) {
  const SignalStats s = MeasureSignal({0.0f, 0.0f, 1.0f, 1.0f, -0.5f, -0.5f});
  EXPECT_EQ(s.min, -0.5f);
  EXPECT_EQ(s.max, 1.0f);
  EXPECT_EQ(s.changes, 2);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A run of NaN is one change in, one change out.
  EXPECT_EQ(MeasureSignal({0.0f, nan, nan, 0.0f}).changes, 2);
  EXPECT_EQ(MeasureSignal({}).changes, 0);
}

// Signals of steps, ramps, one-frame pulses, NaN and infinities, cut into stretches of random
// lengths as a render hands them on: measured and plotted a stretch at a time they give the very
// figures and pixels they give whole, for plots of more frames than pixel columns and of fewer,
// windowed or not.
TEST(Writers, SignalsTakenAStretchAtATimeMeasureAndPlotAsWhole) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  ScratchFolder scratch;
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 random(seed);
    const std::size_t frames = seed == 3 ? 700 : 20000 + random() % 5000; // 700: fewer than columns
    std::vector<RecordedSignal> signals;
    for (const char* name : {"a.steps", "b.odd", "c.ramp"}) {
      std::vector<float> v(frames);
      float level = 0.0f;
      for (std::size_t i = 0; i < frames; ++i) {
        const std::uint32_t r = random() % 1000;
        if (name[0] == 'c') {
          level = static_cast<float>(i % 97) / 97.0f;
        } else if (r < 5) {
          level = static_cast<float>(random() % 200) / 10.0f - 10.0f;
        } else if (name[0] == 'b' && r < 8) {
          v[i] = r == 5 ? nan : (r == 6 ? inf : -inf); // for one frame only
          continue;
        }
        v[i] = level;
      }
      signals.emplace_back(name, std::move(v),
                           name[0] == 'a' ? SignalUnit::Whole : SignalUnit::Volts);
    }
    for (const PlotWindow window : {PlotWindow{}, PlotWindow{0.01, 0.3}, PlotWindow{0.2, -1.0}}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", from " + std::to_string(window.from));
      PlotBuilder plot("p", 44100.0, signals, frames, window);
      std::vector<SignalMeter> meters(signals.size());
      for (std::size_t first = 0; first < frames;) {
        const std::size_t count = std::min<std::size_t>(frames - first, 1 + random() % 300);
        for (std::size_t lane = 0; lane < signals.size(); ++lane) {
          const float* values = signals[lane].samples.data() + first;
          plot.Add(lane, first, values, count);
          meters[lane].Add(values, count);
        }
        first += count;
      }
      for (std::size_t lane = 0; lane < signals.size(); ++lane) {
        // Each pixel column from the frames it covers, read straight off the whole signal.
        const std::vector<PlotBuilder::Column>& columns = plot.Columns(lane);
        const std::size_t from =
            std::min(frames, static_cast<std::size_t>(std::round(window.from * 44100.0)));
        const std::size_t end = std::min(
            frames,
            window.to < 0 ? frames : static_cast<std::size_t>(std::round(window.to * 44100.0)));
        const std::size_t n = end - from;
        const std::size_t count = plot.ColumnCount();
        EXPECT_EQ(columns.size(), n > count ? count : 0);
        for (std::size_t c = 0; c < columns.size(); ++c) {
          const float* f = signals[lane].samples.data() + from;
          const std::size_t i0 = c * n / count;
          const std::size_t i1 = (c + 1) * n / count;
          const auto same = [](float a, float b) { return a == b || (a != a && b != b); };
          float low = f[i0];
          float high = f[i0];
          for (std::size_t i = i0; i < i1; ++i) {
            low = std::min(low, f[i]);
            high = std::max(high, f[i]);
          }
          EXPECT_TRUE(same(columns[c].first, f[i0]) && same(columns[c].last, f[i1 - 1]) &&
                      same(columns[c].low, low) && same(columns[c].high, high))
              << "lane " << lane << ", column " << c;
        }
        const SignalStats whole = MeasureSignal(signals[lane].samples);
        const SignalStats taken = meters[lane].Stats();
        EXPECT_EQ(taken.min, whole.min);
        EXPECT_EQ(taken.max, whole.max);
        EXPECT_EQ(taken.changes, whole.changes);
        EXPECT_EQ(taken.steps, whole.steps);
        EXPECT_EQ(taken.ramps, whole.ramps);
        EXPECT_EQ(taken.ramp_frames, whole.ramp_frames);
        EXPECT_EQ(taken.nan_frames, whole.nan_frames);
        EXPECT_EQ(taken.infinite_frames, whole.infinite_frames);
      }
      fs::remove(scratch / "taken.png"); // a picture is always written as a new file
      fs::remove(scratch / "whole.png");
      plot.Write((scratch / "taken.png").string());
      WritePlotPng((scratch / "whole.png").string(), "p", 44100.0, signals, window);
      EXPECT_EQ(clitest::ReadPng(scratch / "taken.png").rgb,
                clitest::ReadPng(scratch / "whole.png").rgb);
    }
  }
}

// A recording read a stretch at a time: a change recording holds each value from its frame on (0
// before the first, the last of several on one frame), whether it keeps every change or only the
// one in force and the stretch's own; a sample recording held from a later frame reads from there.
TEST(Signals, ReadAStretchAtATimeFromWhatTheRecordingHolds) {
  wvhost::WVPinInfo pin;
  pin.datatype = DT_INT;
  wvhost::WVRecording changes;
  changes.datatype = DT_INT;
  for (const auto& [frame, value] : std::vector<std::pair<std::uint64_t, std::int32_t>>{
           {3, 7}, {3, 8}, {4, 9}, {10, -2}, {11, 5}}) {
    wvhost::WVValue v;
    v.datatype = DT_INT;
    v.integer = value;
    changes.changes.push_back({frame, v});
  }
  const SignalReader reader(changes, pin);
  EXPECT_EQ(reader.Signal().unit, SignalUnit::Whole);
  const std::vector<float> expected = {0, 0, 0, 8, 9, 9, 9, 9, 9, 9, -2, 5, 5, 5};
  for (const std::size_t stretch : {1u, 3u, 14u}) {
    std::vector<float> read(expected.size());
    wvhost::WVRecording held = changes;
    for (std::size_t first = 0; first < read.size(); first += stretch) {
      const std::size_t count = std::min(stretch, read.size() - first);
      reader.Read(changes, first, count, 0, read.data() + first);
      std::vector<float> from_held(count);
      reader.Read(held, first, count, 0, from_held.data());
      EXPECT_TRUE(std::equal(from_held.begin(), from_held.end(), read.begin() + first));
      // What a render a block at a time keeps: the change in force, and the later ones.
      const auto later = std::find_if(held.changes.begin(), held.changes.end(),
                                      [&](const auto& c) { return c.frame >= first + count; });
      if (later - held.changes.begin() > 1) {
        held.changes.erase(held.changes.begin(), later - 1);
      }
    }
    EXPECT_EQ(read, expected) << "stretch " << stretch;
  }

  pin.datatype = DT_FSAMPLE;
  wvhost::WVRecording samples;
  samples.datatype = DT_FSAMPLE;
  samples.samples = {0.5f, 0.25f};
  std::vector<float> read(4, 1.0f);
  SignalReader(samples, pin).Read(samples, 100, 4, 99, read.data());
  EXPECT_EQ(read, (std::vector<float>{0.25f, 0.0f, 0.0f, 0.0f})); // what it does not hold reads 0
}

// Steps are counted, ramps are told apart from them, and a phase ramp is not a count of frames.
TEST(Writers, ChangesTextTellsStepsFromRamps) {
  auto text = [](const std::vector<float>& x) { return ChangesText(MeasureSignal(x), x.size()); };
  EXPECT_EQ(text({0, 0, 0}), "0 changes");
  EXPECT_EQ(text({0, 1, 1, 1}), "1 change");
  EXPECT_EQ(text({0, 1, 0, 0, 1, 1}), "3 changes"); // a one-frame pulse is two steps
  std::vector<float> ramp(100);
  for (std::size_t i = 0; i < ramp.size(); ++i) {
    ramp[i] = static_cast<float>(i % 25) / 25.0f;
  }
  EXPECT_EQ(text(ramp), "changes at every frame");
  std::vector<float> some(100, 0.0f);
  for (std::size_t i = 10; i < 20; ++i) {
    some[i] = static_cast<float>(i);
  }
  some[50] = 3.0f;
  EXPECT_EQ(text(some), "1 step, 1 ramp"); // the pulse at 50; the drop after the ramp is its end
}

// Values read in the pin's unit: volts for sample streams, names for choices.
TEST(Writers, SignalTextsUseThePatchsUnits) {
  const RecordedSignal volts("c.Count", {0.1f});
  EXPECT_EQ(volts.Text(0.1f), "1 V");
  EXPECT_EQ(volts.Text(-0.5f), "-5 V");
  RecordedSignal mode("c.Mode", {}, SignalUnit::Choice);
  mode.choices = {{0, "Off"}, {3, "Fwd+Back"}};
  EXPECT_EQ(mode.Text(3.0f), "Fwd+Back");
  EXPECT_EQ(mode.Text(7.0f), "7");
  EXPECT_EQ(RecordedSignal("c.Seed", {}, SignalUnit::Whole).Text(42.0f), "42");
}

// A plot window starts and ends anywhere, so its lowest and highest samples carry the rounding
// noise of the signal; the range beside a lane reads as a whole render's clean ends do.
TEST(Writers, PlotRangeHidesTheSamplesRoundingNoise) {
  const RecordedSignal volts("clock.Gate Ramp", {});
  const struct {
    float lowest, highest;
    const char* text;
  } cases[] = {
      {8.940796e-08f, 0.9999548f, "0 V to 9.999548 V"}, // a ramp's window
      {0.0f, 0.9999549f, "0 V to 9.999549 V"},          // the whole ramp: every digit kept
      {0.0f, 0.9998189f, "0 V to 9.998189 V"},          // as the summary shows it
      {-7.2f, -3.1999998f, "-72 V to -32 V"},
      {3.1999998f, 7.2f, "32 V to 72 V"},    // 0.8 x 4.0 in single precision
      {0.0f, 0.999996f, "0 V to 9.99996 V"}, // twelve pitch steps, not rounded up
      {-0.5f, 0.5f, "-5 V to 5 V"},
      {0.3f, 0.3f, "3 V"},
      {-1e-9f, 1e-9f, "-1e-08 V to 1e-08 V"}, // a lane that small shows its own digits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlotRangeText(volts, c.lowest, c.highest), c.text) << c.lowest << " " << c.highest;
  }
  RecordedSignal mode("c.Mode", {}, SignalUnit::Choice);
  mode.choices = {{1, "Forward"}, {3, "Fwd+Back"}};
  EXPECT_EQ(PlotRangeText(mode, 1.0f, 3.0f), "Forward to Fwd+Back");
  EXPECT_EQ(PlotRangeText(RecordedSignal("n.Seed", {}, SignalUnit::Whole), 1.0f, 7.0f), "1 to 7");
}

// Zero crossings upward per second: the frequency of a sine.
double Frequency(const std::vector<float>& x, std::size_t from, std::size_t to, double rate) {
  int crossings = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      ++crossings;
    }
  }
  return crossings * rate / static_cast<double>(to - from);
}

// The sound written as its pitch and gate come is the sound made whole, over stretches of odd
// lengths (one frame, longer than a chunk) and a last short one, notes held across their ends.
TEST(Voice, WrittenAsItIsMadeGivesTheSameFile) {
  ScratchFolder scratch;
  const std::size_t n = 10000;
  std::vector<float> pitch(n);
  std::vector<float> gate(n);
  for (std::size_t i = 0; i < n; ++i) {
    pitch[i] = static_cast<float>(i % 3000) / 1500.0f;
    gate[i] = (i / 700) % 2 == 0 ? 1.0f : 0.0f;
  }
  const VoiceSettings settings;
  const std::string whole = (scratch / "whole.wav").string();
  const std::string streamed = (scratch / "streamed.wav").string();
  WriteMonoWav(whole, 8000.0, RenderVoice(pitch, gate, 8000.0, settings));
  VoiceWavFile file(streamed, 8000.0, settings);
  std::size_t at = 0;
  for (const std::size_t stretch : {1u, 63u, 5000u, 64u}) {
    file.Write(pitch.data() + at, gate.data() + at, stretch);
    at += stretch;
  }
  file.Write(pitch.data() + at, gate.data() + at, n - at);
  file.Close();
  EXPECT_GT(clitest::ReadFile(whole).size(), 2 * n);
  EXPECT_EQ(clitest::ReadFile(streamed), clitest::ReadFile(whole));
}

TEST(Voice, FollowsPitchInOctavesAndGate) {
  const double rate = 44100.0;
  const std::size_t n = 44100;
  std::vector<float> pitch(n, 0.0f);
  std::vector<float> gate(n, 0.5f);
  std::fill(pitch.begin() + n / 2, pitch.end(), 1.0f); // one octave up halfway
  VoiceSettings settings;
  settings.base_hz = 220.0;
  const std::vector<float> out = RenderVoice(pitch, gate, rate, settings);
  ASSERT_EQ(out.size(), n);
  EXPECT_NEAR(Frequency(out, 2000, n / 2, rate), 220.0, 3.0);
  EXPECT_NEAR(Frequency(out, n / 2 + 2000, n, rate), 440.0, 3.0);
  float peak = 0.0f;
  for (const float v : out) {
    peak = std::max(peak, std::fabs(v));
  }
  EXPECT_NEAR(peak, settings.level, 0.01);

  // A low gate is silence.
  const std::vector<float> quiet = RenderVoice(pitch, std::vector<float>(n, -0.5f), rate, settings);
  EXPECT_EQ(*std::max_element(quiet.begin(), quiet.end()), 0.0f);
}

TEST(Voice, NotesStartAndStopWithoutAStep) {
  const double rate = 44100.0;
  const std::size_t n = 22050;
  std::vector<float> gate(n, -0.5f);
  // Gates that open and close at arbitrary frames, some very short.
  for (const auto& [from, to] : {std::pair{1000, 5000}, {7001, 7050}, {9000, 20000}}) {
    std::fill(gate.begin() + from, gate.begin() + to, 0.5f);
  }
  std::vector<float> pitch(n, 0.0f);
  std::fill(pitch.begin() + 15000, pitch.end(), -1.5f); // and a pitch jump while sounding
  VoiceSettings settings;
  settings.base_hz = 1000.0;
  const std::vector<float> out = RenderVoice(pitch, gate, rate, settings);
  // No frame moves further than the steepest slope of the sine itself.
  const double slope = settings.level * 2.0 * std::numbers::pi * settings.base_hz / rate;
  for (std::size_t i = 1; i < n; ++i) {
    ASSERT_LE(std::fabs(out[i] - out[i - 1]), slope * 1.05) << "at frame " << i;
  }
}

TEST(Voice, OddPitchesStayAudibleAndFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> pitch = {nan, 1e9f, -1e9f, std::numeric_limits<float>::infinity()};
  const std::vector<float> out = RenderVoice(pitch, std::vector<float>(4, 1.0f), 8000.0, {});
  for (const float v : out) {
    EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(OutputFolder, FilesAppearOnlyOnCommit) {
  ScratchFolder scratch;
  const fs::path folder = scratch / "a" / "b";
  {
    OutputFolder out(folder);
    std::ofstream(out.Stage("x.txt")) << "x";
    EXPECT_FALSE(fs::exists(folder)) << "the run's files lie in a hidden folder beside it";
    ASSERT_EQ(Entries(scratch / "a").size(), 1u);
    EXPECT_EQ(Entries(scratch / "a")[0].rfind(".b.wvhost-", 0), 0u);
    out.Commit();
    EXPECT_EQ(out.Written(), (std::vector<fs::path>{folder / "x.txt"}));
  }
  EXPECT_EQ(Entries(folder), (std::vector<std::string>{MARKER_NAME, "x.txt"}));
  EXPECT_EQ(Entries(scratch / "a"), (std::vector<std::string>{"b"}));
}

// A save commits its patch files and then its signals, each on its own, into one new folder: the
// second part joins the first instead of taking its place, and a later run replaces both.
TEST(OutputFolder, APartAddedJoinsTheFilesOfTheRun) {
  ScratchFolder scratch;
  const fs::path folder = scratch / "live-001";
  fs::create_directories(folder);
  {
    OutputFolder patch(folder);
    OutputFolder signals(folder, OutputMode::Add);
    std::ofstream(patch.Stage("live.json")) << "{}";
    std::ofstream(signals.Stage("signals.wav")) << "wav";
    patch.Commit();
    signals.Commit();
  }
  EXPECT_EQ(Entries(folder), (std::vector<std::string>{MARKER_NAME, "live.json", "signals.wav"}));
  EXPECT_EQ(Entries(scratch.Path()), (std::vector<std::string>{"live-001"}));
  {
    OutputFolder later(folder);
    std::ofstream(later.Stage("other.txt")) << "x";
    later.Commit();
  }
  EXPECT_EQ(Entries(folder), (std::vector<std::string>{MARKER_NAME, "other.txt"}));
}

TEST(OutputFolder, WithoutCommitNothingIsLeft) {
  ScratchFolder scratch;
  {
    OutputFolder out(scratch / "made");
    std::ofstream(out.Stage("x.txt")) << "x";
  }
  EXPECT_FALSE(fs::exists(scratch / "made"));
  {
    OutputFolder out(scratch.Path());
    std::ofstream(out.Stage("y.txt")) << "y";
  }
  EXPECT_TRUE(Entries(scratch.Path()).empty());
}

TEST(OutputFolder, CommitRefusesANameTakenByAFolder) {
  ScratchFolder scratch;
  fs::create_directories(scratch / "b.txt");
  {
    OutputFolder out(scratch.Path());
    std::ofstream(out.Stage("a.txt")) << "a";
    std::ofstream(out.Stage("b.txt")) << "b";
    EXPECT_THROW(out.Commit(), OutputError);
  }
  EXPECT_EQ(Entries(scratch.Path()), (std::vector<std::string>{"b.txt"}));
}

TEST(OutputFolder, RefusesWhatIsNoFolder) {
  ScratchFolder scratch;
  const fs::path file = scratch.Write("f", "x");
  EXPECT_THROW(OutputFolder{file}, OutputError);
  EXPECT_THROW(OutputFolder{file / "sub"}, OutputError);
  EXPECT_THROW(OutputFolder{""}, OutputError);
}

} // namespace
