// The plug-in validator behind `wvhost validate`.
//
// It loads each deliverable and drives it directly over the boundary, with more control than a
// host gives: guard zones around every buffer, outputs preset with a sentinel, block sizes and
// call lengths changing at random, events at random frames, every host call and every allocation
// of a process call audited, and editors painted at odd sizes and fed random input. Each check
// runs in a child process, so a deliverable that crashes or stops on an assertion fails that
// check with the reason. The report has one line per check (pass, fail with a reason, or skipped
// with its reason), or a JSON document; the same seed reproduces the same report.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace wvhost {

struct ValidateOptions {
  // Deliverables to check: a name (looked up as <name>.so in plugin_dir) or a path.
  std::vector<std::string> deliverables;
  // Seed of every random choice of the run.
  std::uint64_t seed = 1;
  // Write a JSON report instead of the lines.
  bool json = false;
  // Checks to run, by name; empty runs every check. "load" always runs: the others need it.
  std::vector<std::string> checks;
  // Add the stress checks (named strict-*) to the others.
  bool strict = false;
  // Multiplies the counts of the stress checks (cycles, instances, sizes, runs), each at least 1:
  // below 1 for a bounded run in tests.
  double strict_scale = 1.0;
  // Checks to leave out, by name.
  std::vector<std::string> skip;
  // Folder of deliverables given by name. Empty: the "plugins" folder beside the folder of the
  // running executable (the build layout: bin/ and plugins/), else the current folder.
  std::string plugin_dir;
};

// Checks every deliverable and writes the report to `out`. Returns the process exit code: 0 when
// no check failed, 1 when one did (a deliverable that does not load fails), 2 when no deliverable
// was given or a check named in `checks` or `skip` does not exist; those usage errors go to `err`
// and nothing to `out`, so that a JSON report is either whole or absent.
int RunValidate(const ValidateOptions& options, std::ostream& out, std::ostream& err);

// The checks in report order, for help texts and tests.
struct ValidateCheckInfo {
  const char* name;
  const char* description;
  bool strict; // runs with --strict only
};
// The checks of a run without --strict, or with it.
std::vector<ValidateCheckInfo> ValidateChecks(bool strict = false);

} // namespace wvhost
