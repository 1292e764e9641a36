// What `wvhost run` reports when a render is done: per recorded signal its range and changes in the
// patch's units (volts for sample pins, names for choices, whole numbers for integer pins), the
// editors' texts at the end and at each snapshot, the files written and the host's warnings; as
// text for people or as JSON for programs.
#pragma once

#include "host/render/writers.h"

#include <filesystem>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace wvhost {

// "instance.pin" and the pin's text.
using PinTexts = std::vector<std::pair<std::string, std::string>>;

struct SnapshotReport {
  double time = 0.0;
  std::string instance;
  std::string label;
  std::string file;
  PinTexts texts; // the instance's editor texts at the moment of the snapshot
  PinTexts pins;  // every pin of the instance then, as text
};

// A recorded signal as the summary reports it: its name and unit, and the range and changes of
// its frames.
struct SignalReport {
  RecordedSignal signal; // without samples
  SignalStats stats;
  std::uint64_t frames = 0;
};

struct RunReport {
  std::string patch;
  double duration = 0.0;
  double sample_rate = 0.0;
  std::int32_t block_size = 0;
  double render_seconds = 0.0;
  std::vector<SignalReport> signals;
  PinTexts texts; // the texts the editors publish or share, at the end
  PinTexts pins;  // every pin of every instance at the end, as text (volts for sample pins)
  std::vector<SnapshotReport> snapshots;
  std::filesystem::path folder;
  std::vector<std::pair<std::string, std::string>> files; // name, what it holds
  std::vector<std::string> warnings;
};

void PrintReport(const RunReport& report, std::ostream& out);
void PrintReportJson(const RunReport& report, std::ostream& out);

} // namespace wvhost
