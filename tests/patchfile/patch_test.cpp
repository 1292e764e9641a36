// Patch loading: every fault a patch can have is reported before rendering, in one message that
// names the file, the place in it and what is wrong, with the valid names where they help.
#include "cli_test_support.h"
#include "host/patchfile/patch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {
using wvhost::DeliverableFinder;
using wvhost::LoadedPatch;
using wvhost::ParsePatch;
using wvhost::PatchAction;
using wvhost::PatchError;

// Looks up deliverables in the folder that the build passes in as WV_PLUGIN_DIR, where the plugins
// under test must already be built. A test of a missing folder makes its own finder instead.
DeliverableFinder Finder() {
  return DeliverableFinder{WV_PLUGIN_DIR};
}

// A clock into a counter, an integer multi-slider and an array-to-sequence module, with the
// patch's other sections, the counter's pin values and further connections spliced in.
std::string Patch(const std::string& sections, const std::string& pins = "",
                  const std::string& connections = "") {
  // The arguments are raw JSON fragments pasted in without leading or trailing commas; the
  // separating comma is added only when a fragment isn't empty, so the defaults still give valid
  // JSON. The built-in connection is always number 0, so the first one passed in is reported as
  // /connections/1. Duration is 1.0, the limit that the timeline cases run up against.
  return R"({ "duration": 1.0,
  "instances": {
    "clock": { "deliverable": "vh_clock" },
    "counter": { "deliverable": "vh_counter", "pins": { )" +
         pins + R"( } },
    "notes": { "deliverable": "vh_multislider_int" },
    "seq": { "deliverable": "vh_arraytoseq" }
  },
  "connections": [ "clock.Clock -> counter.Clock" )" +
         (connections.empty() ? "" : ", " + connections) + "]" +
         (sections.empty() ? "" : ", " + sections) + "}";
}

// One faulty patch and what its error has to say. The cases fill it by position, so the order of
// the fields matters. An empty list of mentions checks the place alone.
struct BadPatch {
  const char* name;
  std::string text;
  // A path of keys and array indexes from the root of the JSON, as in /timeline/0/set, or a line
  // and column when the text doesn't parse and so has no such path.
  std::string place;                 // must appear right after the file name
  std::vector<std::string> mentions; // must appear in the message too
};

// Without this, gtest would show a failing parameter as the raw bytes of the struct. It has to
// stay in the namespace of BadPatch, because gtest finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const BadPatch& b) {
  return os << b.name;
}

// Holds no state: each case parses its own text with a new finder, so the cases can run alone or
// in any order.
class BadPatchTest : public testing::TestWithParam<BadPatch> {};

// Each case must stop with a PatchError whose text starts with the file name and the place. A case
// meant to show one fault has to be sound in everything checked before it, or the message names
// another place and the test fails.
TEST_P(BadPatchTest, FailsWithPlaceAndNames) {
  const BadPatch& b = GetParam();
  // The exception is caught by hand because its text is checked afterwards. An exception of
  // another type isn't caught here and reaches gtest, which reports it as a failure.
  try {
    (void)ParsePatch(b.text, "bad.json", Finder());
    // Reached only when parsing succeeds. FAIL records the failure and returns from the test; it
    // doesn't throw, so the handler below isn't entered.
    FAIL() << "the patch loaded";
  } catch (const PatchError& e) {
    const std::string message = e.what();
    // Searching backwards from position 0 can match only at the very start, so the result is 0 for
    // the right prefix and npos otherwise. The colon after the place makes the match exact: with
    // "/timeline/0" expected, a message about "/timeline/0/time" fails.
    EXPECT_EQ(message.rfind("bad.json: " + b.place + ": ", 0), 0u) << message;
    // The mentions may stand anywhere in the message and in any order. These checks don't stop the
    // test, so one run lists every missing mention.
    for (const std::string& m : b.mentions) {
      EXPECT_NE(message.find(m), std::string::npos) << "missing '" << m << "' in: " << message;
    }
    // Text taken from the patch or from the JSON parser could bring a line break into the message,
    // so this is checked for every case, the syntax error included.
    EXPECT_EQ(message.find('\n'), std::string::npos) << "one line: " << message;
  }
}

