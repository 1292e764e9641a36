// The live session behind `wvhost serve`: edits are checked like timeline entries (a wrong one
// applies nothing of its message), and a run with live edits, saved, renders offline to the same
// files.
#include "cli_test_support.h"
#include "host/cli/commands.h"
#include "host/render/outputs.h"
#include "host/render/signal_files.h"
#include "host/render/signal_spool.h"
#include "host/serve/live.h"
#include "host/serve/serve_bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace {
namespace fs = std::filesystem;
using json = nlohmann::json;
using clitest::ScratchFolder;
using wvhost::LiveError;
using wvhost::LiveSession;

const fs::path DEMO = fs::path(WV_SOURCE_DIR) / "patches" / "demo.json";
const wvhost::DeliverableFinder FINDER{WV_PLUGIN_DIR};

void RenderFrames(LiveSession& session, std::uint64_t frames) {
  while (session.Clock() < frames) {
    session.RenderBlock();
  }
}

// Saves the session's run, renders the saved patch with `wvhost run`, and compares every file
// both wrote.
void ExpectReplayEqual(LiveSession& session, const ScratchFolder& scratch, const std::string& tag) {
  const fs::path live = scratch / (tag + "-live");
  {
    wvhost::OutputFolder folder(live);
    session.WriteOutputs(folder);
    folder.Commit();
  }
  const fs::path patch = scratch.Write(tag + ".json", session.ReplayPatch().dump(2));
  wvhost::cli::RunOptions options;
  options.patch = patch;
  options.out_dir = scratch / (tag + "-replay");
  options.plugin_dir = WV_PLUGIN_DIR;
  options.progress = wvhost::cli::Progress::Never;
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(wvhost::cli::RunRender(options, out, err), 0) << err.str();
  // The save holds the files of the render's list that a run gives again: all but the plot.
  const wvhost::RenderFiles listed = wvhost::RenderFilesOf(session.Loaded());
  std::vector<std::string> files;
  if (listed.signals) {
    files.push_back(wvhost::SIGNALS_WAV);
  }
  for (const std::string& instance : listed.panels) {
    files.push_back(wvhost::PanelFile(instance));
  }
  if (listed.voice) {
    files.push_back(wvhost::VOICE_WAV);
  }
  std::vector<std::string> entries = files;
  entries.push_back(wvhost::MARKER_NAME);
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(clitest::Entries(live), entries) << tag;
  for (const std::string& file : files) {
    EXPECT_EQ(clitest::ReadFile(live / file), clitest::ReadFile(options.out_dir / file))
        << tag << ": " << file;
  }
}

TEST(LiveSession, SavedRunReplaysToTheSameFiles) {
  ScratchFolder scratch;
  LiveSession session(DEMO, FINDER);
  // At frame 0, before the patch's own draw at the same frame (a new seed changes what it draws);
  // then in the middle of the patch's own drag over the lengths panel.
  session.Apply(json{{"set", "notes.Seed"}, {"value", 3}});
  RenderFrames(session, 6400);
  session.Apply(json::parse(R"([{"click": "gates", "point": [110, 24]},
                                {"set": "clock.Tempo", "value": 150},
                                {"set": "counter.Mode", "value": "Fwd+Back"}])"));
  RenderFrames(session, 9000);
  session.Apply(json::parse(R"({"press": "lengths", "point": [50, 10]})"));
  for (int x = 50; x < 300; x += 25) {
    session.Apply(json{{"drag", "lengths"}, {"points", {{x, x / 3}, {x + 5, x / 2}}}});
    session.RenderBlock();
  }
  session.Apply(json::parse(R"({"release": "lengths", "point": [299, 100]})"));
  RenderFrames(session, 13230); // 0.3 s: the patch's own drag is still going on
  ExpectReplayEqual(session, scratch, "first");

  // A restart plays the file again from frame 0, without the edits.
  session.Restart();
  EXPECT_EQ(session.Clock(), 0u);
  EXPECT_THROW((void)session.ReplayPatch(), LiveError);
  RenderFrames(session, 4096);
  session.Apply(json{{"set", "gate.Shuffle"}, {"value", 30}});
  RenderFrames(session, 8192);
  ExpectReplayEqual(session, scratch, "restarted");
}

