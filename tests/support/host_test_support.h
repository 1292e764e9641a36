// Shared set-up of the host core tests: deliverables loaded once per test run, and the probe's
// log.
#pragma once

#include "host/core/host.h"
#include "tests/fixtures/probe/probe_log.h"

#include <memory>
#include <string>
#include <vector>

namespace hosttest {

// A deliverable of the pack by name ("vh_clock"), loaded once.
std::shared_ptr<const wvhost::WVDeliverable> Deliverable(const std::string& name);
// The probe deliverable, loaded once; its log is shared by all its instances.
std::shared_ptr<const wvhost::WVDeliverable> Probe();
// The probe's log, cleared with every switch off.
ProbeLog& ResetProbeLog();
ProbeLog& Log();
// The log's entries of one kind, in order.
std::vector<ProbeEntry> Entries(const char* what);

} // namespace hosttest
