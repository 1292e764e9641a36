// Hostile and unlucky runs of wvhost, each kept with the input that once showed a fault: outputs
// that share a file name, runs killed while committing, planted links, deliverables named by
// relative paths.
#include "cli_test_support.h"
#include "host/cli/commands.h"
#include "host/core/text_rules.h"
#include "host/patchfile/patch.h"
#include "host/render/output_dir.h"
#include "host/render/writers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;
using clitest::Entries;
using clitest::Output;
using clitest::ReadFile;
using clitest::Render;
using clitest::ScratchFolder;
using wvhost::OutputError;
using wvhost::OutputFolder;

// Every entry of a folder with its content.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const std::string& name : Entries(folder)) {
    contents[name] = ReadFile(folder / name);
  }
  return contents;
}

// The current folder for the length of a test.
class InFolder {
public:
  explicit InFolder(const fs::path& folder) : m_previous(fs::current_path()) {
    fs::current_path(folder);
  }
  ~InFolder() { fs::current_path(m_previous); }

private:
  fs::path m_previous;
};

// --- outputs that share a name -------------------------------------------------------------------

// Instance "a-b"'s end panel and the snapshot of "a" labelled "b" are both panel-a-b.png.
constexpr const char* CLASH_BASE =
    R"({"duration":1,"instances":{"a":{"deliverable":"vh_gaterow"},"a-b":{"deliverable":"vh_gaterow"}})";
constexpr const char* CLASH_SNAPSHOT =
    R"({"duration":1,"instances":{"a":{"deliverable":"vh_gaterow"},"a-b":{"deliverable":"vh_gaterow"}},
        "timeline":[{"time":0.5,"snapshot":"a","label":"b"}]})";

TEST(OutputNames, ClashIsRefusedAtLoadAndThePreviousRunSurvives) {
  ScratchFolder scratch;
  const fs::path out = scratch / "o";
  ASSERT_EQ(Render(scratch.Write("p.json", std::string(CLASH_BASE) + "}"), out).code, 0);
  const auto before = Contents(out);
  ASSERT_EQ(before.count("panel-a-b.png"), 1u);

  const Output o = Render(scratch.Write("p.json", CLASH_SNAPSHOT), out);
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("p.json: /timeline/0/label: the snapshot of 'a' labelled 'b' would be "
                       "written to 'panel-a-b.png', the end panel of 'a-b'"),
            std::string::npos)
      << o.err;
  EXPECT_TRUE(o.out.empty()) << o.out;
  EXPECT_EQ(Contents(out), before);
}

TEST(OutputNames, OneNameStagedTwiceIsRefused) {
  ScratchFolder scratch;
  OutputFolder folder(scratch.Path());
  folder.Stage("x.png");
  EXPECT_THROW(folder.Stage("x.png"), OutputError);
}

// --- a run's folder: one whole run at every moment --------------------------------------------

// --- a run's folder: one whole run at every moment ----------------------------------------------

// `count` files of run `run`, committed into `folder`.
void CommitRun(const fs::path& folder, int run, int count) {
  OutputFolder out(folder);
  for (int i = 0; i < count; ++i) {
    std::ofstream(out.Stage("f" + std::to_string(i) + ".txt")) << "run " << run;
  }
  out.Commit();
}

// The folder holds the files of one run, all of them and nothing else: even runs write 300 files,
// odd runs 200, each file saying which run wrote it.
void ExpectOneWholeRun(const fs::path& folder) {
  std::set<std::string> runs;
  std::size_t files = 0;
  for (const std::string& name : Entries(folder)) {
    if (name == wvhost::MARKER_NAME) {
      continue;
    }
    ASSERT_EQ(name.rfind('f', 0), 0u) << "in the folder: " << name;
    runs.insert(ReadFile(folder / name));
    ++files;
  }
  ASSERT_EQ(runs.size(), 1u) << "files of " << runs.size() << " runs";
  const int run = std::stoi(runs.begin()->substr(4));
  EXPECT_EQ(files, run % 2 == 0 ? 300u : 200u) << "run " << run;
}

// A 300-file run in the folder, then runs killed with SIGKILL at random moments, most of them
// while committing (replacing 300 files by 200 and back): used to leave both runs mixed (102 old +
// 200 new files) and hidden temporaries that no later run removed.
TEST(RunFolder, AKillAtAnyMomentLeavesOneWholeRunAndTheNextRunClearsUp) {
  ScratchFolder scratch;
  const fs::path folder = scratch / "out";
  CommitRun(folder, 0, 300);
  std::mt19937 random(7);
  for (int trial = 0; trial < 24; ++trial) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      try {
        for (int run = 1 + trial * 1000;; ++run) {
          CommitRun(folder, run, run % 2 == 0 ? 300 : 200);
        }
      } catch (...) {
      }
      _exit(1);
    }
    ::usleep(2000 + random() % 40000);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the runs stopped on their own: " << status;
    ExpectOneWholeRun(folder);
  }
  CommitRun(folder, 2, 300);
  ExpectOneWholeRun(folder);
  EXPECT_EQ(Entries(scratch.Path()), (std::vector<std::string>{"out"}))
      << "what the killed runs left beside the folder is removed";
}

