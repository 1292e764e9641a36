// The recipes of the musicians' guide (docs/musicians-readme.txt, the Windows package's README.txt)
// followed as written: each patch of tests/cli/guide/ makes only the connections and settings its
// recipe gives, and plays what the guide says it plays. At Tempo 120 with Division 1/8 a step is
// an eighth note, a quarter of a second: 11025 frames at 44100 Hz.
#include "cli_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <vector>

namespace {
namespace fs = std::filesystem;
using clitest::ScratchFolder;

const fs::path GUIDE = fs::path(WV_SOURCE_DIR) / "tests" / "cli" / "guide";
constexpr double STEP = 11025.0; // frames per step
constexpr float PITCH_STEP = 0.083333f;

// A render of one recipe: its recorded channels, in the order the patch records them.
struct Recipe {
  clitest::Output run;
  std::vector<std::vector<float>> channels;
};

Recipe Render(const ScratchFolder& scratch, const std::string& name) {
  Recipe r;
  r.run = clitest::Render(GUIDE / (name + ".json"), scratch / name);
  EXPECT_EQ(r.run.code, 0) << r.run.err;
  EXPECT_EQ(r.run.out.find("host warnings"), std::string::npos) << r.run.out;
  r.channels = clitest::ReadWav(scratch / name / "signals.wav").data;
  return r;
}

// The stretches of frames where a gate is open (above 0): first frame and length.
struct Opening {
  std::size_t first, length;
};
std::vector<Opening> Openings(const std::vector<float>& gate) {
  std::vector<Opening> openings;
  for (std::size_t i = 0; i < gate.size(); ++i) {
    if (gate[i] > 0.0f && (i == 0 || gate[i - 1] <= 0.0f)) {
      openings.push_back({i, 0});
    }
    if (gate[i] > 0.0f) {
      ++openings.back().length;
    }
  }
  return openings;
}

// The frame where step k (counted from 0) begins, and a frame inside it.
std::size_t StepStart(int k) {
  return static_cast<std::size_t>(std::lround(k * STEP));
}
std::size_t MidStep(int k) {
  return static_cast<std::size_t>((k + 0.5) * STEP);
}

// "A first sequence": the counter moves on four times a second, 1 to 16 in four seconds and then
// 1 again; each step plays the note of its column of the integer multi-slider; the gate stays
// open for half of each step, an eighth of a second.
TEST(GuideRecipes, AFirstSequenceStepsFourTimesASecond) {
  ScratchFolder scratch;
  const Recipe r = Render(scratch, "first-sequence");
  ASSERT_EQ(r.channels.size(), 3u);
  const std::vector<float>& count = r.channels[0];
  const std::vector<float>& pitch = r.channels[1];
  const std::vector<float>& gate = r.channels[2];
  ASSERT_EQ(count.size(), static_cast<std::size_t>(4.5 * 44100));

  std::smatch notes_line;
  ASSERT_TRUE(std::regex_search(r.run.out, notes_line, std::regex(R"(notes\.Array +(\S+))")))
      << r.run.out;
  std::vector<int> notes;
  const std::string text = notes_line[1];
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t comma = text.find(',', at);
    notes.push_back(std::stoi(text.substr(at, comma - at)));
    at = comma + 1;
  }
  ASSERT_EQ(notes.size(), 16u);

  // Count n as n V: 1 to 16, then 1 again, each step a quarter of a second.
  std::vector<std::size_t> changes;
  for (std::size_t i = 1; i < count.size(); ++i) {
    if (count[i] != count[i - 1]) {
      changes.push_back(i);
    }
  }
  ASSERT_EQ(changes.size(), 17u);
  for (int k = 1; k <= 17; ++k) {
    EXPECT_NEAR(static_cast<double>(changes[k - 1]), static_cast<double>(StepStart(k)), 1.0) << k;
  }
  for (int k = 0; k < 18; ++k) {
    const int n = k % 16 + 1;
    EXPECT_FLOAT_EQ(count[MidStep(k)], static_cast<float>(n / 10.0)) << "step " << k;
    // The note of column n: its step number times a twelfth, 10 V an octave.
    EXPECT_FLOAT_EQ(pitch[MidStep(k)], static_cast<float>(notes[static_cast<std::size_t>(n - 1)] *
                                                          static_cast<double>(PITCH_STEP)))
        << "step " << k;
    EXPECT_LE(pitch[MidStep(k)], 1.0f); // Steps 13: 0 to 12, at most one octave up
  }

