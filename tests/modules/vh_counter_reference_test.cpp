// Sample-exact comparison of the counter with a small reference model of its rules, over many
// seeded random input sequences (tests/support/reference_compare.h): random stretch lengths and
// offsets, holds, ramps, noise, values at and around the levels and boundaries that matter, NaN and
// infinities, out-of-range choices and new texts between stretches.
#include "mock_host.h"
#include "reference_compare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace wvtest::reference;

// Recomputes the counter's outputs from a plain model and compares them with the plugin's, frame
// by frame, for 48 seeded runs. Each run opens the host and the model with the same settings, then
// alternates occasional setting changes with stretches of random input. Every frame of a stretch
// goes through Frame in order, because the model keeps the previous samples, counts, direction and
// edge number. An edge is a sample that differs from the one before and lies above LEVEL, so a
// held value fires once and NaN does not fire. Values the rules leave open are marked unknown and
// skipped.
bool Triggers(float now, float before) {
  return now != before && now > LEVEL;
}

struct CounterReference {
  // direction is 1 for up and 0 for down. edges counts clock edges in all modes and selects the
  // random table entry.
  std::int32_t next = 0, current = 0, direction = 1, edges = 0;
  // A false flag means the rules do not fix that value, so it is not compared until an edge or a
  // reset settles it.
  bool next_known = false, current_known = false, direction_known = true;
  // -20 stands for the sample before the first frame, so an input that is already high at frame 0
  // counts as an edge.
  float previous_clock = -20.0f, previous_reset = -20.0f;
  bool table_filled = false;
  std::int32_t table_seed = 0;
  std::array<float, 512> table{};

  void Open(std::int32_t mode, std::int32_t start, std::int32_t end) {
    next_known = mode >= 0 && mode <= 3;
    // Forward and forward-back begin at start, back begins at end. For random and unknown modes
    // the 0 is just a filler, since next_known is false.
    next = mode == 1 || mode == 3 ? start : mode == 2 ? end : 0;
    current_known = false;
    previous_clock = previous_reset = -20.0f;
    direction = 1;
    direction_known = true;
    edges = 0;
    table_filled = false;
  }

  void Fill(std::int32_t seed) {
    // Unsigned arithmetic wraps modulo 2^32, so negative seeds are fine. Seed 1 gives state
    // 2745024, whose upper bits are 41, so entry 0 is 41 / 32767, about 0.00125. A draw of 32767
    // gives exactly 1.
    std::uint32_t state = static_cast<std::uint32_t>(seed);
    for (float& entry : table) {
      state = state * 214013u + 2531011u;
      const std::uint32_t drawn = (state >> 16) & 0x7FFFu;
      entry = static_cast<float>(drawn / 32767.0);
    }
  }

  void Frame(float clock, float reset, std::int32_t mode, std::int32_t start, std::int32_t end,
             std::int32_t seed) {
    // The refill comes before the trigger checks, so an edge on the same frame already uses the
    // new seed. The edge number is left alone.
    if (!table_filled || seed != table_seed) {
      Fill(seed);
      table_filled = true;
      table_seed = seed;
    }
    // Reset is tested first and the clock sits in the else branch, so a clock edge on the same
    // frame is dropped and not counted.
    if (Triggers(reset, previous_reset)) {
      switch (mode) {
      case 0:
        next = 0;
        next_known = true;
        break;
      case 1:
        current = start;
        // There is no check against end here: with start and end both 3, next becomes 4 and is
        // output as such.
        next = start + 1;
        current_known = next_known = true;
        break;
      case 2:
        current = end;
        next = end - 1;
        current_known = next_known = true;
        break;
      case 3:
        // Only the next count moves. It is unknown if the direction is, since that decides between
        // start and end.
        next = direction == 1 ? start : end;
        next_known = direction_known;
        break;
      default:
        break;
      }
    } else if (Triggers(clock, previous_clock)) {
      current = next;
      current_known = next_known;
      // The number advances before the table is read, so the first edge uses entry 1.
      ++edges;
      switch (mode) {
      case 0:
        next = 0;
        next_known = true;
        break;
      case 1:
        next += 1;
        if (next > end) {
          next = start;
        }
        break;
      case 2:
        next -= 1;
        // This tests for equality, not for being below start. If start is raised to 3 while next
        // is 2, next falls to 1, misses the match with 2 and keeps falling.
        if (next == start - 1) {
          next = end;
        }
        break;
      case 3:
        // Without a known next count it is also open whether a bound was reached, so the direction
        // becomes unknown too.
        if (!next_known) {
          direction_known = false;
          break;
        }
        // start is tested before end, so when both are equal the count moves up and leaves the
        // range.
        if (next == start) {
          direction = 1;
          direction_known = true;
        } else if (next == end) {
          direction = 0;
          direction_known = true;
        }
        next += direction == 1 ? 1 : -1;
        next_known = direction_known;
        break;
      case 4:
        if (start == end) {
          next = start;
        } else {
          // The cast drops the fraction, so 1 to 4 has width 4 and yields 1 to 4, or 5 for an
          // entry of exactly 1. With start 10 and end 3 the width is -6, and an entry of 0.5 gives
          // 7.
          const float product = static_cast<float>(end + 1 - start) * table[edges & 511];
          next = start + static_cast<std::int32_t>(product);
        }
        next_known = true;
        break;
      default:
        break;
      }
    }
    // Both samples are stored on every frame, whichever branch ran, so an edge lost to a reset
    // does not come back later.
    previous_reset = reset;
    previous_clock = clock;
  }
};

