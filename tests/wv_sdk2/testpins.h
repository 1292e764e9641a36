// Driving the runtime through the test deliverable vh_testpins (tests/fixtures/vh_testpins):
// the loaded plug-in, its two set-up hooks, and small helpers over its log and commands.
#pragma once

#include "mock_host.h"
#include "tests/fixtures/vh_testpins/testpins_api.h"
#include "wv_sdk2/wv_assert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wvtest {

// The plug-in stays loaded for the whole test program, so its log and list outlive each test.
inline Plugin& TestPins() {
  static Plugin plugin("vh_testpins");
  return plugin;
}

inline WVTestLog& Log() {
  static auto log = reinterpret_cast<WVTestLogFn>(TestPins().Symbol("testLog"));
  return *log();
}

// Sets the descriptions every instance answers from now on, and clears the log.
inline void SetPins(const std::vector<WVPinProperties>& list) {
  static auto set = reinterpret_cast<WVTestSetPinListFn>(TestPins().Symbol("testSetPinList"));
  set(list.data(), static_cast<std::int32_t>(list.size()));
}

inline void ClearLog() {
  Log().count = 0;
  Log().dropped = 0;
}

inline std::vector<WVTestLogEntry> Entries() {
  const WVTestLog& log = Log();
  return {log.entries, log.entries + log.count};
}

inline std::vector<WVTestLogEntry> EntriesOf(std::int32_t kind) {
  std::vector<WVTestLogEntry> result;
  for (const WVTestLogEntry& e : Entries()) {
    if (e.kind == kind) {
      result.push_back(e);
    }
  }
  return result;
}

inline std::vector<std::int32_t> Kinds() {
  std::vector<std::int32_t> result;
  for (const WVTestLogEntry& e : Entries()) {
    result.push_back(e.kind);
  }
  return result;
}

// Indexes GetPinProperties was asked for, in order.
inline std::vector<std::int32_t> AskedIndexes() {
  std::vector<std::int32_t> result;
  for (const WVTestLogEntry& e : EntriesOf(TL_GET_PIN_PROPERTIES)) {
    result.push_back(e.a);
  }
  return result;
}

// One pin description.
inline WVPinProperties Pin(std::int32_t direction, std::int32_t datatype, std::int32_t flags = 0,
                           void* variable = nullptr, const char* name = "pin") {
  WVPinProperties p{};
  p.variable_ptr = variable;
  p.direction = direction;
  p.datatype = datatype;
  p.name = name;
  p.flags = flags;
  return p;
}

// Runs a processing-side command on the instance (MD_HOST_REQUEST).
inline WVTestArgs Command(WVModuleRecord* record, std::int32_t command, WVTestArgs args = {}) {
  record->dispatcher(record, MD_HOST_REQUEST, 0, command, &args, 0.0f);
  return args;
}
inline WVTestArgs Command(MockHost& host, std::int32_t command, WVTestArgs args = {}) {
  return Command(host.record(), command, args);
}
inline WVTestArgs PinArgs(std::int32_t pin) {
  WVTestArgs args{};
  args.pin = pin;
  return args;
}

// Runs an editor command (GD_OPCODE_6).
inline WVTestArgs GuiCommand(WVGuiRecord* record, std::int32_t command, WVTestArgs args = {}) {
  record->dispatcher(record, GD_OPCODE_6, 0, command, &args, 0.0f);
  return args;
}
inline WVTestArgs GuiCommand(MockEditorHost& host, std::int32_t command, WVTestArgs args = {}) {
  return GuiCommand(host.record(), command, args);
}

// A regular expression matching exactly the runtime's report of a failed assertion.
inline std::string AssertionReport(const std::string& expression, const std::string& source) {
  std::string escaped;
  for (char c : expression) {
    if (std::string(".[]{}()\\*+?|^$").find(c) != std::string::npos) {
      escaped += '\\';
    }
    escaped += c;
  }
  return "Assertion failed: " + escaped + ", file " + source + ", line [0-9]+";
}

} // namespace wvtest

// Death tests exist only where the runtime asserts; a release build carries on instead.
#define WV_SKIP_WITHOUT_ASSERTIONS()                                                               \
  do {                                                                                             \
    if (!WV_ASSERTIONS_ENABLED) {                                                                  \
      GTEST_SKIP() << "release build: assertions are compiled out";                                \
    }                                                                                              \
  } while (0)
#define WV_SKIP_WITH_ASSERTIONS()                                                                  \
  do {                                                                                             \
    if (WV_ASSERTIONS_ENABLED) {                                                                   \
      GTEST_SKIP() << "debug build: this call stops at an assertion (see the death test)";         \
    }                                                                                              \
  } while (0)
