// The validator run on the product deliverables that are built, on a correct control deliverable
// and on deliverables broken one rule at a time.
#include "validate.h"
#include "wv_deliverable_list.h"

#include "wv_sdk2/wv_assert.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>

namespace {

using nlohmann::json;

// Exit code and the two streams of one validator run, kept apart because the tests expect them to
// differ: code 0 when no check failed, 1 when one did, 2 for a usage error, whose message goes to
// `err`.
struct Outcome {
  int code = 0;
  std::string text;
  std::string err;
};

// Calls the validator in this process with string streams in place of the console, so a test can
// read both streams whole. Empty `checks` and `skip` leave the usual set of checks as it is.
Outcome RunReport(const std::vector<std::string>& deliverables, std::uint64_t seed, bool as_json,
                  const std::vector<std::string>& checks = {},
                  const std::vector<std::string>& skip = {}) {
  wvhost::ValidateOptions options;
  options.checks = checks;
  options.skip = skip;
  // Test-only deliverables live in their own folder: they are given by path.
  for (const std::string& name : deliverables) {
    const std::string test_only = std::string(WV_TEST_PLUGIN_DIR) + "/" + name + ".so";
    // A name found in the test folder becomes a full path; anything else goes on unchanged. So
    // "vh_broken_none" turns into its .so path, while a product name, a name that exists nowhere
    // or an argument that is already a path reaches the validator as the test wrote it.
    options.deliverables.push_back(std::filesystem::exists(test_only) ? test_only : name);
  }
  options.seed = seed;
  options.json = as_json;
  options.plugin_dir = WV_PLUGIN_DIR;
  std::ostringstream out;
  std::ostringstream err;
  Outcome outcome;
  outcome.code = wvhost::RunValidate(options, out, err);
  outcome.text = out.str();
  outcome.err = err.str();
  return outcome;
}

// Runs a single deliverable, so its results are at index 0, where CheckOf and Failures look. A
// usage error leaves the report empty, and json::parse then throws, which ends the test; such
// errors have to be tested through RunReport.
json RunJson(const std::string& deliverable, std::uint64_t seed, int* code = nullptr) {
  const Outcome outcome = RunReport({deliverable}, seed, true);
  if (code != nullptr) {
    *code = outcome.code;
  }
  return json::parse(outcome.text);
}

// The result is a reference into `report`, so the report must be kept in a variable for as long as
// the check is used.
const json& CheckOf(const json& report, const std::string& name) {
  for (const json& check : report["deliverables"][0]["checks"]) {
    if (check["name"] == name) {
      return check;
    }
  }
  // Static, so that the reference returned below outlives the call. ADD_FAILURE does not stop the
  // test: the caller gets this null value, and looking up a key in it throws instead of comparing
  // against made-up data.
  static const json none;
  ADD_FAILURE() << "no check named " << name;
  return none;
}

// One indented line for each failed check of the first deliverable, or an empty string if none
// failed. The tests append it to their messages so that a wrong exit code names its cause.
std::string Failures(const json& report) {
  std::string text;
  for (const json& check : report["deliverables"][0]["checks"]) {
    if (check["status"] == "fail") {
      text += "\n  " + check["name"].get<std::string>() + ": " + check["reason"].get<std::string>();
    }
  }
  return text;
}

// Looks in the product folder alone, so a partial build can leave product tests out. A deliverable
// from the test folder is not found here.
bool Built(const std::string& name) {
  return std::filesystem::exists(std::string(WV_PLUGIN_DIR) + "/" + name + ".so");
}

// --- Product deliverables
// --------------------------------------------------------------------------

class ProductDeliverable : public testing::TestWithParam<const char*> {};

// A deliverable that is not built is skipped rather than failed. For a built one, the exit code
// and the report's own verdict are both tested, since they reach a caller by different ways.
TEST_P(ProductDeliverable, PassesEveryCheck) {
  const std::string name = GetParam();
  if (!Built(name)) {
    GTEST_SKIP() << name << " is not built yet";
  }
  int code = -1;
  const json report = RunJson(name, 1, &code);
  EXPECT_EQ(code, 0) << name << " failed:" << Failures(report);
  EXPECT_TRUE(report["passed"].get<bool>());
}

// The deliverable's name becomes the test's name unchanged, and gtest accepts only letters, digits
// and underscores there, without duplicates. A name with a hyphen would need the replacement that
// the broken cases use below.
INSTANTIATE_TEST_SUITE_P(Validate, ProductDeliverable, testing::ValuesIn(wvpack::DELIVERABLE_NAMES),
                         [](const auto& info) { return std::string(info.param); });

// --- A correct deliverable passes
// ------------------------------------------------------------------

TEST(Validate, CorrectDeliverablePassesEveryCheck) {
  // Starts at a value that no test expects as an exit code, so it cannot pass for a result.
  int code = -1;
  const json report = RunJson("vh_broken_none", 3, &code);
  EXPECT_EQ(code, 0) << Failures(report);
  for (const json& check : report["deliverables"][0]["checks"]) {
    // The one check that may be skipped here. A skipped check does not count as a failure, so the
    // exit code is still 0; any other check that is skipped fails this test, because it must say
    // "pass".
    if (check["name"] == "sleep-wake") {
      EXPECT_EQ(check["status"], "skipped"); // it never sleeps
      EXPECT_NE(check["reason"].get<std::string>().find("never sent HC_SLEEP"), std::string::npos);
    } else {
      EXPECT_EQ(check["status"], "pass") << check["name"] << ": " << check["reason"];
    }
  }
}

// --- Each broken rule fails its check with a useful message
// ----------------------------------------

struct BrokenCase {
  // The rows are filled with string literals, which live as long as the program, so plain pointers
  // stay valid when gtest copies a row.
  const char* deliverable;
  const char* check;
  const char* message; // a part of the reason
};

// Found by gtest through the argument's namespace, so it must stay in the same one as BrokenCase.
// Without it, a failing case would be shown as the raw bytes of the struct.
void PrintTo(const BrokenCase& c, std::ostream* os) {
  *os << c.deliverable << " / " << c.check;
}

class BrokenDeliverable : public testing::TestWithParam<BrokenCase> {};

// Each row is a validator run of its own with a fixed seed. Only the named check is looked at: the
// deliverable may fail others too, and they are listed in the message if the expected one did not
// fail.
TEST_P(BrokenDeliverable, FailsTheCheckWithItsReason) {
  const BrokenCase& c = GetParam();
  int code = -1;
  const json report = RunJson(c.deliverable, 11, &code);
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(report["passed"].get<bool>());
  const json& check = CheckOf(report, c.check);
  EXPECT_EQ(check["status"], "fail") << Failures(report);
  // Searching for a part lets one reason carry several faults. Two rows for vh_broken_identity
  // name the check "identity", so its reason must contain both the wrong sdk_version and the empty
  // about text.
  EXPECT_NE(check["reason"].get<std::string>().find(c.message), std::string::npos)
      << c.check << ": " << check["reason"];
}

// The vh_broken_declaration case takes one row with assertions enabled and two without. The rows
// after it therefore have an index one higher in a build without assertions, and their test names,
// which end in the index, differ between the two builds.
INSTANTIATE_TEST_SUITE_P(
    Validate, BrokenDeliverable,
    testing::Values(
        BrokenCase{"vh_broken_no_entry", "load", "does not export makeModule"},
        BrokenCase{"vh_broken_identity", "identity", "sdk_version is 2229, not 2230"},
        BrokenCase{"vh_broken_identity", "identity", "wrote an empty about text"},
        BrokenCase{"vh_broken_identity", "identity-index", "getModuleProperties(1) answered 1"},
        BrokenCase{"vh_broken_factory", "make-module-rules", "makeModule(1, 1), makeModule(-1, 1)"},
        BrokenCase{"vh_broken_factory", "make-module-rules",
                   "makeModule(0, 3) answered a record; only types 1 and 2 exist"},
        BrokenCase{"vh_broken_factory", "make-module-rules",
                   "answered an editor record although MF_EDITOR is not set"},
        BrokenCase{"vh_broken_record", "record-layout", "host_data is not the pointer"},
        BrokenCase{"vh_broken_record", "record-layout", "reserved words are not all 0"},
        BrokenCase{"vh_broken_opcodes", "unknown-opcodes", "dispatcher opcode 100 answered 1"},
        BrokenCase{"vh_broken_pin_table", "pin-table",
                   "pin 1 \"Mode\" answered differently when asked again: name \"Mode\" then "
                   "\"Mode 2\""},
        BrokenCase{"vh_broken_pin_table", "pin-table",
                   "pin 5 \"In\": the name is used by an earlier pin"},
#if WV_ASSERTIONS_ENABLED
        // A debug build of the runtime stops on the broken rule when the pin is described.
        BrokenCase{"vh_broken_declaration", "declaration-rule",
                   "during MD_GET_PIN_PROPERTIES for index 2: Assertion failed: "
                   "(((WVPinProperties*)ptr)->flags & IO_PATCH_STORE) == 0"},
#else
        BrokenCase{"vh_broken_declaration", "declaration-rule",
                   "pin 2 \"Seed\" has IO_PATCH_STORE without IO_PRIVATE, DR_OUT or "
                   "IO_UI_COMMUNICATION"},
        BrokenCase{"vh_broken_declaration", "declaration-rule",
                   "pin 0 \"In\" has IO_REPEATABLE but is not the last pin"},
#endif
        BrokenCase{"vh_broken_list_text", "list-texts",
                   "pin 1 \"Mode\": the default \"7\" is not a choice of \"Copy=0,Invert=1\""},
        BrokenCase{"vh_broken_list_text", "list-texts",
                   "pin 0 \"In\": the default \"ten\" is not a finite number"},
        BrokenCase{"vh_broken_leak", "open-close", "MD_CLOSE leaves memory behind"},
        // A crash is a SIGSEGV, or a sanitizer's report where there is one.
        BrokenCase{"vh_broken_crash", "process-rates", " during a process call"},
        BrokenCase{"vh_broken_crash", "process-rates", "at 1234.56775 Hz"},
        BrokenCase{"vh_broken_nan_crash", "random-signals", " during a process call"},
        BrokenCase{"vh_broken_overrun", "guard-zones", "outside the call's frames"},
        BrokenCase{"vh_broken_overrun", "guard-zones", "past the end of its"},
        BrokenCase{"vh_broken_writes_input", "guard-zones", "of input \"In\""},
        BrokenCase{"vh_broken_unwritten", "output-coverage", "of output \"Out\" unwritten"},
        BrokenCase{"vh_broken_allocates", "no-allocation", "allocation"},
        BrokenCase{"vh_broken_host_call", "host-calls",
                   "sent HC_GET_PIN_COUNT (opcode 14) during a process call"},
        BrokenCase{"vh_broken_nondeterministic", "deterministic", "in one instance and"},
        BrokenCase{"vh_broken_sleepy", "sleep-wake",
                   "sent HC_SLEEP while its output \"Out\" is announced ST_RUNNING"},
        BrokenCase{"vh_broken_editor_open", "editor-open", "GD_OPEN with flag 0 answered 5"},
        BrokenCase{"vh_broken_editor_paint", "editor-paint", "brush undeleted after GD_PAINT"},
        BrokenCase{"vh_broken_editor_input", "editor-input", "sent the unknown request 30"},
        BrokenCase{"vh_broken_editor_input", "editor-input",
                   "kept the mouse captured after GD_MOUSE_UP"},
        BrokenCase{"vh_broken_editor_leak", "editor-close", "GD_CLOSE leaves memory behind"},
        // The demonstration deliverable breaks the process path four ways at once.
        BrokenCase{"vh_broken", "guard-zones", "outside the call's frames"},
        BrokenCase{"vh_broken", "output-coverage", "unwritten"},
        BrokenCase{"vh_broken", "no-allocation", "allocation"},
        BrokenCase{"vh_broken", "host-calls", "HC_GET_PIN_COUNT"}),
    [](const auto& info) {
      // The index keeps names unique, which gtest requires, as the same deliverable and check can
      // stand in several rows. Row 3 gives "vh_broken_identity_identity-index_3" at this point.
      std::string name = std::string(info.param.deliverable) + "_" + info.param.check + "_" +
                         std::to_string(info.index);
      for (char& c : name) {
        // Turns the hyphens of check names into underscores, so row 3 ends as
        // "vh_broken_identity_identity_index_3". The cast is needed because std::isalnum is
        // undefined for negative char values.
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      return name;
    });

// --- Report, seed and exit code ------------------------------------------------------------------

TEST(Validate, LinesNameEachCheckWithItsStatusAndReason) {
  const Outcome outcome = RunReport({"vh_broken_host_call"}, 5, false);
  EXPECT_EQ(outcome.code, 1);
  EXPECT_NE(outcome.text.find("wvhost validate: seed 5"), std::string::npos);
  // Goes through the validator's own list, so a newly added check is covered without a change
  // here. The space after the name matters: without it, "identity" would also be found inside
  // "identity-index".
  for (const wvhost::ValidateCheckInfo& info : wvhost::ValidateChecks()) {
    EXPECT_NE(outcome.text.find(std::string(info.name) + " "), std::string::npos) << info.name;
    EXPECT_NE(outcome.text.find(info.description), std::string::npos) << info.name;
  }
  // The status is padded to the seven letters of "skipped", then one space follows; these strings
  // hold that layout. The line break straight after "identity" shows that a passed check has no
  // reason on its line.
  EXPECT_NE(outcome.text.find("  fail    host-calls"), std::string::npos) << outcome.text;
  EXPECT_NE(outcome.text.find("  pass    identity\n"), std::string::npos) << outcome.text;
  EXPECT_NE(outcome.text.find("  skipped sleep-wake"), std::string::npos) << outcome.text;
  EXPECT_NE(outcome.text.find("--seed 5"), std::string::npos) << outcome.text;
}

// Each description stands once, above the deliverables; a total line counts them all.
TEST(Validate, DescriptionsOnceAndATotalLine) {
  // Choosing "identity" brings "load" along, so two deliverables with two checks each give the 4
  // passed of the total line.
  const Outcome outcome = RunReport({"vh_clock", "vh_counter"}, 1, false, {"identity"});
  EXPECT_EQ(outcome.code, 0) << outcome.text;
  // Index 1 is "identity", as "load" comes first in the list. If the order of the checks changes,
  // this index has to follow.
  const std::string description = wvhost::ValidateChecks()[1].description;
  const std::size_t first = outcome.text.find(description);
  ASSERT_NE(first, std::string::npos) << outcome.text;
  // Starting one character after the first match finds any repeat of the description, and there
  // must be none.
  EXPECT_EQ(outcome.text.find(description, first + 1), std::string::npos) << outcome.text;
  EXPECT_NE(outcome.text.find("\n2 deliverables: 4 passed, 0 failed, 0 skipped\n"),
            std::string::npos)
      << outcome.text;
}

// --check runs only the checks named (and "load", which they need); --skip leaves checks out;
// an unknown name is a usage error that lists the checks.
TEST(Validate, ChecksCanBeChosenAndSkipped) {
  // The result must hold "load" although it was not asked for, in front of the two chosen checks:
  // three names, and three passes in the totals.
  const json only = json::parse(RunReport({"vh_clock"}, 1, true, {"pin-table", "list-texts"}).text);
  std::vector<std::string> names;
  for (const json& check : only["deliverables"][0]["checks"]) {
    names.push_back(check["name"]);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"load", "pin-table", "list-texts"}));
  EXPECT_EQ(only["totals"]["pass"], 3);

