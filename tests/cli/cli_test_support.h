// Helpers of the command-line tests: a scratch folder per test, and readers for the files a run
// writes (WAV through libsndfile, PNG through libpng).
#pragma once

#include <cstdint>
#include <filesystem>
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
