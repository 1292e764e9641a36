// Sample-exact comparison of the multi-slider with a small reference model of its rules, over many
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

// What one stretch must report on "gui_com_pin": a step for sure, a step that may or may not be
// reported (the first frame after a step outside the sliders, whose report the module chooses),
// or anything (frames outside the sliders).
struct Report {
  enum Kind { EXACT, MAYBE, ANY } kind;
  // Compared for EXACT and MAYBE only; ANY entries carry 0.
  std::int32_t step;
};

// Fills a table from the end backwards: at(t, r) tells whether the pattern from entry t on can
// account for exactly the reports from r on. Pattern {ANY, MAYBE 3} accepts reports {7, 3}, since
// ANY takes the 7, and also accepts no reports; {EXACT 3} fails on none.
bool MatchReports(const std::vector<Report>& pattern, const std::vector<std::int32_t>& reports) {
  const std::size_t tn = pattern.size(), rn = reports.size();
  std::vector<char> dp((tn + 1) * (rn + 1), 0);
  auto at = [&](std::size_t t, std::size_t r) -> char& { return dp[t * (rn + 1) + r]; };
  // Only this cell of the last row is set, so reports left over once the pattern is used up fail
  // the match.
  at(tn, rn) = 1;
  for (std::size_t t = tn; t-- > 0;) {
    // Runs downwards because ANY reads at(t, r + 1) from the same row; r == rn is the case of no
    // reports left.
    for (std::size_t r = rn + 1; r-- > 0;) {
      const bool step_matches = r < rn && reports[r] == pattern[t].step;
      switch (pattern[t].kind) {
      case Report::EXACT:
        // step_matches implies r < rn, which keeps the r + 1 access inside the table.
        at(t, r) = step_matches && at(t + 1, r + 1);
        break;
      case Report::MAYBE:
        at(t, r) = at(t + 1, r) || (step_matches && at(t + 1, r + 1));
        break;
      case Report::ANY:
        // Either the entry ends here, or it takes one report and stays in force, so it covers any
        // number of them.
        at(t, r) = at(t + 1, r) || (r < rn && at(t, r + 1));
        break;
      }
    }
  }
  return at(0, 0) != 0;
}

