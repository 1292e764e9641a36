// The verbs of wvhost through their in-process entry points: info's pin table, run's files and
// summary, the output folder rules, and the command line's help and argument errors.
#include "cli_test_support.h"
#include "host/cli/commands.h"
#include "host/render/output_dir.h"
#include "host/render/writers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <clocale>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace {
namespace fs = std::filesystem;
using clitest::Entries;
using clitest::ScratchFolder;

using clitest::Output;
using clitest::Render;

Output Cli(std::vector<std::string> args) {
  args.insert(args.begin(), "wvhost");
  std::vector<const char*> argv;
  for (const std::string& a : args) {
    argv.push_back(a.c_str());
  }
  std::ostringstream out;
  std::ostringstream err;
  Output o;
  o.code = wvhost::cli::Main(static_cast<int>(argv.size()), argv.data(), out, err);
  o.out = out.str();
  o.err = err.str();
  return o;
}

bool HasLine(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, re)) {
      return true;
    }
  }
  return false;
}

// --- info ----------------------------------------------------------------------------------------

struct InfoCase {
  const char* deliverable;
  std::vector<std::string> lines; // each a regular expression one line of the output matches
};
std::ostream& operator<<(std::ostream& os, const InfoCase& c) {
  return os << c.deliverable;
}

class InfoTest : public testing::TestWithParam<InfoCase> {};

