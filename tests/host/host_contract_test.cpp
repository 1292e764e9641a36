// The host core keeps the host contract, seen from a probe deliverable that records every call.
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

using namespace wvhost;
using hosttest::Entries;
using hosttest::Probe;

namespace {

// Fixture for tests that run an engine with probe instances and then read what the probes logged.
// The log is shared by all the instances of a test, so entries of two probes stand side by side in
// it. It also carries the switches, such as sleep_after_calls, that tell the probes how to behave.
class HostContract : public ::testing::Test {
protected:
  // gtest runs this before each test body, so a test takes its log from ResetProbeLog and sets the
  // switches it wants before it builds the engine.
  void SetUp() override { log = &hosttest::ResetProbeLog(); }

  // Entries of one kind for one audio-side position.
  static std::vector<ProbeEntry> Statuses(std::int32_t position) {
    // The position is matched against field a of the status entries, and log order is kept, so for
    // a single instance element 0 is the first event and back() the latest.
    std::vector<ProbeEntry> found;
    for (const ProbeEntry& e : Entries("status")) {
      if (e.a == position) {
        found.push_back(e);
      }
    }
    return found;
  }

  // The index of the first log entry of a kind, -1 when there is none.
  static int IndexOf(const char* what, int from = 0) {
    // Searches the whole log rather than the result of Entries, because the index must show how
    // entries of different kinds lie relative to each other. It is also a valid index into
    // log->entries. from is used as an array index, so it must not be negative; at or past count
    // the answer is -1.
    const ProbeLog& l = hosttest::Log();
    for (int i = from; i < l.count; ++i) {
      if (std::strcmp(l.entries[i].what, what) == 0) {
        return i;
      }
    }
    return -1;
  }

  // Set by SetUp and not owned here. Tests write the probe's switches through it and read entries
  // at the indexes IndexOf gives.
  ProbeLog* log = nullptr;
};

// Start alone brings about the opening, without rendering a frame. The order is read from log
// indexes, the values from the entries themselves.
TEST_F(HostContract, OpensWithSampleRateAndBlockSizeFirstAndCountsOnlyAudioPins) {
  WVEngine patch(48000.0, 32);
  patch.AddInstance("p", Probe());
  EXPECT_EQ(IndexOf("open"), -1) << "nothing opens before the start";
  patch.Start();
  const int rate = IndexOf("rate");
  const int block = IndexOf("block");
  const int open = IndexOf("open");
  // A missing entry has index -1, which would pass the "less than open" check below, so the
  // presence of the rate entry is established first.
  ASSERT_GE(rate, 0);
  EXPECT_LT(rate, open);
  EXPECT_LT(block, open);
  EXPECT_FLOAT_EQ(Entries("rate")[0].f, 48000.0f);
  EXPECT_EQ(Entries("block")[0].a, 32);
  EXPECT_EQ(Entries("open")[0].a, PROBE_AUDIO_PINS) << "the editor-only pin has no position";
  EXPECT_EQ(Entries("gopen").size(), 1u);
  EXPECT_EQ(Entries("gopen")[0].a, 0) << "a new instance opens its editor with flag 0";
}

// The counterpart of the flag 0 case above: only options.restored differs from a plain instance,
// and it must show in field a of the single gopen entry.
TEST_F(HostContract, RestoredInstanceOpensItsEditorWithFlagOne) {
  WVEngine patch;
  WVInstanceOptions options;
  options.restored = true;
  patch.AddInstance("p", Probe(), options);
  patch.Start();
  ASSERT_EQ(Entries("gopen").size(), 1u);
  EXPECT_EQ(Entries("gopen")[0].a, 1);
}

// Every processing input hears of its first value at frame 0, with the value already in its
// variable, written in the width of its type; DT_FSAMPLE defaults are volts.
TEST_F(HostContract, FirstEventsFindTheDefaultsInTheVariables) {
  // Positions 0 to 6 are In, Mode, Count, Flag, Gain, Label and Shared. EdOnly stands before
  // Shared in the pin list but has no position, so Shared is 6.
  WVEngine patch(44100.0, 64);
  patch.AddInstance("p", Probe());
  patch.Render(64);
  ASSERT_EQ(Statuses(0).size(), 1u);
  EXPECT_EQ(Statuses(0)[0].clock, 0u);
  EXPECT_EQ(Statuses(0)[0].b, ST_ONE_CHANGE);
  EXPECT_FLOAT_EQ(Statuses(0)[0].f, 0.5f) << "\"5\" volts is the sample 0.5";
  EXPECT_EQ(Statuses(1)[0].c, 2);
  EXPECT_EQ(Statuses(2)[0].c, 7);
  EXPECT_EQ(Statuses(3)[0].c, 1);
  EXPECT_FLOAT_EQ(Statuses(4)[0].f, 0.25f);
  EXPECT_STREQ(Statuses(5)[0].text, "hello");
  EXPECT_STREQ(Statuses(6)[0].text, "") << "a text variable is never null";
  // Counts the entries of all positions together: 7 inputs, one entry each. A second event for an
  // input, or one for an output, would raise the total.
  EXPECT_EQ(Entries("status").size(), 7u) << "one first event per processing input";
}

// With blocks of 64 frames, frame 100 falls in the block that starts at 64, at offset 36. That
// block is processed in two calls of 36 and 28 frames, while the blocks around it stay whole.
TEST_F(HostContract, BlocksSplitAtTheExactFrameOfAnEvent) {
  WVEngine patch(44100.0, 64);
  patch.AddInstance("p", Probe());
  patch.ScheduleSetPin(100, "p", "Count", "3");
  patch.Render(192);
  const std::vector<ProbeEntry> calls = Entries("process");
  ASSERT_EQ(calls.size(), 4u);
  // Each row is the clock at the call, the offset into the block and the number of frames. Third
  // row: 64 + 36 = 100 for the clock, and 64 - 36 = 28 frames left.
  const std::int32_t expected[4][3] = {{0, 0, 64}, {64, 0, 36}, {100, 36, 28}, {128, 0, 64}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(calls[i].clock, static_cast<std::uint32_t>(expected[i][0])) << "call " << i;
    EXPECT_EQ(calls[i].a, expected[i][1]) << "call " << i;
    EXPECT_EQ(calls[i].b, expected[i][2]) << "call " << i;
  }
  const std::vector<ProbeEntry> counts = Statuses(2);
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[1].clock, 100u) << "the event comes after the frames before it";
  EXPECT_EQ(counts[1].c, 3);
  // The status entry lies between the call that ends at 100 and the one that starts there.
  const int second_call = IndexOf("process", IndexOf("process") + 1);
  // Searching from one past the previous hit steps to the next process entry, so these indexes
  // bracket what was logged between the call at 64 and the call at 100.
  const int third_call = IndexOf("process", second_call + 1);
  int status_at_100 = -1;
  // Clocks alone cannot prove the order, since the status and the third call both carry clock 100.
  // The log index can: without a status between the two calls the variable stays -1 and the check
  // below fails.
  for (int i = second_call; i < third_call; ++i) {
    if (std::strcmp(log->entries[i].what, "status") == 0) {
      status_at_100 = i;
    }
  }
  EXPECT_GT(status_at_100, second_call);
}