// The session keeps nothing of its run in memory but a short tail: the host's recordings hold one
// block, the save reads the spool (a tail far shorter than the run does not matter to it), and
// the tail holds the last frames of every recording as signals.wav has them.
TEST(LiveSession, HoldsOneBlockOfEachRecordingAndSavesTheWholeRun) {
  ScratchFolder scratch;
  constexpr double TAIL_SECONDS = 0.1; // 4410 frames: no multiple of the block
  LiveSession session(DEMO, FINDER, TAIL_SECONDS);
  const auto block = static_cast<std::size_t>(session.Patch().BlockSize());
  RenderFrames(session, 30000);
  session.Apply(json{{"set", "clock.Tempo"}, {"value", 150}});
  RenderFrames(session, 66150); // 1.5 s
  const wvhost::WVEngine& patch = session.Patch();
  ASSERT_EQ(patch.Recordings().size(), 7u);
  for (const wvhost::WVRecording& r : patch.Recordings()) {
    EXPECT_LE(r.samples.size(), block) << r.instance << "." << r.pin;
    EXPECT_LE(r.changes.size(), 2u) << r.instance << "." << r.pin;
  }
  ExpectReplayEqual(session, scratch, "spooled");

  const std::uint64_t end = session.Clock();
  const std::uint64_t from = session.TailFrom();
  EXPECT_EQ(end - from, 4410u);
  const clitest::Wav wav = clitest::ReadWav(scratch / "spooled-live" / "signals.wav");
  const std::vector<std::size_t>& numbers = session.Loaded().record_numbers;
  ASSERT_EQ(wav.data.size(), numbers.size());
  std::vector<float> tail(static_cast<std::size_t>(end - from));
  for (std::size_t c = 0; c < numbers.size(); ++c) {
    ASSERT_EQ(wav.data[c].size(), end);
    session.ReadTail(numbers[c], from, tail.size(), tail.data());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), wav.data[c].end() - 4410)) << "lane " << c;
  }

  // A restart starts a new spool: the save holds the new run only.
  session.Restart();
  RenderFrames(session, 6400);
  EXPECT_EQ(session.TailFrom(), 6400u - 4410u);
  ExpectReplayEqual(session, scratch, "restarted");
}

// 100 edits of a 600 KB "shape" text used to take the server to 314 MB (every text the run had
// set stayed in memory for the saved replay) and made the save take a minute. Long edits lie in
// a temporary file now: memory keeps at most LIVE_EDIT_BYTES_IN_MEMORY of each, and the save still
// holds every one of them, in order, and replays to the same files.
TEST(LiveSession, LongEditsAreKeptOutOfMemoryAndSavedWhole) {
  ScratchFolder scratch;
  LiveSession session(DEMO, FINDER);
  constexpr std::size_t EDITS = 200;
  const auto shape = [](std::size_t i) {
    return "(" + std::to_string(i % 10) + "," + std::string(600000, '5') + ",0.25)";
  };
  for (std::size_t i = 0; i < EDITS; ++i) {
    session.Apply(json{{"set", "lengths.shape"}, {"value", shape(i)}});
    if (i % 50 == 0) {
      session.Apply(json{{"set", "clock.Tempo"}, {"value", 100 + i}}); // a short one among them
    }
    session.RenderBlock();
  }
  ASSERT_EQ(session.Edits(), EDITS + 4);
  EXPECT_LE(session.EditBytesInMemory(), session.Edits() * wvhost::LIVE_EDIT_BYTES_IN_MEMORY);
  EXPECT_LE(session.EditBytesInMemory(), 20000u); // the short edits and one key per long one
  EXPECT_GE(session.EditBytesInFile(), EDITS * 600000);

  wvhost::Bench bench(session, scratch / "saves");
  const json saved = bench.Save();
  EXPECT_EQ(
      json::parse(clitest::ReadFile(fs::path(saved["folder"].get<std::string>()) / "live.json")),
      saved["patch"]);
  std::vector<std::string> shapes;
  for (const json& entry : saved["patch"]["timeline"]) {
    if (entry.value("set", "") == "lengths.shape") {
      shapes.push_back(entry["value"].get<std::string>());
    }
  }
  ASSERT_EQ(shapes.size(), EDITS);
  for (std::size_t i = 0; i < EDITS; ++i) {
    EXPECT_EQ(shapes[i], shape(i)) << i;
  }
}