TEST_P(InfoTest, ShowsIdentityAndPinTable) {
  const Output o = Cli({"info", GetParam().deliverable, "--plugins", WV_PLUGIN_DIR});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(HasLine(o.out, "Index +Position +Name +Direction +Data type +Flags +Default +List "
                             "text"))
      << o.out;
  for (const std::string& line : GetParam().lines) {
    EXPECT_TRUE(HasLine(o.out, line)) << "no line like " << line << " in\n" << o.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    InfoVerb, InfoTest,
    testing::Values(
        InfoCase{
            "vh_counter",
            {R"(  name +"VE Zezevuz")", R"(  about +"by Varnholt")",
             R"(  flags +0x0 \(no editor\))", R"(  sdk version +2230)",
             R"(0 +0 +"Clock" +DR_IN +DT_FSAMPLE +none +"-5" +"5,-5,5,-5")",
             R"(  reference +docs/modules\.md#vh_counter-the-counter .*)",
             R"(4 +4 +"Mode" +DR_IN +DT_ENUM +none +"0" \(Off\) +"Off=0,Forward=1,Back=2,Fwd\+Back=3,Random=4")",
             R"(3 +3 +"End" +DR_IN +DT_ENUM +none +"16" +"range 1,16")",
             R"(5 +5 +"Count" +DR_OUT +DT_FSAMPLE +none +\(none\) +\(none\))",
             R"(7 +7 +"Random Seed" +DR_CONFIG +DT_INT +none +"1" +\(none\))"}},
        InfoCase{
            "vh_multislider",
            {R"(  name +"VH multislider")", R"(  flags +0x180 \(MF_EDITOR, MF_EDITOR_DRAWS\))",
             R"(  pins +7 described, 6 on the processing side)",
             R"(0 +0 +"shape" +DR_IN +DT_TEXT +IO_UI_COMMUNICATION, IO_UI_SHARED \(0x8400\) +\(none\) +\(none\))",
             R"(2 +none +"Val from DSP" +DR_IN +DT_INT +IO_PRIVATE, IO_UI_COMMUNICATION, IO_PATCH_STORE \(0x10500\) +\(none\) +\(none\))",
             R"(4 +3 +"High Value" +DR_IN +DT_FSAMPLE +none +"10.0" +\(none\))"}},
        // Settings without a default text show what a new editor gives them, as the module
        // reference does; a pin it leaves alone stays "(none)".
        InfoCase{
            "vh_multislider_int",
            {R"(0 +none +"Seed" +DR_CONFIG +DT_INT +IO_UI_COMMUNICATION \(0x400\) +\(none\); a new editor sets 5 +\(none\))",
             R"(4 +none +"Steps" +DR_CONFIG +DT_INT .* +\(none\); a new editor sets 11 +\(none\))",
             R"(5 +none +"Gap" +DR_CONFIG +DT_INT .* +\(none\); a new editor sets 0 +\(none\))",
             R"(1 +none +"Fill RGB" +DR_IN +DT_INT +IO_UI_COMMUNICATION \(0x400\) +\(none\) +\(none\))",
             R"(3 +none +"Array" +DR_OUT +DT_TEXT +IO_UI_COMMUNICATION \(0x400\) +\(none\) +\(none\))"}},
        InfoCase{
            "vh_gaterow",
            {R"(0 +none +"SEED" +DR_CONFIG +DT_INT .* +\(none\); a new editor sets 5 +\(none\))"}},
        InfoCase{"vh_arraytoseq",
                 {R"(  about +"by varnholt")", R"(  flags +0x100 \(MF_EDITOR\))"}}),
    [](const testing::TestParamInfo<InfoCase>& info) {
      return std::string(info.param.deliverable);
    });

TEST(InfoVerb, UnknownDeliverableListsTheFolder) {
  const Output o = Cli({"info", "vh_clok", "--plugins", WV_PLUGIN_DIR});
  EXPECT_EQ(o.code, 1);
  EXPECT_TRUE(o.out.empty());
  EXPECT_NE(o.err.find("unknown deliverable 'vh_clok'"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("vh_clock, vh_counter"), std::string::npos) << o.err;
}

TEST(InfoVerb, TakesAPathAndPluginsBeforeTheVerb) {
  const Output by_path = Cli({"info", std::string(WV_PLUGIN_DIR) + "/vh_gaterow.so"});
  EXPECT_EQ(by_path.code, 0) << by_path.err;
  EXPECT_NE(by_path.out.find("\"vh_gaterow\""), std::string::npos);
  const Output before = Cli({"--plugins", WV_PLUGIN_DIR, "info", "vh_gaterow"});
  EXPECT_EQ(before.code, 0) << before.err;
  EXPECT_EQ(before.out.substr(before.out.find('\n')), by_path.out.substr(by_path.out.find('\n')));
}

// --- command line --------------------------------------------------------------------------------

TEST(CommandLine, EveryVerbHasHelp) {
  for (const char* verb : {"info", "run", "serve", "validate"}) {
    const Output o = Cli({verb, "--help"});
    EXPECT_EQ(o.code, 0) << verb;
    EXPECT_NE(o.out.find(std::string("Usage: wvhost ") + verb), std::string::npos) << o.out;
  }
  const Output top = Cli({"--help"});
  EXPECT_EQ(top.code, 0);
  for (const char* verb : {"info", "run", "serve", "validate"}) {
    EXPECT_NE(top.out.find(verb), std::string::npos) << top.out;
  }
}

// Usage errors exit with 2, failures of a command that ran with 1.
TEST(CommandLine, UsageErrorsExitWithTwo) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"run"}, "PATCH"},
      {{}, "subcommand"},
      {{"play", "x"}, ""},
      {{"run", "p.json", "--scale", "0"}, "--scale"},
      {{"run", "p.json", "--from", "2", "--to", "1"}, "--to 1 is not after --from 2"},
      {{"validate", "vh_clock", "--seed", "-1"}, "a seed is a whole number from 0 up, not '-1'"},
      {{"validate", "vh_clock", "--seed", "18446744073709551616"}, "too large"},
  };
  for (const auto& c : cases) {
    const Output o = Cli(c.args);
    EXPECT_EQ(o.code, 2) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
  EXPECT_EQ(Cli({"run", "/no/such/patch.json", "--out", "x"}).code, 1);
}