// The probe posts an event 10 frames after it hears of Count. The first event at frame 0 gives 10
// with the default 7, and the change at frame 100 gives 110 with the value 4.
TEST_F(HostContract, PostedEventsArriveAtTheirTimeStamp) {
  log->post_offset = 10;
  WVEngine patch(44100.0, 64);
  patch.AddInstance("p", Probe());
  patch.ScheduleSetPin(100, "p", "Count", "4");
  patch.Render(192);
  const std::vector<ProbeEntry> timed = Entries("timed");
  ASSERT_EQ(timed.size(), 2u) << "one for the first event, one for the change";
  EXPECT_EQ(timed[0].clock, 10u);
  EXPECT_EQ(timed[0].b, 10);
  EXPECT_EQ(timed[0].a, 7);
  EXPECT_EQ(timed[1].clock, 110u);
  EXPECT_EQ(timed[1].b, 110) << "delivered when the clock equals its time stamp";
  EXPECT_EQ(timed[1].a, 4);
  // Delivery at the right clock is not enough: a process call must also start at 110, which shows
  // that a posted event cuts the block just as a scheduled change does.
  bool split_at_110 = false;
  for (const ProbeEntry& call : Entries("process")) {
    split_at_110 = split_at_110 || call.clock == 110u;
  }
  EXPECT_TRUE(split_at_110);
}

// The host calls the process function it was told of last; the switch happens at the event.
TEST_F(HostContract, ProcessFunctionChangeTakesEffectAtTheChange) {
  // The probe multiplies its input by Mode. With the default input of 0.5, Mode 2 gives 1.0 up to
  // frame 49 and Mode 3 gives 1.5 from frame 50, in the middle of the first block.
  WVEngine patch(44100.0, 64);
  patch.AddInstance("p", Probe());
  const std::size_t out = patch.Record("p", "Out");
  patch.ScheduleSetPin(50, "p", "Mode", "Three");
  patch.Render(128);
  const std::vector<float>& samples = patch.Recording(out).samples;
  ASSERT_EQ(samples.size(), 128u);
  EXPECT_FLOAT_EQ(samples[49], 1.0f);
  EXPECT_FLOAT_EQ(samples[50], 1.5f);
  EXPECT_FLOAT_EQ(samples[127], 1.5f);
  EXPECT_EQ(Statuses(1).back().c, 3) << "the choice name reads as its value";
}

