// Checks of the processing side: life cycle, processing under every rate and block size, and the
// audits made on every process call.
#include "checks.h"

#include "alloc_count.h"

#include <cstring>
#include <memory>

namespace wvhost::validate {
namespace {

// Takes processing instances through their whole life under many rates, block sizes and signals,
// and turns what was seen into check results. Run is the shared core: it makes, configures and
// opens one instance, then feeds it blocks from a planner built on the opened instance's slots.
// RunRates and RunSignals call it with different setups, and Audited runs both and judges one kind
// of audit. The open-close and deterministic checks drive their instances themselves, because they
// need several alive at once or look at them between blocks.
constexpr float VL_RATES[] = {1000.0f,   1234.5678f, 8000.0f,   11025.0f, 22050.0f,  32000.0f,
                              44100.0f,  48000.0f,   88200.0f,  96000.0f, 176400.0f, 192000.0f,
                              352800.0f, 384000.0f,  705600.0f, 768000.0f};
// Beside 1 and the powers of two stand 10, 17 and 2027, which leave remainders of 2, 1 and 3 in
// code that works on four samples at a time.
constexpr std::int32_t VL_BLOCKS[] = {1, 10, 17, 256, 1024, 2027, 4096, 16384};

struct WVRunSetup {
  float rate = 48000.0f;
  std::int32_t block = 256;
  std::int64_t frames = 4096;
  bool random = false;
};

// Totals over all runs given the same object: Run adds to them and never resets them, and
// has_inputs stays true once one run has set it.
struct WVRunStats {
  std::uint64_t sleeps = 0, wakes = 0, calls_after_wake = 0;
  bool has_inputs = false;
};

std::uint32_t StartClock(WVRng& rng) {
  switch (rng.Below(3)) {
  case 0:
    return 0;
  case 1: // the clock wraps around during the run
    // A draw of 1000 starts the clock at 0xFFFFFC17, which reaches 0 after 1001 frames. Code that
    // compares or subtracts clock values has to cope with the jump.
    return 0xFFFFFFFFu - static_cast<std::uint32_t>(rng.Below(100000));
  default:
    return rng.Bits32();
  }
}

std::int32_t ExtraPins(WVRng& rng) {
  return static_cast<std::int32_t>(rng.Below(4));
}

// One instance through its whole life: made, configured, opened, run for the frames, closed.
void Run(WVLoadedPlugin& plugin, WVAudit& audit, WVRng& rng, const WVRunSetup& setup,
         WVRunStats& stats) {
  WVProcInstance instance(plugin, audit);
  Make(instance);
  // Rate, block size, extra pins and clock are set before MD_OPEN is sent, while the slots are
  // read after it.
  instance.Configure(setup.rate, setup.block, ExtraPins(rng));
  instance.set_clock(StartClock(rng));
  instance.Open();
  WVBlockPlanner planner(instance.Slots(), setup.block, setup.random, rng);
  for (const WVSlotInfo& slot : instance.Slots()) {
    stats.has_inputs = stats.has_inputs || slot.IsInput();
  }
  // The last block is not cut to fit, so frames is a minimum: with 4096 asked for and calls of
  // 1000 frames, the run ends at 5000.
  for (std::int64_t done = 0; done < setup.frames;) {
    const WVBlockPlan plan = planner.Next();
    instance.RunBlock(plan);
    done += plan.frames;
  }
  stats.sleeps += instance.sleeps();
  stats.wakes += instance.wakes();
  stats.calls_after_wake += instance.calls_after_wake();
}

// Every rate of the table with two block sizes each, steady inputs, random call lengths; all
// eight listed block sizes come up, and a random rate and block size besides.
WVRunStats RunRates(WVLoadedPlugin& plugin, WVAudit& audit, WVRng& rng) {
  WVRunStats stats;
  std::size_t next_block = 0;
  const std::size_t rates = std::size(VL_RATES);
  // One round more than the table has entries: 16 listed rates and a random one, two runs each,
  // make 34 runs. The tests of i against rates keep the extra round from reading past the table.
  for (std::size_t i = 0; i <= rates; ++i) {
    const float rate = i < rates ? VL_RATES[i] : static_cast<float>(rng.Range(1000, 768000));
    for (int k = 0; k < 2; ++k) {
      WVRunSetup setup;
      setup.rate = rate;
      // The counter carries on from rate to rate, so the first rate gets blocks 1 and 10, the
      // second 17 and 256, and the fifth starts over. The 32 table runs use each size four times.
      setup.block = i < rates ? VL_BLOCKS[next_block++ % std::size(VL_BLOCKS)]
                              : static_cast<std::int32_t>(rng.Range(1, 16384));
      // At least three full blocks: a block of 1 still runs 4096 frames, and one of 16384 runs
      // 49152.
      setup.frames = std::max<std::int64_t>(3 * setup.block, 4096);
      Run(plugin, audit, rng, setup, stats);
    }
  }
  return stats;
}

// Random statuses, values and signals (NaN, infinities, huge values) at usual and odd rates.
WVRunStats RunSignals(WVLoadedPlugin& plugin, WVAudit& audit, WVRng& rng) {
  WVRunStats stats;
  // The added quarter gives a rate that is no whole number. A float still holds quarters exactly
  // at this size, so it is not rounded away.
  const float rates[] = {44100.0f, 48000.0f, 96000.0f, static_cast<float>(rng.Range(8000, 192000)),
                         static_cast<float>(rng.Range(1000, 768000)) + 0.25f};
  for (const float rate : rates) {
    WVRunSetup setup;
    setup.rate = rate;
    setup.block =
        rng.Chance(0.7) ? rng.Pick(VL_BLOCKS) : static_cast<std::int32_t>(rng.Range(1, 16384));
    // Blocks of up to 10000 frames run for 40000, and larger ones for four full blocks, so 16384
    // gives 65536.
    setup.frames = std::max<std::int64_t>(4 * setup.block, 40000);
    setup.random = true;
    Run(plugin, audit, rng, setup, stats);
  }
  return stats;
}

bool HasSampleOutput(const std::vector<WVPinDescription>& pins) {
  for (const WVPinDescription& pin : pins) {
    if (pin.info.position >= 0 && pin.props.datatype == DT_FSAMPLE &&
        pin.props.direction == DR_OUT) {
      return true;
    }
  }
  return false;
}

// Both series, 39 runs in all, report into one audit, but only the kind asked for decides the
// result.
WVCheckResult Audited(WVCheckContext& ctx, WVAuditKind kind) {
  WVAudit audit;
  RunRates(ctx.plugin, audit, ctx.rng);
  RunSignals(ctx.plugin, audit, ctx.rng);
  return audit.Clean(kind) ? Pass() : Fail(audit.Report(kind));
}

} // namespace

// --- open-close ----------------------------------------------------------------------------------

namespace {

// Many instances alive together, processed in turn, closed in random order.
void CheckManyInstances(WVCheckContext& ctx, WVFindings& findings) {
  // Declared before the instances, so it is destroyed after them and outlives everything built on
  // it.
  WVAudit audit;
  std::vector<std::unique_ptr<WVProcInstance>> instances;
  for (int i = 0; i < 64; ++i) {
    instances.push_back(std::make_unique<WVProcInstance>(ctx.plugin, audit));
    if (!instances.back()->Create()) {
      findings.Add("makeModule(0, 1) answered null");
      break;
    }
    instances.back()->Configure(48000.0f, 64);
    instances.back()->Open();
  }
  // The caller comes here with no findings, so one now means an instance could not be made. That
  // instance is still in the list and must not be processed.
  if (findings.empty()) {
    WVBlockPlanner planner(instances.front()->Slots(), 64, true, ctx.rng);
    for (int round = 0; round < 4; ++round) {
      // One plan serves the whole round, so all 64 instances get the same block before the next is
      // drawn.
      const WVBlockPlan plan = planner.Next();
      for (auto& instance : instances) {
        instance->RunBlock(plan);
      }
    }
    while (!instances.empty()) {
      const std::size_t i = ctx.rng.Below(instances.size());
      if (!instances[i]->Close()) {
        findings.Add("MD_CLOSE answered other than 1 with other instances alive");
      }
      // Destroys the closed instance as well, and moves those behind it forward, so the front may
      // be another instance afterwards.
      instances.erase(instances.begin() + static_cast<std::ptrdiff_t>(i));
      // After the last one is gone, front() on the empty list would be undefined.
      if (!instances.empty()) {
        instances.front()->RunBlock(planner.Next()); // the others carry on
      }
    }
  }
}

} // namespace

WVCheckResult CheckOpenClose(WVCheckContext& ctx) {
  WVFindings findings;
  auto make = [&](WVProcInstance& instance) {
    if (!instance.Create()) {
      findings.Add("makeModule(0, 1) answered null");
      return false;
    }
    return true;
  };
  // Closed without ever being opened.
  for (int i = 0; i < 50 && findings.empty(); ++i) {
    WVAudit audit;
    WVProcInstance instance(ctx.plugin, audit);
    if (make(instance) && !instance.Close()) {
      findings.Add("MD_CLOSE before MD_OPEN answered other than 1");
    }
  }
  // Open and close cycles; what an instance allocates is freed when it closes.
  std::int64_t live_before = 0;
  constexpr int WARM_UP = 10;
  constexpr int CYCLES = 100;
  for (int cycle = 0; cycle < CYCLES && findings.empty(); ++cycle) {
    // Cycles 0 to 9 are left out of the count, so that one-time allocations do not look like
    // leaks.
    if (cycle == WARM_UP) {
      live_before = LiveAllocations();
    }
    WVRng rng(ctx.rng.Next());
    WVAudit audit;
    WVProcInstance instance(ctx.plugin, audit);
    if (!make(instance)) {
      break;
    }
    // Kept in a variable because the planner must use the same block size the instance was
    // configured with.
    const std::int32_t block = static_cast<std::int32_t>(rng.Range(1, 1024));
    instance.Configure(static_cast<float>(rng.Range(1000, 192000)), block);
    const wv_intptr opened = instance.Open();
    if (opened != 0) {
      findings.Add("MD_OPEN answered " + std::to_string(opened) + ", not 0");
    }
    WVBlockPlanner planner(instance.Slots(), block, true, rng);
    for (int b = 0; b < 3; ++b) {
      instance.RunBlock(planner.Next());
    }
    if (!instance.Close()) {
      findings.Add("MD_CLOSE answered other than 1");
    }
  }
  // An early stop of the loop always leaves a finding, so live_before has been set whenever this
  // branch is taken. One block lost in each counted cycle adds up to 90.
  if (findings.empty()) {
    const std::int64_t leaked = LiveAllocations() - live_before;
    if (leaked > 0) {
      findings.Add(std::to_string(leaked) + " allocations not freed over " +
                   std::to_string(CYCLES - WARM_UP) +
                   " open/close cycles: MD_CLOSE leaves memory behind");
    }
  }
  if (findings.empty()) {
    CheckManyInstances(ctx, findings);
  }
  return findings.Result();
}

// --- processing ----------------------------------------------------------------------------------

WVCheckResult CheckProcessRates(WVCheckContext& ctx) {
  WVAudit audit;
  RunRates(ctx.plugin, audit, ctx.rng);
  return Pass();
}

WVCheckResult CheckRandomSignals(WVCheckContext& ctx) {
  WVAudit audit;
  RunSignals(ctx.plugin, audit, ctx.rng);
  return Pass();
}

WVCheckResult CheckOutputCoverage(WVCheckContext& ctx) {
  if (!HasSampleOutput(ProcessingPins(ctx.plugin))) {
    return Skip("no audio-side sample output");
  }
  return Audited(ctx, WVAuditKind::coverage);
}

WVCheckResult CheckGuardZones(WVCheckContext& ctx) {
  // Inputs count as well as outputs, and texts beside samples, which makes this wider than
  // HasSampleOutput.
  bool buffers = false;
  for (const WVPinDescription& pin : ProcessingPins(ctx.plugin)) {
    buffers = buffers || (pin.info.position >= 0 &&
                          (pin.props.datatype == DT_FSAMPLE || pin.props.datatype == DT_TEXT));
  }
  if (!buffers) {
    return Skip("no audio-side sample buffer or text");
  }
  return Audited(ctx, WVAuditKind::guards);
}

WVCheckResult CheckNoAllocation(WVCheckContext& ctx) {
  // A text here is the reason why allocations cannot be counted. Skipping then avoids a pass that
  // rests on a count nobody made.
  const std::string problem = AllocationCountingProblem();
  if (!problem.empty()) {
    return Skip(problem);
  }
  return Audited(ctx, WVAuditKind::allocation);
}

WVCheckResult CheckHostCalls(WVCheckContext& ctx) {
  return Audited(ctx, WVAuditKind::host_calls);
}

// --- deterministic -------------------------------------------------------------------------------

WVCheckResult CheckDeterministic(WVCheckContext& ctx) {
  const std::vector<WVPinDescription> pins = ProcessingPins(ctx.plugin);
  bool outputs = false;
  for (const WVPinDescription& pin : pins) {
    outputs = outputs || (pin.info.position >= 0 && pin.props.direction == DR_OUT);
  }
  if (!outputs) {
    return Skip("no audio-side output to compare");
  }
  for (int run = 0; run < 3; ++run) {
    WVAudit audit;
    WVProcInstance a(ctx.plugin, audit);
    WVProcInstance b(ctx.plugin, audit);
    Make(a);
    Make(b);
    // The first run uses a fixed, common setup; the other two draw their rate and block size.
    // Extra pins and clock are random in all three.
    const float rate = run == 0 ? 48000.0f : static_cast<float>(ctx.rng.Range(1000, 768000));
    const std::int32_t block = run == 0 ? 256 : ctx.rng.Pick(VL_BLOCKS);
    // Drawn once for both instances, like the clock below: two separate draws could make them
    // unlike from the start.
    const std::int32_t extra = ExtraPins(ctx.rng);
    const std::uint32_t clock = StartClock(ctx.rng);
    a.Configure(rate, block, extra);
    b.Configure(rate, block, extra);
    a.set_clock(clock);
    b.set_clock(clock);
    a.Open();
    b.Open();
    const std::string where =
        " (at " + RateText(rate) + " Hz, block " + std::to_string(block) + ")";
    if (a.log() != b.log()) {
      return Fail("two instances sent different host calls in MD_OPEN" + where);
    }
    WVBlockPlanner planner(a.Slots(), block, true, ctx.rng);
    const std::vector<WVSlotInfo> slots = a.Slots();
    for (std::int64_t done = 0; done < 30000;) {
      const WVBlockPlan plan = planner.Next();
      // Emptied before every block, so a difference in the logs belongs to the block named in the
      // message.
      a.ClearLog();
      b.ClearLog();
      const std::uint32_t at = a.clock();
      // The two run in turn, block by block, both alive throughout.
      a.RunBlock(plan);
      b.RunBlock(plan);
      const std::string when = " in the block at clock " + std::to_string(at) + where;
      for (std::size_t p = 0; p < slots.size(); ++p) {
        if (slots[p].IsInput()) {
          continue;
        }
        const auto position = static_cast<std::int32_t>(p);
        if (slots[p].datatype == DT_FSAMPLE) {
          // Only the frames this plan covers are compared: an offset of 10 with 5 frames means
          // frames 10 to 14 of the buffer.
          const float* x = a.Samples(position) + plan.offset;
          const float* y = b.Samples(position) + plan.offset;
          for (std::int32_t f = 0; f < plan.frames; ++f) {
            std::uint32_t bx, by;
            // The bits are compared, not the numbers. As floats a NaN differs even from itself,
            // which would fail two identical outputs, and -0.0 equals 0.0, which would hide a
            // difference between 0x80000000 and 0.
            std::memcpy(&bx, x + f, 4);
            std::memcpy(&by, y + f, 4);
            if (bx != by) {
              return Fail("output " + QuotedName(*slots[p].pin) + " frame " +
                          std::to_string(plan.offset + f) + " is " + Hex(bx) +
                          " in one instance and " + Hex(by) + " in the other, fed alike" + when);
            }
          }
        } else if (a.OutputVariable(position) != b.OutputVariable(position)) {
          // Outputs of other types hold one value for the block, so a single comparison is enough.
          return Fail("output " + QuotedName(*slots[p].pin) + " holds " +
                      a.OutputVariable(position) + " in one instance and " +
                      b.OutputVariable(position) + " in the other, fed alike" + when);
        }
      }
      if (a.log() != b.log()) {
        return Fail("two instances fed alike sent different host calls" + when);
      }
      if (a.sleeping() != b.sleeping()) {
        return Fail("of two instances fed alike only one went to sleep" + when);
      }
      done += plan.frames;
    }
  }
  return Pass();
}

// --- sleep-wake ----------------------------------------------------------------------------------

WVCheckResult CheckSleepWake(WVCheckContext& ctx) {
  WVAudit audit;
  const WVRunStats stats = RunSignals(ctx.plugin, audit, ctx.rng);
  // Judged before the skips below, so a sleep problem is never reported as a mere skip.
  if (!audit.Clean(WVAuditKind::sleep)) {
    return Fail(audit.Report(WVAuditKind::sleep));
  }
  if (stats.sleeps == 0) {
    return Skip("the instance never sent HC_SLEEP");
  }
  if (!stats.has_inputs) {
    return Skip("it sleeps, and with no audio-side input no EV_PIN_STATUS can wake it");
  }
  if (stats.wakes == 0) {
    return Skip("it slept, but no EV_PIN_STATUS came to wake it");
  }
  // Reached only with at least one sleep and one wake, added up over the five runs of RunSignals.
  return Pass();
}

} // namespace wvhost::validate