// The gate row's run, then the counter's into the same folder: panel-gates.png used to stay
// beside the counter's files.
TEST(RunFolder, ARunReplacesTheEarlierRunsFilesWhole) {
  ScratchFolder scratch;
  const fs::path out = scratch / "s";
  const fs::path gates = scratch.Write(
      "gates.json", R"({"duration":0.1,"instances":{"gates":{"deliverable":"vh_gaterow"},
                                     "clock":{"deliverable":"vh_clock"}},"record":["clock.Clock"]})");
  const fs::path counter = scratch.Write(
      "counter.json", R"({"duration":0.1,"instances":{"counter":{"deliverable":"vh_counter"}},
                          "record":["counter.Count"]})");
  ASSERT_EQ(Render(gates, out).code, 0);
  EXPECT_EQ(Entries(out), (std::vector<std::string>{wvhost::MARKER_NAME, "panel-gates.png",
                                                    "signals.png", "signals.wav"}));
  ASSERT_EQ(Render(counter, out).code, 0);
  EXPECT_EQ(Entries(out),
            (std::vector<std::string>{wvhost::MARKER_NAME, "signals.png", "signals.wav"}));

  // A folder that holds files of others keeps them; the earlier run's own files still go.
  std::ofstream(out / "notes.txt") << "mine";
  ASSERT_EQ(Render(gates, out).code, 0);
  ASSERT_EQ(Render(counter, out).code, 0);
  EXPECT_EQ(Entries(out), (std::vector<std::string>{wvhost::MARKER_NAME, "notes.txt", "signals.png",
                                                    "signals.wav"}));
  EXPECT_EQ(ReadFile(out / "notes.txt"), "mine");
}

// Temporaries used to be named ".NAME.tmp-PID" and opened following links: a link planted at that
// name in a shared folder made the run overwrite the link's target and leave the output itself a
// link to it.
TEST(RunFolder, LinksPlantedAtTemporaryNamesAreNeverFollowed) {
  ScratchFolder scratch;
  const fs::path victim = scratch.Write("victim.txt", "keep");
  const fs::path patch = scratch.Write(
      "gates.json", R"({"duration":0.1,"instances":{"gates":{"deliverable":"vh_gaterow"},
                                     "clock":{"deliverable":"vh_clock"}},"record":["clock.Clock"],
                        "voice":{"pitch":"clock.Clock","gate":"clock.Clock"}})");
  const fs::path out = scratch / "shared";
  fs::create_directories(out);
  const std::vector<std::string> names = {"panel-gates.png", "signals.png", "signals.wav",
                                          "voice.wav"};
  // The names this process would have used, and those of the next few process ids.
  for (const std::string& name : names) {
    for (int pid = ::getpid(); pid < ::getpid() + 8; ++pid) {
      fs::create_symlink(victim, out / ("." + name + ".tmp-" + std::to_string(pid)));
    }
  }
  const Output o = Render(patch, out);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(ReadFile(victim), "keep");
  for (const std::string& name : names) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / name))) << name;
  }

  // Whoever writes a file of the run creates it new: never through a link, never over a file.
  const fs::path link = scratch / "link.png";
  fs::create_symlink(victim, link);
  const std::uint32_t pixel = 0;
  EXPECT_THROW(wvhost::WritePanelPng(link.string(), 1, 1, &pixel, 1), std::runtime_error);
  EXPECT_THROW(wvhost::WritePanelPng(victim.string(), 1, 1, &pixel, 1), std::runtime_error);
  EXPECT_EQ(ReadFile(victim), "keep");
}

// The failure clean-up used to remove a dangling link given as the folder: it removes only what
// the run made.
TEST(RunFolder, ADanglingLinkAsTheFolderIsRefusedAndKept) {
  ScratchFolder scratch;
  const fs::path patch = scratch.Write(
      "small.json",
      R"({"duration":0.1,"instances":{"c":{"deliverable":"vh_counter"}},"record":["c.Count"]})");
  fs::create_symlink(scratch / "nowhere", scratch / "s");
  const Output o = Render(patch, scratch / "s");
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("symbolic link"), std::string::npos) << o.err;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(scratch / "s")));

  // A link to a folder is the folder it links to.
  fs::create_directories(scratch / "real");
  fs::create_symlink(scratch / "real", scratch / "l");
  ASSERT_EQ(Render(patch, scratch / "l").code, 0);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(scratch / "l")));
  EXPECT_TRUE(fs::exists(scratch / "real" / "signals.wav"));
}

