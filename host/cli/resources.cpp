#include "resources.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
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
  const std::uint64_t signals = loaded.record.size();
  // A recorded signal of a sample stream takes its recording's samples over, and the voice hears
  // the recorded signals it shares; what the voice hears besides is copied from a recording that
  // stays, which for a sample stream holds a float a frame as well.
  std::uint64_t voice_floats = 0;
  if (loaded.voice) {
    const auto& numbers = loaded.record_numbers;
    std::set<std::size_t> kept;
    for (const std::size_t number : {loaded.voice_pitch, loaded.voice_gate}) {
      if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) {
        const bool samples = loaded.patch->Recording(number).datatype == DT_FSAMPLE;
        voice_floats += 1 + (samples && kept.insert(number).second ? 1 : 0);
      }
    }
  }
  ResourceNeed need;
  // A float a frame for each of them; the files are written from them as they are (the voice's
  // sound made as it is written), the snapshot pictures as they are taken.
  need.memory_bytes = frames * 4 * (signals + voice_floats);
  need.disk_bytes = 4096 + frames * (4 * signals + 2 * (loaded.voice ? 1 : 0));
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
