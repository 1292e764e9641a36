/*
 * Gives command-line tests a private folder to work in, runs the render command in-process with
 * its output streams captured, and turns the files it wrote into plain structs a test can compare.
 * A typical path is ScratchFolder, then Render into a folder below it, then Entries and the
 * readers on the result. A WAV or PNG that cannot be read is recorded as a non-fatal failure, so
 * the test carries on with whatever the struct holds by then.
 */
#include "cli_test_support.h"

#include "host/cli/commands.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace clitest {
namespace fs = std::filesystem;

// The process id keeps parallel test processes apart, and the counter keeps several folders of one
// test apart.
ScratchFolder::ScratchFolder() {
  static std::atomic<int> counter{0};
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::ostringstream text;
  text << "wvhost-cli-" << ::getpid() << "-" << counter++;
  // Outside a running test there is no current test info, and the name ends at the counter.
  if (test != nullptr) {
    text << "-" << test->name();
  }
  std::string name = text.str();
  // Parameterised tests have a slash in their name: "Renders/0" would make a nested folder, so it
  // becomes "Renders_0".
  std::replace(name.begin(), name.end(), '/', '_');
  m_path = fs::temp_directory_path() / name;
  fs::remove_all(m_path);
  fs::create_directories(m_path);
}

ScratchFolder::~ScratchFolder() {
  // The error code overload reports failure without throwing; an exception leaving a destructor
  // would end the test program.
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

fs::path ScratchFolder::Write(const std::string& name, const std::string& text) const {
  const fs::path path = m_path / name;
  // The temporary stream is closed at the end of this statement, so the text is written out before
  // the path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list instead of an exception.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

Wav ReadWav(const fs::path& path) {
  Wav wav;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
    return wav;
  }
  wav.channels = info.channels;
  wav.sample_rate = info.samplerate;
  wav.format = info.format;
  std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
  const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  // After a short read the channels still have the full length, with zeros for the missing frames.
  EXPECT_EQ(read, info.frames);
  wav.data.assign(static_cast<std::size_t>(info.channels),
                  std::vector<float>(static_cast<std::size_t>(info.frames)));
  // Splits the interleaved samples by channel: in a stereo file, frame 3 of channel 1 comes from
  // index 3 * 2 + 1 = 7.
  for (sf_count_t f = 0; f < info.frames; ++f) {
    for (int c = 0; c < info.channels; ++c) {
      wav.data[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)] =
          interleaved[static_cast<std::size_t>(f * info.channels + c)];
    }
  }
  return wav;
}

std::uint32_t Png::Pixel(std::uint32_t x, std::uint32_t y) const {
  // Rows follow each other without padding: with a width of 4, pixel (1, 2) starts at byte (2 * 4
  // + 1) * 3 = 27. The index is unchecked, so x and y must lie inside the image.
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
  return (static_cast<std::uint32_t>(rgb[i]) << 16) |
         (static_cast<std::uint32_t>(rgb[i + 1]) << 8) | rgb[i + 2];
}

Png ReadPng(const fs::path& path) {
  Png png;
  {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[8] = {};
    in.read(reinterpret_cast<char*>(head), 8);
    static const unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A file shorter than eight bytes fails on the count.
    png.signature = in.gcount() == 8 && std::equal(head, head + 8, SIGNATURE);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    ADD_FAILURE() << "cannot read " << path << ": " << image.message;
    return png;
  }
  // The format must be set before PNG_IMAGE_SIZE, which derives the buffer size from it; libpng
  // converts other colour types to it while decoding.
  image.format = PNG_FORMAT_RGB;
  png.width = image.width;
  png.height = image.height;
  png.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr) == 0) {
    ADD_FAILURE() << "cannot decode " << path << ": " << image.message;
  }
  png_image_free(&image);
  return png;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

Output Render(const fs::path& patch, const fs::path& out_dir,
              std::function<void(const std::string&)> after_write) {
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

} // namespace clitest
