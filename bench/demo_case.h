// The demo patch (patches/demo.json) loaded through the development host's core, its timeline
// scheduled, lasting `seconds`.
#pragma once

#include "bench_host.h"

#include "host/patchfile/patch.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace wvbench {

wvhost::LoadedPatch LoadDemo(double seconds, bool recording, std::int32_t block_size);

// The demo's timeline (its edits and mouse input) is over by then: what follows is the steady
// patch that the figures compare.
inline constexpr double TIMELINE_SECONDS = 8.0;

// The demo's instances without the host: each made, given the values the patch holds after its
// timeline, its inputs pointing straight at the buffers of the outputs they are connected to, and
// processed in 64-frame calls in the patch's order. The modules' own cost of the demo.
struct DirectDemo {
  static constexpr std::int32_t BLOCK = 64;
  std::vector<std::unique_ptr<BufferArena>> arenas; // one per instance
  std::vector<std::unique_ptr<BenchInstance>> order;
  void Block(); // one 64-frame call of every instance
  // The same 64 frames in 1-frame calls, every instance at each frame: what the modules alone
  // cost in the host's 1-frame blocks.
  void BlockInFrames();
};
std::unique_ptr<DirectDemo> MakeDirectDemo();

} // namespace wvbench
