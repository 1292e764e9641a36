// Runtime assertions.
//
// Debug builds (NDEBUG not defined) check the runtime's stated conditions: a failed check prints
// the expression text, the source name (the class or module that keeps the rule, e.g.
// "WVModule_base") and the line to stderr, then stops the process. Release builds contain no
// checks at all: the condition is not even evaluated, so a release build carries on.
#pragma once

namespace wv {

// Reports a failed assertion and stops. Never returns.
[[noreturn]] void AssertFailed(const char* expression, const char* source, int line) noexcept;

} // namespace wv

#ifndef NDEBUG
#define WV_ASSERTIONS_ENABLED 1
// Checks `expr`; on failure reports its own text.
#define WV_ASSERT(expr, source)                                                                    \
  ((expr) ? static_cast<void>(0) : ::wv::AssertFailed(#expr, source, __LINE__))
// Checks `cond`; on failure reports `text` (for conditions whose canonical text differs from the
// expression that computes them).
#define WV_ASSERT_TEXT(cond, text, source)                                                         \
  ((cond) ? static_cast<void>(0) : ::wv::AssertFailed(text, source, __LINE__))
#else
#define WV_ASSERTIONS_ENABLED 0
#define WV_ASSERT(expr, source) static_cast<void>(0)
#define WV_ASSERT_TEXT(cond, text, source) static_cast<void>(0)
#endif