// A long live run can always be saved: the spool keeps its bound (here 7 recordings x 4 bytes x
// 10,000 frames), what is played beyond is shown but not kept, and the save writes the frames
// kept and says so; the page is told the spool's size.
TEST(LiveSession, TheSpoolHasABoundAndTheSaveSaysWhatItKept) {
  ScratchFolder scratch;
  LiveSession session(DEMO, FINDER, 0.1, 7 * 4 * 10000);
  RenderFrames(session, 22050);
  EXPECT_EQ(session.SpoolLimit(), 7u * 4 * 10000);
  EXPECT_EQ(session.SpoolBytes(), session.SpoolLimit());
  wvhost::OutputFolder folder(scratch / "kept");
  EXPECT_EQ(session.WriteSignals(folder),
            "the recorded signals hold the first 0.2 s of the 0.5 s played: a session keeps at "
            "most 0.3 MB of recorded values");
  folder.Commit();
  const clitest::Wav wav = clitest::ReadWav(scratch / "kept" / "signals.wav");
  ASSERT_FALSE(wav.data.empty());
  EXPECT_EQ(wav.data[0].size(), 10000u);
  // The tail goes on past the bound.
  EXPECT_EQ(session.TailFrom(), session.Clock() - 4410);
  // The bench's save keeps the patch files and says what the signals lack.
  wvhost::Bench bench(session, scratch / "saves");
  const json saved = bench.Save();
  EXPECT_EQ(saved["warning"], "the recorded signals hold the first 0.2 s of the 0.5 s played: a "
                              "session keeps at most 0.3 MB of recorded values");
  for (const char* file : {"live.json", "state.json", "signals.wav", "voice.wav"}) {
    EXPECT_TRUE(fs::exists(scratch / "saves" / "live-001" / file)) << file;
  }
}

// A save on a full disk names the file in the save's folder and the system's reason, as `wvhost
// run` does (a panel: the save fails and leaves nothing; the signals: the patch files stay saved,
// with the warning).
TEST(LiveBench, AFullDiskNamesTheSavedFileAndTheReason) {
  ScratchFolder scratch;
  LiveSession session(DEMO, FINDER);
  wvhost::Bench bench(session, scratch / "saves");
  bench.Transport(json::parse(R"({"transport": "step"})"));
  const auto with_full = [&](const char* name) {
    ::setenv("WV_SHIM_FULL", name, 1);
    std::string outcome;
    try {
      outcome = bench.Save().value("warning", "");
    } catch (const std::exception& e) {
      outcome = e.what();
    }
    ::unsetenv("WV_SHIM_FULL");
    return outcome;
  };
  const fs::path saves = fs::absolute(scratch / "saves");
  EXPECT_EQ(with_full("panel-lengths.png"),
            "cannot save: cannot write '" + (saves / "live-001" / "panel-lengths.png").string() +
                "': No space left on device");
  EXPECT_EQ(with_full("voice.wav"), "the recorded signals were not saved: cannot write '" +
                                        (saves / "live-001" / "voice.wav").string() +
                                        "': No space left on device");
}

// A spool that cannot be written (a full disk) makes the save fail with the reason rather than
// write files that lack frames; one that cannot be made is refused at once.
TEST(SignalSpool, AFullDiskFailsTheSaveWithTheReason) {
  ScratchFolder scratch;
  wvhost::LoadedPatch loaded = wvhost::LoadPatch(DEMO, FINDER);
  wvhost::StartPatch(loaded);
  EXPECT_THROW(wvhost::SignalSpool(loaded, 64, scratch / "missing"), wvhost::OutputError);

  std::FILE* full = std::fopen("/dev/full", "w+b");
  ASSERT_NE(full, nullptr);
  wvhost::SignalSpool spool(loaded, 4410, full);
  loaded.patch->RenderBlocks(44100, [&](std::uint64_t first, std::uint64_t count) {
    spool.Take(first, static_cast<std::size_t>(count));
  });
  EXPECT_EQ(spool.TailFrom(), 44100u - 4410u) << "the tail goes on";
  wvhost::SignalFiles files(loaded, (scratch / "signals.wav").string(),
                            (scratch / "voice.wav").string(), 44100);
  try {
    spool.Replay(files);
    FAIL() << "replayed";
  } catch (const wvhost::OutputError& e) {
    EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
  }
}

// The events one stream of the bench reads until `done` holds for an update, parsed.
std::vector<json> ReadUpdates(wvhost::Bench& bench, std::uint64_t& seq,
                              const std::function<bool(const json&)>& done) {
  std::vector<json> updates;
  for (int waits = 0; waits < 100; ++waits) {
    std::string text;
    if (!bench.Next(seq, text, std::chrono::milliseconds(100))) {
      ADD_FAILURE() << "the stream fell out of the history";
      return updates;
    }
    for (std::size_t at = text.find("data: "); at != std::string::npos;
         at = text.find("data: ", at + 1)) {
      updates.push_back(json::parse(text.substr(at + 6, text.find('\n', at) - at - 6)));
      if (done(updates.back())) {
        return updates;
      }
    }
  }
  ADD_FAILURE() << "no such update";
  return updates;
}

