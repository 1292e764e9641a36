// The live session behind `wvhost serve`: edits are checked like timeline entries (a wrong one
// applies nothing of its message), and a run with live edits, saved, renders offline to the same
// files.
#include "cli_test_support.h"
#include "commands.h"
#include "live.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {
namespace fs = std::filesystem;
using json = nlohmann::json;
using clitest::ScratchFolder;
using wvhost::cli::LiveError;
using wvhost::cli::LiveSession;

// The tests below rely on this patch's contents: instances clock, counter, notes, lengths, gates
// and gate, a block of 64 frames, a draw at frame 0 and a later drag over the lengths panel. A
// change to the patch can shift the frames, points and counts they expect.
const fs::path DEMO = fs::path(WV_SOURCE_DIR) / "patches" / "demo.json";
const wvhost::cli::DeliverableFinder FINDER{WV_PLUGIN_DIR};

// Reads in binary mode, so that WAV and PNG files compare byte for byte. A file that cannot be
// opened reads as an empty string.
std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// `frames` is a position on the session's clock, not a number of frames to add. Only whole blocks
// are rendered, so the clock may pass it: with 64-frame blocks, 9000 stops at 9024. A session
// already there renders nothing.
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
    // The folder object lives only in this scope: the outputs are staged, committed under their
    // final names, and the object is gone before the files are read.
    wvhost::cli::OutputFolder folder(live);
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
  // A failed ASSERT in a helper returns from the helper only; the calling test goes on.
  ASSERT_EQ(wvhost::cli::RunRender(options, out, err), 0) << err.str();
  for (const char* file :
       {"signals.wav", "voice.wav", "panel-notes.png", "panel-lengths.png", "panel-gates.png"}) {
    EXPECT_EQ(Bytes(live / file), Bytes(options.out_dir / file)) << tag << ": " << file;
  }
}

TEST(LiveSession, SavedRunReplaysToTheSameFiles) {
  ScratchFolder scratch;
  LiveSession session(DEMO, FINDER);
  // At frame 0, before the patch's own draw at the same frame (a new seed changes what it draws);
  // then in the middle of the patch's own drag over the lengths panel.
  session.Apply(json{{"set", "notes.Seed"}, {"value", 3}});
  RenderFrames(session, 6400);
  // One message with three edits, all applied at frame 6400, exactly 100 blocks in.
  session.Apply(json::parse(R"([{"click": "gates", "point": [110, 24]},
                                {"set": "clock.Tempo", "value": 150},
                                {"set": "counter.Mode", "value": "Fwd+Back"}])"));
  RenderFrames(session, 9000);
  session.Apply(json::parse(R"({"press": "lengths", "point": [50, 10]})"));
  // Ten drag messages, x from 50 to 275, with one block rendered after each, so the stroke is
  // spread over ten blocks and the replay must place every piece at its own frame. The first one
  // gives the points (50, 16) and (55, 25), by integer division.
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
  // With the clock back at 0 there is no run to save, and asking for one is an error.
  EXPECT_THROW((void)session.ReplayPatch(), LiveError);
  RenderFrames(session, 4096);
  // The second run gets an edit of its own, at frame 4096. An edit of the first run that lingered
  // in the modules but not in the saved timeline could make the files differ.
  session.Apply(json{{"set", "gate.Shuffle"}, {"value", 30}});
  RenderFrames(session, 8192);
  ExpectReplayEqual(session, scratch, "restarted");
}

// `name` becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores. `message` is the JSON text of one edit or of an array of edits.
struct RefusedCase {
  const char* name;
  const char* message;
  const char* error; // a part of the message
};
// GoogleTest prints a parameter through this operator; without it a failure would show the
// struct's raw bytes.
std::ostream& operator<<(std::ostream& os, const RefusedCase& c) {
  return os << c.name;
}

class LiveRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(LiveRefused, NamesTheFaultAndAppliesNothing) {
  LiveSession session(DEMO, FINDER);
  // Ten blocks first, so that the edit meets a run under way.
  RenderFrames(session, 640);
  const json before = session.StatePatch();
  try {
    session.Apply(json::parse(GetParam().message));
    FAIL() << "accepted";
  } catch (const LiveError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().error), std::string::npos) << e.what();
  }
  EXPECT_EQ(session.StatePatch(), before);
  // The replay holds only what has played by frame 640, so the patch's later drag is not in it
  // yet. A refused edit that was recorded all the same would raise the count.
  EXPECT_EQ(session.ReplayPatch()["timeline"].size(), 2u) << "only the patch's own draw at 0";
}

