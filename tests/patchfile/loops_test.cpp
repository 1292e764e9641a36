// Feedback loops among connections: found whatever their length, named in the order the signal
// runs, and not mistaken for signals that split and meet again.
#include "host/patchfile/loops.h"

#include <gtest/gtest.h>

namespace {
using wvhost::FindFeedbackLoop;
using wvhost::LoopText;
using wvhost::WVConnection;

// "a.x>b.y" is one connection.
std::vector<WVConnection> Connections(const std::vector<std::string>& texts) {
  std::vector<WVConnection> list;
  for (const std::string& t : texts) {
    const auto dot1 = t.find('.');
    const auto arrow = t.find('>');
    const auto dot2 = t.find('.', arrow);
    list.push_back({t.substr(0, dot1), t.substr(dot1 + 1, arrow - dot1 - 1),
                    t.substr(arrow + 1, dot2 - arrow - 1), t.substr(dot2 + 1)});
  }
  return list;
}

struct LoopCase {
  const char* name;
  std::vector<std::string> connections;
  std::string loop; // as LoopText writes it; empty for none
};
// Printed by name: gtest would print the raw bytes, unset ones of the string's buffer included,
// which memcheck reports.
void PrintTo(const LoopCase& c, std::ostream* out) {
  *out << c.name;
}

class Loops : public testing::TestWithParam<LoopCase> {};

TEST_P(Loops, FindsTheLoopOrNone) {
  const std::vector<WVConnection> c = Connections(GetParam().connections);
  EXPECT_EQ(LoopText(c, FindFeedbackLoop(c)), GetParam().loop);
}

INSTANTIATE_TEST_SUITE_P(
    FeedbackLoop, Loops,
    testing::Values(LoopCase{"None", {}, ""},
                    LoopCase{"Chain", {"clock.Clock>counter.Clock", "counter.Count>seq.Index"}, ""},
                    // Two paths from a to d are no loop.
                    LoopCase{"Diamond", {"a.o>b.i", "a.o>c.i", "b.o>d.i", "c.o>d.j"}, ""},
                    LoopCase{"IntoItself", {"c.Gate Ramp>c.Shuffle"}, "c.Gate Ramp -> c.Shuffle"},
                    LoopCase{"TwoInstances", {"a.o>b.i", "b.o>a.i"}, "a.o -> b.i, b.o -> a.i"},
                    // The loop is named without the connections that lead into it.
                    LoopCase{"BehindAChain",
                             {"x.o>a.i", "a.o>b.i", "b.o>c.i", "c.o>a.j", "c.o>y.i"},
                             "a.o -> b.i, b.o -> c.i, c.o -> a.j"}),
    [](const testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

} // namespace