// A bench that fell further behind than the session's tail goes on from the first whole column
// and the first frame the tail holds, saying so in "from"; then it goes on without a gap.
// The bench's own operations, called as its render thread calls them: a step of a chosen length
// renders the blocks that cover it; a watch is only on an output that carries numbers and has
// no lane yet, and it leaves what a save records alone.
TEST(LiveBench, StepsByALengthAndWatchesOutputs) {
  ScratchFolder scratch;
  LiveSession session(DEMO, FINDER);
  wvhost::Bench bench(session, scratch / "saves");
  bench.Transport(json::parse(R"({"transport": "step"})"));
  EXPECT_EQ(session.Clock(), 64u);
  bench.Transport(json::parse(R"({"transport": "step", "seconds": 0.1})"));
  EXPECT_EQ(session.Clock(), 64u + (4410 + 63) / 64 * 64);
  struct Refused {
    const char* message;
    const char* error;
  };
  for (const Refused& r : {
           Refused{R"({"seconds": 0.1})", "/seconds: "},
           Refused{R"({"transport": "step", "seconds": 0})", "/seconds: "},
           Refused{R"({"transport": "step", "seconds": 11})", "/seconds: "},
       }) {
    EXPECT_THROW(bench.Transport(json::parse(r.message)), LiveError) << r.message;
  }
  for (const Refused& r : {
           Refused{R"({"watch": "counter.Clock"})", "/watch: counter.Clock is an input"},
           Refused{R"({"watch": "gates.Array"})", "/watch: gates.Array is a text pin"},
           Refused{R"({"watch": "counter.Count"})", "/watch: counter.Count has a lane already"},
           Refused{R"({"watch": "counter.Cont"})", "/watch: unknown pin 'Cont' of 'counter'"},
           Refused{R"({"unwatch": "counter.NextCount"})", "/unwatch: counter.NextCount is not"},
           Refused{R"({"watch": 3})", "/watch: "},
       }) {
    try {
      bench.Watch(json::parse(r.message));
      ADD_FAILURE() << "accepted: " << r.message;
    } catch (const LiveError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(r.error, 0), 0u) << e.what();
    }
  }
  bench.Watch(json::parse(R"({"watch": "counter.NextCount"})"));
  EXPECT_THROW(bench.Watch(json::parse(R"({"watch": "counter.NextCount"})")), LiveError);
  const std::string layout = bench.Current().second;
  EXPECT_NE(layout.find(R"("name":"counter.NextCount","type":"fsample","watch":true)"),
            std::string::npos);
  bench.Transport(json::parse(R"({"transport": "step", "seconds": 0.5})"));
  const json saved = bench.Save();
  EXPECT_EQ(saved["patch"]["record"], json::parse(clitest::ReadFile(DEMO))["record"]);
  bench.Watch(json::parse(R"({"unwatch": "counter.NextCount"})"));
}

