// What a render will hold in memory and write to disk, estimated from the patch before any frame
// is rendered, so that a patch that cannot fit fails at once with the figures instead of after
// hours with an allocation failure or a full disk.
#pragma once

#include "patch.h"

#include <cstdint>
#include <filesystem>

namespace wvhost::cli {

struct ResourceNeed {
  std::uint64_t memory_bytes = 0;
  std::uint64_t disk_bytes = 0;
};

// Recordings of sample pins (a float a frame), the signals made of them and of the other
// recordings, the voice and the WAV files.
ResourceNeed EstimateNeed(const LoadedPatch& loaded);

// Throws PatchError naming both figures when the memory available (MemAvailable) or the free
// space where `out_dir` would be cannot hold the need. A figure the system does not tell is not
// checked.
void CheckResources(const LoadedPatch& loaded, const std::filesystem::path& out_dir);

} // namespace wvhost::cli
