// A host may make fewer pins than a module describes: binding stops there, and the module must
// neither address the missing pins nor read buffers it was never given.
#include "mock_host.h"
#include "wv_deliverable_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

using wvtest::MockHost;
using wvtest::Plugin;

class ShortPinCount : public testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(ShortPinCount, OpensProcessesAndHearsItsPins) {
  const auto [name, count] = GetParam();
  Plugin plugin(name);
  MockHost host(plugin);
  const auto described = static_cast<int>(host.Descriptions().size());
  if (count > described) {
    GTEST_SKIP() << name << " describes only " << described << " pins";
  }
  host.SetPinCount(count);
  host.Open(44100.0f, 32);
  for (int block = 0; block < 3; ++block) {
    for (int pin = 0; pin < count; ++pin) {
      host.DeliverStatus(pin, block == 0 ? ST_RUNNING : ST_ONE_CHANGE);
    }
    host.Process(0, 16);
    host.Process(16, 16);
  }
  for (const wvtest::HostCall& call : host.CallsWith(HC_PIN_STATUS)) {
    EXPECT_LT(call.index, count) << "announced a pin the host never made";
  }
}

// Without all of its sample buffers a module is never called: its process calls write none of
// the buffers it was given and ask the host nothing, not even to sleep.
TEST_P(ShortPinCount, ProcessCallsWithoutEveryBufferDoNothing) {
  const auto [name, count] = GetParam();
  Plugin plugin(name);
  MockHost host(plugin);
  std::int32_t needed = 0;        // one past the last sample pin's position
  std::vector<std::int32_t> made; // positions of the sample pins the host makes
  for (const WVPinProperties& pin : host.Descriptions()) {
    const std::int32_t position = host.Position(pin.name);
    if (position >= 0 && pin.datatype == DT_FSAMPLE) {
      needed = position + 1;
      if (position < count) {
        made.push_back(position);
      }
    }
  }
  if (count >= needed) {
    GTEST_SKIP() << name << " has all its buffers with " << count << " pins";
  }
  host.SetPinCount(count);
  host.Open(44100.0f, 32);
  for (std::int32_t position = 0; position < count; ++position) {
    host.DeliverStatus(position, ST_ONE_CHANGE);
  }
  constexpr float MARK = 1234.5f;
  for (const std::int32_t position : made) {
    std::fill(host.Buffer(position).begin(), host.Buffer(position).end(), MARK);
  }
  host.ClearCalls();
  host.Process(0, 16);
  host.Process(16, 16);
  host.Process(32, 0);
  EXPECT_TRUE(host.calls.empty()) << "first call: opcode " << host.calls.front().opcode;
  for (const std::int32_t position : made) {
    const std::vector<float>& buffer = host.Buffer(position);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](float v) { return v == MARK; }))
        << "position " << position;
  }
}

std::string CaseName(const testing::TestParamInfo<std::tuple<const char*, int>>& info) {
  return std::string(std::get<0>(info.param)) + "_" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Modules, ShortPinCount,
                         testing::Combine(testing::ValuesIn(wvpack::DELIVERABLE_NAMES),
                                          testing::Values(0, 1, 2, 5)),
                         CaseName);

} // namespace