// Most expected texts begin with, or contain, the JSON pointer of the faulty value within the
// message: "/points/1" is the second point of a drag, "/1/value" the value of the second edit in a
// batch. Panel coordinates count from 0, so x = 320 is the first column outside a panel 320 wide.
INSTANTIATE_TEST_SUITE_P(
    Edits, LiveRefused,
    testing::Values(
        RefusedCase{"UnknownInstance", R"({"set": "clocks.Tempo", "value": 1})",
                    "/set: unknown instance 'clocks'; instances: clock, counter"},
        RefusedCase{"UnknownPin", R"({"set": "clock.Tempi", "value": 1})",
                    "unknown pin 'Tempi' of 'clock'; pins: "},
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
        RefusedCase{"OffThePanel", R"({"press": "gates", "point": [320, 10]})",
                    "/point: (320, 10) lies outside the panel of 'gates', 320 x 48"},
        RefusedCase{"NegativePoint", R"({"drag": "gates", "points": [[5, 5], [-1, 5]]})",
                    "/points/1: "},
        RefusedCase{"NotAPoint", R"({"click": "gates", "point": [1.5, 2]})", "whole panel pixels"},
        RefusedCase{"NoPanel", R"({"click": "clock", "point": [1, 1]})", "has no panel"},
        RefusedCase{"NoRandomise", R"({"randomise": "clock"})", "no pin 'Randomise'"},
        RefusedCase{"TwoVerbs", R"({"press": "gates", "release": "gates", "point": [1, 1]})",
                    "exactly one of the keys"},
        RefusedCase{"TimeIsTheServers", R"({"time": 1, "set": "clock.Tempo", "value": 1})",
                    "/time: unknown key 'time'"},
        RefusedCase{"NoValue", R"({"set": "clock.Tempo"})", "gives 'value'"},
        RefusedCase{"NotAnObject", R"("play")", "an edit is an object"},
        // The first entry is right, the second is not: neither is applied.
        RefusedCase{
            "WrongInABatch",
            R"([{"set": "clock.Tempo", "value": 150}, {"set": "clock.Tempo", "value": []}])",
            "/1/value: the value of clock.Tempo is a number or a text"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(LiveSession, StatePatchStartsWhereTheRunStands) {
  ScratchFolder scratch;
  LiveSession session(DEMO, FINDER);
  RenderFrames(session, 44100);
  // Values may come in other forms than the state writes: the choice by its number 2, read back
  // below as "Back", and the tempo as text.
  session.Apply(json::parse(R"([{"click": "gates", "point": [110, 24]},
                                {"set": "counter.Mode", "value": 2},
                                {"set": "clock.Tempo", "value": "133.5"}])"));
  session.RenderBlock();
  const json state = session.StatePatch();
  // The state is a starting point, not a recording: what the timeline and the edits did is held in
  // the pin values.
  EXPECT_FALSE(state.contains("timeline"));
  EXPECT_EQ(state["instances"]["counter"]["pins"]["Mode"], "Back");
  // The tempo is held as a sample, so it comes back as the conversion there and back leaves it,
  // which need not be exactly 133.5.
  EXPECT_DOUBLE_EQ(state["instances"]["clock"]["pins"]["Tempo"].get<double>(),
                   wvhost::SampleToVolts(wvhost::VoltsToSample(133.5)));
  const std::string array = session.Patch().PinText("gates", "Array");
  EXPECT_EQ(state["instances"]["gates"]["pins"]["Array"], array);

  // A new session that knows the first one only through the saved state must show the same pins
  // after its first block.
  LiveSession next(scratch.Write("state.json", state.dump()), FINDER);
  next.RenderBlock();
  EXPECT_EQ(next.Patch().PinText("gates", "Array"), array);
  EXPECT_EQ(next.Patch().PinText("counter", "Mode"), session.Patch().PinText("counter", "Mode"));
}

TEST(LiveSession, RestartKeepsTheSessionWhenTheFileNoLongerLoads) {
  ScratchFolder scratch;
  // A copy, because the test overwrites the file the session was loaded from.
  const fs::path file = scratch.Write("patch.json", Bytes(DEMO));
  LiveSession session(file, FINDER);
  RenderFrames(session, 640);
  // Valid JSON, but the instance names no deliverable, so it is the patch reader that refuses it,
  // with a PatchError and not a LiveError.
  scratch.Write("patch.json", "{ \"duration\": 1, \"instances\": { \"x\": {} } }");
  EXPECT_THROW(session.Restart(), wvhost::cli::PatchError);
  EXPECT_EQ(session.Clock(), 640u);
  // The old run must still be playable, not just keep its clock: one more block takes it from 640
  // to 704.
  session.RenderBlock();
  EXPECT_EQ(session.Clock(), 704u);
}

} // namespace
