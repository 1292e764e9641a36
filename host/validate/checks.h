// The validator's checks. Each runs in a child process of its own with the deliverable loaded
// and a generator seeded from the run's seed, the deliverable and the check's name.
#pragma once

#include "isolate.h"
#include "plugin_host.h"
#include "rng.h"

#include <string>
#include <vector>

namespace wvhost::validate {

struct WVCheckContext {
  WVLoadedPlugin& plugin;
  WVRng& rng;
  double scale = 1.0; // of the counts of the strict checks
};

using WVCheckFunction = WVCheckResult (*)(WVCheckContext&);

struct WVCheckEntry {
  const char* name;
  const char* description;
  WVCheckFunction run;
  bool strict = false; // runs with --strict only
};

// In report order; the first one is the load check, which the others need to pass.
const std::vector<WVCheckEntry>& AllChecks();

// Boundary checks (checks_boundary.cpp).
WVCheckResult CheckLoad(WVCheckContext& ctx);
WVCheckResult CheckIdentity(WVCheckContext& ctx);
WVCheckResult CheckIdentityIndex(WVCheckContext& ctx);
WVCheckResult CheckMakeModuleRules(WVCheckContext& ctx);
WVCheckResult CheckRecordLayout(WVCheckContext& ctx);
WVCheckResult CheckUnknownOpcodes(WVCheckContext& ctx);
WVCheckResult CheckPinTable(WVCheckContext& ctx);
WVCheckResult CheckDeclarationRule(WVCheckContext& ctx);
WVCheckResult CheckListTexts(WVCheckContext& ctx);

// Processing checks (checks_process.cpp).
WVCheckResult CheckOpenClose(WVCheckContext& ctx);
WVCheckResult CheckProcessRates(WVCheckContext& ctx);
WVCheckResult CheckRandomSignals(WVCheckContext& ctx);
WVCheckResult CheckOutputCoverage(WVCheckContext& ctx);
WVCheckResult CheckGuardZones(WVCheckContext& ctx);
WVCheckResult CheckNoAllocation(WVCheckContext& ctx);
WVCheckResult CheckHostCalls(WVCheckContext& ctx);
WVCheckResult CheckDeterministic(WVCheckContext& ctx);
WVCheckResult CheckSleepWake(WVCheckContext& ctx);

// Editor checks (checks_editor.cpp).
WVCheckResult CheckEditorOpen(WVCheckContext& ctx);
WVCheckResult CheckEditorPaint(WVCheckContext& ctx);
WVCheckResult CheckEditorInput(WVCheckContext& ctx);
WVCheckResult CheckEditorClose(WVCheckContext& ctx);

// Stress checks of --strict (checks_strict.cpp).
WVCheckResult CheckStrictCycles(WVCheckContext& ctx);
WVCheckResult CheckStrictInstances(WVCheckContext& ctx);
WVCheckResult CheckStrictBlocks(WVCheckContext& ctx);
WVCheckResult CheckStrictTexts(WVCheckContext& ctx);
WVCheckResult CheckStrictPanels(WVCheckContext& ctx);
WVCheckResult CheckStrictReproducible(WVCheckContext& ctx);

// Several findings as one reason: the first few, then how many more.
class WVFindings {
public:
  void Add(std::string finding);
  bool empty() const { return m_count == 0; }
  WVCheckResult Result() const; // pass when empty, else fail with the findings
private:
  std::vector<std::string> m_items;
  std::size_t m_count = 0;
};

class WVEditorHost;

// What most checks open with: the findings they report, the audit their hosts note into and a
// processing instance, made. A check that cannot go on without an instance fails when makeModule
// answers null, with that reason (WVCheckFailure, which ends it): Make for any further instance
// or editor it needs.
struct WVCheckOpening {
  explicit WVCheckOpening(WVCheckContext& ctx);
  WVFindings findings;
  WVAudit audit;
  WVProcInstance instance;
};
void Make(WVProcInstance& instance, void* host_data = nullptr);
void Make(WVEditorHost& editor);
// The pins an instance presents, read from a throwaway one; none when makeModule(0, 1) answers
// null (which the checks that need an instance report).
std::vector<WVPinDescription> ProcessingPins(WVLoadedPlugin& plugin);
// What an editor check opens with: the declared pins, which an editor addresses by index; false,
// the check to be skipped with NO_EDITOR, for a deliverable without an editor.
bool EditorPins(WVCheckContext& ctx, std::vector<WVPinDescription>& pins);
inline constexpr const char* NO_EDITOR = "no editor (MF_EDITOR is not set)";

// Hex text of a 32-bit value, e.g. 0x00000180.
std::string Hex(std::uint32_t value);
// A sample rate as text, exact enough to tell 1234.5678 from 1234.
std::string RateText(float rate);

} // namespace wvhost::validate
