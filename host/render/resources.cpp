/*
 * Estimates from a patch's frame count and recorded signals how many bytes its render will write,
 * and refuses the render when they cannot fit. CheckResources takes the figures from EstimateNeed,
 * holds each WAV to the 32-bit size limit, and then compares the total with the free space
 * FreeDisk finds. A failed test throws PatchError with sizes made readable by Size; passing
 * returns silently, with nothing created or reserved on the disk.
 */
#include "host/render/resources.h"

#include "host/render/outputs.h"

#include <cstdio>
#include <optional>
#include <string>
#include <sys/statvfs.h>
#include <utility>

namespace wvhost {
namespace {

// statvfs needs a path that exists, and the output folder may not be there yet, so the nearest
// existing ancestor answers for it: with only /data present, /data/a/b is measured at /data.
std::optional<std::uint64_t> FreeDisk(std::filesystem::path folder) {
  std::error_code ec;
  folder = std::filesystem::absolute(folder, ec);
  while (!folder.empty() && !std::filesystem::exists(folder, ec)) {
    // The root is its own parent; without this test the climb would never end there.
    if (folder == folder.parent_path()) {
      return std::nullopt;
    }
    folder = folder.parent_path();
  }
  struct statvfs fs;
  if (folder.empty() || statvfs(folder.c_str(), &fs) != 0) {
    return std::nullopt;
  }
  // f_bavail counts the blocks an unprivileged process may use, in units of f_frsize. The cast
  // comes first so that the product is formed in 64 bits.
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
  // Headers are a few dozen bytes; 4 KB covers them and the small pictures.
  constexpr std::uint64_t HEADERS = 4096;
  const std::uint64_t frames = loaded.frames;
  const std::uint64_t signals = loaded.record.size();
  ResourceNeed need;
  if (signals > 0) {
    // For example, 48000 frames of 2 signals need 4096 + 48000 * 4 * 2 = 388096 bytes.
    need.signals_wav_bytes = HEADERS + frames * 4 * signals; // a float a frame and signal
  }
  if (loaded.voice) {
    need.voice_wav_bytes = HEADERS + frames * 2; // 16 bits a frame
  }
  // HEADERS is added once more for the pictures, so the need is 4096 bytes even when there is no
  // WAV to write.
  need.disk_bytes = HEADERS + need.signals_wav_bytes + need.voice_wav_bytes;
  return need;
}

void CheckResources(const LoadedPatch& loaded, const std::filesystem::path& out_dir) {
  const ResourceNeed need = EstimateNeed(loaded);
  const std::string what = std::to_string(loaded.frames) + " frames of " +
                           std::to_string(loaded.record.size()) + " recorded signals";
  constexpr std::uint64_t WAV_LIMIT = 0xFFFFFFFFull; // its sizes are 32 bits
  for (const auto& [name, bytes] :
       {std::pair{SIGNALS_WAV, need.signals_wav_bytes}, {VOICE_WAV, need.voice_wav_bytes}}) {
    // Checked before the disk, since freeing space would not help a file its format cannot hold.
    // The advice on pins goes to the signals file alone: the voice's size depends on the frames
    // only.
    if (bytes > WAV_LIMIT) {
      throw PatchError(loaded.file + ": " + name + " of " + what + " would need about " +
                       Size(bytes) + ", and a WAV file holds at most 4.0 GB; shorten the " +
                       "duration" +
                       (std::string(name) == SIGNALS_WAV ? " or record fewer pins" : ""));
    }
  }
  if (const std::optional<std::uint64_t> disk = FreeDisk(out_dir);
      disk && need.disk_bytes > *disk) {
    throw PatchError(loaded.file + ": the files of " + what + " need about " +
                     Size(need.disk_bytes) + " on disk, and " + Size(*disk) + " are free in " +
                     "'" + out_dir.string() + "'");
  }
}

} // namespace wvhost
