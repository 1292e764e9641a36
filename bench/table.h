// The tables that wv_bench and wv_module_bench print after timing: the medians of the
// interleaved repetitions of each figure, per sample frame, their ratios to the floors and bases
// measured in the same run, and whether each goal is met. Independent of the timing harness, so
// that the same tables come out of Google Benchmark on Linux and of the plain harness that also
// runs on Windows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>

namespace wvbench {

// Call sizes of the per-module figures.
inline constexpr std::int32_t CALL_SIZES[] = {1, 16, 64, 1024};

// A module (or floor) timed at every call size in one input set: figures
// "module/<set>/<name>/<size>" and "floor/<set>/<name>/<size>".
struct ModuleRow {
  std::string set;
  std::string name;
  std::string floor; // name of the floor row it is compared with, "" for a floor itself
  std::string goal;  // e.g. "<= 2.0 x (c)"
  double goal_ratio; // at 64-frame calls; 0 for none
};
void AddModuleRow(const ModuleRow& row);

// The cost of one step report of the multi-slider in a set: the difference between
// "module/<set>/multislider/64" and "module/<set>/multislider-steady/64" (the same inputs'
// structure, no reports) per report, against the floor "floor/<set>/r/64", which makes one
// report, two host calls, per frame.
struct ReportRow {
  std::string set;
  double reports_per_frame; // of "multislider" at 64-frame calls, beyond those of the steady case
  std::string goal;
  double goal_ratio;
};
void AddReportRow(const ReportRow& row);

// A host figure: the median ns per frame of `bench`, and optionally its ratio to `base`.
struct HostRow {
  std::string label;
  std::string bench;
  std::string base; // "" for an absolute figure (the real-time factor is shown)
  std::string goal;
  double goal_ratio;     // 0 for none
  bool real_time_factor; // show 1 s / (44100 x ns per frame) instead of a ratio
};
void AddHostRow(const HostRow& row);

// Lines printed after the tables (counts that are not timings).
void AddNote(const std::string& line);

// One repetition's ns per frame of figure `name`.
void AddSample(const std::string& name, double ns_per_frame);

// Opens `path` for the CSV of the tables, its directory made if need be; throws what went wrong
// where it cannot be opened. Called before the run, so that a bad path costs no run.
std::ofstream OpenCsv(const std::string& path);

// Prints the tables; with `csv`, also writes them as CSV
// (kind,set,name,calls,ns_per_frame,ratio,floor), from which the plot in docs/ is made.
void PrintTables(std::FILE* out, std::ostream* csv);

} // namespace wvbench
