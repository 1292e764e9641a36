// Fuzzes the patch loader: the bytes are a patch file. What loads is started and rendered for a
// short stretch with its timeline (pin values, mouse input, snapshots of the panels).
//
// What must hold: the loader answers every text with a patch or a PatchError, never another
// exception, a crash or a sanitizer report; a patch it accepts starts and renders without a host
// error, since loading checks everything a render needs.
#include "host/patchfile/patch.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#ifndef WV_FUZZ_PLUGIN_DIR
#error "WV_FUZZ_PLUGIN_DIR names the folder of the deliverables"
#endif

namespace {

constexpr std::uint64_t FRAME_LIMIT = 2048;     // frames rendered per input
constexpr std::int32_t PAINT_SIDE_LIMIT = 1024; // larger panels only cost time here

// Deliverables named by path could load any library of the machine into the fuzzer; such inputs
// are left out (the loader's path rules have tests of their own).
bool NamesOnlyDeliverablesByName(const std::string& text) {
  const auto root = nlohmann::json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object() || !root.contains("instances") ||
      !root["instances"].is_object()) {
    return true;
  }
  for (const auto& entry : root["instances"]) {
    if (!entry.is_object() || !entry.contains("deliverable") || !entry["deliverable"].is_string()) {
      continue;
    }
    const std::string name = entry["deliverable"].get<std::string>();
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find(".so") != std::string::npos || name.find(".dll") != std::string::npos ||
        name.find('\0') != std::string::npos) {
      return false;
    }
  }
  return true;
}

// Every deliverable stays loaded for the whole run: the fuzzer reads the coverage counters of the
// libraries after each input, and a patch's own handles go with it.
std::vector<std::shared_ptr<const wvhost::WVDeliverable>> g_loaded;

void Snapshot(wvhost::WVEngine& patch, const std::string& instance) {
  const wvhost::WVInstance& target = patch.GetInstance(instance);
  if (target.PanelWidth() <= PAINT_SIDE_LIMIT && target.PanelHeight() <= PAINT_SIDE_LIMIT) {
    patch.Paint(instance);
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const wvhost::DeliverableFinder finder{WV_FUZZ_PLUGIN_DIR};
  for (const std::string& name : finder.Available()) {
    g_loaded.push_back(finder.Load(name));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!NamesOnlyDeliverablesByName(text)) {
    return -1; // not kept in the corpus
  }
  const wvhost::DeliverableFinder finder{WV_FUZZ_PLUGIN_DIR};
  wvhost::LoadedPatch loaded;
  try {
    loaded = wvhost::ParsePatch(text, "fuzz.json", finder, "/nonexistent");
  } catch (const wvhost::PatchError&) {
    return 0;
  }
  wvhost::StartPatch(loaded);
  wvhost::WVEngine& patch = *loaded.patch;
  const std::uint64_t frames = std::min(loaded.frames, FRAME_LIMIT);
  for (const wvhost::PatchAction& a : loaded.timeline) {
    if (a.frame >= frames) {
      continue;
    }
    switch (a.kind) {
    case wvhost::PatchAction::Kind::Set:
      patch.ScheduleSetPin(a.frame, a.instance, a.pin, a.value);
      break;
    case wvhost::PatchAction::Kind::Mouse:
      patch.ScheduleMouse(a.frame, a.instance, a.mouse, a.x, a.y);
      break;
    case wvhost::PatchAction::Kind::Snapshot:
      patch.ScheduleCall(a.frame,
                         [instance = a.instance](wvhost::WVEngine& p) { Snapshot(p, instance); });
      break;
    }
  }
  patch.Render(frames);
  return 0;
}