// A sound patch with a single instance, so when it fails to load with a bad plugin folder, the
// folder is the cause.
const std::string ONE = R"({"duration": 1, "instances": {"clock": {"deliverable": "vh_clock"}}})";

// The lambda turns each name into part of the test's name, so names must be unique and made of
// letters, digits and underscores. Places count from 0: in FeedbackLoop the built-in connection is
// 0, counter to seq is 1 and seq to clock is 2, and the error is placed at 2, the connection that
// closes the loop. In DragPastEnd the start is within the patch, but 0.5 + 0.6 = 1.1 s is past its
// end at 1 s. In NotJson the stray word follows two spaces on the third line, hence column 3.
INSTANTIATE_TEST_SUITE_P(
    Patches, BadPatchTest,
    testing::Values(
        // The file itself.
        BadPatch{
            "NotJson", "{\n  \"duration\": 1,\n  oops\n}", "line 3, column 3", {"not valid JSON"}},
        BadPatch{"NotAnObject", "[1, 2]", "/", {"a patch is a JSON object"}},
        BadPatch{"UnknownTopKey",
                 Patch(R"("recrod": [])"),
                 "/recrod",
                 {"unknown key 'recrod'", "record", "timeline", "voice"}},
        BadPatch{"NoDuration",
                 R"({"instances": {"c": {"deliverable": "vh_clock"}}})",
                 "/duration",
                 {"duration"}},
        BadPatch{"ZeroDuration", R"({"duration": 0, "instances": {}})", "/duration", {}},
        BadPatch{"SampleRateTooLow",
                 R"({"duration": 1, "sample_rate": 100, "instances": {}})",
                 "/sample_rate",
                 {"1000 to 768000"}},
        BadPatch{"BlockSizeNotWhole",
                 R"({"duration": 1, "block_size": 6.5, "instances": {}})",
                 "/block_size",
                 {"whole number"}},
        BadPatch{"NoInstances", R"({"duration": 1, "instances": {}})", "/instances", {}},
        // Instances.
        BadPatch{"UnknownDeliverable",
                 R"({"duration": 1, "instances": {"c": {"deliverable": "vh_countr"}}})",
                 "/instances/c/deliverable",
                 {"unknown deliverable 'vh_countr'", "vh_clock", "vh_counter", "vh_gaterow"}},
        BadPatch{"MissingDeliverableFile",
                 R"({"duration": 1, "instances": {"c": {"deliverable": "./none/vh_x.so"}}})",
                 "/instances/c/deliverable",
                 {"none/vh_x.so"}},
        BadPatch{"InstanceNameWithStop",
                 R"({"duration": 1, "instances": {"a.b": {"deliverable": "vh_clock"}}})",
                 "/instances/a.b",
                 {"'a.b'"}},
        BadPatch{"UnknownInstanceKey",
                 R"({"duration": 1, "instances": {"c": {"deliverable": "vh_clock", "pin": {}}}})",
                 "/instances/c/pin",
                 {"unknown key 'pin'", "pins", "panel"}},
        BadPatch{"PanelWithoutEditor",
                 R"({"duration": 1, "instances": {"c": {"deliverable": "vh_clock",
                     "panel": [100, 50]}}})",
                 "/instances/c/panel",
                 {"no editor"}},
        BadPatch{"PanelOfAnEditorThatDrawsNone",
                 R"({"duration": 1, "instances": {"s": {"deliverable": "vh_arraytoseq",
                     "panel": [100, 50]}}})",
                 "/instances/s/panel",
                 {"'s' (vh_arraytoseq)", "draws no panel"}},
        BadPatch{"PanelTooSmall",
                 R"({"duration": 1, "instances": {"n": {"deliverable": "vh_gaterow",
                     "panel": [0, 50]}}})",
                 "/instances/n/panel",
                 {"pixels"}},
        // Pin values.
        BadPatch{"UnknownPin",
                 Patch("", R"("Clok": 1)"),
                 "/instances/counter/pins/Clok",
                 {"unknown pin 'Clok' of 'counter' (vh_counter)",
                  "pins: Clock, Reset, Start, End, Mode, Count, NextCount, Random Seed"}},
        BadPatch{"UnknownChoice",
                 Patch("", R"("Mode": "Forwad")"),
                 "/instances/counter/pins/Mode",
                 {"'Forwad'", "Off=0, Forward=1, Back=2, Fwd+Back=3, Random=4"}},
        BadPatch{"ChoiceValueOutside",
                 Patch("", R"("Mode": 7)"),
                 "/instances/counter/pins/Mode",
                 {"'7'", "Forward=1"}},
        BadPatch{"RangeValueOutside",
                 Patch("", R"("End": 17)"),
                 "/instances/counter/pins/End",
                 {"'17'", "1 to 16"}},
        BadPatch{"IntWithFraction",
                 Patch("", R"("Random Seed": 1.5)"),
                 "/instances/counter/pins/Random Seed",
                 {"1.5"}},
        BadPatch{"VoltsNotANumber",
                 Patch("", R"("Reset": "high")"),
                 "/instances/counter/pins/Reset",
                 {"'high'"}},
        BadPatch{"TextPinGivenNumber",
                 R"({"duration": 1, "instances": {"s": {"deliverable": "vh_arraytoseq",
                     "pins": {"Array": 1}}}})",
                 "/instances/s/pins/Array",
                 {"text pin"}},
        BadPatch{"BoolForIntPin",
                 Patch("", R"("Random Seed": true)"),
                 "/instances/counter/pins/Random Seed",
                 {"bool"}},
        BadPatch{"SetOutput",
                 Patch("", R"("Count": 1)"),
                 "/instances/counter/pins/Count",
                 {"counter.Count", "output"}},
        BadPatch{"SetConnectedInput",
                 Patch("", R"("Clock": 5)"),
                 "/instances/counter/pins/Clock",
                 {"connected from clock.Clock"}},
        // Connections.
        BadPatch{"FeedbackIntoItself",
                 Patch("", "", R"("clock.Gate Ramp -> clock.Shuffle")"),
                 "/connections/1",
                 {"'clock' feeds itself", "clock.Gate Ramp -> clock.Shuffle", "break the loop"}},
        BadPatch{"FeedbackLoop",
                 Patch("", "", R"("counter.Count -> seq.Index", "seq.Out -> clock.Tempo")"),
                 "/connections/2",
                 {"a feedback loop: clock.Clock -> counter.Clock, counter.Count -> seq.Index, "
                  "seq.Out -> clock.Tempo"}},
        BadPatch{"ConnectionWithoutArrow",
                 R"({"duration": 1, "instances": {"clock": {"deliverable": "vh_clock"}},
                     "connections": ["clock.Clock clock.Sync"]})",
                 "/connections/0",
                 {"\"instance.pin -> instance.pin\""}},
        BadPatch{"ConnectionNotAPin",
                 R"({"duration": 1, "instances": {"clock": {"deliverable": "vh_clock"}},
                     "connections": ["clock -> clock.Sync"]})",
                 "/connections/0",
                 {"'clock' is not a pin"}},
        BadPatch{"ConnectionUnknownInstance",
                 Patch("", "", R"("clok.Clock -> counter.Reset")"),
                 "/connections/1",
                 {"unknown instance 'clok'", "instances: clock, counter, notes, seq"}},
        BadPatch{"ConnectionUnknownPin",
                 R"({"duration": 1, "instances": {"clock": {"deliverable": "vh_clock"},
                     "counter": {"deliverable": "vh_counter"}},
                     "connections": ["clock.Clok -> counter.Clock"]})",
                 "/connections/0",
                 {"unknown pin 'Clok' of 'clock' (vh_clock)", "Tempo, Shuffle, Sync, Division"}},
        BadPatch{"ConnectionAudioToChoice",
                 R"({"duration": 1, "instances": {"clock": {"deliverable": "vh_clock"},
                     "counter": {"deliverable": "vh_counter"}},
                     "connections": ["clock.Clock -> counter.Mode"]})",
                 "/connections/0",
                 {"clock.Clock", "counter.Mode"}},
        BadPatch{"ConnectionFromInput",
                 R"({"duration": 1, "instances": {"clock": {"deliverable": "vh_clock"},
                     "counter": {"deliverable": "vh_counter"}},
                     "connections": ["counter.Reset -> counter.Clock"]})",
                 "/connections/0",
                 {"counter.Reset", "output"}},
        BadPatch{"InputConnectedTwice",
                 R"({"duration": 1, "instances": {"clock": {"deliverable": "vh_clock"},
                     "counter": {"deliverable": "vh_counter"}},
                     "connections": ["clock.Clock -> counter.Clock",
                                     "clock.Gate Ramp -> counter.Clock"]})",
                 "/connections/1",
                 {"counter.Clock", "already connected"}},
        BadPatch{"TextToAudio",
                 Patch("", "", R"("notes.Array -> seq.Index")"),
                 "/connections/1",
                 {"notes.Array", "seq.Index"}},
        // Recorded signals and the voice.
        BadPatch{"RecordTextPin",
                 Patch(R"("record": ["counter.Count", "notes.Array"])"),
                 "/record/1",
                 {"notes.Array", "text pin"}},
        BadPatch{"RecordTwice",
                 Patch(R"("record": ["counter.Count", "counter.Count"])"),
                 "/record/1",
                 {"twice"}},
        BadPatch{"RecordUnknownPin",
                 Patch(R"("record": ["counter.Cont"])"),
                 "/record/0",
                 {"unknown pin 'Cont'", "NextCount"}},
        BadPatch{"VoiceWithoutGate", Patch(R"("voice": {"pitch": "seq.Out"})"), "/voice", {"gate"}},
        BadPatch{"VoiceUnknownInstance",
                 Patch(R"("voice": {"pitch": "sq.Out", "gate": "clock.Clock"})"),
                 "/voice/pitch",
                 {"unknown instance 'sq'", "seq"}},
        BadPatch{"VoiceBaseNote",
                 Patch(R"("voice": {"pitch": "seq.Out", "gate": "clock.Clock",
                 "base_note": 200})"),
                 "/voice/base_note",
                 {"0 to 127"}},
        // Timeline.
        BadPatch{"ActionAfterEnd",
                 Patch(R"("timeline": [{"time": 1.5, "randomise": "notes"}])"),
                 "/timeline/0/time",
                 {"0 to 1 seconds"}},
        BadPatch{"ActionWithoutTime",
                 Patch(R"("timeline": [{"randomise": "notes"}])"),
                 "/timeline/0",
                 {"time"}},
        BadPatch{"ActionWithoutVerb",
                 Patch(R"("timeline": [{"time": 0.5, "clik": "notes"}])"),
                 "/timeline/0",
                 {"set, press, drag, release, click, randomise, snapshot"}},
        BadPatch{"ActionWithTwoVerbs",
                 Patch(R"("timeline": [{"time": 0.5, "click": "notes", "randomise": "notes"}])"),
                 "/timeline/0",
                 {"only one"}},
        BadPatch{"SetUnknownChoice",
                 Patch(R"("timeline": [{"time": 0.5, "set": "counter.Mode", "value": "Up"}])"),
                 "/timeline/0/value",
                 {"'Up'", "Fwd+Back=3"}},
        BadPatch{"SetWithoutValue",
                 Patch(R"("timeline": [{"time": 0.5, "set": "counter.Mode"}])"),
                 "/timeline/0",
                 {"value"}},
        BadPatch{"SetUnknownPin",
                 Patch(R"("timeline": [{"time": 0.5, "set": "counter.Modus", "value": 1}])"),
                 "/timeline/0/set",
                 {"unknown pin 'Modus'", "Mode"}},
        BadPatch{"MouseWithoutEditor",
                 Patch(R"("timeline": [{"time": 0.5, "click": "counter", "point": [1, 1]}])"),
                 "/timeline/0/click",
                 {"'counter' (vh_counter)", "no editor"}},
        BadPatch{"ClickOnAnEditorThatDrawsNoPanel",
                 Patch(R"("timeline": [{"time": 0.5, "click": "seq", "point": [5, 5]}])"),
                 "/timeline/0/click",
                 {"'seq' (vh_arraytoseq)", "draws no panel to take mouse input"}},
        BadPatch{"MouseBadPoint",
                 Patch(R"("timeline": [{"time": 0.5, "press": "notes", "point": [1.5, 1]}])"),
                 "/timeline/0/point",
                 {"[x, y]"}},
        BadPatch{"DragPastEnd",
                 Patch(R"("timeline": [{"time": 0.5, "drag": "notes", "points": [[1, 1]],
                       "over": 0.6}])"),
                 "/timeline/0/over",
                 {"within the patch"}},
        // Mouse input that an editor ignores: a drag or a release with the button up.
        BadPatch{"DragWithoutPress",
                 Patch(R"("timeline": [{"time": 0.5, "drag": "notes", "points": [[1, 1]]}])"),
                 "/timeline/0",
                 {"a drag on 'notes' at 0.500 s", "press first"}},
        BadPatch{"ReleaseAfterItsRelease",
                 Patch(R"("timeline": [{"time": 0.1, "click": "notes", "point": [5, 5]},
                                       {"time": 0.2, "release": "notes", "point": [5, 5]}])"),
                 "/timeline/1",
                 {"a release on 'notes'"}},
        BadPatch{"RandomiseWithoutPin",
                 Patch(R"("timeline": [{"time": 0.5, "randomise": "seq"}])"),
                 "/timeline/0/randomise",
                 {"'seq' (vh_arraytoseq)", "Randomise"}},
        BadPatch{"SnapshotOfPanelless",
                 Patch(R"("timeline": [{"time": 0.5, "snapshot": ["notes", "seq"]}])"),
                 "/timeline/0/snapshot/1",
                 {"'seq' (vh_arraytoseq)", "draws no panel"}},
        BadPatch{"SnapshotUnknownInstance",
                 Patch(R"("timeline": [{"time": 0.5, "snapshot": "note"}])"),
                 "/timeline/0/snapshot",
                 {"unknown instance 'note'", "notes"}},
        BadPatch{"SnapshotSameLabelTwice",
                 Patch(R"("timeline": [{"time": 0.5, "snapshot": "notes", "label": "a"},
                                       {"time": 0.7, "snapshot": "notes", "label": "a"}])"),
                 "/timeline/1/snapshot",
                 {"'a'"}},
        BadPatch{"UnknownActionKey",
                 Patch(R"("timeline": [{"time": 0.5, "randomise": "notes", "seed": 3}])"),
                 "/timeline/0/seed",
                 {"unknown key 'seed'"}}),
    [](const testing::TestParamInfo<BadPatch>& info) { return std::string(info.param.name); });

