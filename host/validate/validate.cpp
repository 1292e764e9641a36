/*
 * Runs a table of checks against plug-in deliverables and reports the outcome as JSON or as plain
 * lines. RunValidate turns the options into a list of table indexes. For each deliverable,
 * Validate then finds the file, runs the load check alone and, if that passes, hands the rest to
 * RunIsolated in parallel. Each job loads the deliverable afresh and gets its own random
 * generator. Reports refer to checks by index into the AllChecks table, so the table, the chosen
 * list and the results have to stay in step. The helpers near the top collect findings and create
 * instances for the checks.
 */
#include "validate.h"

#include "alloc_count.h"
#include "checks.h"
#include "editor_host.h"
#include "host/core/text_rules.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <optional>
#include <thread>

namespace wvhost {
namespace validate {

// The table is built on the first call and lives until the program ends, so references to its
// entries stay good; Job relies on that when it keeps one. "load" has to stay at index 0, because
// RunValidate, Validate and the skip rule all address it by that position. A trailing true marks a
// strict check, which is chosen only when options.strict is set.
const std::vector<WVCheckEntry>& AllChecks() {
  static const std::vector<WVCheckEntry> CHECKS = {
      {"load", "the deliverable loads and exports getModuleProperties and makeModule", &CheckLoad},
      {"identity",
       "getModuleProperties(0) answers 1 with sdk_version 2230, non-empty name, id and about, "
       "and writes flags only with MF_EDITOR",
       &CheckIdentity},
      {"identity-index",
       "getModuleProperties for any index but 0 answers 0 and writes only sdk_version",
       &CheckIdentityIndex},
      {"make-module-rules",
       "makeModule serves index 0 with types 1 and 2 only, type 2 exactly when MF_EDITOR is set",
       &CheckMakeModuleRules},
      {"record-layout",
       "records carry magic, version 1, their entries, zero reserved words and host_data bit for "
       "bit; MD_GET_PROCESS_INFO names the asking instance's handle",
       &CheckRecordLayout},
      {"unknown-opcodes",
       "unknown dispatcher and editor opcodes answer 0, call no host and change nothing",
       &CheckUnknownOpcodes},
      {"pin-table",
       "pin descriptions answer alike on every ask, before and after MD_OPEN, with unique names "
       "and known directions and types; indexes past the list answer 0",
       &CheckPinTable},
      {"declaration-rule",
       "IO_PATCH_STORE pins are also IO_PRIVATE, DR_OUT or IO_UI_COMMUNICATION; IO_REPEATABLE is "
       "on the last pin only",
       &CheckDeclarationRule},
      {"list-texts",
       "DT_ENUM list texts parse, with 16-bit choices and the default among them; numeric "
       "defaults are numbers",
       &CheckListTexts},
      {"open-close",
       "instances close with and without MD_OPEN, open/close cycles free what they allocate, 64 "
       "instances live together",
       &CheckOpenClose},
      {"process-rates",
       "processes at 1 kHz to 768 kHz (1234.5678 Hz too) with block sizes 1 to 16384 and calls "
       "of random length",
       &CheckProcessRates},
      {"random-signals",
       "processes random signals (NaN, infinities, huge values) and EV_PIN_STATUS events with "
       "random statuses at random frames",
       &CheckRandomSignals},
      {"output-coverage",
       "every output frame of every process call is written (outputs are preset with a sentinel)",
       &CheckOutputCoverage},
      {"guard-zones",
       "nothing is written outside the call's output frames: not to inputs, earlier buffers or "
       "the guard zones around every buffer",
       &CheckGuardZones},
      {"no-allocation", "process calls allocate nothing", &CheckNoAllocation},
      {"host-calls",
       "only the host calls the runtime sends in each phase; HC_PIN_STATUS for outputs; "
       "process_function changes only with HC_PROCESS_FUNCTION_CHANGED",
       &CheckHostCalls},
      {"deterministic", "two instances fed alike give identical outputs and host calls",
       &CheckDeterministic},
      {"sleep-wake",
       "an instance sends HC_SLEEP with no output running, is not called until its next "
       "EV_PIN_STATUS, and works when woken",
       &CheckSleepWake},
      {"editor-open",
       "editors open with flag 0 and 1 and live together; GD_CLOSE answers 1, also without "
       "GD_OPEN",
       &CheckEditorOpen},
      {"editor-paint",
       "editors paint at 0x0, 1x1, 15x7, 161x99, 1000x13 and random sizes, deleting every brush",
       &CheckEditorPaint},
      {"editor-input",
       "editors take random mouse input inside and outside the panel and random pin texts and "
       "values, writes reported back",
       &CheckEditorInput},
      {"editor-close", "GD_CLOSE frees what the editor allocated", &CheckEditorClose},
      {"strict-cycles",
       "10,000 open/process/close cycles of processing instances and 10,000 open/paint/close "
       "cycles of editors, with live allocations flat after the first ten",
       &CheckStrictCycles, true},
      {"strict-instances",
       "100 instances alive at once, each processing at its own rate and block size, and all "
       "they allocated freed once they are closed",
       &CheckStrictInstances, true},
      {"strict-blocks",
       "block sizes 1, 16384 and random ones between, with an EV_PIN_STATUS on every frame",
       &CheckStrictBlocks, true},
      {"strict-texts",
       "texts of 1 MB on every text pin, on the processing side and the editor side",
       &CheckStrictTexts, true},
      {"strict-panels",
       "editors paint and take presses at 0x0, 1x1, 4096x4096, 4096x1, 1x4096 and random sizes "
       "up to 4096x4096",
       &CheckStrictPanels, true},
      {"strict-reproducible",
       "two runs from one seed (rate, block size, plans) give the same outputs and host calls bit "
       "for bit",
       &CheckStrictReproducible, true},
  };
  return CHECKS;
}

// Keeps the text of the first four findings and counts the rest, so a check that fails on every
// frame still gives a short reason and uses little memory.
void WVFindings::Add(std::string finding) {
  if (m_items.size() < 4) {
    m_items.push_back(std::move(finding));
  }
  ++m_count;
}

// No findings means a pass. Otherwise the kept texts are joined with "; " and the remainder is
// given as a number: six findings give four texts and " (and 2 more)".
WVCheckResult WVFindings::Result() const {
  if (m_count == 0) {
    return Pass();
  }
  std::string reason;
  for (const std::string& item : m_items) {
    reason += (reason.empty() ? "" : "; ") + item;
  }
  if (m_count > m_items.size()) {
    reason += " (and " + std::to_string(m_count - m_items.size()) + " more)";
  }
  return Fail(reason);
}

// Make throws when no instance comes back, so the constructor does not complete and code after the
// declaration can count on a created instance.
WVCheckOpening::WVCheckOpening(WVCheckContext& ctx) : instance(ctx.plugin, audit) {
  Make(instance);
}

// Throws WVCheckFailure rather than returning a flag, so callers go straight on without a test. A
// caller for which a null answer is acceptable calls Create itself, as ProcessingPins does.
void Make(WVProcInstance& instance, void* host_data) {
  if (!instance.Create(host_data)) {
    throw WVCheckFailure("makeModule(0, 1) answered null");
  }
}

// The message takes MF_EDITOR as set, so a check should establish that the deliverable has an
// editor, as EditorPins does, before it calls this.
void Make(WVEditorHost& editor) {
  if (!editor.Create()) {
    throw WVCheckFailure("makeModule(0, 2) answered null although MF_EDITOR is set");
  }
}

// Creates a short-lived instance just to read its pins and returns a copy of the list, since the
// instance is gone on return. A failed Create gives an empty list, which looks the same as a
// module without pins.
std::vector<WVPinDescription> ProcessingPins(WVLoadedPlugin& plugin) {
  WVAudit audit;
  WVProcInstance instance(plugin, audit);
  return instance.Create() ? instance.pins() : std::vector<WVPinDescription>{};
}

// False means there is no editor, and `pins` is then left as it was. True says only that an editor
// exists: the list can still be empty if no processing instance could be created.
bool EditorPins(WVCheckContext& ctx, std::vector<WVPinDescription>& pins) {
  if (!ctx.plugin.HasEditor()) {
    return false;
  }
  pins = ProcessingPins(ctx.plugin);
  return true;
}

// Eight digits with leading zeros, so 255 becomes 0x000000FF; ten characters and the terminator
// fit the buffer.
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Nine significant digits are enough to tell any two floats apart, so the printed rate reads back
// as the same float. 1234.5678 prints as 1234.56775, the nearest float.
std::string RateText(float rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(rate));
  return text;
}

namespace {

namespace fs = std::filesystem;

#if WV_ADDRESS_SANITIZER
constexpr int VL_TIMEOUT_SECONDS = 600; // sanitizers slow everything down several times
#else
constexpr int VL_TIMEOUT_SECONDS = 180;
#endif

// `checks` and `results` run in parallel: results[k] is the outcome of the check at checks[k].
// Both writers walk the results and look the check up by the same position, so there must never be
// more results than checks.
struct WVDeliverableReport {
  std::string name;
  std::string path;
  std::vector<std::size_t> checks; // the checks run, as indexes into AllChecks()
  std::vector<WVCheckResult> results;
};

// Looks for a "plugins" folder relative to the running executable, not to the working directory.
// For /a/bin/host it tries /a/plugins, then /a/bin/plugins. If the link cannot be read or neither
// folder exists, the answer is the working directory.
std::string DefaultPluginDir() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    for (const fs::path& candidate :
         {exe.parent_path().parent_path() / "plugins", exe.parent_path() / "plugins"}) {
      if (fs::is_directory(candidate, error)) {
        return candidate.string();
      }
    }
  }
  return ".";
}