  // With its one failing check skipped, this deliverable passes. A check left out by name is
  // absent from the report, hence one entry fewer, whereas a check that could not run is listed as
  // "skipped".
  const json most =
      json::parse(RunReport({"vh_broken_host_call"}, 5, true, {}, {"host-calls"}).text);
  EXPECT_TRUE(most["passed"].get<bool>()) << most.dump(2);
  EXPECT_EQ(most["deliverables"][0]["checks"].size(), wvhost::ValidateChecks().size() - 1);

  // A usage error leaves the report stream empty, so that --json output is JSON or nothing.
  const Outcome unknown = RunReport({"vh_clock"}, 1, true, {"pin-tabel"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_EQ(unknown.text, "");
  EXPECT_NE(unknown.err.find("unknown check 'pin-tabel'; checks: load, identity"),
            std::string::npos)
      << unknown.err;
}

TEST(Validate, TheSameSeedReproducesTheReport) {
  // The whole text is compared, so the report must not contain anything that changes between runs
  // with equal seeds, such as a duration or a memory address.
  const Outcome first = RunReport({"vh_broken"}, 77, false);
  const Outcome again = RunReport({"vh_broken"}, 77, false);
  EXPECT_EQ(first.text, again.text);
  const Outcome other = RunReport({"vh_broken"}, 78, false);
  EXPECT_NE(first.text, other.text); // the reasons name the clock and frames the run reached
}

// One correct and one broken deliverable in the same run: the failure of the second sets the exit
// code and the overall verdict, but must leave the verdict of the first untouched.
TEST(Validate, JsonReportListsEveryCheckOfEveryDeliverable) {
  const Outcome outcome = RunReport({"vh_broken_none", "vh_broken_unwritten"}, 9, true);
  EXPECT_EQ(outcome.code, 1);
  const json report = json::parse(outcome.text);
  EXPECT_EQ(report["seed"], 9);
  EXPECT_FALSE(report["passed"].get<bool>());
  ASSERT_EQ(report["deliverables"].size(), 2u);
  const std::vector<wvhost::ValidateCheckInfo> infos = wvhost::ValidateChecks();
  for (const json& deliverable : report["deliverables"]) {
    // Has to be an ASSERT: the loop below indexes the checks up to infos.size(), and reading past
    // the end of a const json array is undefined.
    ASSERT_EQ(deliverable["checks"].size(), infos.size());
    int counted = 0;
    for (std::size_t i = 0; i < infos.size(); ++i) {
      EXPECT_EQ(deliverable["checks"][i]["name"], infos[i].name);
      EXPECT_EQ(deliverable["checks"][i]["description"], infos[i].description);
      // Counts the failures again from the list and holds the report's own count and verdict
      // against it. Skipped checks are not counted, so they do not make a deliverable fail.
      counted += deliverable["checks"][i]["status"] == "fail" ? 1 : 0;
    }
    EXPECT_EQ(deliverable["counts"]["fail"], counted);
    EXPECT_EQ(deliverable["passed"], counted == 0);
  }
  EXPECT_TRUE(report["deliverables"][0]["passed"].get<bool>());
  EXPECT_FALSE(report["deliverables"][1]["passed"].get<bool>());
}

// A deliverable that cannot be found is a failed "load" check with exit code 1, not a usage error
// with code 2. The report keeps its full list of checks, the rest marked as skipped.
TEST(Validate, UnknownDeliverableFailsToLoadAndSkipsTheRest) {
  int code = -1;
  const json report = RunJson("vh_does_not_exist", 1, &code);
  EXPECT_EQ(code, 1);
  const json& checks = report["deliverables"][0]["checks"];
  EXPECT_EQ(checks[0]["status"], "fail");
  EXPECT_NE(checks[0]["reason"].get<std::string>().find("cannot load"), std::string::npos);
  for (std::size_t i = 1; i < checks.size(); ++i) {
    EXPECT_EQ(checks[i]["status"], "skipped");
  }
}

TEST(Validate, DeliverableGivenByPath) {
  // RunReport puts the test folder in front and ".so" behind this path, finds no such file and so
  // hands the path over unchanged.
  const Outcome outcome =
      RunReport({std::string(WV_TEST_PLUGIN_DIR) + "/vh_broken_none.so"}, 1, false);
  EXPECT_EQ(outcome.code, 0) << outcome.text;
}

// A record without a dispatcher or with a wrong magic number used to be reported as "crashed
// with SIGSEGV during MD_CLOSE": calls the validator made itself. Every check that makes an
// instance names the record's fault instead, and none crashes.
TEST(Validate, ARecordThatIsNoRecordIsNamedNotCalled) {
  // Only the first pair spells out its type; the list takes its element type from it, and the
  // second pair is converted to match.
  for (const auto& [fault, reason] :
       {std::pair<std::string, std::string>{"null_dispatcher", "lacks the dispatcher"},
        {"wrong_magic", "lacks the magic number"}}) {
    const json report =
        RunJson(std::string(WV_TEST_PLUGIN_DIR) + "/ending/wvtest_" + fault + ".so", 1);
    // Collected over all checks: at least one has to name the fault, while the test for "crashed"
    // applies to each check.
    bool named = false;
    for (const json& check : report["deliverables"][0]["checks"]) {
      // Yields an empty string if a check has no reason, so both searches below simply find
      // nothing in it.
      const std::string text = check.value("reason", "");
      EXPECT_EQ(text.find("crashed"), std::string::npos) << check.dump();
      named = named ||
              text.find("makeModule(0, 1) answers a record that " + reason) != std::string::npos;
    }
    EXPECT_TRUE(named) << report.dump(1);
  }
}

// With no deliverable there is nothing to report on, so the message is expected in the error
// stream with exit code 2.
TEST(Validate, NoDeliverableIsAUsageError) {
  const Outcome outcome = RunReport({}, 1, false);
  EXPECT_EQ(outcome.code, 2);
  EXPECT_NE(outcome.err.find("no deliverable"), std::string::npos);
}

// --- Stress checks (--strict) --------------------------------------------------------------------

// The stress checks at a hundredth of their counts, so that the test stays quick; the full counts
// are `wvhost validate --strict`.
json RunStrict(const std::vector<std::string>& deliverables, int* code = nullptr,
               const std::vector<std::string>& checks = {}) {
  // The seed is not set here, so these runs use the default of ValidateOptions.
  wvhost::ValidateOptions options;
  for (const std::string& name : deliverables) {
    const std::string test_only = std::string(WV_TEST_PLUGIN_DIR) + "/" + name + ".so";
    options.deliverables.push_back(std::filesystem::exists(test_only) ? test_only : name);
  }
  options.plugin_dir = WV_PLUGIN_DIR;
  options.json = true;
  options.strict = true;
  options.strict_scale = 0.01;
  options.checks = checks;
  std::ostringstream out;
  std::ostringstream err;
  const int result = wvhost::RunValidate(options, out, err);
  if (code != nullptr) {
    *code = result;
  }
  // The error stream is not returned. After a usage error the report is empty and this parse
  // throws, so a misspelt check name shows up as an exception in the test.
  return json::parse(out.str());
}

// A deliverable with an editor and text pins and one without either: every stress check runs
// or is skipped with its reason, after all the usual checks.
TEST(StrictValidate, ProductDeliverablesPassTheStressChecks) {
  // An unbuilt deliverable is passed over with `continue`, since GTEST_SKIP would end the test
  // before the other one had its turn.
  for (const char* name : {"vh_multislider", "vh_clock"}) {
    if (!Built(name)) {
      continue;
    }
    int code = -1;
    const json report = RunStrict({name}, &code);
    EXPECT_EQ(code, 0) << name << Failures(report);
    // The argument `true` adds the stress checks to the list. Comparing names by position also
    // fixes the order of the report.
    const std::vector<wvhost::ValidateCheckInfo> all = wvhost::ValidateChecks(true);
    const json& checks = report["deliverables"][0]["checks"];
    ASSERT_EQ(checks.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ(checks[i]["name"], all[i].name);
    }
  }
  if (Built("vh_clock")) {
    const json report = RunStrict({"vh_clock"});
    // Compared whole, not by a part as in the broken cases, so a change to the wording of these
    // reasons has to be made here too.
    EXPECT_EQ(CheckOf(report, "strict-panels")["reason"], "no editor (MF_EDITOR is not set)");
    EXPECT_EQ(CheckOf(report, "strict-texts")["reason"], "no text pin");
  }
}

// Has the fields of BrokenCase but is a type of its own, for the fixture that runs its rows
// through RunStrict.
struct StrictCase {
  const char* deliverable;
  const char* check;
  const char* message;
};

void PrintTo(const StrictCase& c, std::ostream* os) {
  *os << c.deliverable << " / " << c.check;
}

class StrictBrokenDeliverable : public testing::TestWithParam<StrictCase> {};

// Chooses the one check of the row, so the usual checks that the deliverable may also break stay
// out of the run, apart from "load". The exit code 1 then comes from this check or from loading.
TEST_P(StrictBrokenDeliverable, FailsTheStressCheck) {
  const StrictCase& c = GetParam();
  int code = -1;
  const json report = RunStrict({c.deliverable}, &code, {c.check});
  EXPECT_EQ(code, 1);
  const json& check = CheckOf(report, c.check);
  EXPECT_EQ(check["status"], "fail") << Failures(report);
  EXPECT_NE(check["reason"].get<std::string>().find(c.message), std::string::npos)
      << check["reason"];
}

// The messages are matched against runs at the reduced scale of RunStrict. If that scale changes,
// a count such as the 90 open/close rounds has to be checked again.
INSTANTIATE_TEST_SUITE_P(
    Validate, StrictBrokenDeliverable,
    testing::Values(
        StrictCase{"vh_broken_leak", "strict-cycles", "not freed over 90 processing open/close"},
        StrictCase{"vh_broken_leak", "strict-instances", "instances alive together were closed"},
        StrictCase{"vh_broken_editor_leak", "strict-cycles", "not freed over 90 editor open/close"},
        StrictCase{"vh_broken_nondeterministic", "strict-reproducible", "first differ in block"},
        StrictCase{"vh_broken_overrun", "strict-blocks", "past the end of its 1-frame buffer"},
        StrictCase{"vh_broken_nan_crash", "strict-blocks", "during a process call"},
        StrictCase{"vh_broken_editor_paint", "strict-panels", "on a 0x0 panel"}),
    [](const auto& info) {
      // No index is added, because each pair of deliverable and check stands here once. A second
      // row for the same pair would need one, as gtest refuses duplicate names.
      std::string name = std::string(info.param.deliverable) + "_" + info.param.check;
      for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      return name;
    });

// Without --strict the report is the usual one, and a stress check cannot be chosen.
TEST(StrictValidate, WithoutStrictNoStressCheckRuns) {
  const json report = RunJson("vh_clock", 1);
  for (const json& check : report["deliverables"][0]["checks"]) {
    // With position 0, rfind tests for a prefix only: it returns npos unless the name begins with
    // "strict-".
    EXPECT_EQ(check["name"].get<std::string>().rfind("strict-", 0), std::string::npos);
  }
  // The name is a real one, so the message must say that it needs --strict instead of calling the
  // check unknown. The exit code is that of a usage error either way.
  const Outcome chosen = RunReport({"vh_clock"}, 1, false, {"strict-cycles"});
  EXPECT_EQ(chosen.code, 2);
  EXPECT_NE(chosen.err.find("check 'strict-cycles' runs with --strict only"), std::string::npos)
      << chosen.err;
}

} // namespace
