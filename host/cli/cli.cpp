// The wvhost command line: verbs `info`, `run`, `serve` and `validate`, each with its own --help.
#include "host/cli/commands.h"
#include "host/patchfile/patch.h"
#include "host/render/outputs.h"
#include "host/serve/serve.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string_view>

#if WV_HAVE_VALIDATE
#include "host/validate/validate.h"
#endif

namespace wvhost::cli {

namespace {

// What the command line says, filled while it is parsed.
struct Arguments {
  // Empty when --plugins is not given; Validate then falls back to DefaultPluginDir, and the other
  // verbs are handed the empty path.
  std::string plugins;
  InfoOptions info;
  std::string patch;
  // Stays empty without --out, which tells Main to derive the folder from the patch's name.
  std::string out_dir;
  bool no_progress = false;
  ServeOptions serve;
  bool run_json = false;
  int scale = 1;
  double from = 0.0;
  // Below 0 means up to the end. --to accepts positive numbers only, so this value cannot come
  // from the command line.
  double to = -1.0;
  std::vector<std::string> deliverables;
  std::uint64_t seed = 1;
  bool json = false;
  bool all = false;
  std::vector<std::string> checks;
  std::vector<std::string> skip;
  bool strict = false;
};

// Like the other Add functions, ties each option to a field of args by reference; CLI11 writes
// there during the parse, so args must live until the parse is over. The returned command belongs
// to app and later tells Main whether its verb was given.
CLI::App* AddInfo(CLI::App& app, Arguments& args) {
  CLI::App* info_cmd = app.add_subcommand(
      "info", "Show a deliverable's identity and its pin table (index, position, name, "
              "direction, data type, flags, default, list text).");
  info_cmd
      ->add_option("DELIVERABLE", args.info.deliverable,
                   "Deliverable name in the plug-in folder (vh_counter) or path to one")
      ->required();
  return info_cmd;
}

CLI::App* AddRun(CLI::App& app, Arguments& args) {
  CLI::App* run_cmd =
      app.add_subcommand("run", "Render a patch offline and write " + RenderFilesText() +
                                    " into the output folder; print a summary.");
  run_cmd->add_option("PATCH", args.patch, "Patch file (JSON; see docs/patch-format.md)")
      ->required();
  // The default in the help text is written by hand and has to match the folder Main builds.
  run_cmd
      ->add_option("-o,--out", args.out_dir,
                   "Output folder, made when missing (default: out/PATCH, the patch file's name "
                   "without .json)")
      ->type_name("DIR");
  run_cmd->add_flag("--no-progress", args.no_progress, "Show no progress bar, even on a terminal");
  run_cmd->add_flag("--json", args.run_json,
                    "Print the report as JSON: signals in the patch's units, every pin's text at "
                    "the end and at each snapshot, the files");
  run_cmd
      ->add_option("--scale", args.scale,
                   "Draw panel pictures N times larger, each panel pixel a block of N x N")
      ->check(CLI::Range(1, 16))
      ->type_name("N")
      ->capture_default_str();
  run_cmd->add_option("--from", args.from, "Plot the recorded signals from this time on (seconds)")
      ->check(CLI::NonNegativeNumber)
      ->type_name("SECONDS");
  // Each option is checked alone here; that --to lies after --from is checked in Main, once both
  // are known.
  run_cmd->add_option("--to", args.to, "Plot the recorded signals up to this time (seconds)")
      ->check(CLI::PositiveNumber)
      ->type_name("SECONDS");
  return run_cmd;
}

CLI::App* AddServe(CLI::App& app, Arguments& args) {
  CLI::App* serve_cmd = app.add_subcommand(
      "serve", "Play a patch in real time behind a page on http://127.0.0.1:PORT/: its editor "
               "panels under the mouse, a control per settable pin, the recorded signals, the "
               "voice, a transport, and \"save\" for a patch that replays the live run offline.");
  serve_cmd->add_option("PATCH", args.serve.patch, "Patch file (JSON; see docs/patch-format.md)")
      ->required();
  serve_cmd->add_option("--port", args.serve.port, "Port on 127.0.0.1 (0: any free one)")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535));
  // default_str only sets what the help shows; without the option, save_dir keeps the value
  // ServeOptions gave it.
  serve_cmd
      ->add_option("--save-dir", args.serve.save_dir,
                   "Folder that \"save\" writes its numbered live-NNN folders into")
      ->type_name("DIR")
      ->default_str("out/serve");
  return serve_cmd;
}