// An environment variable of the file-system stand-ins (tests/support/fs_shim.cpp), set while
// the object lives.
class ShimSetting {
public:
  ShimSetting(const char* name, const std::string& value) : m_name(name) {
    ::setenv(name, value.c_str(), 1);
  }
  ~ShimSetting() { ::unsetenv(m_name); }
  ShimSetting(const ShimSetting&) = delete;
  ShimSetting& operator=(const ShimSetting&) = delete;

private:
  const char* m_name;
};

// bindfs (a FUSE file system), NFS and CIFS answer renameat2's flags with EINVAL: a run into a new
// folder there used to fail after the whole render ("cannot write to output folder '...': Invalid
// argument"), as it needs the folder's name not to be taken when it is renamed into place.
TEST(RunFolder, AFileSystemWithoutRenameFlagsGetsWholeRunsAndKeepsWhatOthersPutThere) {
  ScratchFolder scratch;
  const fs::path gates = scratch.Write(
      "gates.json", R"({"duration":0.1,"instances":{"gates":{"deliverable":"vh_gaterow"},
                                     "clock":{"deliverable":"vh_clock"}},"record":["clock.Clock"]})");
  const fs::path counter = scratch.Write(
      "counter.json", R"({"duration":0.1,"instances":{"counter":{"deliverable":"vh_counter"}},
                          "record":["counter.Count"]})");
  const ShimSetting no_flags("WV_SHIM_NO_RENAME_FLAGS", "1");
  const fs::path out = scratch / "new" / "s";
  const Output first = Render(gates, out);
  ASSERT_EQ(first.code, 0) << first.err;
  EXPECT_EQ(Entries(out), (std::vector<std::string>{wvhost::MARKER_NAME, "panel-gates.png",
                                                    "signals.png", "signals.wav"}));
  // The earlier run's folder is replaced a file at a time there, its own files going.
  ASSERT_EQ(Render(counter, out).code, 0);
  EXPECT_EQ(Entries(out),
            (std::vector<std::string>{wvhost::MARKER_NAME, "signals.png", "signals.wav"}));
  EXPECT_EQ(Entries(scratch / "new"), std::vector<std::string>{"s"}); // nothing hidden is left

  // A folder made at the name while the run renders, by another program, with a file in it (or
  // empty): never replaced; the run's files join it.
  for (const bool with_a_file : {true, false}) {
    const fs::path other = scratch / (with_a_file ? "other" : "empty");
    {
      OutputFolder folder(other);
      std::ofstream(folder.Stage("x.txt")) << "run";
      fs::create_directories(other);
      if (with_a_file) {
        std::ofstream(other / "notes.txt") << "mine";
      }
      folder.Commit();
    }
    EXPECT_EQ(ReadFile(other / "x.txt"), "run");
    if (with_a_file) {
      EXPECT_EQ(ReadFile(other / "notes.txt"), "mine");
    }
  }
}

// The same on bindfs itself, where the machine has it and FUSE lets it mount (skipped otherwise).
class BindfsMount {
public:
  BindfsMount(const fs::path& from, const fs::path& at) : m_at(at) {
    fs::create_directories(from);
    fs::create_directories(at);
    const std::string command = "bindfs '" + from.string() + "' '" + at.string() + "' 2>/dev/null";
    m_mounted =
        std::system("command -v bindfs >/dev/null 2>&1") == 0 && std::system(command.c_str()) == 0;
  }
  ~BindfsMount() {
    if (m_mounted) {
      const std::string at = "'" + m_at.string() + "'";
      if (std::system(("fusermount -u " + at + " 2>/dev/null").c_str()) != 0) {
        std::system(("umount " + at + " 2>/dev/null").c_str());
      }
    }
  }
  BindfsMount(const BindfsMount&) = delete;
  BindfsMount& operator=(const BindfsMount&) = delete;
  bool Mounted() const { return m_mounted; }

private:
  fs::path m_at;
  bool m_mounted = false;
};

TEST(RunFolder, OnBindfsARunIntoANewFolderSucceeds) {
  ScratchFolder scratch;
  const fs::path patch = scratch.Write(
      "small.json",
      R"({"duration":0.1,"instances":{"c":{"deliverable":"vh_counter"}},"record":["c.Count"]})");
  const BindfsMount mount(scratch / "under", scratch / "bindfs");
  if (!mount.Mounted()) {
    GTEST_SKIP() << "bindfs is not installed or FUSE cannot mount here";
  }
  const fs::path out = scratch / "bindfs" / "new" / "s";
  for (int run = 0; run < 2; ++run) {
    const Output o = Render(patch, out);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(Entries(out),
              (std::vector<std::string>{wvhost::MARKER_NAME, "signals.png", "signals.wav"}));
  }
  EXPECT_EQ(Entries(scratch / "bindfs" / "new"), std::vector<std::string>{"s"});
}

