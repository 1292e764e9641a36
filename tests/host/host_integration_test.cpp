// The deliverables of the pack in patches, driven through the host core.
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace wvhost;
using hosttest::Deliverable;

namespace {

// Colours carry red in the lowest byte, so 0x0000FF is red and not blue.
constexpr std::uint32_t GREEN = 0x00FF00;
constexpr std::uint32_t RED = 0x0000FF;

// The step a count output means: a count n travels as the sample n / 10.
int CountOf(float sample) {
  // Tenths have no exact binary form, so the product can land a hair under the whole number.
  // Rounding keeps the count where a bare cast would drop it by one.
  return static_cast<int>(std::lround(sample * 10.0f));
}

// clock -> counter ("Forward", 1 to 16). At 8000 frames a second, tempo 120 and "1/64" the clock
// pulses every 250 frames, so the count moves on every 250 frames, starting with 1 at frame 0.
void AddCountingChain(WVEngine& patch) {
  patch.AddInstance("clock", Deliverable("vh_clock"));
  patch.AddInstance("counter", Deliverable("vh_counter"));
  // At tempo 120 a beat lasts 4000 of the 8000 frames, and 1/64 is a sixteenth of a beat: 250
  // frames. "Tempo" is left unset, so the chain rests on the clock's default.
  patch.SetPin("clock", "Division", "1/64");
  patch.SetPin("counter", "Mode", "Forward");
  patch.Connect("clock.Clock", "counter.Clock");
}

// The values of an array text "0.5,1.5,...,15.5,": element k is k + 0.5.
std::string HalfStepArray() {
  std::string text;
  for (int k = 0; k < 16; ++k) {
    // Each element ends in a comma, the last one too; k = 3 adds "3.5,".
    text += std::to_string(k) + ".5,";
  }
  return text;
}

TEST(HostIntegration, CountsArePlayedAsArrayElements) {
  WVEngine patch(8000.0, 64);
  AddCountingChain(patch);
  patch.AddInstance("seq", Deliverable("vh_arraytoseq"));
  patch.Connect("counter.Count", "seq.Index");
  patch.SetPin("seq", "Array", HalfStepArray());
  const std::size_t count = patch.Record("counter", "Count");
  const std::size_t out = patch.Record("seq", "Out");
  // Twenty steps of 250 frames run past the sixteenth count, so the wrap back to 1 falls inside
  // the recording.
  patch.Render(20 * 250);

  const std::vector<float>& counts = patch.Recording(count).samples;
  const std::vector<float>& played = patch.Recording(out).samples;
  ASSERT_EQ(played.size(), counts.size());
  std::vector<int> sequence;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    // The range is asserted before n is used, because n - 1 picks the expected element: a count of
    // 3 must play element 2, which is 2.5.
    const int n = CountOf(counts[i]);
    ASSERT_GE(n, 1) << "frame " << i;
    ASSERT_LE(n, 16) << "frame " << i;
    ASSERT_FLOAT_EQ(played[i], static_cast<float>(n - 1) + 0.5f) << "frame " << i;
    // A count is held for many frames, so only a value unlike the last one is kept. The 250
    // samples of one step become one entry.
    if (sequence.empty() || sequence.back() != n) {
      sequence.push_back(n);
    }
  }
  // 1 to 16 and round again.
  ASSERT_GE(sequence.size(), 18u);
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    // Index 15 expects 16 and index 16 expects 1 again.
    EXPECT_EQ(sequence[i], static_cast<int>(i % 16) + 1) << "step " << i;
  }
}

