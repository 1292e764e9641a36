#include "workloads.h"

#include "bench_host.h"
#include "cases.h"
#include "floors.h"
#include "table.h"

#include <cstdio>

namespace wvbench {

namespace {

// A floor: its state, its buffers and its entry.
template <class Floor> class FloorWorkload : public Workload {
public:
  explicit FloorWorkload(WVProcessEntry entry) : m_entry(entry) {}
  void Pass(std::int32_t size) override {
    for (std::int32_t offset = 0; offset < PASS_FRAMES; offset += size) {
      m_entry(&floor, offset, size);
    }
  }
  BufferArena arena{PASS_FRAMES};
  Floor floor;

private:
  WVProcessEntry m_entry;
};

// A module case whose process function stays installed for the whole figure.
class ModuleWorkload : public Workload {
public:
  explicit ModuleWorkload(std::unique_ptr<ModuleCase> c) : m_case(std::move(c)) {}
  void Pass(std::int32_t size) override {
    for (std::int32_t offset = 0; offset < PASS_FRAMES; offset += size) {
      m_case->instance->Process(offset, size);
    }
  }
  BenchInstance& Instance() { return *m_case->instance; }

private:
  std::unique_ptr<ModuleCase> m_case;
};

std::unique_ptr<Workload> MakeFloorC(InputSet set) {
  auto w = std::make_unique<FloorWorkload<FloorC>>(&FloorCProcess);
  float* in = w->arena.Take();
  FillClock(in, set);
  w->floor = {in, w->arena.Take(), w->arena.Take()};
  return w;
}

std::unique_ptr<Workload> MakeFloorD() {
  auto w = std::make_unique<FloorWorkload<FloorD>>(&FloorDProcess);
  w->floor.clock = w->arena.Take();
  w->floor.ramp = w->arena.Take();
  w->floor.increment = 4.0 * 120.0 / 120.0 * 10.0 / 44100.0 / 10.0; // "1/16" at 120 a minute
  return w;
}

std::unique_ptr<Workload> MakeFloorE(InputSet set) {
  auto w = std::make_unique<FloorWorkload<FloorE>>(&FloorEProcess);
  float* index = w->arena.Take();
  FillFiniteIndex(index, set);
  w->floor.index = index;
  w->floor.out = w->arena.Take();
  for (int i = 0; i < 16; ++i) {
    w->floor.table[i] = static_cast<float>(i) / 16.0f;
  }
  return w;
}

// The host callback of a multi-slider instance, called as its step reports call it.
class FloorRWorkload : public FloorWorkload<FloorR> {
public:
  FloorRWorkload() : FloorWorkload<FloorR>(&FloorRProcess) {
    m_case = MakeModuleCase("multislider", InputSet::RARE);
    floor = {BenchInstance::HostCallback(), m_case->instance->Record()};
  }

private:
  std::unique_ptr<ModuleCase> m_case;
};

struct Goal {
  const char* module;
  const char* floor;
  double rare;
  double between;
  double dense;
};
// Goals at 64-frame calls, as ratios to the floor in the same set (0: none). Where the index
// changes often the multi-slider reports a step at every change, as its rule requires (one host
// call each): its goal there is on the steady case, the same work without the reports, and the
// reports have a row of their own.
constexpr Goal GOALS[] = {
    {"counter", "c", 2.0, 2.0, 2.0},    {"clock", "d", 0.5, 0.5, 0.5},
    {"gatemaker", "c", 2.5, 2.5, 1.5},  {"multislider", "e", 1.5, 0.0, 0.0},
    {"arraytoseq", "e", 1.1, 1.2, 1.2}, {"multislider-steady", "e", 0.0, 1.5, 1.5},
};
// A step report may cost this much more than the two host calls it makes.
constexpr double REPORT_GOAL = 1.2;

std::string GoalText(double ratio, const char* floor) {
  char text[32];
  std::snprintf(text, sizeof text, "<= %.1f x (%s)", ratio, floor);
  return text;
}

// Step reports per frame of a multi-slider case at 64-frame calls: half its host calls (the clock
// and the status) in a pass after the first.
double ReportsPerFrame(const std::string& name, InputSet set) {
  ModuleWorkload w(MakeModuleCase(name, set));
  w.Pass(64);
  const std::uint64_t before = w.Instance().HostCalls();
  w.Pass(64);
  return static_cast<double>(w.Instance().HostCalls() - before) / 2.0 / PASS_FRAMES;
}

} // namespace

std::vector<WorkloadMaker> ModuleWorkloads() {
  std::vector<WorkloadMaker> makers;
  for (InputSet set : INPUT_SETS) {
    const std::string prefix = SetName(set);
    makers.push_back({"floor/" + prefix + "/c", [set] { return MakeFloorC(set); }});
    makers.push_back({"floor/" + prefix + "/d", [] { return MakeFloorD(); }});
    makers.push_back({"floor/" + prefix + "/e", [set] { return MakeFloorE(set); }});
    makers.push_back({"floor/" + prefix + "/r", [] { return std::make_unique<FloorRWorkload>(); }});
    for (const char* name : MODULE_CASES) {
      makers.push_back({"module/" + prefix + "/" + name, [set, name] {
                          return std::make_unique<ModuleWorkload>(MakeModuleCase(name, set));
                        }});
    }
  }
  return makers;
}

void AddModuleRows() {
  for (InputSet set : INPUT_SETS) {
    const std::string name = SetName(set);
    for (const char* floor : {"c", "d", "e", "r"}) {
      AddModuleRow({name, floor, "", "", 0.0});
    }
    for (const Goal& goal : GOALS) {
      const double ratio = set == InputSet::RARE      ? goal.rare
                           : set == InputSet::BETWEEN ? goal.between
                                                      : goal.dense;
      AddModuleRow(
          {name, goal.module, goal.floor, ratio > 0.0 ? GoalText(ratio, goal.floor) : "", ratio});
    }
    const double reports =
        ReportsPerFrame("multislider", set) - ReportsPerFrame("multislider-steady", set);
    // Only the dense set reports often enough for the difference of two timings to measure a
    // report; the others show it without a verdict.
    const double goal = set == InputSet::DENSE ? REPORT_GOAL : 0.0;
    AddReportRow({name, reports, goal > 0.0 ? GoalText(goal, "r") : "no goal", goal});
  }
}

void CountSleeps() {
  for (const char* name : {"vh_multislider_int", "vh_gaterow", "vh_pitchocttoarray"}) {
    BufferArena arena(64);
    BenchInstance instance(name, arena);
    instance.Open(RATE, 64);
    for (int call = 0; call < 1000; ++call) {
      instance.Process(0, 64);
    }
    const bool met = instance.ProcessCalls() == 1 && instance.Sleeps() == 1;
    AddNote(std::string("sleep goal, ") + name + ": 1000 calls offered, " +
            std::to_string(instance.ProcessCalls()) + " taken, " +
            std::to_string(instance.Sleeps()) + " HC_SLEEP" + (met ? "  (met)" : "  (NOT met)"));
  }
}

} // namespace wvbench