TEST(CommandLine, VersionAndList) {
  const Output version = Cli({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_TRUE(HasLine(version.out, R"(wvhost \d+\.\d+ \(plug-in runtime 2230\))")) << version.out;
  const Output list = Cli({"list", "--plugins", WV_PLUGIN_DIR});
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_TRUE(HasLine(list.out, R"(  vh_counter +"VE Zezevuz" +no editor)")) << list.out;
  EXPECT_TRUE(HasLine(list.out, R"(  vh_gaterow +"vh_gaterow" +editor with a panel)")) << list.out;
  EXPECT_TRUE(HasLine(list.out, R"(  vh_arraytoseq +"vh_arraytoseq" +editor, no panel)"))
      << list.out;
}

// `validate` takes names or --all (every deliverable of the plug-in folder), never neither.
TEST(ValidateVerb, NamesOrAll) {
  const Output neither = Cli({"validate", "--plugins", WV_PLUGIN_DIR});
  EXPECT_EQ(neither.code, 2);
  EXPECT_NE(neither.err.find("--all"), std::string::npos) << neither.err;
  const Output both = Cli({"validate", "--all", "vh_clock"});
  EXPECT_NE(both.code, 0);
  const ScratchFolder empty;
  const Output none_there = Cli({"validate", "--all", "--plugins", empty.Path().string()});
  EXPECT_EQ(none_there.code, 2);
  EXPECT_NE(none_there.err.find(empty.Path().string()), std::string::npos) << none_there.err;
}

// A slip on validate's command line is answered before any check runs, in the words info and list
// use for the same slip.
TEST(ValidateVerb, SlipsAreAnsweredBeforeAnyCheck) {
  const Output typo = Cli({"validate", "vh_clok", "--plugins", WV_PLUGIN_DIR});
  EXPECT_EQ(typo.code, 2);
  EXPECT_TRUE(typo.out.empty()) << typo.out;
  const Output info = Cli({"info", "vh_clok", "--plugins", WV_PLUGIN_DIR});
  EXPECT_EQ(typo.err, "wvhost validate: " + info.err.substr(info.err.find(": ") + 2));
  EXPECT_NE(typo.err.find("unknown deliverable 'vh_clok'"), std::string::npos) << typo.err;
  EXPECT_NE(typo.err.find("vh_clock, vh_counter"), std::string::npos) << typo.err;
  // One typo among good names stops the run too; a file name of the folder is taken.
  EXPECT_EQ(Cli({"validate", "vh_clock", "vh_clok", "--plugins", WV_PLUGIN_DIR}).code, 2);
  const Output file =
      Cli({"validate", "vh_clock.so", "--check", "identity", "--plugins", WV_PLUGIN_DIR});
  EXPECT_EQ(file.code, 0) << file.err;

  const Output skip = Cli({"validate", "vh_clock", "--skip", "identity,load"});
  EXPECT_EQ(skip.code, 2);
  EXPECT_TRUE(skip.out.empty()) << skip.out;
  EXPECT_NE(skip.err.find("check 'load' cannot be skipped"), std::string::npos) << skip.err;
}

// A plug-in folder that does not exist is named as missing, not as empty.
TEST(CommandLine, MissingPluginFolderIsNamed) {
  const ScratchFolder scratch;
  const std::string missing = (scratch / "no-such-folder").string();
  const struct {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"list", "--plugins", missing}, 1},
      {{"validate", "--all", "--plugins", missing}, 2},
      {{"validate", "vh_clock", "--plugins", missing}, 2},
      {{"info", "vh_clock", "--plugins", missing}, 1},
  };
  for (const auto& c : cases) {
    const Output o = Cli(c.args);
    EXPECT_EQ(o.code, c.code) << c.args[0] << ": " << o.err;
    EXPECT_NE(o.err.find("there is no plug-in folder '" + missing + "'"), std::string::npos)
        << o.err;
  }
}

// --- run -----------------------------------------------------------------------------------------

