// The wvhost command line: verbs `info`, `run`, `serve` and `validate`, each with its own --help.
#include "commands.h"
#include "patch.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <ostream>
#include <string_view>

#if WV_HAVE_VALIDATE
#include "host/validate/validate.h"
#endif

namespace wvhost::cli {

namespace {

// What the command line says, filled while it is parsed.
struct Arguments {
  std::string plugins;
  InfoOptions info;
  std::string patch;
  std::string out_dir;
  bool no_progress = false;
  ServeOptions serve;
  std::vector<std::string> deliverables;
  std::uint64_t seed = 1;
  bool json = false;
  bool all = false;
};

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
  CLI::App* run_cmd = app.add_subcommand(
      "run", "Render a patch offline and write its recorded signals (signals.wav, signals.png), "
             "its editor panels (panel-NAME.png) and its voice (voice.wav) into the output "
             "folder; print a summary.");
  run_cmd->add_option("PATCH", args.patch, "Patch file (JSON; see docs/patch-format.md)")
      ->required();
  run_cmd->add_option("-o,--out", args.out_dir, "Output folder, made when missing")
      ->required()
      ->type_name("DIR");
  run_cmd->add_flag("--no-progress", args.no_progress, "Show no progress bar, even on a terminal");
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
  CLI::Option* listed = validate_cmd->add_option(
      "DELIVERABLE", args.deliverables, "Deliverable names in the plug-in folder or paths to them");
  validate_cmd->add_flag("--all", args.all, "Check every deliverable in the plug-in folder")
      ->excludes(listed);
  validate_cmd
      ->add_option("--seed", args.seed, "Seed of the random inputs; the same seed repeats a run")
      ->capture_default_str();
  validate_cmd->add_flag("--json", args.json, "Report in JSON for machines");
#if WV_HAVE_VALIDATE
  std::size_t width = 0;
  for (const wvhost::ValidateCheckInfo& check : wvhost::ValidateChecks()) {
    width = std::max(width, std::string_view(check.name).size());
  }
  std::string checks = "Checks:";
  for (const wvhost::ValidateCheckInfo& check : wvhost::ValidateChecks()) {
    const std::string name = check.name;
    checks += "\n  " + name + std::string(width - name.size() + 2, ' ') + check.description;
  }
  validate_cmd->footer(checks);
#endif
  return validate_cmd;
}

int Validate(const Arguments& args, std::ostream& out, std::ostream& err) {
#if WV_HAVE_VALIDATE
  wvhost::ValidateOptions options;
  options.plugin_dir = args.plugins.empty() ? DefaultPluginDir().string() : args.plugins;
  options.deliverables =
      args.all ? DeliverableFinder{options.plugin_dir}.Available() : args.deliverables;
  if (options.deliverables.empty()) {
    err << (args.all ? "wvhost validate: no deliverable in " + options.plugin_dir
                     : std::string("wvhost validate: name deliverables, or --all"))
        << "\n";
    return 2;
  }
  options.seed = args.seed;
  options.json = args.json;
  return wvhost::RunValidate(options, out);
#else
  (void)args;
  (void)out;
  err << "wvhost validate: this wvhost was built without the validator\n";
  return 1;
#endif
}

} // namespace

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
  CLI::App* info_cmd = AddInfo(app, args);
  CLI::App* run_cmd = AddRun(app, args);
  CLI::App* serve_cmd = AddServe(app, args);
  CLI::App* validate_cmd = AddValidate(app, args);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e, out, err);
  }

  if (info_cmd->parsed()) {
    args.info.plugin_dir = args.plugins;
    return RunInfo(args.info, out, err);
  }
  if (run_cmd->parsed()) {
    RunOptions run;
    run.patch = args.patch;
    run.out_dir = args.out_dir;
    run.plugin_dir = args.plugins;
    run.progress = args.no_progress ? Progress::Never : Progress::Auto;
    return RunRender(run, out, err);
  }
  if (serve_cmd->parsed()) {
    args.serve.plugin_dir = args.plugins;
    return RunServe(args.serve, out, err);
  }
  if (validate_cmd->parsed()) {
    return Validate(args, out, err);
  }
  return 1;
}

} // namespace wvhost::cli
