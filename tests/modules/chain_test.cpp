// The chain of single modules that turns drawn steps into a played pitch sequence: the integer
// multi-slider's "Array" text feeds the pitch/octave-to-array editor's "Pitch", whose "Out" text
// feeds the array-to-sequence module's "Array"; a count n on "Index" (n / 10) plays step n - 1.
// The host's part, carrying texts from pin to pin, is done by hand.
#include "mock_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Declared pins of the three modules.
constexpr std::int32_t SLIDER_SEED = 0;
constexpr std::int32_t SLIDER_RANDOMISE = 2;
constexpr std::int32_t SLIDER_ARRAY = 3;
constexpr std::int32_t PITCH_PITCH = 0;
constexpr std::int32_t PITCH_OUT = 2;

// The whole-number items of an integer value-array text.
std::vector<int> Steps(const std::string& text) {
  std::vector<int> steps;
  std::size_t start = 0;
  for (std::size_t comma = text.find(','); comma != std::string::npos;
       comma = text.find(',', start)) {
    steps.push_back(std::atoi(text.substr(start, comma - start).c_str()));
    start = comma + 1;
  }
  return steps;
}

// What step n plays: n times the single-precision 0.083333 in double, rounded to float, then
// written with six decimals and read back, as it travels through the pitch text.
float Played(int step) {
  const auto pitch = static_cast<float>(step * static_cast<double>(0.083333f));
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(pitch));
  return std::strtof(text, nullptr);
}

TEST(Chain, DrawnStepsPlayAsPitchesForCountsOneToSixteen) {
  // Integer multi-slider: a seeded random draw, then two drags on a panel 160 by 110 with its
  // first "Steps" of 11 (columns 10 wide): step 1 to the bottom edge (10), step 2 to half height.
  wvtest::Plugin slider_plugin("vh_multislider_int");
  wvtest::MockEditorHost slider(slider_plugin);
  slider.window = {160, 110};
  slider.Open(false);
  slider.SetValue(SLIDER_SEED, 5);
  slider.SetValue(SLIDER_RANDOMISE, 1);
  slider.MouseDown(15, 110);
  slider.MouseMove(25, 55);
  slider.MouseUp(25, 55);
  const std::string steps_text = slider.Text(SLIDER_ARRAY);
  const std::vector<int> steps = Steps(steps_text);
  ASSERT_EQ(steps.size(), 16u) << steps_text;
  EXPECT_EQ(steps[1], 10);
  EXPECT_EQ(steps[2], 5);

  wvtest::Plugin pitch_plugin("vh_pitchocttoarray");
  wvtest::MockEditorHost pitch(pitch_plugin);
  pitch.Open(false);
  pitch.SetText(PITCH_PITCH, steps_text);
  const std::string pitch_text = pitch.Text(PITCH_OUT);

  wvtest::Plugin sequence_plugin("vh_arraytoseq");
  wvtest::MockHost sequence(sequence_plugin);
  sequence.Open(44100.0f, 16);
  sequence.SetText("Array", pitch_text);
  sequence.DeliverStatus("Array", ST_ONE_CHANGE);
  std::vector<float>& index = sequence.Buffer("Index");
  for (int n = 1; n <= 16; ++n) {
    index[static_cast<std::size_t>(n - 1)] = static_cast<float>(n) / 10.0f;
  }
  sequence.Process(0, 16);

  const std::vector<float>& out = sequence.Buffer("Out");
  for (std::size_t k = 0; k < 16; ++k) {
    EXPECT_EQ(out[k], Played(steps[k])) << "count " << k + 1 << ", step " << steps[k];
  }
}

} // namespace