// A short patch that exercises every kind of output: a clock counting 1 to 8 in half a second,
// a setting of the counter changed midway, a randomised integer multi-slider, a gate row clicked
// once and snapshotted at the end, and a voice.
const char* const SMALL_PATCH = R"({
  "duration": 0.5,
  "instances": {
    "clock": { "deliverable": "vh_clock", "pins": { "Division": "1/32" } },
    "counter": { "deliverable": "vh_counter", "pins": { "Mode": "Forward", "End": 8 } },
    "notes": { "deliverable": "vh_multislider_int", "pins": { "Seed": 5, "Fill RGB": 65280 } },
    "gates": { "deliverable": "vh_gaterow", "panel": [165, 40], "pins": { "Fill RGB": 255 } }
  },
  "connections": [ "clock.Clock -> counter.Clock" ],
  "record": [ "clock.Clock", "counter.Count", "counter.Random Seed" ],
  "timeline": [
    { "time": 0.0, "randomise": "notes" },
    { "time": 0.1, "click": "gates", "point": [15, 20] },
    { "time": 0.25, "set": "counter.Random Seed", "value": 2 },
    { "time": 0.5, "snapshot": "gates", "label": "end" }
  ],
  "voice": { "pitch": "counter.Count", "gate": "clock.Clock" }
})";

TEST(RunVerb, WritesEveryFileAndASummary) {
  ScratchFolder scratch;
  const fs::path patch = scratch.Write("small.json", SMALL_PATCH);
  const fs::path out = scratch / "out";
  const Output o = Render(patch, out);
  ASSERT_EQ(o.code, 0) << o.err;

  EXPECT_EQ(Entries(out), (std::vector<std::string>{wvhost::MARKER_NAME, "panel-gates-end.png",
                                                    "panel-gates.png", "panel-notes.png",
                                                    "signals.png", "signals.wav", "voice.wav"}));

  const clitest::Wav wav = clitest::ReadWav(out / "signals.wav");
  ASSERT_EQ(wav.channels, 3);
  EXPECT_EQ(wav.sample_rate, 44100);
  EXPECT_EQ(wav.format, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);
  ASSERT_EQ(wav.data[0].size(), 22050u);
  for (const float v : wav.data[0]) {
    ASSERT_TRUE(v == 0.5f || v == -0.5f) << v;
  }
  // Counts travel as count / 10: eight pulses in half a second count 1 to 8.
  EXPECT_FLOAT_EQ(wav.data[1].front(), 0.1f);
  EXPECT_FLOAT_EQ(*std::max_element(wav.data[1].begin(), wav.data[1].end()), 0.8f);
  // A pin that carries no samples records its value from the frame of each change.
  EXPECT_EQ(wav.data[2][11024], 1.0f);
  EXPECT_EQ(wav.data[2][11025], 2.0f);
  EXPECT_EQ(wav.data[2].back(), 2.0f);

  const clitest::Wav voice = clitest::ReadWav(out / "voice.wav");
  ASSERT_EQ(voice.channels, 1);
  ASSERT_EQ(voice.data[0].size(), 22050u);
  EXPECT_GT(*std::max_element(voice.data[0].begin(), voice.data[0].end()), 0.1f);

  const clitest::Png plot = clitest::ReadPng(out / "signals.png");
  EXPECT_TRUE(plot.signature);
  EXPECT_GT(plot.width, 600u);
  EXPECT_GT(plot.height, 3u * 60u);

  // Panels at their patch size (or the host's default), drawn over the dark background: the
  // clicked cell in its colour, the column lines between the cells, the strip right of the
  // sixteenth column apart.
  const clitest::Png notes = clitest::ReadPng(out / "panel-notes.png");
  EXPECT_TRUE(notes.signature);
  EXPECT_EQ(notes.width, 160u);
  EXPECT_EQ(notes.height, 100u);
  const clitest::Png gates = clitest::ReadPng(out / "panel-gates.png");
  ASSERT_EQ(gates.width, 165u);
  ASSERT_EQ(gates.height, 40u);
  EXPECT_EQ(gates.Pixel(15, 5), 0xFF0000u);  // cell 1 is on
  EXPECT_EQ(gates.Pixel(25, 5), 0x808080u);  // cell 2 is off: the grey background
  EXPECT_EQ(gates.Pixel(30, 5), 0xA8A8A8u);  // column line at 3 x 10
  EXPECT_EQ(gates.Pixel(162, 5), 0x606060u); // no column
  const clitest::Png snapshot = clitest::ReadPng(out / "panel-gates-end.png");
  EXPECT_EQ(snapshot.rgb, gates.rgb);

  // Summary: ranges and changes per signal in the patch's units (counts as volts, whole numbers),
  // the editors' texts, the files.
  EXPECT_TRUE(HasLine(o.out, R"(  counter\.Count +1 V to 8 V +\d+ changes)")) << o.out;
  EXPECT_TRUE(HasLine(o.out, R"(  counter\.Random Seed +1 to 2 +1 change)")) << o.out;
  // The randomised values of seed 5 with eleven steps.
  EXPECT_TRUE(HasLine(o.out, R"(  notes\.Array +0,9,4,8,9,10,8,5,9,10,1,9,4,5,0,1,)")) << o.out;
  EXPECT_TRUE(HasLine(o.out, R"(  gates\.Array +0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,)")) << o.out;
  EXPECT_TRUE(HasLine(
      o.out,
      R"(  signals\.wav +3 channels of sample values \(1\.0 is 10 V\): clock\.Clock, counter\.Count, counter\.Random Seed)"))
      << o.out;
}

