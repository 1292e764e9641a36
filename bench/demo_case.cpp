/*
 * Prepares the demo patch for timing in two forms. LoadDemo parses an adjusted copy of the patch,
 * starts it in the host engine and schedules its timeline. MakeDirectDemo renders such a patch
 * past its timeline, then rebuilds its instances as BenchInstances that hold the same pin values
 * and read each other's buffers directly. Block and BlockInFrames then run them in an order where
 * sources come before the instances they feed.
 */
#include "demo_case.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace wvbench {

namespace {

// The demo patch, lasting `seconds`, without its recording and voice unless asked for.
std::string DemoText(double seconds, bool recording, std::int32_t block_size) {
  // If the file cannot be read the text stays empty, and parse throws.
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

wvhost::LoadedPatch LoadDemo(double seconds, bool recording, std::int32_t block_size) {
  const wvhost::DeliverableFinder finder{WV_PLUGIN_DIR};
  wvhost::LoadedPatch loaded =
      wvhost::ParsePatch(DemoText(seconds, recording, block_size), "demo.json", finder,
                         std::string(WV_SOURCE_DIR) + "/patches");
  wvhost::StartPatch(loaded);
  // Only pin settings and mouse input are scheduled; actions of other kinds are passed over.
  for (const wvhost::PatchAction& a : loaded.timeline) {
    if (a.kind == wvhost::PatchAction::Kind::Set) {
      loaded.patch->ScheduleSetPin(a.frame, a.instance, a.pin, a.value);
    } else if (a.kind == wvhost::PatchAction::Kind::Mouse) {
      loaded.patch->ScheduleMouse(a.frame, a.instance, a.mouse, a.x, a.y);
    }
  }
  return loaded;
}

std::unique_ptr<DirectDemo> MakeDirectDemo() {
  auto demo = std::make_unique<DirectDemo>();
  wvhost::LoadedPatch loaded = LoadDemo(10.0, false, DirectDemo::BLOCK);
  wvhost::WVEngine& patch = *loaded.patch;
  // Brings the pin values to their state after the edits. At 44100 Hz this is 352800 frames,
  // inside the 10 seconds the patch was given.
  patch.Render(static_cast<std::uint64_t>(TIMELINE_SECONDS * patch.SampleRate()));

  std::map<std::string, std::pair<std::string, std::string>> sources; // "to.pin" -> from
  for (const wvhost::WVConnection& c : patch.Connections()) {
    sources[c.to_instance + "." + c.to_pin] = {c.from_instance, c.from_pin};
  }
  // Upstream before downstream, as the host orders them.
  std::vector<std::string> names;
  // Each pass adds the instances whose sources are all listed already. A chain A to B to C is done
  // in one pass if stored in that order, in three if stored backwards. Without a cycle every pass
  // adds at least one name, so the loop ends.
  while (names.size() < loaded.instances.size()) {
    for (const std::string& name : loaded.instances) {
      if (std::find(names.begin(), names.end(), name) != names.end()) {
        continue;
      }
      bool ready = true;
      for (const auto& [to, from] : sources) {
        // The dot in the prefix keeps an instance "seq" from matching the inputs of "seq2".
        ready = ready && (to.rfind(name + ".", 0) != 0 ||
                          std::find(names.begin(), names.end(), from.first) != names.end());
      }
      if (ready) {
        names.push_back(name);
      }
    }
  }
  std::map<std::string, BenchInstance*> made;
  for (const std::string& name : names) {
    const wvhost::WVInstance& instance = patch.GetInstance(name);
    // One arena per instance: every instance's buffers at page offsets of their own.
    demo->arenas.push_back(std::make_unique<BufferArena>(DirectDemo::BLOCK));
    demo->order.push_back(std::make_unique<BenchInstance>(
        wvhost::WVDeliverable::Load(instance.Deliverable().Path()), *demo->arenas.back()));
    BenchInstance& direct = *demo->order.back();
    // The plain pointer stays valid as the vector grows, because the instance itself is owned
    // through a unique_ptr.
    made[name] = &direct;
    for (const wvhost::WVPinInfo& pin : direct.Pins()) {
      if (!pin.IsAudio() || pin.IsOutput()) {
        continue;
      }
      const wvhost::WVValue value = patch.PinValue(name, pin.name);
      const auto source = sources.find(name + "." + pin.name);
      switch (pin.datatype) {
      case DT_FSAMPLE:
        if (source != sources.end()) {
          // The order of names guarantees that the source has been made by now, so at() finds it.
          direct.Bind(pin.name, made.at(source->second.first)->Buffer(source->second.second));
        } else {
          float* buffer = direct.Buffer(pin.name);
          // An unconnected input gets its value in every frame of the block, as nothing will write
          // to this buffer later.
          std::fill_n(buffer, DirectDemo::BLOCK, value.number);
        }
        break;
      case DT_ENUM:
        direct.SetEnum(pin.name, static_cast<std::int16_t>(value.integer));
        break;
      case DT_INT:
        direct.SetInt(pin.name, value.integer);
        break;
      case DT_TEXT:
        direct.SetText(pin.name, value.text);
        break;
      default:
        break;
      }
    }
  }
  // Opening waits for a second loop, so that every instance has its values and connections before
  // any module is opened.
  for (const std::string& name : names) {
    BenchInstance& direct = *made.at(name);
    direct.Open(static_cast<float>(patch.SampleRate()), DirectDemo::BLOCK);
    for (const wvhost::WVPinInfo& pin : direct.Pins()) {
      if (pin.IsAudio() && pin.IsInput()) {
        // Only a connected sample input can change from frame to frame; the others hold one value
        // and are announced as a single change.
        const bool running =
            pin.datatype == DT_FSAMPLE && sources.count(name + "." + pin.name) != 0;
        direct.Deliver(pin.name, running ? ST_RUNNING : ST_ONE_CHANGE);
      }
    }
  }
  return demo;
}

// A sleeping instance is skipped by Process, and its output buffers keep what they last held for
// the instances that read them.
void DirectDemo::Block() {
  for (const auto& instance : order) {
    instance->Process(0, BLOCK);
  }
}

void DirectDemo::BlockInFrames() {
  for (std::int32_t frame = 0; frame < BLOCK; ++frame) {
    for (const auto& instance : order) {
      instance->Process(frame, 1);
    }
  }
}

} // namespace wvbench
