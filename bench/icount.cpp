// wv_icount CASE FRAMES: runs one fixed workload for scripts/icount.sh, which counts its
// instructions under callgrind. CASE is a module case (64-frame calls walking through its block)
// on the rare input set, or the same followed by "-between" or "-dense" for the other sets, or
// "host" (the demo patch without recording, 64-frame blocks, after 5 s that cover its timeline),
// "host-events" (the same with 4 more events in every block) or "host-1frame" (the same in 1-frame
// blocks), or "direct" (the demo's instances driven without the host) and "direct-1frame" (the same
// in 1-frame calls), or "chained-start", for which FRAMES is a number of instances: a chained
// scaling patch (scaling_patch.h) of that many instances read, made, started and its first 10 ms
// rendered. The script runs each case for two frame counts and takes the difference, so that
// loading and setting up cancel out.
#include "cases.h"
#include "demo_case.h"
#include "scaling_patch.h"
#include "workloads.h"

#include "host/patchfile/patch.h"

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
    if (name == "host" || name == "host-events" || name == "host-1frame") {
      constexpr std::uint64_t WARM_UP = 5 * 44100;
      const std::int32_t block = name == "host-1frame" ? 1 : 64;
      wvhost::LoadedPatch loaded =
          wvbench::LoadDemo(static_cast<double>(WARM_UP + frames) / 44100.0 + 1.0, false, block);
      if (name == "host-events") {
        // As in wv_bench: the gate maker's "Shuffle" set again 4 times in every 64-frame block.
        // The value is read once; what is counted besides the events is keeping the actions.
        const wvhost::WVValue swing = loaded.patch->ParseValue("gate", "Shuffle", "40");
        for (std::uint64_t at = WARM_UP; at < WARM_UP + frames; at += 64) {
          for (std::uint64_t offset : {8u, 24u, 40u, 56u}) {
            loaded.patch->ScheduleSetPinValue(at + offset, "gate", "Shuffle", swing);
          }
        }
      }
      loaded.patch->Render(WARM_UP);
      loaded.patch->Render(frames);
      return 0;
    }
    if (name == "chained-start") {
      const wvhost::DeliverableFinder finder{WV_PLUGIN_DIR};
      wvhost::LoadedPatch loaded =
          wvhost::ParsePatch(wvbench::ScalingPatch(static_cast<std::int32_t>(frames), true, 1.0),
                             "scaling.json", finder);
      wvhost::StartPatch(loaded);
      loaded.patch->Render(441);
      return 0;
    }
    if (name == "direct" || name == "direct-1frame") {
      const auto direct = wvbench::MakeDirectDemo();
      for (std::uint64_t done = 0; done < frames; done += wvbench::DirectDemo::BLOCK) {
        if (name == "direct") {
          direct->Block();
        } else {
          direct->BlockInFrames();
        }
      }
      return 0;
    }
    if (name.find('/') != std::string::npos) {
      for (const wvbench::WorkloadMaker& maker : wvbench::ModuleWorkloads()) {
        if (maker.name == name) {
          const auto workload = maker.make();
          for (std::uint64_t done = 0; done < frames; done += wvbench::PASS_FRAMES) {
            workload->Pass(64);
          }
          return 0;
        }
      }
      std::fprintf(stderr, "wv_icount: no workload '%s'\n", name.c_str());
      return 1;
    }
    std::string module = name;
    wvbench::InputSet set = wvbench::InputSet::RARE;
    for (const char* suffix : {"-between", "-dense"}) {
      const std::string s = suffix;
      if (module.size() > s.size() && module.ends_with(s)) {
        set = wvbench::ParseSet(s.substr(1));
        module.resize(module.size() - s.size());
      }
    }
    const auto c = wvbench::MakeModuleCase(module, set);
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