// The report for programs: signals in the patch's units, every pin's text at the end and at the
// snapshot, choices by their names.
TEST(RunVerb, JsonReportReadsInThePatchsUnits) {
  ScratchFolder scratch;
  std::string text = SMALL_PATCH;
  text.replace(text.find(R"("counter.Random Seed" ])"), 23,
               R"("counter.Random Seed", "counter.Mode" ])");
  const fs::path patch = scratch.Write("small.json", text);
  const Output o = Cli({"run", patch.string(), "--out", (scratch / "out").string(), "--json",
                        "--no-progress", "--plugins", WV_PLUGIN_DIR});
  ASSERT_EQ(o.code, 0) << o.err;
  const nlohmann::json j = nlohmann::json::parse(o.out);
  std::map<std::string, nlohmann::json> signals;
  for (const auto& s : j["signals"]) {
    signals[s["name"].get<std::string>()] = s;
  }
  EXPECT_EQ(signals["counter.Count"]["unit"], "V");
  EXPECT_EQ(signals["counter.Count"]["min"], 1.0);
  EXPECT_EQ(signals["counter.Count"]["max"], 8.0);
  EXPECT_EQ(signals["clock.Clock"]["min_text"], "-5 V");
  EXPECT_EQ(signals["counter.Random Seed"]["unit"], "whole");
  EXPECT_EQ(signals["counter.Random Seed"]["max_text"], "2");
  EXPECT_EQ(signals["counter.Mode"]["unit"], "choice");
  EXPECT_EQ(signals["counter.Mode"]["min_text"], "Forward");
  EXPECT_EQ(j["pins"]["counter.Mode"], "Forward");
  EXPECT_EQ(j["pins"]["clock.Division"], "1/32");
  EXPECT_EQ(j["pins"]["clock.Tempo"], "120");
  EXPECT_EQ(j["texts"]["notes.Array"], "0,9,4,8,9,10,8,5,9,10,1,9,4,5,0,1,");
  ASSERT_EQ(j["snapshots"].size(), 1u);
  EXPECT_EQ(j["snapshots"][0]["file"], "panel-gates-end.png");
  EXPECT_EQ(j["snapshots"][0]["texts"]["gates.Array"], "0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
  EXPECT_EQ(j["snapshots"][0]["pins"]["gates.Fill RGB"], "255");
}

// Without --out the files go to out/PATCH under the current folder; --scale enlarges the panels.
TEST(RunVerb, OutDefaultsToThePatchNameAndPanelsScale) {
  ScratchFolder scratch;
  scratch.Write("small.json", SMALL_PATCH);
  const fs::path before = fs::current_path();
  fs::current_path(scratch.Path());
  const Output o =
      Cli({"run", "small.json", "--scale", "3", "--no-progress", "--plugins", WV_PLUGIN_DIR});
  fs::current_path(before);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("files in out/small"), std::string::npos) << o.out;
  const clitest::Png gates = clitest::ReadPng(scratch / "out" / "small" / "panel-gates.png");
  EXPECT_EQ(gates.width, 165u * 3);
  EXPECT_EQ(gates.height, 40u * 3);
}