// A name is looked up in the plug-in folder; anything with a folder in it is a path.
std::string Resolve(const std::string& deliverable, const std::string& plugin_dir) {
  std::error_code error;
  // A path is made absolute but not tested here; a wrong one shows up as a failed load check.
  if (deliverable.find('/') != std::string::npos) {
    return fs::absolute(deliverable, error).string();
  }
  const fs::path dir = plugin_dir.empty() ? fs::path(DefaultPluginDir()) : fs::path(plugin_dir);
  // The name with ".so" added wins over the bare name, so "gain" finds gain.so before a file
  // called gain.
  for (const fs::path& candidate : {dir / (deliverable + ".so"), dir / deliverable}) {
    if (fs::is_regular_file(candidate, error)) {
      return fs::absolute(candidate, error).string();
    }
  }
  // A bare name not found in the plug-in folder may still be a file in the working directory.
  if (fs::is_regular_file(deliverable, error)) {
    return fs::absolute(deliverable, error).string();
  }
  // Nothing was found, yet a path is returned all the same, so the report shows where the
  // deliverable was expected and the load check gives the reason.
  return fs::absolute(dir / (deliverable + ".so"), error).string();
}

// Only the file name counts, not its folder, so moving a deliverable keeps its seeds. The check's
// hash is mixed once more than the file's; with equal mixing, a file and a check of the same name
// would cancel out in the XOR.
std::uint64_t CheckSeed(std::uint64_t seed, const std::string& path, const char* check) {
  const std::string file = fs::path(path).filename().string();
  return MixBits(seed ^ MixBits(HashText(file)) ^ MixBits(MixBits(HashText(check))));
}

