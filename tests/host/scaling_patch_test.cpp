// The scaling patches (bench/scaling_patch.h) rendered bit for bit as recorded: every output of
// units of five side by side and chained, where each unit's gate syncs the next unit's clock and
// every status a clock hears is announced again down the whole chain.
#include "bench/scaling_patch.h"
#include "host/patchfile/patch.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

using namespace wvhost;

namespace {

// FNV-1a over the bits of the samples.
std::uint64_t Hash(const std::vector<float>& samples) {
  std::uint64_t h = 14695981039346656037ull;
  for (const float s : samples) {
    const auto bits = std::bit_cast<std::uint32_t>(s);
    for (int k = 0; k < 4; ++k) {
      h = (h ^ ((bits >> (8 * k)) & 0xFFu)) * 1099511628211ull;
    }
  }
  return h;
}

LoadedPatch Rendered(std::int32_t instances, bool chained, std::uint64_t frames) {
  const DeliverableFinder finder{WV_PLUGIN_DIR};
  LoadedPatch loaded =
      ParsePatch(wvbench::ScalingPatch(instances, chained, 2.0, true), "scaling.json", finder);
  // Changes in mid-block reach the first unit, and from it every unit of a chain.
  loaded.patch->ScheduleSetPin(20000, "clock0", "Tempo", "150");
  loaded.patch->ScheduleSetPin(30001, "counter0", "Mode", "Back");
  StartPatch(loaded);
  loaded.patch->Render(frames);
  return loaded;
}

struct RecordedPatch {
  std::int32_t instances;
  bool chained;
  // Of the hashes of the recordings of the first `hashed` instances, in order: taken from a host
  // that forwarded every status announcement to every connected input. A unit hears nothing of
  // the units after it, so a longer patch starts as a shorter one does.
  std::uint64_t hash;
  std::int32_t hashed;
  // Printed by its fields: the bytes gtest prints otherwise include the padding, never written.
  friend void PrintTo(const RecordedPatch& p, std::ostream* os) {
    *os << p.instances << (p.chained ? " chained" : " apart");
  }
};

class ScalingPatchBits : public ::testing::TestWithParam<RecordedPatch> {};

TEST_P(ScalingPatchBits, EveryOutputAsRecorded) {
  const RecordedPatch& r = GetParam();
  constexpr std::uint64_t FRAMES = 44100; // 1 s: each clock sends 8 pulses, each gate 8 gates
  const LoadedPatch loaded = Rendered(r.instances, r.chained, FRAMES);
  ASSERT_EQ(loaded.record_numbers.size(), static_cast<std::size_t>(r.instances / 5 * 8));
  std::uint64_t all = 14695981039346656037ull;
  for (std::size_t i = 0; i < static_cast<std::size_t>(r.hashed / 5 * 8); ++i) {
    const auto& samples = loaded.patch->Recording(loaded.record_numbers[i]).samples;
    ASSERT_EQ(samples.size(), FRAMES);
    all = (all ^ Hash(samples)) * 1099511628211ull;
  }
  EXPECT_EQ(all, r.hash) << std::hex << all;
}

// The chain is heard: the second unit's clock, synced by the first unit's gates, runs otherwise
// than the same clock left alone.
TEST(ScalingPatch, TheChainSyncsTheNextClock) {
  constexpr std::uint64_t FRAMES = 44100;
  const LoadedPatch apart = Rendered(10, false, FRAMES);
  const LoadedPatch chained = Rendered(10, true, FRAMES);
  // Recordings per unit: clock, gate ramp, count, next count, sequence, slider, gate, slide ramp.
  const auto clock1 = [](const LoadedPatch& l) {
    return l.patch->Recording(l.record_numbers[8]).samples;
  };
  EXPECT_NE(clock1(apart), clock1(chained));
  EXPECT_EQ(apart.patch->Recording(apart.record_numbers[0]).samples,
            chained.patch->Recording(chained.record_numbers[0]).samples);
}

// 300 instances: a patch large enough for the block walk to read ahead.
INSTANTIATE_TEST_SUITE_P(Patches, ScalingPatchBits,
                         ::testing::Values(RecordedPatch{10, false, 0xeef3d40bedf20797, 10},
                                           RecordedPatch{20, true, 0xf736cd545887cca7, 20},
                                           RecordedPatch{60, true, 0x5bd32f12cb05e386, 60},
                                           RecordedPatch{300, true, 0x5bd32f12cb05e386, 60}),
                         [](const ::testing::TestParamInfo<RecordedPatch>& info) {
                           return (info.param.chained ? "Chained" : "Apart") +
                                  std::to_string(info.param.instances);
                         });

} // namespace