// A full disk used to be named by the run's hidden folder, already removed, without the reason
// (".../.out.wvhost-8jZJLw/signals.png: cannot write PNG: error while writing to output
// stream"), and voice.wav in libsndfile's words ("System error : No space left on device."). Every
// file a run writes says the same now: the file asked for and the system's reason.
TEST(RunFolder, AFullDiskNamesTheFileAskedForAndTheReason) {
  ScratchFolder scratch;
  const fs::path patch = scratch.Write(
      "gates.json", R"({"duration":0.1,"instances":{"gates":{"deliverable":"vh_gaterow"},
                                     "clock":{"deliverable":"vh_clock"}},"record":["clock.Clock"],
                        "voice":{"pitch":"clock.Clock","gate":"clock.Clock"}})");
  const fs::path out = scratch / "out";
  ASSERT_EQ(Render(patch, out).code, 0);
  const auto before = Contents(out);
  for (const std::string name : {"signals.wav", "signals.png", "panel-gates.png", "voice.wav"}) {
    SCOPED_TRACE(name);
    Output o;
    {
      const ShimSetting full("WV_SHIM_FULL", name);
      o = Render(patch, out);
    }
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "wvhost run: cannot write " + wvhost::Quote((out / name).string()) +
                         ": No space left on device\n");
    EXPECT_EQ(Contents(out), before);
  }
}

// --- deliverables that end the process ----------------------------------------------------------

const fs::path ENDING = fs::path(WV_TEST_PLUGIN_DIR) / "ending";

std::string Ending(const std::string& fault) {
  return (ENDING / ("wvtest_" + fault + wvhost::WVDeliverable::FileName(""))).string();
}

// A folder with a good deliverable beside one that aborts in a static constructor, one that calls
// exit(0) in getModuleProperties (the status is 0, or memcheck's own where it watches the tests)
// and one whose makeModule throws: `list` used to exit 134 and list
// nothing, or 0 with no output, and the exception came out bare ("from makeModule").
TEST(EndingDeliverables, ListNamesEachBadFileAndListsTheRest) {
  ScratchFolder scratch;
  const std::string clock = wvhost::WVDeliverable::FileName("vh_clock");
  fs::copy_file(fs::path(WV_PLUGIN_DIR) / clock, scratch / clock);
  for (const char* fault : {"abort_on_load", "exit_in_properties", "throw_in_factory"}) {
    fs::copy_file(Ending(fault), scratch / fs::path(Ending(fault)).filename());
  }
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(wvhost::cli::RunList(scratch.Path(), out, err), 1);
  std::map<std::string, std::string> lines;
  std::istringstream text(out.str());
  for (std::string line; std::getline(text, line);) {
    const std::size_t name = line.find_first_not_of(' ');
    const std::size_t end = line.find(' ', name);
    if (line.rfind("  ", 0) == 0 && end != std::string::npos) {
      lines[line.substr(name, end - name)] = line.substr(end);
    }
  }
  ASSERT_EQ(lines.size(), 4u) << out.str();
  EXPECT_NE(lines["vh_clock"].find("no editor"), std::string::npos) << out.str();
  EXPECT_NE(lines["wvtest_abort_on_load"].find("/wvtest_abort_on_load.so crashed with SIGABRT "
                                               "while loading"),
            std::string::npos)
      << out.str();
  EXPECT_NE(lines["wvtest_exit_in_properties"].find(
                "/wvtest_exit_in_properties.so ended the process (exit status "),
            std::string::npos)
      << out.str();
  EXPECT_NE(lines["wvtest_throw_in_factory"].find(
                ": makeModule(0, 1) threw std::runtime_error: from makeModule"),
            std::string::npos)
      << out.str();
}

TEST(EndingDeliverables, InfoSaysHowTheLoadEnded) {
  for (const auto& [fault, message] :
       {std::pair<std::string, std::string>{"abort_on_load", "crashed with SIGABRT while loading"},
        {"exit_in_properties", "ended the process (exit status "},
        {"throw_in_factory", "makeModule(0, 1) threw std::runtime_error: from makeModule"}}) {
    wvhost::cli::InfoOptions options;
    options.deliverable = Ending(fault);
    options.plugin_dir = WV_PLUGIN_DIR;
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(wvhost::cli::RunInfo(options, out, err), 1) << fault;
    EXPECT_TRUE(out.str().empty()) << out.str();
    EXPECT_NE(err.str().find(message), std::string::npos) << err.str();
  }
}

