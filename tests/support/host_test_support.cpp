/*
 * Loads plugin libraries once and shares them through function statics, which also keep them
 * loaded while tests hold references into the probe's log.
 */
#include "host_test_support.h"

#include <cstring>
#include <map>

namespace hosttest {

std::shared_ptr<const wvhost::WVDeliverable> Deliverable(const std::string& name) {
  static std::map<std::string, std::shared_ptr<const wvhost::WVDeliverable>> loaded;
  // The reference writes straight into the map; an entry that is still null is loaded again at the
  // next call.
  auto& entry = loaded[name];
  if (entry == nullptr) {
    entry = wvhost::WVDeliverable::Load(std::string(WV_PLUGIN_DIR) + "/" +
                                        wvhost::WVDeliverable::FileName(name));
  }
  return entry;
}

std::shared_ptr<const wvhost::WVDeliverable> Probe() {
  static const std::shared_ptr<const wvhost::WVDeliverable> probe = wvhost::WVDeliverable::Load(
      std::string(WV_TEST_PLUGIN_DIR) + "/" + wvhost::WVDeliverable::FileName("wvtest_host_probe"));
  return probe;
}

ProbeLog& Log() {
  // The log lives inside the probe library and is reached through an exported function.
  const auto log = reinterpret_cast<ProbeLogFn>(Probe()->Symbol("wvprobe_log"));
  return *log();
}

ProbeLog& ResetProbeLog() {
  ProbeLog& log = Log();
  // Zeroing the whole struct drops entries left by earlier tests along with the switches.
  std::memset(&log, 0, sizeof log);
  return log;
}

std::vector<ProbeEntry> Entries(const char* what) {
  std::vector<ProbeEntry> entries;
  const ProbeLog& log = Log();
  for (std::int32_t i = 0; i < log.count; ++i) {
    if (std::strcmp(log.entries[i].what, what) == 0) {
      entries.push_back(log.entries[i]);
    }
  }
  return entries;
}

} // namespace hosttest
