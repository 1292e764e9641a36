// The module figures, independent of the timing harness: every floor and every module case in
// every input set as a workload whose pass runs its PASS_FRAMES-frame block in calls of a given
// size, the rows and goals of the tables, and the counts printed beside them. wv_bench times the
// workloads with Google Benchmark, wv_module_bench (which also runs on Windows) with a plain
// harness of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wvbench {

class Workload {
public:
  virtual ~Workload() = default;
  // One pass over the block; the process entry is called through a pointer the compiler cannot
  // see into.
  virtual void Pass(std::int32_t size) = 0;
};

struct WorkloadMaker {
  std::string name; // "floor/<set>/<floor>" or "module/<set>/<case>"; figures add "/<size>"
  std::function<std::unique_ptr<Workload>()> make;
};

// Every floor and module case of every input set.
std::vector<WorkloadMaker> ModuleWorkloads();

// The rows and goals of the module tables, and the step report rows (which count the reports
// of one pass).
void AddModuleRows();

// Modules whose processing side has nothing to compute: offered 1000 calls of 64 frames, each
// should take the first, send one HC_SLEEP and get no further call. Adds a note for each.
void CountSleeps();

} // namespace wvbench