// A panel whose cells come out in the background's own grey says so.
TEST(RunVerb, WarnsOfAPanelThatShowsNothing) {
  ScratchFolder scratch;
  const fs::path patch = scratch.Write("grey.json", R"({
    "duration": 0.1,
    "instances": { "gates": { "deliverable": "vh_gaterow", "pins": { "Fill RGB": 8421504 } } },
    "timeline": [ { "time": 0.0, "click": "gates", "point": [15, 20] } ] })");
  const Output o = Render(patch, scratch / "out");
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("panel of gates: what the editor painted does not show"), std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("0x808080"), std::string::npos) << o.out;
  // Cells that are all off paint nothing, which is no cause for a warning.
  const fs::path off = scratch.Write("off.json", R"({
    "duration": 0.1, "instances": { "gates": { "deliverable": "vh_gaterow" } } })");
  const Output quiet = Render(off, scratch / "out2");
  EXPECT_EQ(quiet.out.find("warnings"), std::string::npos) << quiet.out;
}

// The summary, --json and the plot read a range by one rule: the end of the larger magnitude to
// float precision, the other without the samples' rounding noise (1.4999998 in samples is the
// float nearest 14.999998 V; it used to read so in the summary and "15 V" in the plot).
TEST(RunVerb, SummaryJsonAndPlotReadARangeAlike) {
  ScratchFolder scratch;
  const fs::path patch = scratch.Write("tempo.json", R"({
    "duration": 0.05,
    "instances": { "clock": { "deliverable": "vh_clock", "pins": { "Tempo": 14.999998 } } },
    "record": [ "clock.Tempo" ],
    "timeline": [ { "time": 0.02, "set": "clock.Tempo", "value": 90 } ] })");
  const Output o = Render(patch, scratch / "out");
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(HasLine(o.out, R"(  clock\.Tempo +15 V to 90 V +1 change)")) << o.out;
  EXPECT_EQ(wvhost::PlotRangeText(wvhost::RecordedSignal("clock.Tempo", {}), 1.4999998f, 9.0f),
            "15 V to 90 V");
  const Output j = Cli({"run", patch.string(), "--out", (scratch / "json").string(), "--json",
                        "--no-progress", "--plugins", WV_PLUGIN_DIR});
  ASSERT_EQ(j.code, 0) << j.err;
  const nlohmann::json report = nlohmann::json::parse(j.out);
  EXPECT_EQ(report["signals"][0]["min_text"], "15 V");
  EXPECT_EQ(report["signals"][0]["max_text"], "90 V");
}

TEST(RunVerb, NumbersUseAFullStopInAnyLocale) {
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/install-deps.sh makes it)";
  }
  ScratchFolder scratch;
  const fs::path patch = scratch.Write("locale.json", R"({
    "duration": 0.05,
    "instances": { "clock": { "deliverable": "vh_clock",
                              "pins": { "Tempo": 120.5, "Division": "1/32" } } },
    "record": [ "clock.Clock", "clock.Tempo" ] })");
  const Output o = Render(patch, scratch / "out");
  std::setlocale(LC_ALL, "C");
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(HasLine(o.out, R"(  clock\.Clock +-5 V to 5 V +\d+ changes?)")) << o.out;
  EXPECT_TRUE(HasLine(o.out, R"(  clock\.Tempo +120\.5 V +0 changes)")) << o.out;
  EXPECT_NE(o.out.find("0.050 s at 44100 Hz"), std::string::npos) << o.out;
}

