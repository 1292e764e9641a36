// The rows of the summary table that wv_bench prints after Google Benchmark's own report: the
// medians of the interleaved repetitions of each benchmark, per sample frame, and their ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wvbench {

// Call sizes of the per-module figures.
inline constexpr std::int32_t CALL_SIZES[] = {1, 16, 64, 1024};

// Sets the counter from which the table reads frames per iteration.
void SetFramesPerIteration(benchmark::State& state, double frames);

// A module (or floor) timed at every call size: benchmarks "<group>/<name>/<size>".
struct ModuleRow {
  std::string name;
  std::string floor; // name of the floor row it is compared with, "" for a floor itself
  std::string goal;  // e.g. "<= 2.0 x (c)"
  double goal_ratio; // at 64-frame calls; 0 for none
};
void AddModuleRow(const ModuleRow& row);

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

} // namespace wvbench