// Follows one patch from text to started instances: first what the parser derives from it (frames,
// pins, timeline), then the pin values after StartPatch has opened the editor.
TEST(PatchLoad, GoodPatchIsReadyToStart) {
  // The entry at 0.25 s stands before those at 0.1 s, so the parser has to sort the timeline. The
  // text also covers spellings that must be accepted: an arrow without spaces, a number given as a
  // string for "End", and a key that begins with an underscore, which would otherwise be an
  // unknown key.
  const std::string text = R"({
    "sample_rate": 48000, "block_size": 32, "duration": 0.5,
    "instances": {
      "clock": { "deliverable": "vh_clock", "pins": { "Tempo": 150, "Division": "1/16" } },
      "counter": { "deliverable": "vh_counter", "pins": { "Mode": 1, "End": "8" } },
      "notes": { "deliverable": "vh_multislider_int", "panel": [200, 120],
                 "_note": "keys beginning with _ are comments", "pins": { "Seed": 9, "Steps": 5 } }
    },
    "connections": [ "clock.Clock->counter.Clock" ],
    "record": [ "counter.Count", "counter.Mode" ],
    "timeline": [
      { "time": 0.25, "set": "counter.Mode", "value": "Back" },
      { "time": 0.1, "set": "counter.Reset", "value": 5 },
      { "time": 0.1, "press": "notes", "point": [5, 5] },
      { "time": 0.1, "drag": "notes", "points": [[10, 10], [20, 20], [30, 30]], "over": 0.2 },
      { "time": 0.5, "snapshot": "notes" }
    ]
  })";
  LoadedPatch loaded = ParsePatch(text, "good.json", Finder());
  // 0.5 s at 48000 frames a second.
  EXPECT_EQ(loaded.frames, 24000u);
  EXPECT_EQ(loaded.patch->BlockSize(), 32);
  EXPECT_EQ(loaded.instances, (std::vector<std::string>{"clock", "counter", "notes"}));
  // Fatal, because the next line reads the second element.
  ASSERT_EQ(loaded.record.size(), 2u);
  // Mode is an input, set by the patch itself; inputs can be recorded as well as outputs.
  EXPECT_EQ(loaded.record[1].Text(), "counter.Mode");

  // Volts on sample pins, choices by name or value.
  EXPECT_FLOAT_EQ(loaded.patch->PinValue("clock", "Tempo").number, 15.0f);
  // The choice was given by its name, "1/16", and is stored as that choice's number.
  EXPECT_EQ(loaded.patch->PinValue("clock", "Division").integer, 7);
  // Given as the string "8" and converted to the pin's integer.
  EXPECT_EQ(loaded.patch->PinValue("counter", "End").integer, 8);

  // The timeline by frame; at equal frames the file's order; a drag spread over its length.
  ASSERT_EQ(loaded.timeline.size(), 7u);
  // The frames are gathered into one list so that a failure shows the whole order at once.
  std::vector<std::uint64_t> frames;
  for (const PatchAction& a : loaded.timeline) {
    frames.push_back(a.frame);
  }
  // At 48000 frames a second, 0.1 s is frame 4800, shared by the set, the press and the first drag
  // point. The three drag points are spread over 0.2 s with the first at the start and the last at
  // the end, so they fall 4800 frames apart: 4800, 9600 and 14400. The set at 0.25 s is frame
  // 12000 and lands between the last two. Five entries thus give seven actions.
  EXPECT_EQ(frames, (std::vector<std::uint64_t>{4800, 4800, 4800, 9600, 12000, 14400, 24000}));
  // The next three checks cover the actions that share frame 4800. Their order in the file must
  // survive the sorting: if the move came before the button went down, the editor would ignore it.
  EXPECT_EQ(loaded.timeline[0].kind, PatchAction::Kind::Set);
  EXPECT_EQ(loaded.timeline[1].mouse, wvhost::WVMouseAction::Down);
  EXPECT_EQ(loaded.timeline[2].mouse, wvhost::WVMouseAction::Move);
  // First in the file, fifth by time. The action keeps the choice as the text that was written,
  // not as its number.
  EXPECT_EQ(loaded.timeline[4].value, "Back");
  // Its frame equals the patch's length, so an action exactly at the end is still accepted; one
  // later is an error, as in ActionAfterEnd.
  EXPECT_EQ(loaded.timeline[6].kind, PatchAction::Kind::Snapshot);
  // The entry has no label, so one is made from its time with three decimals.
  EXPECT_EQ(loaded.timeline[6].label, "0.500s");

  // Values of editor-only pins win over the first values the editor gives them when it opens.
  wvhost::StartPatch(loaded);
  // Read after StartPatch, since opening the editor is what could overwrite the 5 from the patch.
  EXPECT_EQ(loaded.patch->PinValue("notes", "Steps").integer, 5);
  EXPECT_EQ(loaded.patch->PinValue("notes", "Seed").integer, 9);
  // The patch gives no value for this pin, so it shows what the pin holds once the patch has
  // started.
  EXPECT_EQ(loaded.patch->PinValue("notes", "Gap").integer, 0);
  // The first number of "panel" is the width; the second, 120, isn't checked.
  EXPECT_EQ(loaded.patch->FindInstance("notes")->PanelWidth(), 200);
}

