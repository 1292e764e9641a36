// The validator's host walks a block plan as every host does, and audits after each process call:
// driven directly on the broken deliverables whose faults show each step.
#include "plugin_host.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace wvhost::validate;

constexpr std::int32_t IN_POSITION = 0;  // "In", a sample input
constexpr std::int32_t OUT_POSITION = 4; // "Out", a sample output that copies it

WVLoadedPlugin& Broken(const char* name) {
  static std::map<std::string, std::unique_ptr<WVLoadedPlugin>> loaded;
  auto& plugin = loaded[name];
  if (plugin == nullptr) {
    plugin = std::make_unique<WVLoadedPlugin>();
    std::string error;
    EXPECT_TRUE(plugin->Load(std::string(WV_TEST_PLUGIN_DIR) + "/" + name + ".so", error)) << error;
  }
  return *plugin;
}

// 16 frames of the input counting 1 to 16, calls ending at `splits`, EV_PIN_STATUS for the input
// at `events`.
WVBlockPlan Plan(std::vector<std::int32_t> splits, const std::vector<std::int32_t>& events) {
  WVBlockPlan plan;
  plan.frames = 16;
  plan.splits = std::move(splits);
  for (const std::int32_t frame : events) {
    WVPlannedEvent e;
    e.frame = frame;
    e.position = IN_POSITION;
    e.status = ST_ONE_CHANGE;
    plan.events.push_back(e);
  }
  plan.samples.resize(OUT_POSITION + 1);
  plan.samples[IN_POSITION].resize(16);
  std::iota(plan.samples[IN_POSITION].begin(), plan.samples[IN_POSITION].end(), 1.0f);
  return plan;
}

TEST(ValidatorWalk, AuditsEveryCallWithItsFrames) {
  WVAudit audit;
  WVProcInstance instance(Broken("vh_broken_unwritten"), audit); // leaves each call's last frame
  ASSERT_TRUE(instance.Create());
  instance.Configure(48000.0f, 16);
  instance.Open();
  instance.RunBlock(Plan({12}, {4, 10}));
  EXPECT_EQ(audit.Count(WVAuditKind::coverage), 4u); // calls 0-3, 4-9, 10-11, 12-15
  EXPECT_NE(
      audit.Report(WVAuditKind::coverage)
          .find("left frame 3 of output \"Out\" unwritten in a process call of frames 0 to 3"),
      std::string::npos)
      << audit.Report(WVAuditKind::coverage);
}

TEST(ValidatorWalk, HoldsASleeperUntilAPinStatusEventWakesIt) {
  WVAudit audit;
  WVProcInstance instance(Broken("vh_broken_sleepy"), audit); // sleeps after every call
  ASSERT_TRUE(instance.Create());
  instance.Configure(48000.0f, 16);
  instance.Open();
  instance.RunBlock(Plan({4, 8}, {12}));
  EXPECT_EQ(instance.sleeps(), 2u);
  EXPECT_EQ(instance.wakes(), 1u);
  EXPECT_EQ(instance.calls_after_wake(), 1u);
  const float* out = instance.Samples(OUT_POSITION);
  for (std::int32_t f = 0; f < 16; ++f) {
    // Called for frames 0 to 3, held at frame 3's value, woken at frame 12.
    const float expected = f < 4 ? f + 1.0f : f < 12 ? 4.0f : f + 1.0f;
    EXPECT_EQ(out[f], expected) << "frame " << f;
  }
}

} // namespace
