// Reads what the LV2 tests record, without a converter that clips sample values above 1.0:
//   lv2_test_tool floats WAV [CH...]    the float samples of a 32-bit float WAV, raw, to stdout:
//                                       every channel, or only those given (from 0), interleaved
//   lv2_test_tool runs WAV CHANNEL      the channel as runs, one "value frames" line per run
//   lv2_test_tool pixel XWD X Y         the colour of a pixel of an X window dump (Xvfb -fbdir),
//                                       as RRGGBB
// Exit status 1 when the file is not what it should be.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> ReadFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Be32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// The samples of a float WAV (format 3, or the extensible format holding floats), interleaved.
bool ReadFloats(const char* path, std::vector<float>& samples, int& channels) {
  const std::vector<unsigned char> data = ReadFile(path);
  if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 ||
      std::memcmp(data.data() + 8, "WAVE", 4) != 0) {
    std::cerr << path << ": not a WAV file\n";
    return false;
  }
  bool is_float = false;
  std::size_t at = 12;
  while (at + 8 <= data.size()) {
    const std::uint32_t size = Le32(&data[at + 4]);
    const unsigned char* body = &data[at + 8];
    if (at + 8 + size > data.size()) {
      break;
    }
    if (std::memcmp(&data[at], "fmt ", 4) == 0 && size >= 16) {
      const std::uint16_t format = Le16(body);
      channels = Le16(body + 2);
      const std::uint16_t bits = Le16(body + 14);
      is_float =
          bits == 32 && (format == 3 || (format == 0xFFFE && size >= 40 && Le16(body + 24) == 3));
    } else if (std::memcmp(&data[at], "data", 4) == 0) {
      if (!is_float || channels <= 0) {
        std::cerr << path << ": not 32-bit float samples\n";
        return false;
      }
      samples.resize(size / 4);
      std::memcpy(samples.data(), body, samples.size() * 4);
      return true;
    }
    at += 8 + size + (size & 1);
  }
  std::cerr << path << ": no data chunk\n";
  return false;
}

int Pixel(const char* path, long x, long y) {
  const std::vector<unsigned char> data = ReadFile(path);
  if (data.size() < 100) {
    std::cerr << path << ": not an X window dump\n";
    return 1;
  }
  // The header: 25 big-endian 32-bit fields (header size, version 7, format, depth, width,
  // height, ..., bits per pixel at 11, bytes per line at 12, ..., colour map entries at 19).
  const std::uint32_t header = Be32(&data[0]);
  const std::uint32_t width = Be32(&data[16]);
  const std::uint32_t height = Be32(&data[20]);
  const std::uint32_t byte_order = Be32(&data[28]);
  const std::uint32_t bits = Be32(&data[44]);
  const std::uint32_t line = Be32(&data[48]);
  const std::uint32_t colours = Be32(&data[76]);
  if (Be32(&data[4]) != 7 || bits != 32 || x < 0 || y < 0 || x >= static_cast<long>(width) ||
      y >= static_cast<long>(height)) {
    std::cerr << path << ": not a 32-bit dump holding (" << x << ", " << y << ")\n";
    return 1;
  }
  const std::size_t at =
      header + colours * 12 + static_cast<std::size_t>(y) * line + static_cast<std::size_t>(x) * 4;
  if (at + 4 > data.size()) {
    std::cerr << path << ": cut short\n";
    return 1;
  }
  const std::uint32_t value = byte_order == 0 ? Le32(&data[at]) : Be32(&data[at]);
  std::printf("%06X\n", value & 0xFFFFFF);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "floats" && argc >= 3) {
    std::vector<float> samples;
    int channels = 0;
    if (!ReadFloats(argv[2], samples, channels)) {
      return 1;
    }
    if (argc == 3) {
      std::fwrite(samples.data(), sizeof(float), samples.size(), stdout);
      return 0;
    }
    std::vector<std::size_t> picked;
    for (int i = 3; i < argc; ++i) {
      const int channel = std::stoi(argv[i]);
      if (channel < 0 || channel >= channels) {
        std::cerr << argv[2] << ": no channel " << channel << "\n";
        return 1;
      }
      picked.push_back(static_cast<std::size_t>(channel));
    }
    std::vector<float> out;
    for (std::size_t frame = 0; frame + static_cast<std::size_t>(channels) <= samples.size();
         frame += static_cast<std::size_t>(channels)) {
      for (const std::size_t channel : picked) {
        out.push_back(samples[frame + channel]);
      }
    }
    std::fwrite(out.data(), sizeof(float), out.size(), stdout);
    return 0;
  }
  if (command == "runs" && argc == 4) {
    std::vector<float> samples;
    int channels = 0;
    if (!ReadFloats(argv[2], samples, channels)) {
      return 1;
    }
    const int channel = std::stoi(argv[3]);
    if (channel < 0 || channel >= channels) {
      std::cerr << argv[2] << ": no channel " << channel << "\n";
      return 1;
    }
    long run = 0;
    float value = 0.0f;
    for (std::size_t i = static_cast<std::size_t>(channel); i < samples.size();
         i += static_cast<std::size_t>(channels)) {
      if (run > 0 && std::memcmp(&samples[i], &value, sizeof value) != 0) {
        std::printf("%.9g %ld\n", value, run);
        run = 0;
      }
      value = samples[i];
      ++run;
    }
    if (run > 0) {
      std::printf("%.9g %ld\n", value, run);
    }
    return 0;
  }
  if (command == "pixel" && argc == 5) {
    return Pixel(argv[2], std::stol(argv[3]), std::stol(argv[4]));
  }
  std::cerr << "usage: lv2_test_tool floats WAV [CHANNEL...] | runs WAV CHANNEL | pixel XWD X Y\n";
  return 2;
}
