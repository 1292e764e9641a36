// What a render will write, estimated from the patch before any frame is rendered, so that a patch
// whose files cannot be written fails at once with the figures instead of after hours with a full
// disk or a file too long for its format. Memory is not estimated: the recorded signals and the
// voice are written as the render goes, so what a render holds does not grow with its duration.
#pragma once

#include "host/patchfile/patch.h"

#include <cstdint>
#include <filesystem>

namespace wvhost {

struct ResourceNeed {
  std::uint64_t signals_wav_bytes = 0; // 0 when nothing is recorded
  std::uint64_t voice_wav_bytes = 0;   // 0 without a voice
  std::uint64_t disk_bytes = 0;        // the WAV files and room for the pictures
};

ResourceNeed EstimateNeed(const LoadedPatch& loaded);

// Throws PatchError with the figures when a WAV file would be longer than the format holds (its
// sizes are 32 bits) or the free space where `out_dir` would be cannot hold the need. Free space
// the system does not tell is not checked.
void CheckResources(const LoadedPatch& loaded, const std::filesystem::path& out_dir);

} // namespace wvhost
