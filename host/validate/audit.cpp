// Findings by kind, for the checks to report.
#include "plugin_host.h"

#include "alloc_count.h"

namespace wvhost::validate {

void WVAudit::Note(WVAuditKind kind, const std::string& message, const std::string& topic) {
  // Storing the strings below may allocate, which must not count against the call being watched.
  WVAllocationPause pause;
  Entry& entry = m_entries[Index(kind)];
  ++entry.count;
  entry.last = message;
  constexpr std::size_t TOPICS = 3;
  // Keeps the first message of up to three topics. Topics a, a, b leave a count of 3 and two
  // stored messages.
  if (entry.firsts.size() < TOPICS) {
    for (const auto& [known, first] : entry.firsts) {
      if (known == topic) {
        return;
      }
    }
    entry.firsts.emplace_back(topic, message);
  }
}

// Tells a caller whether a message is still worth building. On false the finding is already
// counted here, so Note must not follow; on true counting is left to Note.
bool WVAudit::Wants(WVAuditKind kind, const std::string& topic) {
  Entry& entry = m_entries[Index(kind)];
  if (entry.count < 200) {
    return true;
  }
  if (entry.firsts.size() < 3) {
    bool known = false;
    for (const auto& first : entry.firsts) {
      known = known || first.first == topic;
    }
    if (!known) {
      return true;
    }
  }
  ++entry.count;
  return false;
}

std::string WVAudit::Report(WVAuditKind kind) const {
  const Entry& entry = m_entries[Index(kind)];
  std::string report;
  for (const auto& [topic, first] : entry.firsts) {
    report += (report.empty() ? "" : "; ") + first;
  }
  // Two stored messages out of 5 findings read "x; y (5 findings in all)".
  if (entry.count > entry.firsts.size()) {
    report += " (" + std::to_string(entry.count) + " findings in all)";
  }
  return report;
}

} // namespace wvhost::validate
