// Ctrl-C (SIGINT) and SIGTERM during a run. The handler only notes the signal; the run looks at
// it after every block it renders and before every file it writes, stops by throwing Interrupted,
// and the output folder then removes what the run had made and keeps what was there before.
#pragma once

#include <stdexcept>

namespace wvhost::cli {

class Interrupted : public std::runtime_error {
public:
  explicit Interrupted(int signal);
  int Signal() const { return m_signal; }
  // 128 plus the signal number, as a shell reports a program stopped by it (130, 143).
  int ExitCode() const { return 128 + m_signal; }

private:
  int m_signal;
};

// Catches SIGINT and SIGTERM while it lives and puts the previous handlers back after. A second
// signal of the same kind ends the process at once, as if nothing caught it.
class InterruptGuard {
public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  // Throws Interrupted when a signal arrived.
  static void Check();
};

} // namespace wvhost::cli
