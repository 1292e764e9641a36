// The one list of a render's files: a run writes exactly the files it names (and a file for each
// snapshot), whatever the patch records, draws or voices.
#include "cli_test_support.h"
#include "host/patchfile/patch.h"
#include "host/render/output_dir.h"
#include "host/render/outputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;
using namespace wvhost;

// The patch is the JSON text itself, written to a scratch file by the test, so each case stands
// alone without a fixture on disk.
struct PatchCase {
  const char* name;
  const char* patch;
};

class RenderFilesTest : public ::testing::TestWithParam<PatchCase> {};

// Renders the patch, then loads the same file again and builds the expected names from
// RenderFilesOf, so an unlisted file fails as surely as a missing one.
TEST_P(RenderFilesTest, RunWritesTheListedFiles) {
  clitest::ScratchFolder scratch;
  const fs::path patch = scratch.Write("p.json", GetParam().patch);
  const clitest::Output o = clitest::Render(patch, scratch / "out");
  // Stops here with the run's error text, since a failed render would otherwise show up only as a
  // puzzling difference between lists.
  ASSERT_EQ(o.code, 0) << o.err;

  const LoadedPatch loaded = LoadPatch(patch, DeliverableFinder{WV_PLUGIN_DIR});
  const RenderFiles files = RenderFilesOf(loaded);
  // The marker is expected in every case, even when nothing is recorded, drawn or voiced.
  std::vector<std::string> expected = {MARKER_NAME};
  // One flag stands for two files: the samples and their plot come together or not at all.
  if (files.signals) {
    expected.insert(expected.end(), {SIGNALS_WAV, SIGNALS_PNG});
  }
  for (const std::string& instance : files.panels) {
    expected.push_back(PanelFile(instance));
  }
  // Snapshots come from the timeline, not from RenderFiles; "Everything" adds one, for gates
  // labelled mid. Two with the same instance and label would put one name in the list twice, which
  // no folder can match.
  for (const PatchAction& a : loaded.timeline) {
    if (a.kind == PatchAction::Kind::Snapshot) {
      expected.push_back(SnapshotFile(a.instance, a.label));
    }
  }
  if (files.voice) {
    expected.push_back(VOICE_WAV);
  }
  // Names were gathered by kind, so they are sorted before the exact, order-sensitive comparison
  // with the folder's entries.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(clitest::Entries(scratch / "out"), expected);
}

INSTANTIATE_TEST_SUITE_P(Patches, RenderFilesTest,
                         ::testing::Values(PatchCase{"Everything", R"({"duration": 0.1,
          "instances": {"clock": {"deliverable": "vh_clock"},
                        "gates": {"deliverable": "vh_gaterow"},
                        "seq": {"deliverable": "vh_arraytoseq"}},
          "record": ["clock.Clock"],
          "timeline": [{"time": 0.05, "snapshot": "gates", "label": "mid"}],
          "voice": {"pitch": "clock.Gate Ramp", "gate": "clock.Clock"}})"},
                                           PatchCase{"PanelsOnly", R"({"duration": 0.1,
          "instances": {"notes": {"deliverable": "vh_multislider_int"},
                        "gates": {"deliverable": "vh_gaterow"}}})"},
                                           PatchCase{"SignalsOnly", R"({"duration": 0.1,
          "instances": {"clock": {"deliverable": "vh_clock"}}, "record": ["clock.Gate Ramp"]})"},
                                           PatchCase{"Nothing", R"({"duration": 0.1,
          "instances": {"clock": {"deliverable": "vh_clock"}}})"}),
                         [](const ::testing::TestParamInfo<PatchCase>& info) {
                           // Becomes part of the test's name, so it must be unique and hold only
                           // letters, digits or underscores.
                           return std::string(info.param.name);
                         });

} // namespace
