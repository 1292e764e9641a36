#include "resources.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <sys/statvfs.h>

namespace wvhost::cli {
namespace {

std::optional<std::uint64_t> AvailableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kilobytes = 0;
  std::string unit;
  while (meminfo >> key >> kilobytes >> unit) {
    if (key == "MemAvailable:") {
      return kilobytes * 1024;
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> FreeDisk(std::filesystem::path folder) {
  std::error_code ec;
  folder = std::filesystem::absolute(folder, ec);
  while (!folder.empty() && !std::filesystem::exists(folder, ec)) {
    if (folder == folder.parent_path()) {
      return std::nullopt;
    }
    folder = folder.parent_path();
  }
  struct statvfs fs;
  if (folder.empty() || statvfs(folder.c_str(), &fs) != 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

std::string Size(std::uint64_t bytes) {
  char text[32];
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  if (mb >= 1024.0) {
    std::snprintf(text, sizeof text, "%.1f GB", mb / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", mb);
  }
  return text;
}

} // namespace

ResourceNeed EstimateNeed(const LoadedPatch& loaded) {
  const std::uint64_t frames = loaded.frames;
  std::uint64_t sample_recordings = 0;
  for (const WVRecording& r : loaded.patch->Recordings()) {
    sample_recordings += r.datatype == DT_FSAMPLE ? 1 : 0;
  }
  const std::uint64_t signals = loaded.record.size();
  const std::uint64_t voice = loaded.voice ? 1 : 0;
  std::uint64_t voice_signals = 0; // those the voice hears that are not recorded signals too
  if (loaded.voice) {
    const auto& numbers = loaded.record_numbers;
    for (const std::size_t number : {loaded.voice_pitch, loaded.voice_gate}) {
      voice_signals += std::find(numbers.begin(), numbers.end(), number) == numbers.end() ? 1 : 0;
    }
  }
  ResourceNeed need;
  // A float a frame: each sample recording, each signal made of a recording, and for the voice
  // its sound and the signals it hears that are not recorded anyway; the WAV of the signals is
  // written from them as it goes, the snapshot pictures as they are taken.
  need.memory_bytes = frames * 4 * (sample_recordings + signals + voice_signals + voice);
  need.disk_bytes = 4096 + frames * (4 * signals + 2 * voice);
  return need;
}

void CheckResources(const LoadedPatch& loaded, const std::filesystem::path& out_dir) {
  const ResourceNeed need = EstimateNeed(loaded);
  const std::string what = std::to_string(loaded.frames) + " frames of " +
                           std::to_string(loaded.record.size()) + " recorded signals";
  if (const std::optional<std::uint64_t> memory = AvailableMemory();
      memory && need.memory_bytes > *memory) {
    throw PatchError(loaded.file + ": rendering " + what + " needs about " +
                     Size(need.memory_bytes) + " of memory, and " + Size(*memory) +
                     " are available; shorten the duration or record fewer pins");
  }
  if (const std::optional<std::uint64_t> disk = FreeDisk(out_dir);
      disk && need.disk_bytes > *disk) {
    throw PatchError(loaded.file + ": the files of " + what + " need about " +
                     Size(need.disk_bytes) + " on disk, and " + Size(*disk) + " are free in " +
                     "'" + out_dir.string() + "'");
  }
}

} // namespace wvhost::cli