// The change is due at frame 200, after the first 192 frames, so the first render shows pure sleep
// and the second the waking. The input of 2 volts is the sample 0.2, doubled to 0.4.
TEST_F(HostContract, SleepingInstanceGetsNoCallsHoldsItsOutputAndWakesAtItsNextStatus) {
  log->sleep_after_calls = 1;
  WVEngine patch(44100.0, 64);
  WVInstance& probe = patch.AddInstance("p", Probe());
  const std::size_t out = patch.Record("p", "Out");
  patch.ScheduleSetPin(200, "p", "In", "2");
  patch.Render(192);
  EXPECT_TRUE(probe.Sleeping());
  EXPECT_EQ(probe.ProcessCalls(), 1u) << "asleep after its first call";
  patch.Render(64);
  EXPECT_EQ(probe.ProcessCalls(), 2u) << "woken once at frame 200, asleep again after";
  ASSERT_EQ(Entries("process").size(), 2u);
  EXPECT_EQ(Entries("process")[1].clock, 200u);
  const std::vector<float>& samples = patch.Recording(out).samples;
  ASSERT_EQ(samples.size(), 256u);
  // The range runs past 192 on purpose. Frames 192 to 199 belong to the block in which the probe
  // wakes, and they too must hold the old 1.0 up to the exact frame of the status.
  for (std::size_t i = 0; i < 200; ++i) {
    ASSERT_FLOAT_EQ(samples[i], 1.0f) << "held while asleep, frame " << i;
  }
  EXPECT_FLOAT_EQ(samples[200], 0.4f);
  EXPECT_FLOAT_EQ(samples[255], 0.4f);
}

// A sleeper with nothing due in a block holds its last sample in the buffer its destinations copy.
TEST_F(HostContract, SleepingSourceHoldsItsLastSampleForItsDestinations) {
  // sleeper_count limits sleeping to the probe whose Count equals it. b keeps the default Count of
  // 7 and stays awake, so its output shows in each frame what it reads from the sleeping a.
  log->sleep_after_calls = 1;
  log->sleeper_count = 1;
  WVEngine patch(44100.0, 64);
  WVInstance& a = patch.AddInstance("a", Probe());
  patch.AddInstance("b", Probe());
  patch.Connect("a.Out", "b.In");
  patch.SetPin("a", "Count", "1"); // a sleeps after each call, b never
  const std::size_t out = patch.Record("b", "Out");
  patch.ScheduleSetPin(100, "a", "Mode", "Three"); // wakes a, which triples from then on
  patch.Render(256);
  EXPECT_TRUE(a.Sleeping());
  EXPECT_EQ(a.ProcessCalls(), 2u) << "at frame 0 and at frame 100";
  const std::vector<float>& samples = patch.Recording(out).samples;
  ASSERT_EQ(samples.size(), 256u);
  // Two doublings of the default: 0.5 becomes 1.0 at a.Out and 2.0 at b.Out. From frame 100 a
  // gives 0.5 x 3 = 1.5, which b doubles to 3.0.
  EXPECT_FLOAT_EQ(samples[99], 2.0f);
  // The loop covers the blocks at 128 and 192 as well, where a is not called at all. A buffer
  // cleared or left stale there would show up in b's output.
  for (std::size_t i = 100; i < 256; ++i) {
    ASSERT_FLOAT_EQ(samples[i], 3.0f) << "a holds 1.5 from frame 100, frame " << i;
  }
}

