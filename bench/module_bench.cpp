// Every processing module through its exported entry points, and the floors it is compared with,
// in every input set at call sizes 1, 16, 64 and 1024, timed with Google Benchmark (the
// workloads are those of workloads.h). One iteration is a pass over a 1024-frame block in calls
// of the call size.
#include "bench_table.h"
#include "cases.h"
#include "workloads.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace wvbench {

namespace {

void Time(benchmark::State& state, const WorkloadMaker* maker, std::int32_t size) {
  const std::unique_ptr<Workload> workload = maker->make();
  for (auto _ : state) {
    workload->Pass(size);
    benchmark::ClobberMemory();
  }
  SetFramesPerIteration(state, PASS_FRAMES);
}

} // namespace

void RegisterModuleBenchmarks() {
  static const std::vector<WorkloadMaker> makers = ModuleWorkloads();
  for (const WorkloadMaker& maker : makers) {
    for (std::int32_t size : CALL_SIZES) {
      benchmark::RegisterBenchmark((maker.name + "/" + std::to_string(size)).c_str(), Time, &maker,
                                   size)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  AddModuleRows();
}

} // namespace wvbench
