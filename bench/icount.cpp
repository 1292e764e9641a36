// wv_icount CASE FRAMES: runs one fixed workload for scripts/icount.sh, which counts its
// instructions under callgrind. CASE is a module case (64-frame calls walking through its block)
// or "host" (the demo patch without recording, 64-frame blocks, after 5 s that cover its
// timeline). The script runs each case for two frame counts and takes the difference, so that
// loading and setting up cancel out.
#include "cases.h"
#include "demo_case.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: wv_icount CASE FRAMES\n");
    return 2;
  }
  const std::string name = argv[1];
  const std::uint64_t frames = std::strtoull(argv[2], nullptr, 10);
  try {
    if (name == "host") {
      wvhost::cli::LoadedPatch loaded =
          wvbench::LoadDemo(5.0 + static_cast<double>(frames) / 44100.0 + 1.0, false, 64);
      loaded.patch->Render(5 * 44100);
      loaded.patch->Render(frames);
      return 0;
    }
    const auto c = wvbench::MakeModuleCase(name);
    constexpr std::int32_t CALL = 64;
    std::int32_t offset = 0;
    for (std::uint64_t done = 0; done < frames; done += CALL) {
      c->instance->Process(offset, CALL);
      offset = (offset + CALL) % wvbench::PASS_FRAMES;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wv_icount: %s\n", e.what());
    return 1;
  }
  return 0;
}