// An instance that falls asleep in a block with nothing due holds the last sample of that block,
// in the next block with nothing due and in the frames before its next status.
TEST_F(HostContract, FallingAsleepInAQuietBlockHoldsThatBlocksLastSample) {
  // The chain u, a, b doubles three times, so the default gives 0.5 x 8 = 4.0 at b. From frame 70
  // the input 0.9 becomes 1.8 at u, 3.6 at a and 7.2 at b.
  log->sleep_after_calls = 2;
  log->sleeper_count = 1;
  WVEngine patch(44100.0, 64);
  patch.AddInstance("u", Probe());
  WVInstance& a = patch.AddInstance("a", Probe());
  patch.AddInstance("b", Probe());
  patch.Connect("u.Out", "a.In");
  patch.Connect("a.Out", "b.In");
  patch.SetPin("a", "Count", "1"); // a sleeps after its second call since a status, u and b never
  const std::size_t out = patch.Record("b", "Out");
  patch.ScheduleSetPin(70, "u", "In", "9");    // reaches a as samples, not as a status
  patch.ScheduleSetPin(150, "a", "Gain", "1"); // wakes a
  patch.Render(256);
  // The calls of a start at frames 0, 64, 150 and 192. The change at frame 70 splits only u's
  // block, so a's second call covers frames 64 to 127 whole, and its last sample is already 3.6.
  EXPECT_EQ(a.ProcessCalls(), 4u) << "asleep after frame 127, woken at 150, asleep after 255";
  EXPECT_TRUE(a.Sleeping());
  EXPECT_FLOAT_EQ(patch.PinValue("a", "Out").number, 3.6f);
  const std::vector<float>& samples = patch.Recording(out).samples;
  ASSERT_EQ(samples.size(), 256u);
  EXPECT_FLOAT_EQ(samples[69], 4.0f);
  for (std::size_t i = 70; i < 256; ++i) {
    ASSERT_FLOAT_EQ(samples[i], 7.2f) << "a holds 3.6, its last sample, frame " << i;
  }
}

// Whatever a module did to its buffer variables, each block's first call finds them aimed at the
// block's buffers, also in blocks where nothing is due.
TEST_F(HostContract, BufferVariablesAreAimedAtTheBuffersEveryBlock) {
  // Makes the probes disturb their own buffer variables. Three in a row are needed so that b, in
  // the middle, both reads and writes connected buffers while nothing is due for it in the second
  // block.
  log->scribble = 1;
  WVEngine patch(44100.0, 64);
  patch.AddInstance("a", Probe());
  patch.AddInstance("b", Probe());
  patch.AddInstance("c", Probe());
  patch.Connect("a.Out", "b.In");
  patch.Connect("b.Out", "c.In");
  const std::size_t out = patch.Record("c", "Out");
  // Due exactly at a block boundary, so no block is split, and only a has a status in the block at
  // 64.
  patch.ScheduleSetPin(64, "a", "In", "9");
  patch.Render(192);
  const std::vector<float>& samples = patch.Recording(out).samples;
  ASSERT_EQ(samples.size(), 192u);
  EXPECT_FLOAT_EQ(samples[63], 4.0f);
  EXPECT_FLOAT_EQ(samples[64], 7.2f) << "b, with nothing due, read and wrote its buffers";
  EXPECT_FLOAT_EQ(samples[191], 7.2f);
  EXPECT_FLOAT_EQ(patch.PinValue("b", "Out").number, 3.6f);
}

// A module that replaces its process function without telling the host is still called through
// the one it told of, and the host says so.
TEST_F(HostContract, UnannouncedProcessFunctionIsNotCalledAndReported) {
  // The probe swaps its process function without a word to the host. Three blocks give three calls
  // through the announced function, yet a single warning: the report is not repeated block by
  // block.
  log->silent_switch = 1;
  WVEngine patch(44100.0, 64);
  WVInstance& p = patch.AddInstance("p", Probe());
  patch.Render(192);
  EXPECT_EQ(p.ProcessCalls(), 3u);
  EXPECT_TRUE(Entries("unannounced").empty());
  ASSERT_EQ(patch.Warnings().size(), 1u);
  EXPECT_NE(patch.Warnings()[0].find("changed its process function without "
                                     "HC_PROCESS_FUNCTION_CHANGED"),
            std::string::npos)
      << patch.Warnings()[0];
}

// Statuses and values an upstream output announces reach the connected inputs at their clock,
// in the same block: the host processes upstream first whatever the order of adding.
TEST_F(HostContract, AnnouncementsAndSamplesReachConnectedInputsInTheSameBlock) {
  // b is added first on purpose. If instances ran in the order of adding, b would read a's buffer
  // before a had written it, and samples[0] would not be 0.5 x 2 x 2 = 2.0.
  WVEngine patch(44100.0, 64);
  patch.AddInstance("b", Probe());
  patch.AddInstance("a", Probe());
  patch.Connect("a.Out", "b.In");
  patch.Connect("a.Report", "b.Count");
  const std::size_t out = patch.Record("b", "Out");
  patch.ScheduleSetPin(100, "a", "Count", "3");
  patch.Render(128);
  const std::vector<float>& samples = patch.Recording(out).samples;
  ASSERT_EQ(samples.size(), 128u);
  EXPECT_FLOAT_EQ(samples[0], 2.0f) << "b reads a's output of the same block";
  // Both probes write to the same log, so the loop looks for entries that can only be b's. The
  // value 30 at position 2 is one: a's own Count reads 3 at frame 100, and Report turns that into
  // 30.
  bool running_in = false;
  bool report_at_100 = false;
  for (const ProbeEntry& e : Entries("status")) {
    running_in = running_in || (e.a == 0 && e.b == ST_RUNNING);
    report_at_100 = report_at_100 || (e.a == 2 && e.clock == 100u && e.c == 30);
  }
  EXPECT_TRUE(running_in) << "a's Out was announced running at its open";
  EXPECT_TRUE(report_at_100) << "a's Report (Count x 10) arrives on b's Count at frame 100";
  EXPECT_EQ(patch.PinValue("b", "Count").integer, 30);
}