// A deliverable's name with an escape sequence and a direction override reached the terminal as
// it was.
TEST(EndingDeliverables, NamesReachTheTerminalEscaped) {
  ScratchFolder scratch;
  fs::copy_file(Ending("escaping_name"), scratch / fs::path(Ending("escaping_name")).filename());
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(wvhost::cli::RunList(scratch.Path(), out, err), 0) << err.str();
  EXPECT_NE(out.str().find("\"\\x1b[2JEnding\\u202e\""), std::string::npos) << out.str();
  wvhost::cli::InfoOptions options;
  options.deliverable = Ending("escaping_name");
  std::ostringstream info;
  EXPECT_EQ(wvhost::cli::RunInfo(options, info, err), 0) << err.str();
  EXPECT_NE(info.str().find("name         \"\\x1b[2JEnding\\u202e\""), std::string::npos)
      << info.str();
  for (const std::string& text : {out.str(), info.str()}) {
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find("\xe2\x80\xae"), std::string::npos);
  }
}

// A deliverable that calls exit(0) while a run loads it made `run` exit 0 with no output.
TEST(EndingDeliverables, RunFailsWhenADeliverableEndsTheProcess) {
  ScratchFolder scratch;
  const fs::path patch =
      scratch.Write("p.json", R"({"duration":0.1,"instances":{"x":{"deliverable":")" +
                                  Ending("exit_in_properties") + R"("}}})");
  const std::string program = (fs::path(WV_PLUGIN_DIR) / ".." / "bin" / "wvhost").string();
  const fs::path err = scratch / "err.txt";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::freopen(err.c_str(), "w", stderr);
    execl(program.c_str(), program.c_str(), "run", patch.c_str(), "--out",
          (scratch / "out").c_str(), "--no-progress", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(ReadFile(err).find("a deliverable ended the process while the run was under way"),
            std::string::npos)
      << ReadFile(err);
  EXPECT_FALSE(fs::exists(scratch / "out"));
}

// A C++ exception out of makeModule in a run says what it is and where it came from.
TEST(EndingDeliverables, AnExceptionOfADeliverableSaysWhatItIs) {
  ScratchFolder scratch;
  const fs::path patch =
      scratch.Write("p.json", R"({"duration":0.1,"instances":{"x":{"deliverable":")" +
                                  Ending("throw_in_factory") + R"("}}})");
  const Output o = Render(patch, scratch / "out");
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("makeModule(0, 1) threw std::runtime_error: from makeModule"),
            std::string::npos)
      << o.err;
}

// --- deliverables named by relative paths --------------------------------------------------------

// A counter under the clock's file name in the patch's folder: a path ending in ".so" is that file,
// never a name the system's library search may resolve to another.
TEST(DeliverablePaths, RelativePathIsTheFileBesideThePatch) {
  ScratchFolder scratch;
  fs::copy_file(fs::path(WV_PLUGIN_DIR) / wvhost::WVDeliverable::FileName("vh_counter"),
                scratch / wvhost::WVDeliverable::FileName("vh_clock"));
  const std::string counter_name =
      wvhost::WVDeliverable::Load(std::string(WV_PLUGIN_DIR) + "/" +
                                  wvhost::WVDeliverable::FileName("vh_counter"))
          ->Identity()
          .name;
  const std::string file = wvhost::WVDeliverable::FileName("vh_clock");
  scratch.Write("p.json",
                R"({"duration":0.01,"instances":{"c":{"deliverable":")" + file + R"("}}})");
  InFolder here(scratch.Path());

  const wvhost::DeliverableFinder finder{WV_PLUGIN_DIR};
  const wvhost::LoadedPatch loaded = wvhost::LoadPatch("p.json", finder);
  ASSERT_EQ(loaded.deliverables.size(), 1u);
  EXPECT_EQ(loaded.deliverables[0]->Identity().name, counter_name);
  EXPECT_EQ(loaded.deliverables[0]->Path(), (scratch / file).string());

  wvhost::cli::InfoOptions info;
  info.deliverable = file;
  info.plugin_dir = WV_PLUGIN_DIR;
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(wvhost::cli::RunInfo(info, out, err), 0) << err.str();
  EXPECT_NE(out.str().find(counter_name), std::string::npos) << out.str();
}

// --- what is no patch file ---------------------------------------------------------------------