// A watch asked to be recorded is saved as a recorded signal of the patch, in live.json's
// "record" and in signals.wav, so that replaying the saved patch gives the same signals; a watch
// not asked is left out of both.
TEST(LiveBench, AWatchAskedToBeRecordedIsSavedAsARecordedSignal) {
  ScratchFolder scratch;
  LiveSession session(DEMO, FINDER);
  wvhost::Bench bench(session, scratch / "saves");
  session.Apply(json{{"set", "clock.Tempo"}, {"value", 150}});
  bench.Transport(json::parse(R"({"transport": "step", "seconds": 0.1})"));
  // Asked when the watch is made, and for a watch that is there already (late in the run: the
  // saved signal still holds the pin from the first frame, as the replay records it).
  bench.Watch(json::parse(R"({"watch": "counter.NextCount", "record": true})"));
  bench.Watch(json::parse(R"({"watch": "gate.Slide Ramp"})"));
  bench.Watch(json::parse(R"({"watch": "lengths.gui_com_pin"})"));
  bench.Transport(json::parse(R"({"transport": "step", "seconds": 0.2})"));
  bench.Watch(json::parse(R"({"watch": "lengths.gui_com_pin", "record": true})"));
  bench.Watch(json::parse(R"({"watch": "lengths.gui_com_pin", "record": false})"));
  bench.Watch(json::parse(R"({"watch": "gate.Slide Ramp", "record": true})"));
  EXPECT_THROW(bench.Watch(json::parse(R"({"watch": "gate.Slide Ramp", "record": 1})")), LiveError);
  EXPECT_NE(bench.Current().second.find(R"("name":"gate.Slide Ramp","record":true)"),
            std::string::npos);
  bench.Transport(json::parse(R"({"transport": "step", "seconds": 0.2})"));
  const json saved = bench.Save();
  json record = json::parse(clitest::ReadFile(DEMO))["record"];
  record.push_back("counter.NextCount");
  record.push_back("gate.Slide Ramp");
  EXPECT_EQ(saved["patch"]["record"], record);
  const fs::path folder = saved["folder"].get<std::string>();
  EXPECT_EQ(json::parse(clitest::ReadFile(folder / "live.json"))["record"], record);
  const clitest::Wav wav = clitest::ReadWav(folder / "signals.wav");
  ASSERT_EQ(wav.data.size(), record.size());
  EXPECT_EQ(wav.data[0].size(), session.Clock());

  wvhost::cli::RunOptions options;
  options.patch = folder / "live.json";
  options.out_dir = scratch / "replay";
  options.plugin_dir = WV_PLUGIN_DIR;
  options.progress = wvhost::cli::Progress::Never;
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(wvhost::cli::RunRender(options, out, err), 0) << err.str();
  for (const char* file : {"signals.wav", "voice.wav"}) {
    EXPECT_EQ(clitest::ReadFile(folder / file), clitest::ReadFile(options.out_dir / file)) << file;
  }
  // The patch's own signals are those the run recorded.
  wvhost::OutputFolder spooled(scratch / "spooled");
  session.WriteSignals(spooled);
  spooled.Commit();
  const clitest::Wav own = clitest::ReadWav(scratch / "spooled" / "signals.wav");
  ASSERT_EQ(own.data.size(), record.size() - 2);
  for (std::size_t i = 0; i < own.data.size(); ++i) {
    EXPECT_EQ(own.data[i], wav.data[i]) << record[i];
  }
}

TEST(LiveBench, FallenBehindTheTailGoesOnFromWhatIsHeld) {
  ScratchFolder scratch;
  LiveSession session(DEMO, FINDER, 0.1); // 4410 frames
  wvhost::Bench bench(session, scratch / "saves");
  auto render_to = [&](std::uint64_t frames) {
    bench.Submit([&session, frames] {
      RenderFrames(session, frames);
      return json();
    });
  };
  const std::vector<std::size_t>& numbers = session.Loaded().record_numbers;
  const std::uint64_t held = 44160 - 4410;
  const std::uint64_t first_column = (held + 440) / 441 * 441;
  json signals;
  json audio;
  json next_signals;
  json first_column_lanes = json::array(); // each lane's lowest and highest of the column
  std::thread page([&] {
    std::uint64_t seq = bench.Current().first;
    render_to(44100); // 44160 frames in one task: no update in between
    const auto has = [](const char* key) {
      return [key](const json& u) { return u.contains(key); };
    };
    for (const json& u : ReadUpdates(bench, seq, has("signals"))) {
      signals = u.contains("signals") ? u["signals"] : signals;
      audio = u.contains("audio") ? u["audio"] : audio;
    }
    bench.Submit([&] {
      std::vector<float> column(441);
      for (const std::size_t number : numbers) {
        session.ReadTail(number, first_column, column.size(), column.data());
        first_column_lanes.push_back({*std::min_element(column.begin(), column.end()),
                                      *std::max_element(column.begin(), column.end())});
      }
      return json();
    });
    render_to(48000);
    for (const json& u : ReadUpdates(bench, seq, has("signals"))) {
      next_signals = u.contains("signals") ? u["signals"] : next_signals;
    }
    bench.Submit([&bench] {
      bench.Stop();
      return json();
    });
  });
  bench.Run(); // on the session's thread
  page.join();

  ASSERT_TRUE(signals.is_object());
  EXPECT_EQ(signals["from"], first_column);
  EXPECT_EQ(signals["columns"], (44160 - first_column) / 441);
  ASSERT_EQ(signals["lanes"].size(), numbers.size());
  for (std::size_t l = 0; l < numbers.size(); ++l) {
    EXPECT_EQ(signals["lanes"][l][0][0], first_column_lanes[l][0]) << l;
    EXPECT_EQ(signals["lanes"][l][1][0], first_column_lanes[l][1]) << l;
  }
  ASSERT_TRUE(audio.is_object());
  EXPECT_EQ(audio["from"], held);
  EXPECT_EQ(audio["samples"].get<std::string>().size(), (4410u * 4 + 2) / 3 * 4)
      << "the voice of the 4410 frames held";
  ASSERT_TRUE(next_signals.is_object());
  EXPECT_EQ(next_signals["from"], first_column + signals["columns"].get<std::uint64_t>() * 441);
}