// A sample input's value is the last frame rendered, also when the last block was cut short, and
// stays so when the input is set between renders (the change takes effect at the next frame).
TEST_F(HostContract, SampleInputsReadAsTheirLastRenderedFrame) {
  // Frame 99 is the last of the 100 rendered, so the change to 7 volts shows in just one frame,
  // and a value taken from the end of the 64-frame buffer instead of from frame 35 of the short
  // block would be wrong.
  WVEngine patch(44100.0, 64);
  patch.AddInstance("a", Probe());
  patch.AddInstance("b", Probe());
  patch.Connect("a.Out", "b.In");
  EXPECT_FLOAT_EQ(patch.PinValue("b", "In").number, 0.5f) << "its default before any rendering";
  patch.ScheduleSetPin(99, "a", "In", "7");
  patch.Render(100); // the second block holds 36 frames
  EXPECT_FLOAT_EQ(patch.PinValue("a", "In").number, 0.7f);
  EXPECT_FLOAT_EQ(patch.PinValue("b", "In").number, 1.4f) << "a doubles its input at frame 99";
  // Set at frame 100, after the last rendered one. The reading therefore stays 0.7 until Render(1)
  // produces frame 100 with 0.9, which a doubles to 1.8 for b.
  patch.SetPin("a", "In", "9");
  EXPECT_FLOAT_EQ(patch.PinValue("a", "In").number, 0.7f) << "frame 99 was rendered with 7 V";
  patch.Render(1);
  EXPECT_FLOAT_EQ(patch.PinValue("a", "In").number, 0.9f);
  EXPECT_FLOAT_EQ(patch.PinValue("b", "In").number, 1.8f);
}

// On the press the probe's editor writes the coordinates to Shared as text and x to EdOnly. Only
// the first has a position, so only it becomes a status, at frame 150 of the block that starts at
// 128.
TEST_F(HostContract, EditorWritesReachTheProcessingSideAtTheActionFrame) {
  WVEngine patch(44100.0, 64);
  patch.AddInstance("p", Probe());
  patch.ScheduleMouse(150, "p", WVMouseAction::Down, 12, 34);
  patch.ScheduleMouse(150, "p", WVMouseAction::Up, 12, 34);
  patch.Render(256);
  const std::vector<ProbeEntry> shared = Statuses(6);
  ASSERT_EQ(shared.size(), 2u);
  EXPECT_EQ(shared[1].clock, 150u);
  EXPECT_EQ(shared[1].b, ST_ONE_CHANGE);
  EXPECT_STREQ(shared[1].text, "12,34");
  EXPECT_EQ(patch.PinValue("p", "EdOnly").integer, 12) << "editor-only pins stay with the host";
  // Seven first events plus the one change of Shared make 8.
  EXPECT_EQ(Entries("status").size(), 8u) << "nothing reaches the processing side for EdOnly";
  // The write was reported back to the editor before it returned.
  const int begin = IndexOf("wbegin");
  // The echo must lie between the entries that frame the write, wbegin and wend. That nesting
  // shows the editor is called back from inside its own write and not at some later point.
  const int echo = IndexOf("pinchg", begin);
  ASSERT_GE(echo, 0);
  EXPECT_LT(echo, IndexOf("wend"));
  // The editor side is told the pin's index in the full list, editor-only pins included, not the
  // audio-side position 6 that the status entries above carry.
  EXPECT_EQ(log->entries[echo].a, PROBE_SHARED);
  EXPECT_STREQ(log->entries[echo].text, "12,34");
  ASSERT_EQ(Entries("wide").size(), 1u);
  EXPECT_STREQ(Entries("wide")[0].text, "hello") << "GH_READ_PIN_WIDE_TEXT";
  EXPECT_FALSE(patch.GetInstance("p").MouseCaptured());
}

// Only the echo is switched off: the write itself still lands, as PinText shows. With no release
// sent, the mouse also stays captured, unlike in the test above, where Up ends the capture.
TEST_F(HostContract, WithoutReportingTheEditorDoesNotHearItsOwnWrites) {
  WVEngine patch;
  patch.SetReportEditorWrites(false);
  patch.AddInstance("p", Probe());
  patch.Mouse("p", WVMouseAction::Down, 1, 2);
  EXPECT_TRUE(patch.GetInstance("p").MouseCaptured());
  EXPECT_EQ(Entries("pinchg").size(), 0u);
  EXPECT_EQ(patch.PinText("p", "Shared"), "1,2");
}