// A drag on the integer multi-slider's panel becomes a pitch in the array-to-sequence module's
// output from the frame of the drag on.
TEST(HostIntegration, EditorToPitchToSequenceChain) {
  WVEngine patch(8000.0, 64);
  WVInstanceOptions panel;
  panel.panel_width = 160;
  panel.panel_height = 110;
  patch.AddInstance("steps", Deliverable("vh_multislider_int"), panel);
  patch.AddInstance("pitch", Deliverable("vh_pitchocttoarray"));
  patch.AddInstance("seq", Deliverable("vh_arraytoseq"));
  patch.Connect("steps.Array", "pitch.Pitch");
  patch.Connect("pitch.Out", "seq.Array");
  // The index stays fixed, so any change in "Out" can only come from the array text travelling
  // down the chain.
  patch.SetPin("seq", "Index", "2"); // 0.2: element 1
  const std::size_t out = patch.Record("seq", "Out");
  const std::size_t array = patch.Record("seq", "Array");
  // Column 1 of a 160-pixel panel at half height: 5 of the 11 default levels.
  patch.ScheduleMouse(1000, "steps", WVMouseAction::Down, 15, 55);
  // The release comes at the same frame and point as the press, so the drag consists of a single
  // edit. Frame 1000 lies 40 frames into the block that starts at 960, which makes the test depend
  // on events taking effect inside a block.
  patch.ScheduleMouse(1000, "steps", WVMouseAction::Up, 15, 55);
  patch.Render(2000);

  EXPECT_EQ(patch.PinText("steps", "Array"), "0,5,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
  const std::string pitches = patch.PinText("pitch", "Out");
  // Two elements of nine characters each, commas included, make the 18 compared. The digits are
  // the module's own: 5/12 would print as 0.416667 and would fail both here and in the float
  // comparisons below.
  EXPECT_EQ(pitches.substr(0, 18), "0.000000,0.416665,");
  EXPECT_EQ(patch.PinText("seq", "Array"), pitches);
  const WVRecording& texts = patch.Recording(array);
  // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
  // recorded.
  ASSERT_FALSE(texts.changes.empty());
  EXPECT_EQ(texts.changes.back().frame, 1000u);

  const std::vector<float>& samples = patch.Recording(out).samples;
  ASSERT_EQ(samples.size(), 2000u);
  // The last frame before the drag still plays the old element 1, which is 0.
  EXPECT_FLOAT_EQ(samples[999], 0.0f);
  EXPECT_FLOAT_EQ(samples[1000], 0.416665f) << "the new pitch plays from the frame of the drag";
  EXPECT_FLOAT_EQ(samples[1999], 0.416665f);
}

// Under a host that reports an editor's writes back before they return, the integer
// multi-slider publishes each drag once and does not read its own text back in.
TEST(HostIntegration, EchoGuardUnderAHostThatReportsWritesBack) {
  WVEngine patch;
  // This is an assertion because the counts below mean nothing under a host that does not report
  // writes back.
  ASSERT_TRUE(patch.ReportEditorWrites()) << "the host reports writes back by default";
  WVInstanceOptions panel;
  panel.panel_width = 160;
  panel.panel_height = 110;
  WVInstance& steps = patch.AddInstance("steps", Deliverable("vh_multislider_int"), panel);
  patch.Start();
  // Held by value and taken after Start, so traffic from opening is left out and later activity
  // cannot move the baseline.
  const WVPinCounters before = steps.Counters("Array");
  const std::uint64_t redraws = steps.RedrawRequests();

  patch.Mouse("steps", WVMouseAction::Down, 15, 55);
  const WVPinCounters& after = steps.Counters("Array");
  EXPECT_EQ(after.editor_writes - before.editor_writes, 1u) << "written once";
  EXPECT_EQ(after.editor_reports - before.editor_reports, 1u) << "reported back once";
  // One read is tolerated as well as none; a second would mean that the multi-slider had taken its
  // own text back in.
  EXPECT_LE(after.editor_reads - before.editor_reads, 1u) << "the echo is not read in again";
  EXPECT_EQ(steps.RedrawRequests() - redraws, 1u) << "only the drag itself repaints";
  EXPECT_EQ(patch.PinText("steps", "Array"), "0,5,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
  EXPECT_EQ(patch.PinText("steps", "Debug"), "5");

  // Columns are 10 pixels wide, so x 25 is column 2. y 110 equals the full panel height and must
  // give the highest level, 10, while column 1 keeps its 5 from the press.
  patch.Mouse("steps", WVMouseAction::Move, 25, 110);
  patch.Mouse("steps", WVMouseAction::Up, 25, 110);
  // Still measured from before the press: one write for the press and one for the move, so the
  // release must add none.
  EXPECT_EQ(steps.Counters("Array").editor_writes - before.editor_writes, 2u);
  EXPECT_EQ(patch.PinText("steps", "Array"), "0,5,10,0,0,0,0,0,0,0,0,0,0,0,0,0,");
  EXPECT_FALSE(steps.MouseCaptured());
}

// The step the multi-slider plays reaches its editor on "Val from DSP", which paints it red.
TEST(HostIntegration, PlayingStepReachesTheEditorAndIsPaintedRed) {
  WVEngine patch(8000.0, 64);
  AddCountingChain(patch);
  patch.AddInstance("slider", Deliverable("vh_multislider"));
  patch.Connect("counter.Count", "slider.Index");
  const std::size_t steps = patch.Record("slider", "Val from DSP");
  patch.Render(800); // counts 1, 2, 3, 4: steps 0 to 3

  EXPECT_EQ(patch.PinValue("slider", "Val from DSP").integer, 3);
  std::vector<int> reported;
  // The default is 0 and so is the first step played, so the two share one entry. That is why four
  // counts give four values and not five.
  for (const WVRecording::Change& change : patch.Recording(steps).changes) {
    reported.push_back(change.value.integer);
  }
  EXPECT_EQ(reported, (std::vector<int>{0, 1, 2, 3}))
      << "the first recorded value is the default before any report";

  const WVImage image = patch.Paint("slider");
  // The column arithmetic below holds only for this width, so a different one ends the test.
  ASSERT_EQ(image.width, 160);
  const std::int32_t column = 160 / 16;
  for (std::int32_t i = 0; i < 16; ++i) {
    // Each bar is sampled at its middle, away from its edges: bar 3 spans x 30 to 39 and is read
    // at x 35.
    EXPECT_EQ(image.At(i * column + column / 2, 50), i == 3 ? RED : GREEN) << "bar " << i;
  }
}

TEST(HostIntegration, SleepingMultiSliderWakesAtItsNextInputChange) {
  WVEngine patch(8000.0, 64);
  WVInstance& slider = patch.AddInstance("slider", Deliverable("vh_multislider"));
  // The first two steps differ so that the output shows which one plays. It is expected as one
  // minus the shape value: 0.25 comes out as 0.75, and 0.5 as 0.5.
  std::string shape = "(0.25)(0.5)";
  for (int i = 2; i < 16; ++i) {
    shape += "(0)";
  }
  patch.SetPin("slider", "shape", shape);
  patch.SetPin("slider", "Index", "1"); // 0.1: step 0
  const std::size_t out = patch.Record("slider", "Output");
  patch.ScheduleSetPin(1000, "slider", "Index", "2");
  // 960 frames are 15 whole blocks of 64, so an awake module would have been called about 15 times
  // where at most 2 calls are allowed.
  patch.Render(960);
  const std::uint64_t calls_asleep = slider.ProcessCalls();
  EXPECT_TRUE(slider.Sleeping()) << "a static index lets it sleep after a block";
  EXPECT_LE(calls_asleep, 2u);
  // These 40 frames end at frame 999, just short of the change, so the module must stay asleep
  // throughout.
  patch.Render(40);
  EXPECT_EQ(slider.ProcessCalls(), calls_asleep) << "no calls while asleep";
  // The change at frame 1000 falls on the first frame of this render, which is long enough for the
  // module to wake, play and go back to sleep.
  patch.Render(1000);
  EXPECT_GT(slider.ProcessCalls(), calls_asleep) << "processing resumes after the change";
  EXPECT_TRUE(slider.Sleeping()) << "and sleeps again a block later";

  const std::vector<float>& samples = patch.Recording(out).samples;
  ASSERT_EQ(samples.size(), 2000u);
  // The range includes frames for which the module was not called at all, so the last output has
  // to persist while it sleeps.
  for (std::size_t i = 0; i < 1000; ++i) {
    ASSERT_FLOAT_EQ(samples[i], 0.75f) << "step 0, held while asleep, frame " << i;
  }
  for (std::size_t i = 1000; i < 2000; ++i) {
    ASSERT_FLOAT_EQ(samples[i], 0.5f) << "step 1 from the change on, frame " << i;
  }
  EXPECT_EQ(patch.PinValue("slider", "Val from DSP").integer, 1);
}

// Every status a clock hears makes it announce its outputs running again; a counter whose
// "Clock" runs hears that once. An input whose status does change hears it: a multi-slider asleep
// on a static "Index" that is then connected to a running count wakes with it.
TEST(HostIntegration, ARunningInputHearsThatItRunsOnceAndEachChangeOfStatus) {
  WVEngine patch(8000.0, 64);
  AddCountingChain(patch);
  WVInstance& counter = patch.GetInstance("counter");
  WVInstance& slider = patch.AddInstance("slider", Deliverable("vh_multislider"));
  counter.SetTracing(true);
  slider.SetTracing(true);
  patch.ScheduleSetPin(100, "clock", "Tempo", "150"); // the clock announces again at frame 100
  patch.Render(256);
  EXPECT_TRUE(slider.Sleeping());
  patch.Connect("counter.Count", "slider.Index");
  patch.Render(64);
  EXPECT_FALSE(slider.Sleeping());

  const auto statuses = [](const WVInstance& instance, const char* pin) {
    std::vector<std::pair<std::uint64_t, std::int32_t>> heard;
    for (const WVEventRecord& e : instance.EventTrace()) {
      if (e.event_type == EV_PIN_STATUS && e.ptr_param == instance.Pin(pin).position) {
        heard.emplace_back(e.clock, e.int_param1);
      }
    }
    return heard;
  };
  using Heard = std::vector<std::pair<std::uint64_t, std::int32_t>>;
  // The clock announces its outputs only once it hears its first values: the counter's first
  // event finds a clock that has announced nothing yet.
  EXPECT_EQ(statuses(counter, "Clock"), (Heard{{0, ST_ONE_CHANGE}, {0, ST_RUNNING}}));
  EXPECT_EQ(statuses(slider, "Index"), (Heard{{0, ST_ONE_CHANGE}, {256, ST_RUNNING}}));
}

TEST(HostIntegration, ClockAtDefaultTempoGives120PulsesAMinute) {
  const double rate = 4000.0;
  WVEngine patch(rate, 256);
  patch.AddInstance("clock", Deliverable("vh_clock"));
  EXPECT_EQ(patch.PinText("clock", "Tempo"), "120");
  EXPECT_FLOAT_EQ(patch.PinValue("clock", "Tempo").number, 12.0f) << "120 volts is 12.0";
  patch.SetPin("clock", "Division", "1/4");
  const std::size_t clock = patch.Record("clock", "Clock");
  // One minute is 240000 frames, so 120 pulses are 2000 frames apart.
  patch.Render(static_cast<std::uint64_t>(60 * rate));
  const std::vector<float>& samples = patch.Recording(clock).samples;
  int pulses = 0;
  // Starting below zero lets a pulse that is already high at frame 0 count as a rising edge;
  // otherwise the total would come out as 119.
  float previous = -0.5f;
  for (float sample : samples) {
    // Only the step from zero or below to above zero counts, so a pulse many frames wide adds one.
    pulses += sample > 0.0f && previous <= 0.0f ? 1 : 0;
    previous = sample;
  }
  EXPECT_EQ(pulses, 120);
}

// A block split at an event the modules do not act on changes none of their samples.
TEST(HostIntegration, SplittingABlockAtAnEventKeepsTheSamples) {
  // Renders the same patch with or without the event, hands back both recordings, and returns
  // whether a process call of the counter began at frame 1100.
  const auto render = [](bool with_event, std::vector<float>& counts, std::vector<float>& out) {
    WVEngine patch(8000.0, 64);
    AddCountingChain(patch);
    patch.AddInstance("seq", Deliverable("vh_arraytoseq"));
    patch.Connect("counter.Count", "seq.Index");
    patch.SetPin("seq", "Array", HalfStepArray());
    WVInstance& counter = patch.GetInstance("counter");
    // Tracing has to be on before the render, since the trace is what shows the split.
    counter.SetTracing(true);
    if (with_event) {
      // 1100 is no multiple of 64: its block runs from 1088 to 1151, so a call starting at 1100
      // can only come from a split.
      patch.ScheduleSetPin(1100, "counter", "Random Seed", "9");
    }
    const std::size_t count = patch.Record("counter", "Count");
    const std::size_t played = patch.Record("seq", "Out");
    patch.Render(3000);
    counts = patch.Recording(count).samples;
    out = patch.Recording(played).samples;
    bool split = false;
    for (const WVProcessCall& call : counter.ProcessTrace()) {
      split = split || call.clock == 1100u;
    }
    return split;
  };
  std::vector<float> counts_split;
  std::vector<float> out_split;
  std::vector<float> counts_whole;
  std::vector<float> out_whole;
  EXPECT_TRUE(render(true, counts_split, out_split)) << "the counter's block is split at 1100";
  EXPECT_FALSE(render(false, counts_whole, out_whole));
  // The vectors are compared exactly, with no tolerance: a split must not alter even the last bit
  // of a sample.
  EXPECT_EQ(counts_split, counts_whole);
  EXPECT_EQ(out_split, out_whole);
}

// A recording keeps every frame however the renders are cut (its room is made before each
// render); rendered a block at a time it holds that block only, and the blocks make up the very
// recording a whole render makes: the samples, and the changes with their frames.
TEST(HostIntegration, RecordingsWholeOrABlockAtATime) {
  struct Recorded {
    std::vector<float> counts;
    std::vector<WVRecording::Change> ends;
  };
  const auto patch_with_changes = [](WVEngine& patch) {
    AddCountingChain(patch);
    // The frames cover the awkward places: the very first and last frame, the inside of a block,
    // the first frame of a block (64), and neighbours (64 and 65, 700 and 701).
    for (const std::uint64_t frame : {0u, 5u, 64u, 65u, 700u, 701u, 2999u}) {
      // The values come out as 2, 7, 14, 2, 13, 14 and 11. No two in a row are equal, so each
      // setting is a change of its own.
      patch.ScheduleSetPin(frame, "counter", "End", std::to_string(2 + frame % 13));
    }
    return std::pair{patch.Record("counter", "Count"), patch.Record("counter", "End")};
  };
  const auto whole = [&](const std::vector<std::uint64_t>& renders) {
    WVEngine patch(8000.0, 64);
    const auto [count, end] = patch_with_changes(patch);
    for (const std::uint64_t frames : renders) {
      patch.Render(frames);
    }
    return Recorded{patch.Recording(count).samples, patch.Recording(end).changes};
  };
  const Recorded once = whole({3000});
  // The cuts add up to 3000 and fall at 1, 64, 764 and 769, so renders start both on and off the
  // 64-frame grid, and one of them starts on a change.
  const Recorded cut = whole({1, 63, 700, 5, 2231});
  ASSERT_EQ(once.counts.size(), 3000u);
  EXPECT_EQ(cut.counts, once.counts);
  ASSERT_EQ(once.ends.size(), 8u); // the first value and seven changes

  WVEngine patch(8000.0, 64);
  const auto [count, end] = patch_with_changes(patch);
  Recorded blocks;
  std::uint64_t next = 0;
  patch.RenderBlocks(3000, [&](std::uint64_t first, std::uint64_t frames) {
    EXPECT_EQ(first, next);
    next = first + frames;
    const WVRecording& counts = patch.Recording(count);
    // An ASSERT inside the lambda leaves only this call of it; later blocks are still rendered,
    // and the totals after the loop show the gap.
    ASSERT_EQ(counts.samples.size(), frames);
    // Copied out at once, because the recording holds this block alone and the next one replaces
    // it.
    blocks.counts.insert(blocks.counts.end(), counts.samples.begin(), counts.samples.end());
    // The value in force at the block's start, then the block's own changes.
    const auto& ends = patch.Recording(end).changes;
    ASSERT_FALSE(ends.empty());
    EXPECT_LE(ends.front().frame, first);
    for (const WVRecording::Change& c : ends) {
      EXPECT_LT(c.frame, first + frames);
      // Drops the carried-over first entry but keeps real changes. In the block at 64 the front
      // entry is the change of frame 5, already stored, and is skipped. In the first block the
      // initial value and the change at frame 0 share a frame; the second is kept because it is
      // not the front entry.
      if (blocks.ends.empty() || c.frame > blocks.ends.back().frame ||
          (c.frame >= first && c.frame == blocks.ends.back().frame && &c != &ends.front())) {
        blocks.ends.push_back(c);
      }
    }
  });
  EXPECT_EQ(next, 3000u);
  EXPECT_EQ(blocks.counts, once.counts);
  // Sizes must match before the loop indexes both lists.
  ASSERT_EQ(blocks.ends.size(), once.ends.size());
  for (std::size_t i = 0; i < once.ends.size(); ++i) {
    EXPECT_EQ(blocks.ends[i].frame, once.ends[i].frame);
    EXPECT_EQ(blocks.ends[i].value, once.ends[i].value);
  }
}

TEST(HostIntegration, IdentitiesAndPinTablesOfThePack) {
  const auto counter = Deliverable("vh_counter");
  EXPECT_EQ(counter->Identity().name, "VE Zezevuz");
  EXPECT_EQ(counter->Identity().sdk_version, 2230);
  ASSERT_NE(counter->FindPin("Mode"), nullptr);
  EXPECT_EQ(ChoiceText(*counter->FindPin("Mode"), 3), "Fwd+Back");
  const auto slider = Deliverable("vh_multislider");
  EXPECT_EQ(slider->Identity().flags, MF_EDITOR | MF_EDITOR_DRAWS);
  const WVPinInfo* dsp = slider->FindPin("Val from DSP");
  ASSERT_NE(dsp, nullptr);
  // The index counts pins as declared, while the position counts those on the audio side; -1 marks
  // a pin with no place there.
  EXPECT_EQ(dsp->index, 2);
  EXPECT_EQ(dsp->position, -1);
  // Positions start at 0, so 5 makes "Output" the last of the six audio pins.
  EXPECT_EQ(slider->FindPin("Output")->position, 5);
  EXPECT_EQ(slider->AudioPinCount(), 6);
}

} // namespace
