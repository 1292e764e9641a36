// Hostile and unlucky runs of wvhost, each kept with the input that once showed a fault: outputs
// that share a file name, a commit that fails halfway, deliverables named by relative paths.
#include "cli_test_support.h"
#include "commands.h"
#include "output_dir.h"
#include "patch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;
using clitest::Entries;
using clitest::ScratchFolder;
using wvhost::cli::OutputError;
using wvhost::cli::OutputFolder;

struct Output {
  int code = 0;
  std::string out;
  std::string err;
};

Output Render(const fs::path& patch, const fs::path& out_dir) {
  wvhost::cli::RunOptions options;
  options.patch = patch;
  options.out_dir = out_dir;
  options.plugin_dir = WV_PLUGIN_DIR;
  options.progress = wvhost::cli::Progress::Never;
  std::ostringstream out;
  std::ostringstream err;
  Output o;
  o.code = wvhost::cli::RunRender(options, out, err);
  o.out = out.str();
  o.err = err.str();
  return o;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every entry of a folder with its content.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const std::string& name : Entries(folder)) {
    contents[name] = Read(folder / name);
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

TEST(OutputNames, CommitFailingHalfwayPutsTheEarlierFilesBack) {
  ScratchFolder scratch;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    std::ofstream(scratch / name) << "old " << name;
  }
  // Where b.txt of the earlier run is moved aside while committing, a folder that is not empty:
  // a.txt is replaced already when b.txt cannot be.
  const std::string aside = ".b.txt.old.tmp-" + std::to_string(::getpid());
  fs::create_directories(scratch / aside / "in-the-way");
  {
    OutputFolder folder(scratch.Path());
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      std::ofstream(folder.Stage(name)) << "new " << name;
    }
    EXPECT_THROW(folder.Commit(), OutputError);
  }
  EXPECT_EQ(Entries(scratch.Path()), (std::vector<std::string>{aside, "a.txt", "b.txt", "c.txt"}));
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    EXPECT_EQ(Read(scratch / name), std::string("old ") + name);
  }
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

  const wvhost::cli::DeliverableFinder finder{WV_PLUGIN_DIR};
  const wvhost::cli::LoadedPatch loaded = wvhost::cli::LoadPatch("p.json", finder);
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

} // namespace