CLI::App* AddValidate(CLI::App& app, Arguments& args) {
  CLI::App* validate_cmd = app.add_subcommand(
      "validate", "Check deliverables against the plug-in boundary contract, one line per check; "
                  "exits non-zero when a check fails.");
  // Kept so that --all can exclude it: names together with --all are a usage error.
  CLI::Option* listed = validate_cmd->add_option(
      "DELIVERABLE", args.deliverables, "Deliverable names in the plug-in folder or paths to them");
  validate_cmd->add_flag("--all", args.all, "Check every deliverable in the plug-in folder")
      ->excludes(listed);
  validate_cmd
      ->add_option("--seed", args.seed, "Seed of the random inputs; the same seed repeats a run")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            // Read unsigned, "-1" would wrap round to the largest seed without a word, and a
            // number too large would be cut to it.
            std::uint64_t value = 0;
            // from_chars stops at the first character that is no digit, so "12x" ends early and is
            // refused. On overflow it still runs past all the digits, so 18446744073709551616
            // passes the next test and gets the range message. Empty text would pass the pointer
            // comparison, hence its own test.
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (text.empty() || text.front() == '-' || text.front() == '+' ||
                end != text.data() + text.size()) {
              return "a seed is a whole number from 0 up, not '" + text + "'";
            }
            if (ec == std::errc::result_out_of_range) {
              return "seed " + text + " is too large: at most 18446744073709551615";
            }
            // For CLI11 an empty answer means that the text is accepted.
            return {};
          },
          "", "seed"))
      ->capture_default_str();
  validate_cmd->add_flag("--json", args.json, "Report in JSON for machines");
  validate_cmd->add_flag(
      "--strict", args.strict,
      "Add the stress checks (strict-*): long open/close cycles, 100 instances, any block size "
      "with events on every frame, 1 MB texts, panels up to 4096x4096, repeated runs; "
      "WVHOST_STRICT_SCALE=F multiplies their counts by F");
  validate_cmd
      ->add_option("--check", args.checks,
                   "Run only these checks (names below, comma-separated or repeated); 'load' "
                   "always runs")
      ->delimiter(',')
      ->type_name("NAME");
  validate_cmd
      ->add_option(
          "--skip", args.skip,
          "Leave these checks out (comma-separated or repeated); 'load' cannot be left out")
      ->delimiter(',')
      ->type_name("NAME");
#if WV_HAVE_VALIDATE
  // The first pass finds the longest name so that the descriptions line up: with a longest name of
  // 12, a name of 4 gets 12 - 4 + 2 = 10 spaces.
  std::size_t width = 0;
  for (const wvhost::ValidateCheckInfo& check : wvhost::ValidateChecks(true)) {
    width = std::max(width, std::string_view(check.name).size());
  }
  std::string checks = "Checks:";
  for (const wvhost::ValidateCheckInfo& check : wvhost::ValidateChecks(true)) {
    const std::string name = check.name;
    checks += "\n  " + name + std::string(width - name.size() + 2, ' ') + check.description +
              (check.strict ? " (--strict)" : "");
  }
  validate_cmd->footer(checks);
#endif
  return validate_cmd;
}

// Turns the parsed arguments into ValidateOptions and runs the checks. A missing folder, an
// unknown name, an empty list or a bad scale answers 2 before any check runs; otherwise the exit
// code is RunValidate's. Without the validator built in it answers 1.
int Validate(const Arguments& args, std::ostream& out, std::ostream& err) {
#if WV_HAVE_VALIDATE
  wvhost::ValidateOptions options;
  options.plugin_dir = args.plugins.empty() ? DefaultPluginDir().string() : args.plugins;
  const DeliverableFinder finder{options.plugin_dir};
  std::error_code ec;
  // Only --all needs the folder itself, as named deliverables may be paths elsewhere. The
  // error_code form answers false instead of throwing.
  if (args.all && !std::filesystem::is_directory(finder.plugin_dir, ec)) {
    err << "wvhost validate: there is no plug-in folder '" << options.plugin_dir
        << "' (give one with --plugins DIR)\n";
    return 2;
  }
  options.deliverables = args.all ? finder.Available() : args.deliverables;
  // A name without a file is answered as info answers it, before any check runs. A file name
  // of the plug-in folder ("vh_clock.so") is taken as the validator takes it.
  for (const std::string& name : args.all ? std::vector<std::string>{} : args.deliverables) {
    try {
      finder.Locate(name);
    } catch (const WVHostError& e) {
      // The path operator gives an absolute name back unchanged, so this accepts a file of the
      // folder by its file name as well as one named by its full path.
      if (!std::filesystem::is_regular_file(finder.plugin_dir / name, ec)) {
        err << "wvhost validate: " << e.what() << "\n";
        return 2;
      }
    }
  }
  // Reached with --all on a folder without deliverables, or with neither names nor --all.
  if (options.deliverables.empty()) {
    err << (args.all ? "wvhost validate: no deliverable in " + options.plugin_dir
                     : std::string("wvhost validate: name deliverables, or --all"))
        << "\n";
    return 2;
  }
  options.seed = args.seed;
  options.json = args.json;
  options.checks = args.checks;
  options.skip = args.skip;
  options.strict = args.strict;
  // A bounded --strict run for tests and quick looks: the stress counts times this factor.
  if (const char* scale = std::getenv("WVHOST_STRICT_SCALE"); scale != nullptr && *scale != 0) {
    char* end = nullptr;
    const double value = std::strtod(scale, &end);
    // strtod leaves end at the first character it cannot use, so "0.5x" is refused for its tail.
    // Writing the test as not above 0 also refuses "nan", for which the comparison is false.
    if (*end != 0 || !(value > 0.0) || value > 1000.0) {
      err << "wvhost validate: WVHOST_STRICT_SCALE is a number above 0 and at most 1000, not '"
          << scale << "'\n";
      return 2;
    }
    options.strict_scale = value;
  }
  return wvhost::RunValidate(options, out, err);
#else
  (void)args;
  (void)out;
  err << "wvhost validate: this wvhost was built without the validator\n";
  return 1;
#endif
}

} // namespace