struct RefusedCase {
  const char* name;
  const char* message;
  const char* error; // a part of the message
};
std::ostream& operator<<(std::ostream& os, const RefusedCase& c) {
  return os << c.name;
}

class LiveRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(LiveRefused, NamesTheFaultAndAppliesNothing) {
  LiveSession session(DEMO, FINDER);
  RenderFrames(session, 640);
  const json before = session.StatePatch();
  try {
    session.Apply(json::parse(GetParam().message));
    FAIL() << "accepted";
  } catch (const LiveError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().error), std::string::npos) << e.what();
  }
  EXPECT_EQ(session.StatePatch(), before);
  EXPECT_EQ(session.ReplayPatch()["timeline"].size(), 2u) << "only the patch's own draw at 0";
}

INSTANTIATE_TEST_SUITE_P(
    Edits, LiveRefused,
    testing::Values(
        RefusedCase{"UnknownInstance", R"({"set": "clocks.Tempo", "value": 1})",
                    "/set: unknown instance 'clocks'; instances: clock, counter"},
        RefusedCase{"UnknownPin", R"({"set": "clock.Tempi", "value": 1})",
                    "unknown pin 'Tempi' of 'clock' (vh_clock); pins: "},
        RefusedCase{"NoPin", R"({"set": "clock", "value": 1})", "is not a pin"},
        RefusedCase{"ProcessingOutput", R"({"set": "counter.Count", "value": 1})",
                    "counter.Count is an output"},
        RefusedCase{"ConnectedInput", R"({"set": "counter.Clock", "value": 1})",
                    "counter.Clock is connected"},
        RefusedCase{"NotVolts", R"({"set": "clock.Tempo", "value": "fast"})", "/value: "},
        RefusedCase{"NotAChoice", R"({"set": "counter.Mode", "value": "Sideways"})",
                    "counter.Mode"},
        RefusedCase{"NumberForText", R"({"set": "gates.Array", "value": 3})", "text pin"},
        RefusedCase{"BoolForInt", R"({"set": "notes.Seed", "value": true})", "true or false"},
        RefusedCase{"NotWhole", R"({"set": "notes.Seed", "value": "1.5"})", "notes.Seed"},
        RefusedCase{"PointPast32Bits", R"({"drag": "gates", "points": [[5, 5], [5e10, 5]]})",
                    "/points/1: a point lies within the 32-bit range"},
        // Used to be reported as "(-1, 0) lies outside the panel".
        RefusedCase{"PointBeyondInt64", R"({"click": "gates", "point": [18446744073709551615, 0]})",
                    "/point: a point is [x, y] in whole panel pixels"},
        RefusedCase{"DragWithoutPoints", R"({"drag": "gates", "points": []})",
                    "/points: a drag has at least one point"},
        RefusedCase{"NotAPoint", R"({"click": "gates", "point": [1.5, 2]})", "whole panel pixels"},
        RefusedCase{"NoEditor", R"({"click": "clock", "point": [1, 1]})",
                    "/click: 'clock' (vh_clock) has no editor to take mouse input"},
        RefusedCase{"NoRandomise", R"({"randomise": "clock"})", "no pin 'Randomise'"},
        RefusedCase{"TwoVerbs", R"({"press": "gates", "release": "gates", "point": [1, 1]})",
                    "an action has only one of the keys set, press, drag, release, click, "
                    "randomise"},
        RefusedCase{"TimeIsTheServers", R"({"time": 1, "set": "clock.Tempo", "value": 1})",
                    "/time: unknown key 'time'"},
        RefusedCase{"NoValue", R"({"set": "clock.Tempo"})", "a set action gives the value"},
        RefusedCase{"NotAnObject", R"("play")", "an action is a JSON object, not string"},
        // The first entry is right, the second is not: neither is applied.
        RefusedCase{
            "WrongInABatch",
            R"([{"set": "clock.Tempo", "value": 150}, {"set": "clock.Tempo", "value": []}])",
            "/1/value: the value of clock.Tempo is a number or a text"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// A pin value as the host holds it, for comparing values written in different forms.
json HostValue(const wvhost::WVEngine& patch, const std::string& instance, const std::string& pin,
               const std::string& text) {
  const wvhost::WVValue v = patch.ParseValue(instance, pin, text);
  return {v.number, v.integer, v.text};
}

// One reader for both: each entry, given a time in a patch's timeline and sent as a live edit,
// is refused at the same place in the same words, or accepted as the same host actions.
TEST(LiveSession, EditsReadAsThePatchLoaderReadsTimelineEntries) {
  const char* entries[] = {
      R"({"set": "clock.Tempo", "value": 133.5})",
      R"({"set": "clock.Tempo", "value": "133.5"})",
      R"({"set": "clock.Tempo", "value": 90.0})",
      R"({"set": "counter.Mode", "value": "Back"})",
      R"({"set": "counter.Mode", "value": 2})",
      R"({"set": "notes.Seed", "value": 7.0})",
      R"({"click": "gates", "point": [10, 10]})",
      R"({"press": "gates", "point": [330, -4]})",
      R"({"randomise": "notes"})",
      R"({"set": "clock.Tempo", "value": "abc"})",
      R"({"set": "clock.Tempo", "value": ""})",
      R"({"set": "clock.Tempo", "value": []})",
      R"({"set": "counter.Mode", "value": "Sideways"})",
      R"({"set": "notes.Seed", "value": true})",
      R"({"set": "notes.Seed", "value": "1.5"})",
      R"({"set": "gates.Array", "value": 3})",
      R"({"set": "counter.Count", "value": 1})",
      R"({"set": "counter.Clock", "value": 1})",
      R"({"set": "clocks.Tempo", "value": 1})",
      R"({"set": "clock.Tempi", "value": 1})",
      R"({"set": "clock", "value": 1})",
      R"({"set": 5, "value": 1})",
      R"({"set": "clock.Tempo"})",
      R"({"click": "clock", "point": [1, 1]})",
      R"({"press": "gates", "point": [1.5, 2]})",
      R"({"press": "gates"})",
      R"({"drag": "gates", "points": []})",
      R"({"drag": "gates", "points": [[1, 1], "x"]})",
      R"({"randomise": "clock"})",
      // (Wrong keys are named in the same words too, but with the keys of each: a timeline entry
      // has its time, and may be a snapshot.)
  };
  // In the file's order, which the messages that list instances follow.
  using ordered = nlohmann::ordered_json;
  const ordered demo = ordered::parse(clitest::ReadFile(DEMO));
  for (const char* text : entries) {
    SCOPED_TRACE(text);
    const json entry = json::parse(text);
    // Through a patch file: the entry alone in the timeline, at a time the live edit also has.
    ordered patch = demo;
    ordered timed = {{"time", 0.5}};
    timed.update(ordered::parse(text));
    patch["timeline"] = ordered::array({timed});
    std::string patch_place = "accepted";
    std::string patch_words;
    std::vector<json> patch_actions;
    try {
      const wvhost::LoadedPatch loaded =
          wvhost::ParsePatch(patch.dump(), "table.json", FINDER, DEMO.parent_path());
      for (const wvhost::PatchAction& a : loaded.timeline) {
        patch_actions.push_back(
            a.kind == wvhost::PatchAction::Kind::Set
                ? json{a.instance, a.pin, HostValue(*loaded.patch, a.instance, a.pin, a.value)}
                : json{a.instance, static_cast<int>(a.mouse), a.x, a.y});
      }
    } catch (const wvhost::PatchError& e) {
      const std::string message = e.what();
      const std::string prefix = "table.json: /timeline/0";
      ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
      const auto colon = message.find(": ", prefix.size());
      patch_place = message.substr(prefix.size(), colon - prefix.size());
      patch_words = message.substr(colon + 2);
    }
    // As a live edit.
    LiveSession session(DEMO, FINDER);
    RenderFrames(session, 22050);
    std::string live_place = "accepted";
    std::string live_words;
    std::vector<json> live_actions;
    try {
      session.Apply(entry);
      const json timeline = session.ReplayPatch()["timeline"];
      for (const json& e : timeline) {
        if (e["time"].get<double>() * 44100.0 < static_cast<double>(session.Clock()) - 0.5) {
          continue; // the patch's own
        }
        if (e.contains("set")) {
          const std::string target = e["set"];
          const auto dot = target.find('.');
          // A choice is saved by its name, a bool as true or false and a number as a JSON
          // number however it was sent: compared as the value the host reads.
          const std::string instance = target.substr(0, dot);
          const std::string pin = target.substr(dot + 1);
          const json& value = e["value"];
          const int type = session.Patch().GetInstance(instance).Pin(pin).datatype;
          EXPECT_TRUE(type == DT_ENUM   ? value.is_string()
                      : type == DT_BOOL ? value.is_boolean()
                      : type == DT_TEXT ? value.is_string()
                                        : value.is_number())
              << value;
          const std::string text = value.is_string()    ? value.get<std::string>()
                                   : value.is_boolean() ? (value.get<bool>() ? "1" : "0")
                                                        : value.dump();
          live_actions.push_back({instance, pin, HostValue(session.Patch(), instance, pin, text)});
        } else {
          const int mouse = e.contains("press") ? 0 : e.contains("drag") ? 1 : 2;
          const std::string verb = mouse == 0 ? "press" : mouse == 1 ? "drag" : "release";
          const json point = mouse == 1 ? e["points"][0] : e["point"];
          live_actions.push_back({e[verb], mouse, point[0], point[1]});
        }
      }
    } catch (const LiveError& e) {
      live_place = e.Place();
      live_words = e.Message();
    }
    EXPECT_EQ(live_place, patch_place);
    EXPECT_EQ(live_words, patch_words);
    EXPECT_EQ(live_actions, patch_actions);
  }
}

TEST(LiveSession, StatePatchStartsWhereTheRunStands) {
  ScratchFolder scratch;
  LiveSession session(DEMO, FINDER);
  RenderFrames(session, 44100);
  session.Apply(json::parse(R"([{"click": "gates", "point": [110, 24]},
                                {"set": "counter.Mode", "value": 2},
                                {"set": "clock.Tempo", "value": "133.5"}])"));
  session.RenderBlock();
  const json state = session.StatePatch();
  EXPECT_FALSE(state.contains("timeline"));
  EXPECT_EQ(state["instances"]["counter"]["pins"]["Mode"], "Back");
  EXPECT_DOUBLE_EQ(state["instances"]["clock"]["pins"]["Tempo"].get<double>(),
                   wvhost::SampleToVolts(wvhost::VoltsToSample(133.5)));
  const std::string array = session.Patch().PinText("gates", "Array");
  EXPECT_EQ(state["instances"]["gates"]["pins"]["Array"], array);

  LiveSession next(scratch.Write("state.json", state.dump()), FINDER);
  next.RenderBlock();
  EXPECT_EQ(next.Patch().PinText("gates", "Array"), array);
  EXPECT_EQ(next.Patch().PinText("counter", "Mode"), session.Patch().PinText("counter", "Mode"));
}

TEST(LiveSession, RestartKeepsTheSessionWhenTheFileNoLongerLoads) {
  ScratchFolder scratch;
  const fs::path file = scratch.Write("patch.json", clitest::ReadFile(DEMO));
  LiveSession session(file, FINDER);
  RenderFrames(session, 640);
  scratch.Write("patch.json", "{ \"duration\": 1, \"instances\": { \"x\": {} } }");
  EXPECT_THROW(session.Restart(), wvhost::PatchError);
  EXPECT_EQ(session.Clock(), 640u);
  session.RenderBlock();
  EXPECT_EQ(session.Clock(), 704u);
}

// The session reads its patch as `wvhost run` does: an endless stream is refused at 16 MB, at the
// start and when the file was swapped for one before a restart.
TEST(LiveSession, PatchIsReadWithTheLimitOfEveryVerb) {
  ScratchFolder scratch;
  const std::string refusal = "/dev/zero: cannot read the patch file: it is larger than 16 MB";
  try {
    LiveSession endless("/dev/zero", FINDER);
    ADD_FAILURE() << "/dev/zero loaded";
  } catch (const wvhost::PatchError& e) {
    EXPECT_EQ(e.what(), refusal);
  }
  const fs::path file = scratch.Write("patch.json", clitest::ReadFile(DEMO));
  LiveSession session(file, FINDER);
  RenderFrames(session, 640);
  fs::remove(file);
  fs::create_symlink("/dev/zero", file);
  try {
    session.Restart();
    ADD_FAILURE() << "the restart read /dev/zero";
  } catch (const wvhost::PatchError& e) {
    EXPECT_EQ(e.what(), file.string() + ": cannot read the patch file: it is larger than 16 MB");
  }
  EXPECT_EQ(session.Clock(), 640u);
}

} // namespace
