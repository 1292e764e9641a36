// Runs each check in a child process of its own, so that a deliverable that crashes, stops on a
// failed assertion, trips a sanitizer or hangs fails that check with the reason instead of
// taking the validator down.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace wvhost::validate {

enum class WVStatus { pass, fail, skipped };

struct WVCheckResult {
  WVStatus status = WVStatus::pass;
  std::string reason; // why it failed or was skipped; empty for a pass
};

inline WVCheckResult Pass() {
  return {WVStatus::pass, {}};
}
inline WVCheckResult Fail(std::string reason) {
  return {WVStatus::fail, std::move(reason)};
}
inline WVCheckResult Skip(std::string reason) {
  return {WVStatus::skipped, std::move(reason)};
}

// Thrown where a check cannot go on: the check fails with this reason, as it is.
class WVCheckFailure : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Tells the parent what the child is doing, so that a crash can be placed. Writes into memory
// shared with the parent; allocates nothing.
void SetStep(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct WVIsolatedJob {
  std::function<WVCheckResult()> body;
  int timeout_seconds = 120;
};

// Runs the jobs, at most `parallel` at a time, each in a child process, and returns their results
// in job order. A child that does not finish is reported as failed: crashed with a signal,
// exited without a result (a sanitizer report or a failed assertion, with its first line), or
// killed at the time limit; each with the step it was at.
std::vector<WVCheckResult> RunIsolated(std::vector<WVIsolatedJob> jobs, int parallel);

} // namespace wvhost::validate