// Packs one check as a job that needs nothing from other jobs. The timeout is ten times longer for
// a strict check: 1800 seconds instead of 180, or 6000 instead of 600 with the address sanitizer.
WVIsolatedJob Job(const std::string& path, const WVCheckEntry& check, std::uint64_t seed,
                  double scale) {
  WVIsolatedJob job;
  // The stress checks run far longer than the others at their full counts.
  job.timeout_seconds = check.strict ? 10 * VL_TIMEOUT_SECONDS : VL_TIMEOUT_SECONDS;
  // Path, seed and scale are copied because the body runs after this function has returned. The
  // check is held by reference, which is sound because it lives in the static table; an entry from
  // a temporary list would dangle.
  job.body = [path, &check, seed, scale]() -> WVCheckResult {
    // Comes before the load, so counting is already installed when the deliverable's own code
    // first runs.
    InstallAllocationCounting();
    SetStep("loading %s", path.c_str());
    WVLoadedPlugin plugin;
    std::string error;
    // A deliverable that cannot be loaded fails the check with the loader's text, and check.run is
    // never reached. For the load check this is how a bad file is reported.
    if (!plugin.Load(path, error)) {
      return Fail(error);
    }
    WVRng rng(seed);
    WVCheckContext ctx{plugin, rng, scale};
    SetStep("the start of the check");
    return check.run(ctx);
  };
  return job;
}