// A deliverable written as a file name is looked up from the folder given as the last argument,
// not through the finder.
TEST(PatchLoad, DeliverableByRelativePath) {
  const std::string text =
      R"({"duration": 0.1, "instances": {"c": {"deliverable": "vh_counter.so"}}})";
  // The finder's folder doesn't exist, so the instance can come only from the last argument. If
  // the lookup went through the finder, parsing would throw and the test would fail.
  LoadedPatch loaded =
      ParsePatch(text, "rel.json", DeliverableFinder{"/nonexistent"}, WV_PLUGIN_DIR);
  EXPECT_NE(loaded.patch->FindInstance("c"), nullptr);
}

// When the plugin folder can't be used, the message must give both the folder that was tried and
// the option that changes it, rather than call the deliverable unknown.
TEST(PatchLoad, MissingPluginFolderIsNamed) {
  try {
    (void)ParsePatch(ONE, "p.json", DeliverableFinder{"/nonexistent/plugins"});
    // Loading from a missing folder must not succeed; this ends the test if it does.
    FAIL();
  } catch (const PatchError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/plugins"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("--plugins"), std::string::npos) << e.what();
  }
}

// A file that can't be opened is reported as a PatchError too, so callers of LoadPatch handle it
// like any fault in the text.
TEST(PatchLoad, UnreadableFileIsNamed) {
  try {
    (void)wvhost::LoadPatch("/nonexistent/patch.json", Finder());
    FAIL();
  } catch (const PatchError& e) {
    // The message starts with the path as it was passed in. There is no place inside the file to
    // name, so only the path and its colon are checked.
    EXPECT_EQ(std::string(e.what()).rfind("/nonexistent/patch.json: ", 0), 0u) << e.what();
  }
}

} // namespace