// /dev/zero used to be read without end, a folder was reported as invalid JSON, and every
// failure to read gave no reason.
TEST(PatchFiles, WhatCannotBeReadSaysWhy) {
  ScratchFolder scratch;
  const wvhost::DeliverableFinder finder{WV_PLUGIN_DIR};
  const std::pair<fs::path, std::string> cases[] = {
      {scratch / "missing.json", "No such file or directory"},
      {scratch.Path(), "it is a folder"},
      {"/dev/zero", "it is larger than 16 MB"},
  };
  for (const auto& [path, reason] : cases) {
    try {
      (void)wvhost::LoadPatch(path, finder);
      ADD_FAILURE() << path << " loaded";
    } catch (const wvhost::PatchError& e) {
      EXPECT_EQ(std::string(e.what()), path.string() + ": cannot read the patch file: " + reason);
    }
  }
}

// A day at the highest sample rate used to be accepted and to fail hours later with bad_alloc.
// The signals are written as the render goes, so memory no longer grows with the duration; the
// WAV file's 32-bit sizes still cannot hold that day, and that is said before the render.
TEST(Resources, APatchWhoseFilesCannotBeWrittenIsRefusedBeforeTheRender) {
  ScratchFolder scratch;
  const fs::path patch = scratch.Write("day.json", R"({"duration":86400,"sample_rate":768000,
                     "instances":{"clock":{"deliverable":"vh_clock"}},"record":["clock.Clock"]})");
  const Output o = Render(patch, scratch / "out");
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("day.json: signals.wav of 66355200000 frames of 1 recorded signals would "
                       "need about 247.2 GB, and a WAV file holds at most 4.0 GB"),
            std::string::npos)
      << o.err;
  EXPECT_FALSE(fs::exists(scratch / "out"));
}

// --- signals without a finite value ------------------------------------------------------------

// A signal that is NaN in all frames but its first used to read "0 to 0, 1 change".
TEST(NonFiniteSignals, AreCountedAndLeftOutOfTheRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> mostly_nan(2205, nan);
  mostly_nan[0] = 0.0f;
  const wvhost::SignalStats a = wvhost::MeasureSignal(mostly_nan);
  EXPECT_EQ(a.nan_frames, 2204);
  EXPECT_EQ(wvhost::ChangesText(a, mostly_nan.size()), "1 change; NaN in 2204 frames");

  const std::vector<float> mixed = {inf, -0.5f, 0.5f, -inf, nan};
  const wvhost::SignalStats b = wvhost::MeasureSignal(mixed);
  EXPECT_EQ(b.min, -0.5f);
  EXPECT_EQ(b.max, 0.5f);
  EXPECT_EQ(b.infinite_frames, 2);
  EXPECT_EQ(b.FiniteFrames(mixed.size()), 2);
  EXPECT_EQ(wvhost::ChangesText(b, mixed.size()), "1 ramp; NaN in 1 frame, inf in 2 frames");
}

// signals.wav used to differ between two renders of one patch: its PEAK chunk held the time.
TEST(Reproducible, TheSameRenderGivesTheSameBytes) {
  ScratchFolder scratch;
  const fs::path patch = scratch.Write("p.json", R"({"duration":0.1,
      "instances":{"clock":{"deliverable":"vh_clock"}},"record":["clock.Clock"],
      "voice":{"pitch":"clock.Gate Ramp","gate":"clock.Clock"}})");
  ASSERT_EQ(Render(patch, scratch / "a").code, 0);
  sleep(1); // a time stamp would change by now
  ASSERT_EQ(Render(patch, scratch / "b").code, 0);
  for (const char* name : {"signals.wav", "voice.wav"}) {
    EXPECT_EQ(ReadFile(scratch / "a" / name), ReadFile(scratch / "b" / name)) << name;
  }
}

// --- interrupted runs ---------------------------------------------------------------------------

constexpr const char* SMALL =
    R"({"duration":0.2,"instances":{"clock":{"deliverable":"vh_clock"},
        "gates":{"deliverable":"vh_gaterow"}},"record":["clock.Clock"],
        "timeline":[{"time":0.1,"snapshot":["gates"],"label":"mid"}]})";

// Ctrl-C while the files are written: hidden temporaries and the folders the run made used to
// stay behind. A snapshot's picture is written while the render still runs, so Ctrl-C right
// after it must take it away too.
TEST(Interrupts, SigintWhileWritingRestoresTheFolder) {
  for (const std::string at : {"signals.wav", "panel-gates-mid.png"}) {
    SCOPED_TRACE(at);
    ScratchFolder scratch;
    const fs::path patch = scratch.Write("p.json", SMALL);
    const fs::path kept = scratch / "kept";
    ASSERT_EQ(Render(patch, kept).code, 0);
    std::ofstream(kept / "mine.txt") << "mine";
    const auto before = Contents(kept);

    auto interrupt = [&at](const std::string& name) {
      if (name == at) {
        std::raise(SIGINT);
      }
    };
    for (const fs::path& out : {kept, scratch / "new" / "deeper" / "out"}) {
      wvhost::cli::RunOptions options;
      options.patch = patch;
      options.out_dir = out;
      options.plugin_dir = WV_PLUGIN_DIR;
      options.progress = wvhost::cli::Progress::Never;
      options.after_write = interrupt;
      std::ostringstream o;
      std::ostringstream e;
      EXPECT_EQ(wvhost::cli::RunRender(options, o, e), 130);
      EXPECT_NE(e.str().find("interrupted by SIGINT"), std::string::npos) << e.str();
    }
    EXPECT_EQ(Contents(kept), before);
    EXPECT_FALSE(fs::exists(scratch / "new")); // the parents it made too
  }
}

