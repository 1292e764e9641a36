#include "isolate.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wvhost::validate {
namespace {

constexpr std::size_t VL_STEP_BYTES = 512;
constexpr std::size_t VL_REASON_BYTES = 16384;
constexpr std::size_t VL_STDERR_KEEP = 65536;

// The page a child shares with its parent.
struct WVSharedSlot {
  char step[VL_STEP_BYTES];
  int finished; // 1 once the result below is complete
  int status;   // WVStatus
  char reason[VL_REASON_BYTES];
};

WVSharedSlot* g_slot = nullptr; // the running child's slot; null in the parent

struct WVRunning {
  std::size_t job = 0;
  pid_t pid = -1;
  int err_fd = -1;
  WVSharedSlot* slot = nullptr;
  std::string err;
  std::chrono::steady_clock::time_point deadline;
  bool eof = false;
};

void CopyText(char* dst, std::size_t size, const std::string& text) {
  const std::size_t n = std::min(size - 1, text.size());
  std::memcpy(dst, text.data(), n);
  dst[n] = '\0';
}

[[noreturn]] void ChildMain(const WVIsolatedJob& job, WVSharedSlot* slot, int err_fd) {
  g_slot = slot;
  // Whatever the deliverable prints goes to the parent with the sanitizer reports.
  dup2(err_fd, STDERR_FILENO);
  dup2(err_fd, STDOUT_FILENO);
  close(err_fd);
  WVCheckResult result;
  try {
    result = job.body();
  } catch (const WVCheckFailure& e) {
    result = Fail(e.what());
  } catch (const std::exception& e) {
    result = Fail(std::string("the check stopped on an exception: ") + e.what());
  } catch (...) {
    result = Fail("the check stopped on an exception");
  }
  CopyText(slot->reason, sizeof slot->reason, result.reason);
  slot->status = static_cast<int>(result.status);
  slot->finished = 1;
  std::fflush(nullptr);
  // No destructors and no exit handlers: the deliverable's state dies with the process.
  _exit(0);
}

// The line of a child's error output that tells most: an assertion, a sanitizer's summary line.
std::string KeyLine(const std::string& err) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    if (end == std::string::npos) {
      end = err.size();
    }
    std::string line = err.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
      line.pop_back();
    }
    if (!line.empty()) {
      lines.push_back(std::move(line));
    }
    start = end + 1;
  }
  // A sanitizer's lines start with the process number ("==123==ERROR: ..."), which is dropped;
  // the other markers keep their whole line (an assertion, a source location).
  static const std::pair<const char*, bool> MARKERS[] = {{"Assertion failed", false},
                                                         {"runtime error:", false},
                                                         {"ERROR: ", true},
                                                         {"SUMMARY: ", true}};
  for (const auto& [marker, from_marker] : MARKERS) {
    for (const std::string& line : lines) {
      const std::size_t at = line.find(marker);
      if (at != std::string::npos) {
        std::string key = from_marker ? line.substr(at) : line;
        return key.size() > 400 ? key.substr(0, 400) + "..." : key;
      }
    }
  }
  if (lines.empty()) {
    return {};
  }
  const std::string& last = lines.back();
  return last.size() > 400 ? last.substr(0, 400) + "..." : last;
}

std::string SignalName(int sig) {
  switch (sig) {
  case SIGSEGV:
    return "SIGSEGV";
  case SIGABRT:
    return "SIGABRT";
  case SIGFPE:
    return "SIGFPE";
  case SIGBUS:
    return "SIGBUS";
  case SIGILL:
    return "SIGILL";
  case SIGKILL:
    return "SIGKILL";
  case SIGTRAP:
    return "SIGTRAP";
  default:
    return "signal " + std::to_string(sig);
  }
}

WVCheckResult Finish(WVRunning& run, int wait_status, bool timed_out, int timeout_seconds) {
  const std::string step = run.slot->step[0] != '\0' ? std::string(run.slot->step) : "";
  WVCheckResult result;
  if (!timed_out && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0 &&
      run.slot->finished == 1) {
    result.status = static_cast<WVStatus>(run.slot->status);
    result.reason = run.slot->reason;
    return result;
  }
  const std::string key = KeyLine(run.err);
  std::string what;
  if (timed_out) {
    what = "did not finish within " + std::to_string(timeout_seconds) + " s";
  } else if (WIFSIGNALED(wait_status)) {
    what = "crashed with " + SignalName(WTERMSIG(wait_status));
  } else if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) != 0) {
    const bool sanitizer = key.find("Sanitizer") != std::string::npos ||
                           key.find("runtime error:") != std::string::npos;
    what = sanitizer ? "stopped by a sanitizer"
                     : "exited with status " + std::to_string(WEXITSTATUS(wait_status));
  } else {
    what = "ended without a result";
  }
  if (!step.empty()) {
    what += " during " + step;
  }
  if (!key.empty() && !timed_out) {
    what += ": " + key;
  }
  return Fail(what);
}