  // One gate per step, open from the step's start for half of it.
  const std::vector<Opening> openings = Openings(gate);
  ASSERT_EQ(openings.size(), 18u);
  for (int k = 0; k < 18; ++k) {
    EXPECT_NEAR(static_cast<double>(openings[k].first), static_cast<double>(StepStart(k)), 1.0)
        << k;
    EXPECT_NEAR(static_cast<double>(openings[k].length), STEP / 2.0, 1.5) << k;
  }
  EXPECT_TRUE(fs::exists(scratch / "first-sequence" / "voice.wav"));
}

// "Gate lengths for each step": with High Value 100 a full bar holds the gate for the whole step,
// three quarters of a bar for three quarters of it, half a bar for half; a bar at the bottom leaves
// a gate no longer than the block in which the step begins, never a note.
TEST(GuideRecipes, GateLengthsFollowTheBars) {
  ScratchFolder scratch;
  const Recipe r = Render(scratch, "gate-lengths");
  ASSERT_EQ(r.channels.size(), 3u);
  const std::vector<float>& length = r.channels[1];
  const std::vector<float>& gate = r.channels[2];
  const double percent[] = {100, 75, 50, 0};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(length[MidStep(k)] * 10.0, percent[k], 1e-4) << "step " << k;
  }
  std::size_t open[4] = {0, 0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    for (std::size_t i = StepStart(k); i < StepStart(k + 1); ++i) {
      open[k] += gate[i] > 0.0f ? 1 : 0;
    }
  }
  EXPECT_NEAR(static_cast<double>(open[0]), STEP, 1.5);
  EXPECT_NEAR(static_cast<double>(open[1]), 0.75 * STEP, 1.5);
  EXPECT_NEAR(static_cast<double>(open[2]), 0.5 * STEP, 1.5);
  EXPECT_LE(open[3], 64u); // the patch's block size
  // The bars not drawn stay full: the gate is open through steps 5 to 16, once the block in which
  // step 5 begins, which still holds the 0 % of step 4, has passed.
  for (std::size_t i = StepStart(4) + 64; i < StepStart(16); ++i) {
    ASSERT_GT(gate[i], 0.0f) << "frame " << i;
  }
}

// "Double gates on some steps": the steps whose gate-row cell is on (2 and 4) play two gates, each
// a quarter of the step long; the others play one gate of half the step, as before.
TEST(GuideRecipes, DoubleGatesOnTheCellsThatAreOn) {
  ScratchFolder scratch;
  const Recipe r = Render(scratch, "double-gates");
  ASSERT_EQ(r.channels.size(), 3u);
  const std::vector<float>& ratchet = r.channels[1];
  const std::vector<float>& gate = r.channels[2];
  for (int k = 0; k < 16; ++k) {
    const bool on = k == 1 || k == 3;
    EXPECT_FLOAT_EQ(ratchet[MidStep(k)], on ? 1.0f : 0.0f) << "step " << k; // 10 V or 0 V
    std::vector<Opening> inside;
    for (const Opening& o : Openings(gate)) {
      if (o.first + 2 >= StepStart(k) && o.first + 2 < StepStart(k + 1)) {
        inside.push_back(o);
      }
    }
    ASSERT_EQ(inside.size(), on ? 2u : 1u) << "step " << k;
    for (const Opening& o : inside) {
      EXPECT_NEAR(static_cast<double>(o.length), on ? STEP / 4.0 : STEP / 2.0, 1.5) << "step " << k;
    }
  }
}

} // namespace