TEST_F(HostContract, SettingAnEditorPinReportsItAndPaintingShowsIt) {
  WVEngine patch;
  WVInstanceOptions options;
  options.panel_width = 20;
  options.panel_height = 15;
  patch.AddInstance("p", Probe(), options);
  patch.Start();
  // The pin reads integers in decimal, so the colour 0x0000FF goes in as the text "255". The
  // probe's editor then paints with this value, which ties the pin change to the pixels checked
  // below.
  patch.SetPin("p", "EdOnly", std::to_string(0x0000FF));
  ASSERT_EQ(Entries("pinchg").size(), 1u);
  EXPECT_EQ(Entries("pinchg")[0].a, PROBE_EDONLY);
  EXPECT_EQ(Entries("pinchg")[0].c, 0x0000FF);
  const WVImage image = patch.Paint("p", 0x00FF00);
  ASSERT_EQ(image.width, 20);
  ASSERT_EQ(image.height, 15);
  EXPECT_EQ(image.At(0, 0), 0x0000FFu);
  // Together with the next check this marks the right edge of what the editor draws: column 9 is
  // painted, column 10 of the same row is still background.
  EXPECT_EQ(image.At(9, 9), 0x0000FFu);
  EXPECT_EQ(image.At(10, 9), 0x00FF00u) << "the background shows where the editor drew nothing";
}

// The probe makes a series of wrong calls to the host, some while it runs and one from its mouse
// handler. None may stop the rendering: the output is still 0.5 x 2 = 1.0 in the last frame.
TEST_F(HostContract, MisbehavingModuleIsAnsweredWithZeroAndReported) {
  log->misbehave = 1;
  WVEngine patch;
  patch.AddInstance("p", Probe());
  const std::size_t out = patch.Record("p", "Out");
  patch.Render(64);
  patch.Mouse("p", WVMouseAction::Up, 0, 0); // addresses pin 40
  EXPECT_FLOAT_EQ(patch.Recording(out).samples[63], 1.0f) << "it still runs";
  // The warnings are joined so that the checks depend neither on their order nor on their number,
  // only on each wrong call being named somewhere.
  std::string all;
  for (const std::string& w : patch.Warnings()) {
    all += w + "\n";
  }
  EXPECT_NE(all.find("opcode 99"), std::string::npos) << all;
  EXPECT_NE(all.find("position 50"), std::string::npos) << all;
  EXPECT_NE(all.find("position 0"), std::string::npos) << all;
  EXPECT_NE(all.find("pin 40"), std::string::npos) << all;
  EXPECT_NE(all.find("HC_ADD_EVENT without an event"), std::string::npos) << all;
  EXPECT_NE(all.find("HC_GET_PIN_BUFFER for pin position -3"), std::string::npos) << all;
}

// --- Values and errors ---------------------------------------------------------------------------

struct ValueCase {
  // Becomes the last part of the gtest name through the naming lambda below, so it must be unique
  // in the suite and made of letters, digits or underscores.
  const char* name;
  const char* pin;
  const char* text;
  const char* expected; // ToText of the value, or the start of the error message after "p.pin"
  // Chooses how expected is used: false compares it with the whole text of the value, true looks
  // for it inside the error message.
  bool error;
};
// Printed by name: the bytes gtest prints otherwise include the padding after `error`.
void PrintTo(const ValueCase& c, std::ostream* out) {
  *out << c.name;
}

