// The verbs of the wvhost command line, callable without the argument parser (tests use them).
// Each writes its report to `out`, its errors to `err`, and answers the exit code.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

namespace wvhost::cli {

struct InfoOptions {
  std::string deliverable; // a name in the plug-in folder or a path
  std::filesystem::path plugin_dir;
};
int RunInfo(const InfoOptions& options, std::ostream& out, std::ostream& err);

// `wvhost list`: every deliverable of the plug-in folder with its name and what editor it has.
int RunList(const std::filesystem::path& plugin_dir, std::ostream& out, std::ostream& err);

enum class Progress { Auto, Never };

struct RunOptions {
  std::filesystem::path patch;
  std::filesystem::path out_dir;
  std::filesystem::path plugin_dir;
  Progress progress = Progress::Auto; // a bar on stderr when it is a terminal
  bool json = false;                  // the report on stdout as JSON instead of text
  int panel_scale = 1;                // panel pictures at this many pixels per panel pixel
  double plot_from = 0.0;             // the plot's window in seconds; plot_to below 0 is the end
  double plot_to = -1.0;
  // Called after each output file is written among the run's hidden files, with its name; an
  // exception thrown here fails the run as a failing write would (lets tests break a run midway).
  std::function<void(const std::string& name)> after_write;
};
int RunRender(const RunOptions& options, std::ostream& out, std::ostream& err);

// The whole command line: "wvhost info ...", "wvhost run ...", "wvhost validate ...".
int Main(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace wvhost::cli