TEST(RunVerb, UnwritableOutputFolderFailsBeforeTheRender) {
  ScratchFolder scratch;
  const fs::path patch = scratch.Write("small.json", SMALL_PATCH);
  const fs::path file = scratch.Write("not-a-folder", "x");
  for (const fs::path& out : {file, file / "sub"}) {
    const Output o = Render(patch, out);
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(o.out.empty()) << o.out;
    EXPECT_NE(o.err.find("cannot write to output folder '" + out.string() + "'"), std::string::npos)
        << o.err;
  }
  EXPECT_EQ(Entries(scratch.Path()), (std::vector<std::string>{"not-a-folder", "small.json"}));
}

TEST(RunVerb, BadPatchWritesNothing) {
  ScratchFolder scratch;
  const fs::path patch =
      scratch.Write("bad.json", R"({"duration": 1, "instances": {"c": {"deliverable": "x"}}})");
  const Output o = Render(patch, scratch / "out");
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("bad.json: /instances/c/deliverable: unknown deliverable 'x'"),
            std::string::npos)
      << o.err;
  EXPECT_FALSE(fs::exists(scratch / "out"));
}

TEST(RunVerb, FailedRunLeavesNoFilesBehind) {
  ScratchFolder scratch;
  const fs::path patch = scratch.Write("small.json", SMALL_PATCH);
  auto fail_at_panels = [](const std::string& name) {
    if (name == "panel-notes.png") {
      throw std::runtime_error("disk full");
    }
  };

  // A folder the run made is gone again.
  const Output fresh = Render(patch, scratch / "fresh", fail_at_panels);
  EXPECT_EQ(fresh.code, 1);
  EXPECT_NE(fresh.err.find("disk full"), std::string::npos) << fresh.err;
  EXPECT_FALSE(fs::exists(scratch / "fresh"));

  // A folder that was there keeps what it held, older results included, and gains nothing.
  const fs::path kept = scratch / "kept";
  fs::create_directories(kept);
  std::ofstream(kept / "signals.wav") << "old";
  std::ofstream(kept / "notes.txt") << "mine";
  const Output failed = Render(patch, kept, fail_at_panels);
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(Entries(kept), (std::vector<std::string>{"notes.txt", "signals.wav"}));
  std::ifstream old(kept / "signals.wav");
  std::string content;
  old >> content;
  EXPECT_EQ(content, "old");
}

TEST(RunVerb, NameTakenByAFolderFailsWithoutWritingAnything) {
  ScratchFolder scratch;
  const fs::path patch = scratch.Write("small.json", SMALL_PATCH);
  const fs::path out = scratch / "out";
  fs::create_directories(out / "voice.wav");
  const Output o = Render(patch, out);
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("voice.wav"), std::string::npos) << o.err;
  EXPECT_EQ(Entries(out), (std::vector<std::string>{"voice.wav"}));
}

// A plot window must hold some of the render, as it must end after it starts: refused as a
// usage error before anything is rendered or written.
TEST(RunVerb, PlotWindowOutsideTheRenderIsRefused) {
  ScratchFolder scratch;
  const std::string patch = std::string(WV_SOURCE_DIR) + "/patches/typical.json"; // 4 s
  for (const char* from : {"4", "20"}) {
    const Output o = Cli({"run", patch, "--from", from, "--out", (scratch / "out").string(),
                          "--plugins", WV_PLUGIN_DIR});
    EXPECT_EQ(o.code, 2) << from;
    EXPECT_NE(o.err.find(std::string("--from ") + from + " is not within the render"),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("lasts 4.000 s"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(scratch / "out"));
  }
  const Output inside = Cli({"run", patch, "--from", "3.9", "--out", (scratch / "out").string(),
                             "--plugins", WV_PLUGIN_DIR, "--no-progress"});
  EXPECT_EQ(inside.code, 0) << inside.err;
}

TEST(RunVerb, ThroughTheCommandLine) {
  ScratchFolder scratch;
  const fs::path patch = scratch.Write("small.json", SMALL_PATCH);
  const Output o = Cli({"run", patch.string(), "--out", (scratch / "o").string(), "--plugins",
                        WV_PLUGIN_DIR, "--no-progress"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(o.err.empty()) << o.err;
  EXPECT_TRUE(fs::exists(scratch / "o" / "signals.wav"));
}

} // namespace