// `chosen` holds the indexes of the checks to run, "load" (index 0) first.
WVDeliverableReport Validate(const std::string& name, const ValidateOptions& options,
                             const std::vector<std::size_t>& chosen) {
  WVDeliverableReport report;
  report.name = name;
  report.path = Resolve(name, options.plugin_dir);
  report.checks = chosen;
  const std::vector<WVCheckEntry>& checks = AllChecks();
  // The load check runs by itself and is waited for, since its result decides whether the others
  // run at all. It gets the seed as given, not one derived by CheckSeed.
  report.results =
      RunIsolated({Job(report.path, checks[0], options.seed, options.strict_scale)}, 1);
  // resize keeps the load result and fills the remaining places with skips, so the results still
  // match `chosen`: with five checks chosen, one load result and four skips.
  if (report.results[0].status != WVStatus::pass) {
    report.results.resize(chosen.size(), Skip("the deliverable did not load"));
    return report;
  }
  std::vector<WVIsolatedJob> jobs;
  // Starts at 1 because chosen[0] is the load check, whose result is already in the report.
  for (std::size_t k = 1; k < chosen.size(); ++k) {
    const WVCheckEntry& check = checks[chosen[k]];
    // Each check's seed depends on its name only, so a check chosen alone runs as in a full run.
    jobs.push_back(Job(report.path, check, CheckSeed(options.seed, report.path, check.name),
                       options.strict_scale));
  }
  // hardware_concurrency may answer 0 when the number is unknown; at least one job has to run at a
  // time.
  const int parallel = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const std::vector<WVCheckResult> rest = RunIsolated(std::move(jobs), parallel);
  // Appended behind the load result, so results[k] belongs to chosen[k] only if RunIsolated
  // returns results in the order of the jobs, whichever finishes first.
  report.results.insert(report.results.end(), rest.begin(), rest.end());
  return report;
}

// These words go into the JSON report as well as the text one, so a change here also changes what
// readers of the JSON have to match.
const char* StatusText(WVStatus status) {
  switch (status) {
  case WVStatus::pass:
    return "pass";
  case WVStatus::fail:
    return "fail";
  default:
    return "skipped";
  }
}

// JSON string content; bytes that are not UTF-8 are kept as the code points of their values.
std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      std::size_t length = c >= 0xF0 && c <= 0xF4  ? 4
                           : c >= 0xE0             ? 3
                           : c >= 0xC2 && c < 0xE0 ? 2
                                                   : 0;
      bool valid = length != 0 && i + length <= text.size();
      for (std::size_t k = 1; valid && k < length; ++k) {
        valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      }
      if (valid) {
        out.append(text, i, length);
        // Stops on the last byte of the sequence, as the loop's own ++i takes the step past it.
        // The two bytes 0xC3 0xA9 are copied together and i moves on by two in total.
        i += length - 1;
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        out += escaped;
      }
    }
  }
  return out + "\"";
}