// SIGTERM in the middle of a long render, to the real program.
TEST(Interrupts, SigtermDuringTheRenderExits143AndLeavesNothing) {
  ScratchFolder scratch;
  const fs::path patch = scratch.Write(
      "long.json", R"({"duration":600,"instances":{"clock":{"deliverable":"vh_clock"}},
                      "record":["clock.Clock","clock.Gate Ramp"]})");
  const std::string program = (fs::path(WV_PLUGIN_DIR) / ".." / "bin" / "wvhost").string();
  const std::string out = (scratch / "out").string();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::freopen("/dev/null", "w", stderr);
    execl(program.c_str(), program.c_str(), "run", patch.c_str(), "--out", out.c_str(),
          "--no-progress", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Until the run's hidden folder exists the run is still loading; the render follows at once.
  for (int i = 0; i < 500 && Entries(scratch.Path()).size() < 2; ++i) {
    usleep(10000);
  }
  usleep(200000);
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "stopped by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 143);
  EXPECT_EQ(Entries(scratch.Path()), (std::vector<std::string>{"long.json"}));
}

// --- what the JSON reader lets pass ------------------------------------------------------------

struct RefusedPatch {
  const char* name;
  std::string text;
  std::string message; // the whole message after "p.json: ", or its start
};

void PrintTo(const RefusedPatch& c, std::ostream* out) {
  *out << c.name;
}

class RefusedPatches : public testing::TestWithParam<RefusedPatch> {};

TEST_P(RefusedPatches, NameThePlaceInOneLine) {
  const RefusedPatch& c = GetParam();
  const wvhost::DeliverableFinder finder{WV_PLUGIN_DIR};
  try {
    (void)wvhost::ParsePatch(c.text, "p.json", finder);
    FAIL() << "the patch loaded";
  } catch (const wvhost::PatchError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("p.json: " + c.message, 0), 0u) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reader, RefusedPatches,
    testing::Values(
        // Last one used to win: the clock ran at 60.
        RefusedPatch{"DuplicatePin",
                     R"({"duration":1,"instances":{"clock":{"deliverable":"vh_clock",)"
                     R"("pins":{"Tempo":120,"Tempo":60}}}})",
                     "/instances/clock/pins/Tempo: the key 'Tempo' is given twice: at line 1, "
                     "column 70 and at line 1, column 82"},
        // Used to be reported as an unknown pin of the second instance's deliverable.
        RefusedPatch{"DuplicateInstance",
                     "{\"duration\":1,\"instances\":{\n"
                     " \"pitch\":{\"deliverable\":\"vh_pitchocttoarray\"},\n"
                     " \"pitch\":{\"deliverable\":\"vh_clock\",\"pins\":{\"Pitch\":\"1,\"}}}}",
                     "/instances/pitch: the key 'pitch' is given twice: at line 2, column 2 and at "
                     "line 3, column 2"},
        // Used to escape as the JSON library's own exception, without a place.
        RefusedPatch{"NumberBeyondDouble", R"({"duration":1e999,"instances":{}})",
                     "line 1, column 13: not valid JSON: the number 1e999 is out of range"},
        RefusedPatch{"PinBeyondFloat",
                     R"({"duration":1,"instances":{"clock":{"deliverable":"vh_clock",)"
                     R"("pins":{"Tempo":1e300}}}})",
                     "/instances/clock/pins/Tempo: clock.Tempo (input in volts): '1e+300' is "
                     "beyond the range of a float"},
        // Found by the patch loader's fuzz target: the file name was looked up with the throwing
        // form, whose exception escaped the loader.
        RefusedPatch{"DeliverableNameLongerThanAFileName",
                     R"({"duration":1,"instances":{"a":{"deliverable":")" + std::string(300, 'x') +
                         R"("}}})",
                     "/instances/a/deliverable: unknown deliverable 'xxxx"},
        // Used to be accepted and to fail after the render, naming the temporary file.
        RefusedPatch{"InstanceNameTooLongForAFileName",
                     R"({"duration":1,"instances":{")" + std::string(101, 'g') +
                         R"(":{"deliverable":"vh_gaterow"}}})",
                     "/instances/" + std::string(101, 'g') +
                         ": an instance name is at most 100 characters long"},
        RefusedPatch{"LabelTooLongForAFileName",
                     R"({"duration":1,"instances":{"g":{"deliverable":"vh_gaterow"}},)"
                     R"("timeline":[{"time":0,"snapshot":"g","label":")" +
                         std::string(101, 'l') + R"("}]})",
                     "/timeline/0/label: a label is at most 100 characters long"},
        RefusedPatch{"FractionIsNoWholeNumber", R"({"duration":1,"sample_rate":44100.5})",
                     "/sample_rate: the sample rate is a whole number, not 44100.5"},
        // A 2 MB patch of nested arrays: the pre-scan gave every level a copy of its pointer
        // (1.1 GB for a 60 KB patch 30,000 deep), and the reader would build every level.
        RefusedPatch{"NestingDeeperThanTheLimit",
                     R"({"duration":1,"_deep":)" + std::string(2'000'000, '['),
                     "line 1, column 86: the patch nests arrays and objects deeper than 64 "
                     "levels"},
        // A NUL in a key ended the message there.
        RefusedPatch{"NulInAKey",
                     R"({"duration":1,"instances":{"a\u0000b":{"deliverable":"vh_clock"}}})",
                     "/instances/a\\x00b: an instance name is made of letters, digits, '_' and "
                     "'-': 'a\\x00b'"},
        // Escape sequences and direction overrides reached the terminal as they were.
        RefusedPatch{"EscapesInAName",
                     R"({"duration":1,"instances":{"\u001b[2J\u202e":{"deliverable":"vh_clock"}}})",
                     "/instances/\\x1b[2J\\u202e: an instance name is made of letters"},
        // 18446744073709551615 used to become -1.
        RefusedPatch{"PointBeyondInt64",
                     R"({"duration":1,"instances":{"g":{"deliverable":"vh_gaterow"}},)"
                     R"("timeline":[{"time":0,"click":"g","point":[18446744073709551615,1]}]})",
                     "/timeline/0/point: a point is [x, y] in whole panel pixels"}),
    [](const testing::TestParamInfo<RefusedPatch>& info) { return std::string(info.param.name); });

