// What `list` and `info` read of a deliverable, read in a child process: a deliverable that
// aborts in a static constructor, crashes, or ends the process (exit(0) in getModuleProperties)
// takes the child down, not the verb, which names the file and goes on with the others.
#pragma once

#include "host/core/host.h"
#include "host/patchfile/patch.h"

#include <map>
#include <string>
#include <vector>

namespace wvhost::cli {

struct ProbedDeliverable {
  std::string path;
  WVDeliverableIdentity identity;
  std::vector<WVPinInfo> pins; // in declared order
  std::int32_t audio_pins = 0;
  // The values a new editor gives its pins when it opens, by pin name: the first values of
  // settings that have no default text ("Seed" 5 of the integer multi-slider).
  std::map<std::string, std::string> first_values;
};

// Loads `name_or_path` as DeliverableFinder::Load does, in a child process, and answers what it
// read. Throws WVHostError with the loader's reason, or with how the child ended.
ProbedDeliverable ProbeDeliverable(const DeliverableFinder& finder,
                                   const std::string& name_or_path);

} // namespace wvhost::cli
