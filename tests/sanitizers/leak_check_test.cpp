/*
 * Leaks a block on purpose in a child process and expects LeakSanitizer to end it with a failure;
 * builds without AddressSanitizer skip the test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

#if defined(__SANITIZE_ADDRESS__)
#define WV_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WV_LEAK_CHECKED 1
#endif
#endif

#ifdef WV_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace {

#ifdef WV_LEAK_CHECKED
// Not inlined, and the pointer volatile, so the allocation stays and its only pointer goes with
// this frame.
[[gnu::noinline]] void Leak() {
  int* volatile block = new int[64];
  block[0] = 1;
}
#endif

TEST(LeakSanitizer, ReportsAnUnreachableBlockAndFailsTheProcess) {
#ifdef WV_LEAK_CHECKED
  // If the check finds no leak, the child reaches exit(0), which the status predicate rejects.
  EXPECT_EXIT(
      {
        Leak();
        __lsan_do_leak_check();
        std::exit(0);
      },
      [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; },
      "detected memory leaks");
#else
  GTEST_SKIP() << "this build has no AddressSanitizer, and so no LeakSanitizer";
#endif
}

} // namespace
