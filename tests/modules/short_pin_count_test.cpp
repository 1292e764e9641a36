// A host may make fewer pins than a module describes: binding stops there, and the module must
// neither address the missing pins nor read buffers it was never given.
#include "mock_host.h"
#include "wv_deliverable_list.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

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

std::string CaseName(const testing::TestParamInfo<std::tuple<const char*, int>>& info) {
  return std::string(std::get<0>(info.param)) + "_" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Modules, ShortPinCount,
                         testing::Combine(testing::ValuesIn(wvpack::kDeliverableNames),
                                          testing::Values(0, 1, 2, 5)),
                         CaseName);

} // namespace