// An unterminated text of 5 MB made a message of 5 MB: what the reader read last is cut short.
TEST(RefusedPatchText, AnUnterminatedTextOfMegabytesIsOneShortLine) {
  const wvhost::DeliverableFinder finder{WV_PLUGIN_DIR};
  try {
    (void)wvhost::ParsePatch(R"({"duration":1,"description":")" + std::string(5'000'000, 'a'),
                             "p.json", finder);
    FAIL() << "the patch loaded";
  } catch (const wvhost::PatchError& e) {
    const std::string message = e.what();
    EXPECT_LT(message.size(), 300u) << message.substr(0, 300);
    EXPECT_EQ(message.rfind("p.json: line 1, column 5000030: not valid JSON: ", 0), 0u) << message;
    EXPECT_NE(message.find("missing closing quote"), std::string::npos) << message;
    EXPECT_NE(message.find("(5000001 bytes)"), std::string::npos) << message;
  }
}

// 100000.0 used to be refused as "'1e+05' is not an integer" and 44100.0 as "a whole number, not
// 44100", while 2662655.0 passed.
TEST(WholeNumbers, AreWholeHoweverTheyAreWritten) {
  const wvhost::DeliverableFinder finder{WV_PLUGIN_DIR};
  const wvhost::LoadedPatch loaded = wvhost::ParsePatch(
      R"({"duration":1.0,"sample_rate":44100.0,"block_size":6.4e1,
          "instances":{"c":{"deliverable":"vh_counter","pins":{"Random Seed":100000.0,"End":8.0}},
                       "g":{"deliverable":"vh_gaterow","panel":[160.0,40]}},
          "timeline":[{"time":0,"click":"g","point":[15.0,2e1]}]})",
      "p.json", finder);
  EXPECT_EQ(loaded.patch->SampleRate(), 44100.0);
  EXPECT_EQ(loaded.patch->BlockSize(), 64);
  EXPECT_EQ(loaded.patch->PinText("c", "Random Seed"), "100000");
  EXPECT_EQ(loaded.patch->PinText("c", "End"), "8");
  EXPECT_EQ(loaded.patch->GetInstance("g").PanelWidth(), 160);
  ASSERT_EQ(loaded.timeline.size(), 2u); // the click: press and release
  EXPECT_EQ(loaded.timeline[0].x, 15);
  EXPECT_EQ(loaded.timeline[0].y, 20);
}

} // namespace
