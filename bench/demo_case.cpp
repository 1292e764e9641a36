#include "demo_case.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>

namespace wvbench {

namespace {

// The demo patch, lasting `seconds`, without its recording and voice unless asked for.
std::string DemoText(double seconds, bool recording, std::int32_t block_size) {
  std::ifstream file(std::string(WV_SOURCE_DIR) + "/patches/demo.json");
  std::stringstream text;
  text << file.rdbuf();
  nlohmann::json root = nlohmann::json::parse(text.str());
  if (!recording) {
    root.erase("record");
    root.erase("voice");
  }
  root["block_size"] = block_size;
  root["duration"] = seconds;
  return root.dump();
}

} // namespace

wvhost::cli::LoadedPatch LoadDemo(double seconds, bool recording, std::int32_t block_size) {
  const wvhost::cli::DeliverableFinder finder{WV_PLUGIN_DIR};
  wvhost::cli::LoadedPatch loaded =
      wvhost::cli::ParsePatch(DemoText(seconds, recording, block_size), "demo.json", finder,
                              std::string(WV_SOURCE_DIR) + "/patches");
  wvhost::cli::StartPatch(loaded);
  for (const wvhost::cli::PatchAction& a : loaded.timeline) {
    if (a.kind == wvhost::cli::PatchAction::Kind::Set) {
      loaded.patch->ScheduleSetPin(a.frame, a.instance, a.pin, a.value);
    } else if (a.kind == wvhost::cli::PatchAction::Kind::Mouse) {
      loaded.patch->ScheduleMouse(a.frame, a.instance, a.mouse, a.x, a.y);
    }
  }
  return loaded;
}

} // namespace wvbench
