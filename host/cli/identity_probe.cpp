/*
 * Reads what a deliverable says of itself in a forked child, so that a crash, a hang or an exit
 * during loading stays in that child. The child loads the library and sends identity, pins and
 * first values as one JSON text through a pipe. The parent reads until the pipe closes or the time
 * is up, collects the child, and rebuilds the result or throws a WVHostError. Both sides rely on
 * the same keys, so the writing and reading functions must change together.
 */
#include "host/cli/identity_probe.h"

#include "host/core/exception_text.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wvhost::cli {
namespace {

using json = nlohmann::json;

// How long reading one deliverable may take before the child is stopped.
constexpr int PROBE_SECONDS = 30;

// Texts from a deliverable are bytes, not always UTF-8: they travel as arrays of byte values.
json Bytes(const std::string& text) {
  json bytes = json::array();
  for (const char ch : text) {
    // The cast keeps bytes above 127 positive where char is signed: 0xE9 travels as 233, not -23,
    // and Text can read it back.
    bytes.push_back(static_cast<unsigned char>(ch));
  }
  return bytes;
}
std::string Text(const json& bytes) {
  std::string text;
  for (const json& b : bytes) {
    text += static_cast<char>(b.get<unsigned char>());
  }
  return text;
}

json PinJson(const WVPinInfo& pin) {
  json j = {{"index", pin.index},         {"position", pin.position}, {"name", Bytes(pin.name)},
            {"direction", pin.direction}, {"datatype", pin.datatype}, {"flags", pin.flags}};
  // An absent key stands for no default, which PinOf can then tell from an empty one.
  if (pin.default_text) {
    j["default"] = Bytes(*pin.default_text);
  }
  if (pin.list_text) {
    j["list"] = Bytes(*pin.list_text);
  }
  return j;
}

WVPinInfo PinOf(const json& j) {
  WVPinInfo pin;
  pin.index = j.at("index").get<std::int32_t>();
  pin.position = j.at("position").get<std::int32_t>();
  pin.name = Text(j.at("name"));
  pin.direction = j.at("direction").get<std::int32_t>();
  pin.datatype = j.at("datatype").get<std::int32_t>();
  pin.flags = j.at("flags").get<std::int32_t>();
  if (j.contains("default")) {
    pin.default_text = Text(j["default"]);
  }
  if (j.contains("list")) {
    pin.list_text = Text(j["list"]);
  }
  return pin;
}

// In the child: the values a new editor gives its pins when it opens. Texts an editor writes are
// data, not settings, and are left out; so is everything when the instance does not open.
std::map<std::string, std::string> FirstValues(const std::shared_ptr<const WVDeliverable>& d) {
  std::map<std::string, std::string> values;
  if ((d->Identity().flags & MF_EDITOR) == 0) {
    return values;
  }
  try {
    WVEngine engine;
    const WVInstance& instance = engine.AddInstance("info", d);
    engine.Start();
    for (const WVPinInfo& pin : d->Pins()) {
      // Kept are pins without a default of their own that the editor has written at least once by
      // now.
      if (pin.datatype != DT_TEXT && !pin.default_text &&
          instance.Counters(pin.name).editor_writes > 0) {
        values[pin.name] = engine.PinText("info", pin.name);
      }
    }
  } catch (const std::exception&) {
    // Drops values already gathered, so a failure halfway does not leave a partial list.
    values.clear();
  }
  return values;
}

// In the child: what the load gave, as one JSON text.
std::string ChildReport(const DeliverableFinder& finder, const std::string& name) {
  // Failures become a report too: an object with only "error", whose text the parent throws as a
  // WVHostError. A successful load is known by "pins".
  json report;
  try {
    const std::shared_ptr<const WVDeliverable> d = finder.Load(name);
    json pins = json::array();
    for (const WVPinInfo& pin : d->Pins()) {
      pins.push_back(PinJson(pin));
    }
    const WVDeliverableIdentity& id = d->Identity();
    report = {{"path", Bytes(d->Path())},
              {"name", Bytes(id.name)},
              {"id", Bytes(id.id)},
              {"about", Bytes(id.about)},
              {"flags", id.flags},
              {"sdk_version", id.sdk_version},
              {"pins", pins},
              {"audio_pins", d->AudioPinCount()}};
    json first = json::array();
    for (const auto& [pin, value] : FirstValues(d)) {
      first.push_back({{"pin", Bytes(pin)}, {"value", Bytes(value)}});
    }
    report["first_values"] = first;
  } catch (const WVHostError& e) {
    report = {{"error", Bytes(e.what())}};
  } catch (...) {
    report = {
        {"error", Bytes("'" + name + "' threw " + CurrentExceptionText() + " while loading")}};
  }
  return report.dump();
}

std::string SignalText(int sig) {
  // sigabbrev_np gives the name without its prefix, "SEGV" for SIGSEGV, and null for a number it
  // does not know.
  const char* abbrev = sigabbrev_np(sig);
  return abbrev != nullptr ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

} // namespace

ProbedDeliverable ProbeDeliverable(const DeliverableFinder& finder,
                                   const std::string& name_or_path) {
  int fds[2];
  if (::pipe(fds) != 0) {
    throw WVHostError("cannot read '" + name_or_path + "': " + std::strerror(errno));
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    // Saved before the two closes, which may overwrite errno.
    const int error = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    throw WVHostError("cannot read '" + name_or_path + "': " + std::strerror(error));
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(STDERR_FILENO, STDOUT_FILENO); // what a deliverable prints is no part of the report
    const std::string report = ChildReport(finder, name_or_path);
    std::size_t done = 0;
    // write may take only part of a long report, so done moves on by what was taken.
    while (done < report.size()) {
      const ssize_t n = ::write(fds[1], report.data() + done, report.size() - done);
      if (n <= 0) {
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    // No destructors and no exit handlers: the deliverable's state dies with the process.
    _exit(0);
  }
  ::close(fds[1]);
  // The parent's write end had to be closed first: while a copy of it is open, read waits for more
  // instead of reporting the end.
  std::string text;
  bool timed_out = false;
  // One deadline covers the whole report, not each read: once 10 s have passed, poll gets at most
  // 20000 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(PROBE_SECONDS);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd p{fds[0], POLLIN, 0};
    // Clamped at 0, since poll takes a negative timeout as no limit.
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left)));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      timed_out = ready == 0;
      break;
    }
    char buffer[4096];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // A child past its deadline may still be running, and waitpid below would wait for it, so it is
  // stopped first.
  if (timed_out) {
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // With exceptions off, cut or empty text gives a discarded value, for which is_object answers
  // false below.
  const json report = json::parse(text, nullptr, false);
  // The file, named as the loader names it.
  const std::string suffix = WVDeliverable::FileName("");
  // The length test keeps the subtraction from wrapping and leaves a bare suffix a name: if the
  // suffix is ".so", "a.so" is a path and ".so" is not.
  const bool path =
      name_or_path.find('/') != std::string::npos ||
      (name_or_path.size() > suffix.size() &&
       name_or_path.compare(name_or_path.size() - suffix.size(), suffix.size(), suffix) == 0);
  const std::string file =
      "deliverable " +
      (path ? name_or_path : (finder.plugin_dir / WVDeliverable::FileName(name_or_path)).string());
  // Tested before the status, or the SIGKILL sent above would be reported as a crash of the
  // deliverable.
  if (timed_out) {
    throw WVHostError(file + " did not finish loading within " + std::to_string(PROBE_SECONDS) +
                      " s");
  }
  // A complete report counts even if the child then ended badly; the status is used only without
  // one.
  if (!report.is_object() || (!report.contains("error") && !report.contains("pins"))) {
    if (WIFSIGNALED(status)) {
      throw WVHostError(file + " crashed with " + SignalText(WTERMSIG(status)) + " while loading");
    }
    throw WVHostError(file + " ended the process (exit status " +
                      std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                      ") while loading");
  }
  if (report.contains("error")) {
    throw WVHostError(Text(report["error"]));
  }
  ProbedDeliverable d;
  d.path = Text(report["path"]);
  d.identity.name = Text(report["name"]);
  d.identity.id = Text(report["id"]);
  d.identity.about = Text(report["about"]);
  d.identity.flags = report["flags"].get<std::int32_t>();
  d.identity.sdk_version = report["sdk_version"].get<std::int32_t>();
  for (const json& pin : report["pins"]) {
    d.pins.push_back(PinOf(pin));
  }
  d.audio_pins = report["audio_pins"].get<std::int32_t>();
  for (const json& entry : report["first_values"]) {
    d.first_values[Text(entry["pin"])] = Text(entry["value"]);
  }
  return d;
}

} // namespace wvhost::cli
