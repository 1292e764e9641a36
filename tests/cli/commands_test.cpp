// The verbs of wvhost through their in-process entry points: info's pin table, run's files and
// summary, the output folder rules, and the command line's help and argument errors.
#include "cli_test_support.h"
#include "commands.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <clocale>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace {
namespace fs = std::filesystem;
using clitest::Entries;
using clitest::ScratchFolder;

struct Output {
  int code = 0;
  std::string out;
  std::string err;
};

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

Output Render(const fs::path& patch, const fs::path& out_dir,
              std::function<void(const std::string&)> after_write = {}) {
  wvhost::cli::RunOptions options;
  options.patch = patch;
  options.out_dir = out_dir;
  options.plugin_dir = WV_PLUGIN_DIR;
  options.progress = wvhost::cli::Progress::Never;
  options.after_write = std::move(after_write);
  std::ostringstream out;
  std::ostringstream err;
  Output o;
  o.code = wvhost::cli::RunRender(options, out, err);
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
             R"(4 +4 +"Mode" +DR_IN +DT_ENUM +none +"0" +"Off=0,Forward=1,Back=2,Fwd\+Back=3,Random=4")",
             R"(5 +5 +"Count" +DR_OUT +DT_FSAMPLE +none +\(none\) +\(none\))",
             R"(7 +7 +"Random Seed" +DR_CONFIG +DT_INT +none +"1" +\(none\))"}},
        InfoCase{
            "vh_multislider",
            {R"(  name +"VH multislider")", R"(  flags +0x180 \(MF_EDITOR, MF_EDITOR_DRAWS\))",
             R"(  pins +7 described, 6 on the processing side)",
             R"(0 +0 +"shape" +DR_IN +DT_TEXT +IO_UI_COMMUNICATION, IO_UI_SHARED \(0x8400\) +\(none\) +\(none\))",
             R"(2 +none +"Val from DSP" +DR_IN +DT_INT +IO_PRIVATE, IO_UI_COMMUNICATION, IO_PATCH_STORE \(0x10500\) +\(none\) +\(none\))",
             R"(4 +3 +"High Value" +DR_IN +DT_FSAMPLE +none +"10.0" +\(none\))"}},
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

TEST(CommandLine, ArgumentErrorsNameTheArgument) {
  const Output no_out = Cli({"run", "patch.json"});
  EXPECT_NE(no_out.code, 0);
  EXPECT_NE(no_out.err.find("--out"), std::string::npos) << no_out.err;
  const Output no_verb = Cli({});
  EXPECT_NE(no_verb.code, 0);
  const Output unknown = Cli({"play", "x"});
  EXPECT_NE(unknown.code, 0);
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

  EXPECT_EQ(Entries(out),
            (std::vector<std::string>{"panel-gates-end.png", "panel-gates.png", "panel-notes.png",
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
  EXPECT_EQ(gates.Pixel(25, 5), 0x1A1E26u);  // cell 2 is off: background
  EXPECT_EQ(gates.Pixel(30, 5), 0x404C58u);  // column line at 3 x 10
  EXPECT_EQ(gates.Pixel(162, 5), 0x0C0F14u); // no column
  const clitest::Png snapshot = clitest::ReadPng(out / "panel-gates-end.png");
  EXPECT_EQ(snapshot.rgb, gates.rgb);

  // Summary: ranges and changes per signal, the editors' texts, the files.
  EXPECT_TRUE(HasLine(o.out, R"(  counter\.Count +0\.1 +to 0\.8 +\d+ changes)")) << o.out;
  EXPECT_TRUE(HasLine(o.out, R"(  counter\.Random Seed +1 +to 2 +1 change)")) << o.out;
  // The randomised values of seed 5 with eleven steps.
  EXPECT_TRUE(HasLine(o.out, R"(  notes\.Array +0,9,4,8,9,10,8,5,9,10,1,9,4,5,0,1,)")) << o.out;
  EXPECT_TRUE(HasLine(o.out, R"(  gates\.Array +0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,)")) << o.out;
  EXPECT_TRUE(HasLine(
      o.out, R"(  signals\.wav +3 channels: clock\.Clock, counter\.Count, counter\.Random Seed)"))
      << o.out;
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
  EXPECT_TRUE(HasLine(o.out, R"(  clock\.Clock +-0\.5 +to 0\.5 +\d+ changes?)")) << o.out;
  EXPECT_TRUE(HasLine(o.out, R"(  clock\.Tempo +12\.05 +to 12\.05 +0 changes)")) << o.out;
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