TEST(ReferenceCompare, MultiSliderMatchesItsRulesAtEveryFrame) {
  wvtest::Plugin plugin("vh_multislider");
  long compared = 0, skipped = 0; // frames over all runs
  const std::vector<float> level_pool = {10.0f,  0.0f,  2.0f,  5.0f,   -10.0f, 1e30f,
                                         -1e30f, NAN_F, INF_F, 1e-40f, 0.1f,   -0.0f};
  for (std::uint32_t seed = 1; seed <= 48; ++seed) {
    Tally tally("multi-slider seed " + std::to_string(seed));
    Rng rng(seed);
    wvtest::MockHost host(plugin);
    const auto* step_variable =
        static_cast<const std::int32_t*>(host.Descriptions()[1].variable_ptr);
    ASSERT_NE(step_variable, nullptr);
    host.Open(44100.0f, BLOCK);
    // While "Index" runs the module does not ask to sleep, however long a value is held.
    host.DeliverStatus("Index", ST_RUNNING);
    ReferenceTable<64> table;
    bool last_known = true; // the step of the previous frame is fixed
    // No slider has number 20, so a run that begins on a slider must report its first step.
    std::int32_t last_step = 20;
    std::vector<std::int32_t> reports;
    std::uint32_t call_clock = 0;
    // The variable is read at the moment of the report, because a later step in the same call
    // overwrites it. Each report must carry the clock of the call's start, not that of its own
    // frame.
    host.on_call = [&](const wvtest::HostCall& c) {
      if (c.opcode == HC_PIN_STATUS && c.index == 1) {
        reports.push_back(*step_variable);
        tally.Check(c.value == ST_ONE_CHANGE && c.ptr == static_cast<wv_intptr>(call_clock),
                    [&] { return "step report with status " + std::to_string(c.value); });
      }
    };

    Signal index(IndexPool(-2, 17), -0.05f, 1.75f, rng(), 0.6);
    Signal high(level_pool, -20.0f, 20.0f, rng(), 0.3);
    Signal low(level_pool, -20.0f, 20.0f, rng(), 0.3);
    std::vector<float>& index_in = host.Buffer("Index");
    std::vector<float>& high_in = host.Buffer("High Value");
    std::vector<float>& low_in = host.Buffer("Low Value");
    std::vector<float>& out = host.Buffer("Output");
    long frame_total = 0;
    for (int call = 0; frame_total < 20000 && tally.failures < 5; ++call) {
      if (rng() % 6 == 0) {
        const std::string text = RandomBracketed(rng);
        host.SetText("shape", text);
        host.DeliverStatus("shape", ST_ONE_CHANGE);
        // The model takes the text before the next stretch is played, so both sides change at the
        // same frame.
        ReadBracketed(text, table);
      }
      const auto [offset, frames] = PickStretch(rng);
      FillInput(index_in, index, offset, frames);
      FillInput(high_in, high, offset, frames);
      FillInput(low_in, low, offset, frames);
      // Marks the whole buffer, so that frames left unwritten inside the stretch can be told from
      // real output.
      Poison(out);
      reports.clear();
      call_clock = host.clock();
      host.Process(offset, frames);
      std::vector<Report> pattern;
      for (std::int32_t n = 0; n < frames && tally.failures < 5; ++n) {
        const auto i = static_cast<std::size_t>(offset + n);
        const std::optional<std::int32_t> k = StepOf(index_in[i], 16);
        tally.Check(!IsSentinel(out[i]),
                    [&] { return "Output unwritten at " + std::to_string(n); });
        if (!k) {
          // One ANY already covers any number of reports, so neighbouring open frames share an
          // entry.
          if (pattern.empty() || pattern.back().kind != Report::ANY) {
            pattern.push_back({Report::ANY, 0});
          }
          last_known = false;
          tally.Skip();
          continue;
        }
        // After step 2, the frames 2, open, open, 5, 5, 6 give {ANY, MAYBE 5, EXACT 6}.
        if (!last_known) {
          pattern.push_back({Report::MAYBE, *k});
        } else if (*k != last_step) {
          pattern.push_back({Report::EXACT, *k});
        }
        last_step = *k;
        last_known = true;
        const auto slot = static_cast<std::size_t>(*k);
        // The step still counts for the reports; only the level is left uncompared.
        if (!table.known[slot]) {
          tally.Skip();
          continue;
        }
        // The rounding to float here is part of the sample-exact result; the rest is computed in
        // double and rounded once. Slider 0.25, high 10 and low 2 give 0.75 * 8 = 6.
        const float u = static_cast<float>(1.0 - static_cast<double>(table.values[slot]));
        const float expected =
            static_cast<float>((static_cast<double>(high_in[i]) - static_cast<double>(low_in[i])) *
                               static_cast<double>(u));
        tally.Check(SameSample(expected, out[i]), [&] {
          return "Output at call " + std::to_string(call) + " frame " + std::to_string(n) +
                 ": index " + Show(index_in[i]) + " (step " + std::to_string(*k) + ", slider " +
                 Show(table.values[slot]) + "), high " + Show(high_in[i]) + ", low " +
                 Show(low_in[i]) + "; expected " + Show(expected) + ", got " + Show(out[i]);
        });
      }
      tally.Check(MatchReports(pattern, reports), [&] {
        std::string text = "step reports of call " + std::to_string(call) + ":";
        for (std::int32_t r : reports) {
          text += ' ';
          text += std::to_string(r);
        }
        text += "; expected";
        for (const Report& r : pattern) {
          text += ' ';
          text += r.kind == Report::ANY ? std::string("*") : std::to_string(r.step);
          text += r.kind == Report::MAYBE ? "?" : "";
        }
        return text;
      });
      CheckUntouched(tally, out, offset, frames, "Output");
      frame_total += frames;
    }
    // The callback refers to reports and call_clock, which are destroyed before host, so it must
    // be detached before the scope ends.
    host.on_call = nullptr;
    compared += tally.compared;
    skipped += tally.skipped;
  }
  // Frames left open by the rules must stay the exception, or the comparison proves little.
  EXPECT_GT(compared, 4 * skipped);
}

} // namespace
