/*
 * Ends the process for a failed assertion macro, after reporting it.
 */
#include "wv_sdk2/wv_assert.h"

#include <cstdio>
#include <cstdlib>

namespace wv {

void AssertFailed(const char* expression, const char* source, int line) noexcept {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, source, line);
  // std::abort need not flush open streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

} // namespace wv
