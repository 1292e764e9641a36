// `wvhost serve`: a patch played in real time behind a page on the loopback address (the server,
// its render thread and the page's files; the bench itself is in serve_bench.h).
#pragma once

#include <filesystem>
#include <iosfwd>

namespace wvhost {

struct ServeOptions {
  std::filesystem::path patch;
  std::filesystem::path plugin_dir;
  int port = 8080; // 0: any free port (the one taken is printed)
  // Where "save" writes its numbered folders; the page never names a path.
  std::filesystem::path save_dir;
  std::filesystem::path web_dir; // the page's files; default DefaultWebDir()
};
// Plays the patch in real time behind a page on 127.0.0.1 until SIGINT or SIGTERM.
int RunServe(const ServeOptions& options, std::ostream& out, std::ostream& err);
// The page's files: "web" beside the folder that holds the executable, else the source tree's.
std::filesystem::path DefaultWebDir();

} // namespace wvhost
