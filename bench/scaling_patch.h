// The scaling patches: N instances in units of five (a clock feeding a counter, whose count plays
// an array-to-sequence module and a multi-slider, and whose gate ramp drives a gate maker), either
// side by side or chained, each unit's gate syncing the next unit's clock. wv_scale_bench times
// them; `wv_scale_bench --patch N chained|apart` prints one as a patch file. The clocks' tempos
// differ from unit to unit (120 to 155), so that a sync moves the clock it reaches.
#pragma once

#include <cstdint>
#include <string>

namespace wvbench {

inline constexpr std::int32_t SCALING_UNIT = 5; // instances per unit

// A patch of `instances` (rounded down to whole units, at least one) lasting `duration` seconds.
// With `record`, every output of every unit is recorded.
inline std::string ScalingPatch(std::int32_t instances, bool chained, double duration,
                                bool record = false) {
  const std::int32_t units = instances / SCALING_UNIT > 0 ? instances / SCALING_UNIT : 1;
  std::string text =
      "{\"sample_rate\":44100,\"block_size\":64,\"duration\":" + std::to_string(duration) +
      ",\"instances\":{";
  std::string connections;
  std::string recorded;
  const auto connect = [&](const std::string& from, const std::string& to) {
    connections += (connections.empty() ? "\"" : ",\"") + from + " -> " + to + "\"";
  };
  const auto add_record = [&](const std::string& pin) {
    recorded += (recorded.empty() ? "\"" : ",\"") + pin + "\"";
  };
  for (std::int32_t u = 0; u < units; ++u) {
    const std::string n = std::to_string(u);
    const std::string clock = "clock" + n;
    const std::string counter = "counter" + n;
    const std::string seq = "seq" + n;
    const std::string slider = "slider" + n;
    const std::string gate = "gate" + n;
    text += std::string(u == 0 ? "" : ",") + "\"" + clock +
            "\":{\"deliverable\":\"vh_clock\",\"pins\":{\"Division\":\"1/16\",\"Tempo\":" +
            std::to_string(120 + 5 * (u % 8)) + "}},\"" + counter +
            "\":{\"deliverable\":\"vh_counter\",\"pins\":{\"Mode\":\"Forward\"}},\"" + seq +
            "\":{\"deliverable\":\"vh_arraytoseq\"},\"" + slider +
            "\":{\"deliverable\":\"vh_multislider\"},\"" + gate +
            "\":{\"deliverable\":\"vh_gatemaker\"}";
    connect(clock + ".Clock", counter + ".Clock");
    connect(counter + ".Count", seq + ".Index");
    connect(counter + ".Count", slider + ".Index");
    connect(clock + ".Gate Ramp", gate + ".Gate Ramp");
    if (chained && u > 0) {
      connect("gate" + std::to_string(u - 1) + ".Gate", clock + ".Sync");
    }
    if (record) {
      for (const std::string& pin :
           {clock + ".Clock", clock + ".Gate Ramp", counter + ".Count", counter + ".NextCount",
            seq + ".Out", slider + ".Output", gate + ".Gate", gate + ".Slide Ramp"}) {
        add_record(pin);
      }
    }
  }
  text += "},\"connections\":[" + connections + "]";
  if (record) {
    text += ",\"record\":[" + recorded + "]";
  }
  return text + "}";
}

} // namespace wvbench