// What a running child wrote to its error stream so far, without waiting.
void ReadOutput(WVRunning& run) {
  if (run.eof) {
    return;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(run.err_fd, buffer, sizeof buffer);
    if (n > 0) {
      if (run.err.size() < VL_STDERR_KEEP) {
        run.err.append(buffer, static_cast<std::size_t>(n));
      }
      continue;
    }
    if (n == 0) {
      run.eof = true;
    }
    break;
  }
}

// True once the child has ended, by itself or killed at its deadline.
bool Reap(WVRunning& run, std::chrono::steady_clock::time_point now, int& wait_status,
          bool& timed_out) {
  if (waitpid(run.pid, &wait_status, WNOHANG) == run.pid) {
    return true;
  }
  if (now >= run.deadline) {
    kill(run.pid, SIGKILL);
    waitpid(run.pid, &wait_status, 0);
    timed_out = true;
    return true;
  }
  return false;
}

// Collects what the child wrote last.
void ReadRest(WVRunning& run) {
  char buffer[4096];
  ssize_t n;
  while ((n = read(run.err_fd, buffer, sizeof buffer)) > 0) {
    if (run.err.size() < VL_STDERR_KEEP) {
      run.err.append(buffer, static_cast<std::size_t>(n));
    }
  }
}

} // namespace

void SetStep(const char* format, ...) {
  if (g_slot == nullptr) {
    return;
  }
  va_list args;
  va_start(args, format);
  std::vsnprintf(g_slot->step, sizeof g_slot->step, format, args);
  va_end(args);
}

std::vector<WVCheckResult> RunIsolated(std::vector<WVIsolatedJob> jobs, int parallel) {
  std::vector<WVCheckResult> results(jobs.size());
  std::vector<WVRunning> running;
  std::size_t next = 0;
  parallel = std::max(1, parallel);
  std::fflush(nullptr);

  auto start_job = [&](std::size_t index) {
    WVRunning run;
    run.job = index;
    void* page = mmap(nullptr, sizeof(WVSharedSlot), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    int fds[2] = {-1, -1};
    if (page == MAP_FAILED || pipe(fds) != 0) {
      if (page != MAP_FAILED) {
        munmap(page, sizeof(WVSharedSlot));
      }
      results[index] = Fail(std::string("cannot start the check: ") + std::strerror(errno));
      return;
    }
    run.slot = static_cast<WVSharedSlot*>(page);
    std::memset(run.slot, 0, sizeof(WVSharedSlot));
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      // The read ends of the other running children are of no use here.
      for (const WVRunning& other : running) {
        close(other.err_fd);
      }
      // Nor is the parent's list of them: the child never returns to free it, and a leak checker
      // watching the child (valgrind follows forks) would count it against the check.
      std::vector<WVRunning>().swap(running);
      ChildMain(jobs[index], run.slot, fds[1]);
    }
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      munmap(page, sizeof(WVSharedSlot));
      results[index] = Fail(std::string("cannot start the check: ") + std::strerror(errno));
      return;
    }
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    run.pid = pid;
    run.err_fd = fds[0];
    run.deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(jobs[index].timeout_seconds);
    running.push_back(std::move(run));
  };

  while (next < jobs.size() || !running.empty()) {
    while (next < jobs.size() && static_cast<int>(running.size()) < parallel) {
      start_job(next++);
    }
    if (running.empty()) {
      continue;
    }
    std::vector<pollfd> fds;
    for (const WVRunning& run : running) {
      fds.push_back({run.eof ? -1 : run.err_fd, POLLIN, 0});
    }
    poll(fds.data(), fds.size(), 50);
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < running.size();) {
      WVRunning& run = running[i];
      ReadOutput(run);
      int wait_status = 0;
      bool timed_out = false;
      if (!Reap(run, now, wait_status, timed_out)) {
        ++i;
        continue;
      }
      ReadRest(run);
      results[run.job] = Finish(run, wait_status, timed_out, jobs[run.job].timeout_seconds);
      close(run.err_fd);
      munmap(run.slot, sizeof(WVSharedSlot));
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return results;
}

} // namespace wvhost::validate