void WriteJson(const std::vector<WVDeliverableReport>& reports, const ValidateOptions& options,
               bool passed, std::ostream& out) {
  const std::vector<WVCheckEntry>& checks = AllChecks();
  // Indexed by the numeric value of WVStatus, so pass, fail and skipped must be 0, 1 and 2. The
  // same holds for every count array in both writers; a new status would need a place in each.
  std::size_t totals[3] = {0, 0, 0};
  for (const WVDeliverableReport& report : reports) {
    for (const WVCheckResult& result : report.results) {
      ++totals[static_cast<std::size_t>(result.status)];
    }
  }
  out << "{\n  \"seed\": " << options.seed << ",\n  \"passed\": " << (passed ? "true" : "false")
      << ",\n  \"totals\": {\"deliverables\": " << reports.size() << ", \"pass\": " << totals[0]
      << ", \"fail\": " << totals[1] << ", \"skipped\": " << totals[2] << "}"
      << ",\n  \"deliverables\": [";
  for (std::size_t d = 0; d < reports.size(); ++d) {
    const WVDeliverableReport& report = reports[d];
    std::size_t counts[3] = {0, 0, 0};
    for (const WVCheckResult& result : report.results) {
      ++counts[static_cast<std::size_t>(result.status)];
    }
    // The separator is written before each element rather than after it, so no comma trails the
    // last one and an empty list stays valid JSON. "passed" looks at failures only: a deliverable
    // with skipped checks still passes.
    out << (d == 0 ? "\n" : ",\n") << "    {\n      \"name\": " << JsonText(report.name)
        << ",\n      \"path\": " << JsonText(report.path)
        << ",\n      \"passed\": " << (counts[1] == 0 ? "true" : "false")
        << ",\n      \"counts\": {\"pass\": " << counts[0] << ", \"fail\": " << counts[1]
        << ", \"skipped\": " << counts[2] << "},\n      \"checks\": [";
    for (std::size_t c = 0; c < report.results.size(); ++c) {
      const WVCheckResult& result = report.results[c];
      // The position in the results is not an index into the table. If only checks 0 and 7 were
      // chosen, results[1] belongs to checks[7].
      const WVCheckEntry& check = checks[report.checks[c]];
      out << (c == 0 ? "\n" : ",\n") << "        {\"name\": " << JsonText(check.name)
          << ", \"description\": " << JsonText(check.description)
          << ", \"status\": " << JsonText(StatusText(result.status))
          << ", \"reason\": " << JsonText(result.reason) << "}";
    }
    out << "\n      ]\n    }";
  }
  out << "\n  ]\n}\n";
}

void WriteLines(const std::vector<WVDeliverableReport>& reports, const ValidateOptions& options,
                std::size_t failed, std::ostream& out) {
  const std::vector<WVCheckEntry>& checks = AllChecks();
  out << "wvhost validate: seed " << options.seed << "\n";
  // What each check does, once; the lines below name the checks only.
  if (!reports.empty()) {
    out << "\nchecks\n";
    // The first report can speak for the rest, because RunValidate hands the same chosen list to
    // every deliverable.
    for (const std::size_t c : reports.front().checks) {
      // setw is a minimum width and applies to the next item only; a longer name is printed in
      // full and moves its description to the right.
      out << "  " << std::left << std::setw(18) << checks[c].name << " " << checks[c].description
          << "\n";
    }
  }
  std::size_t totals[3] = {0, 0, 0};
  for (const WVDeliverableReport& report : reports) {
    // Names and reasons quote the deliverable: they reach the terminal printable.
    out << "\n" << Printable(report.name) << " (" << Printable(report.path) << ")\n";
    std::size_t counts[3] = {0, 0, 0};
    for (std::size_t c = 0; c < report.results.size(); ++c) {
      const WVCheckResult& result = report.results[c];
      ++counts[static_cast<std::size_t>(result.status)];
      std::string line = std::string("  ") + StatusText(result.status);
      // Pads the status so that check names line up. "  skipped", the longest, has nine characters
      // and keeps one space; a status word of more than eight letters would be cut here.
      line.resize(10, ' ');
      line += checks[report.checks[c]].name;
      if (!result.reason.empty()) {
        // Reasons start at column 29, or one space after the name if the line is already that
        // long. The max also keeps resize from cutting the name.
        line.resize(std::max<std::size_t>(line.size() + 1, 29), ' ');
        line += "-- " + result.reason;
      }
      out << Printable(line) << "\n";
    }
    out << Printable(report.name) << ": " << counts[0] << " passed, " << counts[1] << " failed, "
        << counts[2] << " skipped\n";
    for (std::size_t k = 0; k < 3; ++k) {
      totals[k] += counts[k];
    }
  }
  out << "\n"
      << reports.size() << (reports.size() == 1 ? " deliverable" : " deliverables") << ": "
      << totals[0] << " passed, " << totals[1] << " failed, " << totals[2] << " skipped\n";
  if (failed == 0) {
    out << "all checks passed or were skipped\n";
  } else {
    out << failed << " check" << (failed == 1 ? "" : "s")
        << " failed; the same report again: --seed " << options.seed << "\n";
  }
}

} // namespace
} // namespace validate

