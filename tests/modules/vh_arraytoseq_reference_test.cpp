// Sample-exact comparison of the array to sequence with a small reference model of its rules, over
// many seeded random input sequences (tests/support/reference_compare.h): random stretch lengths
// and offsets, holds, ramps, noise, values at and around the levels and boundaries that matter, NaN
// and infinities, out-of-range choices and new texts between stretches.
#include "mock_host.h"
#include "reference_compare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace wvtest::reference;

TEST(ReferenceCompare, ArrayToSeqMatchesItsRulesAtEveryFrame) {
  wvtest::Plugin plugin("vh_arraytoseq");
  for (std::uint32_t seed = 1; seed <= 48; ++seed) {
    Tally tally("array to sequence seed " + std::to_string(seed));
    Rng rng(seed);
    wvtest::MockHost host(plugin);
    host.Open(44100.0f, BLOCK);
    ReferenceTable<64> table;
    Signal index(IndexPool(-2, 66), -0.05f, 6.6f, rng(), 0.6);
    std::vector<float>& index_in = host.Buffer("Index");
    std::vector<float>& out = host.Buffer("Out");
    long frame_total = 0;
    for (int call = 0; frame_total < 20000 && tally.failures < 5; ++call) {
      if (rng() % 5 == 0) {
        const std::string text = RandomValueArray(rng);
        host.SetText("Array", text);
        host.DeliverStatus("Array", ST_ONE_CHANGE);
        ReadValueArray(text, table);
      }
      const auto [offset, frames] = PickStretch(rng);
      FillInput(index_in, index, offset, frames);
      Poison(out);
      host.Process(offset, frames);
      for (std::int32_t n = 0; n < frames && tally.failures < 5; ++n) {
        const auto i = static_cast<std::size_t>(offset + n);
        tally.Check(!IsSentinel(out[i]), [&] { return "Out unwritten at " + std::to_string(n); });
        const std::optional<std::int32_t> k = StepOf(index_in[i], 64);
        if (!k || !table.known[static_cast<std::size_t>(*k)]) {
          tally.Skip();
          continue;
        }
        const float expected = table.values[static_cast<std::size_t>(*k)];
        tally.Check(SameSample(expected, out[i]), [&] {
          return "Out at call " + std::to_string(call) + " frame " + std::to_string(n) +
                 ": index " + Show(index_in[i]) + " (element " + std::to_string(*k) +
                 "); expected " + Show(expected) + ", got " + Show(out[i]);
        });
      }
      CheckUntouched(tally, out, offset, frames, "Out");
      frame_total += frames;
    }
    EXPECT_TRUE(host.CallsWith(HC_SLEEP).empty());
    EXPECT_GT(tally.compared, 0) << "seed " << seed;
  }
}

} // namespace