namespace {

using clitest::ReadFile;

// Loads each patch in the source tree's patches folder with the plugins just built, so renaming a
// pin, a choice or a deliverable that one of them uses fails here. Nothing is rendered or started.
TEST(ShippedPatches, AllLoad) {
  int count = 0;
  // Visits the folder itself, not its subfolders, in no particular order. If the folder is
  // missing, the iterator throws and the test fails.
  for (const auto& entry : std::filesystem::directory_iterator(WV_SOURCE_DIR "/patches")) {
    if (entry.path().extension() == ".json") {
      ++count;
      // A patch that fails to load doesn't end the loop; the path is added to the failure, so one
      // run names every bad file.
      EXPECT_NO_THROW((void)wvhost::LoadPatch(entry.path(), Finder())) << entry.path();
    }
  }
  // Without this the test would pass on a folder with no patches in it, having checked nothing.
  EXPECT_GE(count, 1);
}

// The example in the format's documentation must equal the shipped patch byte for byte, so a
// change to either has to be made in both.
TEST(ShippedPatches, DocumentedExampleIsTypicalPatch) {
  const std::string doc = ReadFile(WV_SOURCE_DIR "/docs/patch-format.md");
  // Takes the first json block in the document; another one placed above it would be compared
  // instead.
  const auto start = doc.find("```json\n");
  // Fatal, because adding 8 to npos would wrap round to a small offset and cut out unrelated text.
  ASSERT_NE(start, std::string::npos);
  // 8 is the length of the opening fence with its line break. The search starts after it, or it
  // would find the opening fence again.
  const auto end = doc.find("```", start + 8);
  // The text runs up to the closing fence, so it keeps the line break before it, and the patch
  // file must end with one too.
  const std::string example = doc.substr(start + 8, end - start - 8);
  EXPECT_EQ(example, ReadFile(WV_SOURCE_DIR "/patches/typical.json"));
  // No folder is passed for relative paths; the example has to find its deliverables through the
  // finder.
  EXPECT_NO_THROW((void)ParsePatch(example, "patch-format.md", Finder()));
}

} // namespace
