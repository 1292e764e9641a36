// The example patches of docs/examples/ and the pictures docs/modules.md shows from them: every
// example renders, and every picture it makes matches the one committed in docs/images/modules/,
// so that the module reference cannot drift from what the modules do. Panels must match pixel for
// pixel; plots may differ in a few pixels of text, where font rendering varies between machines.
#include "cli_test_support.h"
#include "host/cli/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace {
namespace fs = std::filesystem;
using clitest::ScratchFolder;

const fs::path EXAMPLES = fs::path(WV_SOURCE_DIR) / "docs" / "examples";
const fs::path IMAGES = fs::path(WV_SOURCE_DIR) / "docs" / "images" / "modules";
constexpr const char* REGENERATE = "regenerate the pictures with scripts/module-pictures.sh";

std::vector<std::string> Examples() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(EXAMPLES)) {
    if (entry.path().extension() == ".json") {
      names.push_back(entry.path().stem().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Pixels that differ by more than anti-aliasing noise in any channel.
std::size_t DifferingPixels(const clitest::Png& a, const clitest::Png& b) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (std::abs(static_cast<int>(a.rgb[i + c]) - static_cast<int>(b.rgb[i + c])) > 64) {
        ++count;
        break;
      }
    }
  }
  return count;
}

class DocExamples : public ::testing::TestWithParam<std::string> {};

TEST_P(DocExamples, RendersThePicturesTheReferenceShows) {
  const std::string name = GetParam();
  ScratchFolder scratch;
  wvhost::cli::RunOptions options;
  options.patch = EXAMPLES / (name + ".json");
  options.out_dir = scratch / "out";
  options.plugin_dir = WV_PLUGIN_DIR;
  options.progress = wvhost::cli::Progress::Never;
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(wvhost::cli::RunRender(options, out, err), 0) << err.str();
  EXPECT_EQ(out.str().find("host warnings"), std::string::npos) << out.str();

  std::vector<std::string> made;
  for (const auto& entry : fs::directory_iterator(options.out_dir)) {
    if (entry.path().extension() == ".png") {
      made.push_back(name + "-" + entry.path().filename().string());
    }
  }
  std::vector<std::string> committed;
  for (const auto& entry : fs::directory_iterator(IMAGES)) {
    const std::string file = entry.path().filename().string();
    // "vh_multislider-" does not take the pictures of "vh_multislider_int-".
    if (file.rfind(name + "-", 0) == 0) {
      committed.push_back(file);
    }
  }
  std::sort(made.begin(), made.end());
  std::sort(committed.begin(), committed.end());
  ASSERT_EQ(made, committed) << REGENERATE;

  const std::string reference = clitest::ReadFile(fs::path(WV_SOURCE_DIR) / "docs" / "modules.md");
  for (const std::string& file : made) {
    SCOPED_TRACE(file);
    EXPECT_NE(reference.find("images/modules/" + file), std::string::npos)
        << "docs/modules.md does not show " << file;
    const clitest::Png fresh = clitest::ReadPng(options.out_dir / file.substr(name.size() + 1));
    const clitest::Png kept = clitest::ReadPng(IMAGES / file);
    ASSERT_EQ(fresh.width, kept.width) << REGENERATE;
    ASSERT_EQ(fresh.height, kept.height) << REGENERATE;
    const std::size_t differing = DifferingPixels(fresh, kept);
    const bool plot = file == name + "-signals.png";
    const std::size_t allowed = plot ? fresh.rgb.size() / 3 / 500 : 0;
    EXPECT_LE(differing, allowed) << REGENERATE;
  }
}

// A new user's three patches, written from the reference alone: a clock at 90 BPM into a counter
// in "Fwd+Back" from 1 to 8, a randomised gate row into array-to-sequence, a multi-slider drawn by
// mouse. Each runs first time, and its summary reads in volts and names.
struct FirstPatch {
  const char* example;
  std::vector<std::string> lines; // each a regular expression one summary line matches
};

class FirstPatches : public ::testing::TestWithParam<FirstPatch> {};

TEST_P(FirstPatches, RunAndReadInThePatchsUnits) {
  ScratchFolder scratch;
  wvhost::cli::RunOptions options;
  options.patch = EXAMPLES / (std::string(GetParam().example) + ".json");
  options.out_dir = scratch / "out";
  options.plugin_dir = WV_PLUGIN_DIR;
  options.progress = wvhost::cli::Progress::Never;
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(wvhost::cli::RunRender(options, out, err), 0) << err.str();
  for (const std::string& line : GetParam().lines) {
    const std::regex re(line);
    bool found = false;
    std::istringstream lines(out.str());
    for (std::string l; std::getline(lines, l);) {
      found = found || std::regex_match(l, re);
    }
    EXPECT_TRUE(found) << "no line like " << line << " in\n" << out.str();
  }
}

INSTANTIATE_TEST_SUITE_P(
    NewUser, FirstPatches,
    ::testing::Values(
        FirstPatch{"vh_counter",
                   {R"(  clock\.Clock +-5 V to 5 V +29 changes)",
                    // 90 pulses a minute: back and forth between 1 and 8 in ten seconds.
                    R"(  counter\.Count +1 V to 8 V +14 changes)",
                    R"(  counter\.Mode +Fwd\+Back +0 changes)"}},
        FirstPatch{"vh_gaterow",
                   {R"(  seq\.Out +0 V to 10 V +\d+ changes)",
                    R"(  gates\.Array +0,1,0,1,1,1,1,1,1,1,0,1,0,1,0,0,)",
                    R"(  panel-gates\.png +panel of gates at the end, 320 x 40)"}},
        FirstPatch{"vh_multislider",
                   {R"(  sliders\.Output +0\.625 V to 9\.375 V +14 changes)",
                    R"(  panel-sliders\.png +panel of sliders at the end, 320 x 160)"}}),
    [](const auto& info) { return std::string(info.param.example); });

INSTANTIATE_TEST_SUITE_P(Examples, DocExamples, ::testing::ValuesIn(Examples()),
                         [](const auto& info) { return info.param; });

} // namespace