// Parses first, then hands the filled arguments to the one verb that was given. Answers 2 for a
// usage error, 0 for help and version, and otherwise what the verb answers.
int Main(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"The development host: runs patches of plug-in modules offline, shows a "
               "deliverable's pins and checks deliverables against the plug-in boundary.",
               "wvhost"};
  app.require_subcommand(1);
  // --plugins may stand before or after the verb.
  app.fallthrough();
  Arguments args;
  app.add_option("--plugins", args.plugins,
                 "Folder of the deliverables (default: the 'plugins' folder beside the folder "
                 "that holds wvhost)")
      ->type_name("DIR");
  // Subcommands copy the fallthrough setting from app when they are created, so these calls must
  // follow it.
  CLI::App* info_cmd = AddInfo(app, args);
  CLI::App* run_cmd = AddRun(app, args);
  CLI::App* serve_cmd = AddServe(app, args);
  CLI::App* validate_cmd = AddValidate(app, args);

  app.set_version_flag("--version", "wvhost " WV_VERSION " (plug-in runtime " +
                                        std::to_string(WV_SDK_VERSION) + ")");
  CLI::App* list_cmd = app.add_subcommand(
      "list", "List the deliverables of the plug-in folder with their names and editors.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and the version are answers (0); everything else is a usage error (2), apart from
    // the failures of a command that ran (1).
    const int code = app.exit(e, out, err);
    return code == 0 ? 0 : 2;
  }

  if (info_cmd->parsed()) {
    // Copied only after the parse, as --plugins is an option of app and not of the verb.
    args.info.plugin_dir = args.plugins;
    return RunInfo(args.info, out, err);
  }
  if (run_cmd->parsed()) {
    RunOptions run;
    run.patch = args.patch;
    run.out_dir = args.out_dir;
    run.plugin_dir = args.plugins;
    run.progress = args.no_progress ? Progress::Never : Progress::Auto;
    if (args.out_dir.empty()) {
      // patches/demo.json goes to out/demo; stem drops the folder and only the last extension, so
      // a.b.json goes to out/a.b.
      run.out_dir = std::filesystem::path("out") / run.patch.stem();
    }
    run.json = args.run_json;
    run.panel_scale = args.scale;
    run.plot_from = args.from;
    run.plot_to = args.to;
    // The first half skips the check when --to was not given and plot_to is still -1. Equal times
    // are refused too: --from 2 --to 2 would leave an empty window.
    if (run.plot_to >= 0.0 && run.plot_to <= run.plot_from) {
      err << "wvhost run: --to " << args.to << " is not after --from " << args.from << "\n";
      return 2;
    }
    return RunRender(run, out, err);
  }
  if (serve_cmd->parsed()) {
    args.serve.plugin_dir = args.plugins;
    return RunServe(args.serve, out, err);
  }
  if (validate_cmd->parsed()) {
    return Validate(args, out, err);
  }
  if (list_cmd->parsed()) {
    return RunList(args.plugins, out, err);
  }
  // require_subcommand(1) makes the parse fail without a verb, so one of the branches above has
  // returned by now.
  return 1;
}

} // namespace wvhost::cli