// Returns 0 when no check failed, 1 when at least one did and 2 for unusable options. All option
// errors are found before the first deliverable is touched, so a 2 comes with no report on `out`.
int RunValidate(const ValidateOptions& options, std::ostream& out, std::ostream& err) {
  using namespace validate;
  if (options.deliverables.empty()) {
    err << "wvhost validate: no deliverable given (name one or more, by name or path)\n";
    return 2;
  }
  const std::vector<WVCheckEntry>& checks = AllChecks();
  auto index_of = [&checks](const std::string& name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < checks.size(); ++i) {
      if (name == checks[i].name) {
        return i;
      }
    }
    return std::nullopt;
  };
  // With no checks named, everything starts switched on and the skip list takes away; with names
  // given, everything starts off and only those are switched on.
  std::vector<bool> run(checks.size(), options.checks.empty());
  for (std::size_t i = 0; i < checks.size(); ++i) {
    // Strict checks drop out of the default set unless strict runs were asked for.
    run[i] = run[i] && (!checks[i].strict || options.strict);
  }
  // The names to run are applied before the names to skip, so a check in both lists ends up
  // skipped.
  for (const std::vector<std::string>* names : {&options.checks, &options.skip}) {
    for (const std::string& name : *names) {
      const std::optional<std::size_t> i = index_of(name);
      // A known strict check gets its own message instead of being called unknown. Naming one in
      // the skip list without --strict is refused too.
      if (i && checks[*i].strict && !options.strict) {
        err << "wvhost validate: check '" << name << "' runs with --strict only\n";
        return 2;
      }
      if (!i) {
        std::string known;
        for (const WVCheckEntry& check : checks) {
          // Lists just the names that would be accepted with the present options.
          if (!check.strict || options.strict) {
            known += (known.empty() ? "" : ", ") + std::string(check.name);
          }
        }
        err << "wvhost validate: unknown check '" << name << "'; checks: " << known << "\n";
        return 2;
      }
      if (*i == 0 && names == &options.skip) {
        err << "wvhost validate: check 'load' cannot be skipped: every other check needs the "
               "deliverable loaded\n";
        return 2;
      }
      // True while going through the names to run, false for the names to skip.
      run[*i] = names == &options.checks;
    }
  }
  std::vector<std::size_t> chosen = {0}; // "load" always: every other check needs it
  // Walks the table, not the names given, so checks run and are reported in table order, and a
  // name given twice counts once. Starting at 1 keeps "load" from being added a second time.
  for (std::size_t i = 1; i < checks.size(); ++i) {
    if (run[i]) {
      chosen.push_back(i);
    }
  }
  std::vector<WVDeliverableReport> reports;
  // Deliverables are validated one after another; only the checks within one run in parallel. One
  // that fails to load does not stop the next.
  for (const std::string& deliverable : options.deliverables) {
    reports.push_back(Validate(deliverable, options, chosen));
  }
  // Counts failed checks over all deliverables, not failed deliverables. Skipped ones are left
  // out, so a run of passes and skips returns 0.
  std::size_t failed = 0;
  for (const WVDeliverableReport& report : reports) {
    for (const WVCheckResult& result : report.results) {
      failed += result.status == WVStatus::fail ? 1 : 0;
    }
  }
  if (options.json) {
    WriteJson(reports, options, failed == 0, out);
  } else {
    WriteLines(reports, options, failed, out);
  }
  out.flush();
  return failed == 0 ? 0 : 1;
}

// Goes through the same table as RunValidate, in the same order, so with the same strict setting
// the list holds exactly the names that RunValidate accepts as checks to run.
std::vector<ValidateCheckInfo> ValidateChecks(bool strict) {
  std::vector<ValidateCheckInfo> infos;
  for (const validate::WVCheckEntry& check : validate::AllChecks()) {
    if (check.strict && !strict) {
      continue;
    }
    infos.push_back({check.name, check.description, check.strict});
  }
  return infos;
}

} // namespace wvhost