// One test per row of the table below; each builds its own engine, so the rows cannot influence
// each other.
class HostValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(HostValues, ReadByThePinsConventions) {
  const ValueCase& c = GetParam();
  WVEngine patch;
  patch.AddInstance("p", Probe());
  if (c.error) {
    // FAIL sits in the try block so that a call that returns normally fails the test. Only
    // WVHostError is caught here; an exception of another type goes on to gtest and fails the test
    // there.
    try {
      patch.ParseValue("p", c.pin, c.text);
      FAIL() << "no error";
    } catch (const WVHostError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  } else {
    EXPECT_EQ(patch.ParseValue("p", c.pin, c.text).ToText(), c.expected);
  }
}

// The rows come in pairs of accepted and refused texts where a type has limits. Blanks around a
// number are dropped, as " -5 " reads as -5, but a text pin keeps them, as " a, b " shows.
INSTANTIATE_TEST_SUITE_P(
    Pins, HostValues,
    ::testing::Values(ValueCase{"VoltsForAudio", "In", "120", "120", false},
                      ValueCase{"NegativeVolts", "In", " -5 ", "-5", false},
                      ValueCase{"ChoiceByName", "Mode", "Three", "3", false},
                      ValueCase{"ChoiceByValue", "Mode", "1", "1", false},
                      ValueCase{"ChoiceNotListed", "Mode", "4",
                                "not one of its choices (One=1, Two=2, Three=3)", true},
                      ValueCase{"ChoiceUnknownName", "Mode", "Four", "not one of its choices",
                                true},
                      ValueCase{"Integer", "Count", "-12", "-12", false},
                      ValueCase{"NotAnInteger", "Count", "1.5", "not an integer", true},
                      ValueCase{"BoolWord", "Flag", "true", "1", false},
                      ValueCase{"BoolOutOfRange", "Flag", "2", "not 0, 1, true or false", true},
                      ValueCase{"Float", "Gain", "0.125", "0.125", false},
                      ValueCase{"NotAVoltage", "In", "loud", "is not a number of volts", true},
                      ValueCase{"TextAsIs", "Label", " a, b ", " a, b ", false}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

struct ConnectCase {
  const char* name;
  const char* from;
  const char* to;
  // Looked for anywhere in the error message, so a row gives only the part that tells its error
  // from the others.
  const char* message;
};

// One test per faulty connection, each on a new pair of probes with one good connection already
// made.
class HostConnectErrors : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(HostConnectErrors, NameWhatIsWrong) {
  const ConnectCase& c = GetParam();
  WVEngine patch;
  patch.AddInstance("a", Probe());
  patch.AddInstance("b", Probe());
  // Occupies b.In for the InputTaken row. The other rows that aim at b.In expect a different
  // message, so an unknown name, a wrong direction or a malformed address must be reported ahead
  // of the taken input.
  patch.Connect("a.Out", "b.In");
  try {
    patch.Connect(c.from, c.to);
    FAIL() << "no error";
  } catch (const WVHostError& e) {
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
  }
}

// The InputTaken row starts at b itself, so it would also join an instance to itself; the expected
// message is still the one about the input, and it names the present source, a.Out.
INSTANTIATE_TEST_SUITE_P(
    Connections, HostConnectErrors,
    ::testing::Values(
        ConnectCase{"UnknownInstance", "x.Out", "b.In", "unknown instance 'x' (instances: a, b)"},
        ConnectCase{"UnknownPin", "a.Output", "b.In",
                    "has no pin 'Output' (pins: In, Mode, Count, Flag, Gain, Label, EdOnly, "
                    "Shared, Out, Report)"},
        ConnectCase{"FromAnInput", "a.In", "b.In", "a connection starts at an output"},
        ConnectCase{"ToAnOutput", "a.Out", "b.Report", "a connection ends at an input"},
        ConnectCase{"AudioToText", "a.Out", "b.Label", "audio connects only to audio"},
        ConnectCase{"IntToText", "a.Report", "b.Shared", "the data types int and text"},
        ConnectCase{"InputTaken", "b.Out", "b.In", "already connected from a.Out"},
        ConnectCase{"NoPinPart", "a", "b.In", "not of the form instance.pin"}),
    [](const ::testing::TestParamInfo<ConnectCase>& info) { return std::string(info.param.name); });

// The rule the patch loader asks about is the one SetPin keeps, pin by pin.
TEST(HostErrors, SettabilityIsWhatSetPinAccepts) {
  // The connection makes the same pin differ between the two instances: b.In is fed by a and
  // refused, a.In is free. The explicit checks pin down the answers, the loop then compares them
  // with what SetPin does.
  WVEngine patch;
  patch.AddInstance("a", Probe());
  patch.AddInstance("b", Probe());
  patch.Connect("a.Out", "b.In");
  EXPECT_EQ(patch.Settability("b", "In"), WVSettability::Connected);
  EXPECT_EQ(patch.Settability("a", "In"), WVSettability::Settable);
  EXPECT_EQ(patch.Settability("a", "Out"), WVSettability::ModuleOutput);
  EXPECT_EQ(patch.Settability("a", "Report"), WVSettability::ModuleOutput);
  EXPECT_EQ(patch.Settability("a", "EdOnly"), WVSettability::Settable);
  EXPECT_THROW((void)patch.Settability("a", "Nope"), WVHostError);
  for (const char* instance : {"a", "b"}) {
    for (const WVPinInfo& pin : patch.GetInstance(instance).Pins()) {
      // Writing back the pin's own current text rules out a refusal for a bad value, so a throw
      // can only come from the rule on which pins may be set.
      const std::string text = patch.PinText(instance, pin.name); // a value the pin takes
      if (patch.Settability(instance, pin.name) == WVSettability::Settable) {
        EXPECT_NO_THROW(patch.SetPin(instance, pin.name, text)) << instance << "." << pin.name;
      } else {
        EXPECT_THROW(patch.SetPin(instance, pin.name, text), WVHostError)
            << instance << "." << pin.name;
      }
    }
  }
}

// A name already in use is refused, and so is one with a dot, because the dot separates instance
// and pin in addresses such as "a.Out".
TEST(HostErrors, SettingAConnectedInputOrAProcessingOutputIsRefused) {
  WVEngine patch;
  patch.AddInstance("a", Probe());
  patch.AddInstance("b", Probe());
  patch.Connect("a.Out", "b.In");
  EXPECT_THROW(patch.SetPin("b", "In", "1"), WVHostError);
  EXPECT_THROW(patch.SetPin("a", "Out", "1"), WVHostError);
  EXPECT_THROW(patch.AddInstance("a", Probe()), WVHostError);
  EXPECT_THROW(patch.AddInstance("x.y", Probe()), WVHostError);
  // Moves the clock to frame 64, which is what puts frame 10 in the past for the check below.
  patch.Render(64);
  EXPECT_THROW(patch.ScheduleSetPin(10, "a", "Count", "1"), WVHostError) << "in the past";
}

TEST(HostErrors, LoadingReportsTheLoadersReasonAndMissingEntryPoints) {
  // The message names the file as the host resolved it (on Windows with its drive and
  // backslashes).
  const std::string missing =
      std::filesystem::path("/nonexistent/vh_none.so").make_preferred().string();
  try {
    WVDeliverable::Load("/nonexistent/vh_none.so");
    FAIL() << "no error";
  } catch (const WVHostError& e) {
    const std::string message = e.what();
    // rfind with start position 0 can match only at index 0, so this tests that the message begins
    // with the phrase.
    EXPECT_EQ(message.rfind("cannot load deliverable ", 0), 0u) << message;
    // The loader's own reason follows the colon. Its wording belongs to the platform, so only the
    // path and the colon are checked.
    EXPECT_NE(message.find(missing + ": "), std::string::npos) << message;
  }
  try {
    // FileName turns the bare name into the platform's file name. This library exists and loads,
    // so the error must come from the later step that looks up the entry points, and it names
    // both.
    WVDeliverable::Load(std::string(WV_TEST_PLUGIN_DIR) + "/" +
                        WVDeliverable::FileName("wvtest_no_entry"));
    FAIL() << "no error";
  } catch (const WVHostError& e) {
    EXPECT_NE(std::string(e.what()).find("lacks the entry points getModuleProperties and "
                                         "makeModule"),
              std::string::npos)
        << e.what();
  }
}

// Reads the description straight from the deliverable, with no engine or instance made.
TEST(HostDeliverable, ReadsIdentityAndPinDescriptions) {
  const auto probe = Probe();
  EXPECT_EQ(probe->Identity().name, "Host Probe");
  EXPECT_EQ(probe->Identity().sdk_version, 2230);
  EXPECT_EQ(probe->Identity().flags, MF_EDITOR | MF_EDITOR_DRAWS);
  ASSERT_EQ(probe->Pins().size(), static_cast<std::size_t>(PROBE_PIN_TOTAL));
  EXPECT_EQ(probe->AudioPinCount(), PROBE_AUDIO_PINS);
  // Pins() is indexed by the place in the full list, while position counts only pins the
  // processing side knows. EdOnly has -1 and uses up no number, so Shared, listed after it, gets
  // 6.
  const WVPinInfo& edonly = probe->Pins()[PROBE_EDONLY];
  EXPECT_EQ(edonly.position, -1);
  EXPECT_TRUE(edonly.IsEditorOnly());
  const WVPinInfo& shared = probe->Pins()[PROBE_SHARED];
  EXPECT_EQ(shared.position, 6);
  EXPECT_TRUE(shared.IsShared());
  EXPECT_EQ(probe->Pins()[PROBE_MODE].list_text.value_or(""), "One=1,Two=2,Three=3");
  EXPECT_EQ(ChoiceText(probe->Pins()[PROBE_MODE], 2), "Two");
  // An output has no default at all, which is kept apart from a default that is an empty text.
  EXPECT_FALSE(probe->Pins()[PROBE_OUT].default_text.has_value());
  // Without a separator argument the flag names are joined by "|".
  EXPECT_EQ(PinFlagNames(probe->Pins()[PROBE_REPORT].flags), "IO_PRIVATE|IO_PATCH_STORE");
}

} // namespace
