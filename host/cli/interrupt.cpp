/*
 * Turns SIGINT and SIGTERM into a C++ exception at points the run chooses. The handler stores the
 * signal's number in a process-wide flag, which Check turns into a throw. The previous handlers
 * are kept in globals too, so guards must not overlap.
 */
#include "host/cli/interrupt.h"

#include <csignal>
#include <cstring>
#include <string>

namespace wvhost::cli {
namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void NoteSignal(int signal) {
  g_signal = signal;
}

struct sigaction g_previous_int;
struct sigaction g_previous_term;

} // namespace

Interrupted::Interrupted(int signal)
    : std::runtime_error(std::string("interrupted by ") +
                         (signal == SIGINT ? "SIGINT" : "SIGTERM")),
      m_signal(signal) {}

InterruptGuard::InterruptGuard() {
  g_signal = 0;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = &NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND; // the second one is not caught
  sigaction(SIGINT, &action, &g_previous_int);
  sigaction(SIGTERM, &action, &g_previous_term);
}

InterruptGuard::~InterruptGuard() {
  sigaction(SIGINT, &g_previous_int, nullptr);
  sigaction(SIGTERM, &g_previous_term, nullptr);
}

void InterruptGuard::Check() {
  if (g_signal != 0) {
    const int signal = g_signal;
    // Cleared before the throw, so that a later Check does not report the same signal again.
    g_signal = 0;
    throw Interrupted(signal);
  }
}

} // namespace wvhost::cli
