// Helpers of the command-line tests: a scratch folder per test, and readers for the files a run
// writes (WAV through libsndfile, PNG through libpng).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace clitest {

// A fresh folder, removed with everything in it at destruction.
class ScratchFolder {
public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
  // Writes a text file and answers its path.
  std::filesystem::path Write(const std::string& name, const std::string& text) const;

private:
  std::filesystem::path m_path;
};

// Names of the entries of a folder, sorted; hidden ones included.
std::vector<std::string> Entries(const std::filesystem::path& folder);

// A file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// What a command wrote and the exit code it answered.
struct Output {
  int code = 0;
  std::string out;
  std::string err;
};
// `wvhost run` in-process on the built deliverables, without a progress bar; `after_write` hears
// each file once it is written.
Output Render(const std::filesystem::path& patch, const std::filesystem::path& out_dir,
              std::function<void(const std::string&)> after_write = {});

struct Wav {
  int channels = 0;
  int sample_rate = 0;
  int format = 0;                       // libsndfile format code
  std::vector<std::vector<float>> data; // per channel
};
// Reads a WAV with libsndfile; fails the test (and answers an empty Wav) when it cannot.
Wav ReadWav(const std::filesystem::path& path);

struct Png {
  bool signature = false; // the eight PNG signature bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;                               // decoded, 3 bytes per pixel
  std::uint32_t Pixel(std::uint32_t x, std::uint32_t y) const; // 0xRRGGBB
};
// Reads a PNG's signature and decodes it with libpng.
Png ReadPng(const std::filesystem::path& path);

} // namespace clitest