TEST(ReferenceCompare, CounterMatchesItsRulesAtEveryFrame) {
  wvtest::Plugin plugin("vh_counter");
  long compared = 0, skipped = 0; // frames over all runs
  for (std::uint32_t seed = 1; seed <= 48; ++seed) {
    Tally tally("counter seed " + std::to_string(seed));
    Rng rng(seed);
    wvtest::MockHost host(plugin);
    std::int32_t mode = PickEnum(rng, 0, 4);
    auto pick_bound = [&rng]() -> std::int32_t {
      // One draw in 16 picks an end of the 16-bit range, three pick from -3 to 20 and the rest
      // from 1 to 16. The bounds are drawn separately, so start may lie above end.
      const unsigned kind = rng() % 16;
      if (kind == 0) {
        return rng() % 2 ? 32767 : -32768;
      }
      return kind < 4 ? std::uniform_int_distribution<int>(-3, 20)(rng)
                      : std::uniform_int_distribution<int>(1, 16)(rng);
    };
    std::int32_t start = pick_bound(), end = pick_bound();
    std::int32_t random_seed = static_cast<std::int32_t>(rng());
    host.SetEnum("Mode", static_cast<std::int16_t>(mode));
    host.SetEnum("Start", static_cast<std::int16_t>(start));
    host.SetEnum("End", static_cast<std::int16_t>(end));
    host.SetInt("Random Seed", random_seed);
    host.Open(44100.0f, BLOCK);
    CounterReference ref;
    ref.Open(mode, start, end);

    Signal clock(LevelPool(2), -1.0f, 2.0f, rng());
    Signal reset(LevelPool(12), -1.0f, 1.0f, rng(), 0.9);
    std::vector<float>& clock_in = host.Buffer("Clock");
    std::vector<float>& reset_in = host.Buffer("Reset");
    std::vector<float>& count_out = host.Buffer("Count");
    std::vector<float>& next_out = host.Buffer("NextCount");
    long frame_total = 0;
    for (int call = 0; frame_total < 20000 && tally.failures < 5; ++call) {
      if (rng() % 10 == 0) {
        switch (rng() % 4) {
        case 0:
          mode = PickEnum(rng, 0, 4);
          host.SetEnum("Mode", static_cast<std::int16_t>(mode));
          break;
        case 1:
          start = pick_bound();
          host.SetEnum("Start", static_cast<std::int16_t>(start));
          break;
        case 2:
          // A quarter of these changes make both bounds equal, a case that independent draws would
          // rarely hit.
          end = rng() % 4 == 0 ? start : pick_bound();
          host.SetEnum("End", static_cast<std::int16_t>(end));
          break;
        default:
          random_seed = rng() % 2 ? static_cast<std::int32_t>(rng()) : random_seed + 1;
          host.SetInt("Random Seed", random_seed);
          break;
        }
        host.DeliverStatus("Mode", ST_ONE_CHANGE);
      }
      const auto [offset, frames] = PickStretch(rng);
      FillInput(clock_in, clock, offset, frames);
      FillInput(reset_in, reset, offset, frames);
      // Poisoned outputs reveal both a frame left unwritten inside the stretch and a write outside
      // it.
      Poison(count_out);
      Poison(next_out);
      host.Process(offset, frames);
      for (std::int32_t n = 0; n < frames && tally.failures < 5; ++n) {
        const auto i = static_cast<std::size_t>(offset + n);
        ref.Frame(clock_in[i], reset_in[i], mode, start, end, random_seed);
        const auto describe = [&](const char* pin, std::int32_t expected, float actual) {
          return std::string(pin) + " at call " + std::to_string(call) + " frame " +
                 std::to_string(n) + " (frame " + std::to_string(frame_total + n) +
                 " since open): clock " + Show(clock_in[i]) + ", reset " + Show(reset_in[i]) +
                 ", mode " + std::to_string(mode) + ", start " + std::to_string(start) + ", end " +
                 std::to_string(end) + ", edges " + std::to_string(ref.edges) +
                 "; expected count " + std::to_string(expected) + " = " +
                 Show(static_cast<float>(expected / 10.0)) + ", got " + Show(actual);
        };
        tally.Check(!IsSentinel(count_out[i]) && !IsSentinel(next_out[i]),
                    [&] { return describe("an output left unwritten", 0, count_out[i]); });
        if (ref.current_known) {
          tally.Check(SameSample(static_cast<float>(ref.current / 10.0), count_out[i]),
                      [&] { return describe("Count", ref.current, count_out[i]); });
        } else {
          tally.Skip();
        }
        if (ref.next_known) {
          tally.Check(SameSample(static_cast<float>(ref.next / 10.0), next_out[i]),
                      [&] { return describe("NextCount", ref.next, next_out[i]); });
        } else {
          tally.Skip();
        }
      }
      CheckUntouched(tally, count_out, offset, frames, "Count");
      CheckUntouched(tally, next_out, offset, frames, "NextCount");
      frame_total += frames;
    }
    EXPECT_TRUE(host.CallsWith(HC_SLEEP).empty());
    compared += tally.compared;
    skipped += tally.skipped;
  }
  // Frames left open by the rules must stay the exception, or the comparison proves little.
  EXPECT_GT(compared, 4 * skipped);
}

} // namespace
