// The stress checks of `validate --strict`: long life cycles, many instances, any block size with
// events on every frame, megabyte texts, panels up to 4096 x 4096, and runs repeated from one
// seed. They reuse the hosts and the planner of the other checks; every count is multiplied by
// the context's scale, so that a test can run them in a bounded form.
#include "checks.h"

#include "alloc_count.h"
#include "editor_host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace wvhost::validate {
namespace {

// At least one of anything, however small the scale.
int Scaled(const WVCheckContext& ctx, int count) {
  // Rounds to the nearest whole number and never answers less than 1. At scale 0.25 a count of 100
  // becomes 25; at scale 0.01 a count of 8 gives 0.08, which rounds to 0 and is raised to 1.
  return std::max(1, static_cast<int>(std::lround(count * ctx.scale)));
}

// Findings of the audits every run keeps: writes outside the frames and unexpected host calls.
void Collect(const WVAudit& audit, WVFindings& findings) {
  // Coverage and mouse capture are not among these kinds; the checks that need them add those
  // reports themselves.
  for (const WVAuditKind kind : {WVAuditKind::guards, WVAuditKind::host_calls,
                                 WVAuditKind::editor_requests, WVAuditKind::brushes}) {
    if (!audit.Clean(kind)) {
      findings.Add(audit.Report(kind));
    }
  }
}

// A text of one megabyte, of one of the shapes text pins are read as: a value array, bracketed
// values, a digit string or bytes of any value but the terminator.
std::string MegabyteText(WVRng& rng) {
  constexpr std::size_t MEGABYTE = 1 << 20;
  std::string text;
  // The last item may carry the text past the limit: "-999," added to a text one character short
  // overshoots by 4. The spare room lets that happen without another allocation.
  text.reserve(MEGABYTE + 16);
  // Drawn once, before the loop, so that a text keeps a single shape from start to end.
  const std::uint64_t kind = rng.Below(4);
  while (text.size() < MEGABYTE) {
    switch (kind) {
    case 0:
      text.append(std::to_string(rng.Range(-1000, 1000))).push_back(',');
      break;
    case 1:
      text.push_back('(');
      text.append(std::to_string(rng.Unit())).push_back(')');
      break;
    case 2:
      text += static_cast<char>('0' + rng.Below(10));
      break;
    default:
      text += static_cast<char>(rng.Range(1, 255));
      break;
    }
  }
  // Cuts the overshoot so that the length is exactly 1048576. The last item may be cut in the
  // middle, which leaves, for example, an opening bracket without its closing one.
  text.resize(MEGABYTE);
  return text;
}

} // namespace

// --- strict-cycles -------------------------------------------------------------------------------

WVCheckResult CheckStrictCycles(WVCheckContext& ctx) {
  WVFindings findings;
  const int cycles = Scaled(ctx, 10000);
  // The first cycles may fill caches the module keeps for good; memory must be flat after them.
  const int warm_up = std::min(10, cycles / 2);
  // With 10000 cycles the baseline is taken at cycle 10. If scaling leaves a single cycle, warm_up
  // is 0 and the baseline is taken before that cycle, so it is always set when the loop runs.
  std::int64_t live_before = 0;
  for (int cycle = 0; cycle < cycles && findings.empty(); ++cycle) {
    // Taken at the top of the cycle, before anything of this cycle is built and after everything
    // of the previous one has been destroyed.
    if (cycle == warm_up) {
      live_before = LiveAllocations();
    }
    // The audit lives inside the cycle, so whatever its notes allocate is gone again before the
    // next count.
    WVAudit audit;
    WVProcInstance instance(ctx.plugin, audit);
    Make(instance);
    const auto block = static_cast<std::int32_t>(ctx.rng.Range(1, 256));
    // The order is fixed: make, configure, open, and only then ask for the slots from which the
    // planner draws its events.
    instance.Configure(static_cast<float>(ctx.rng.Range(1000, 192000)), block);
    instance.Open();
    WVBlockPlanner planner(instance.Slots(), block, true, ctx.rng);
    instance.RunBlock(planner.Next());
    // Closed by hand instead of being left to the destructor, because the answer has to be looked
    // at.
    if (!instance.Close()) {
      findings.Add("MD_CLOSE answered other than 1 in cycle " + std::to_string(cycle));
    }
    Collect(audit, findings);
  }
  // Counted only without findings. A finding ends the loop early, so the number of cycles in the
  // message would be wrong, and its text is itself a live allocation.
  if (findings.empty()) {
    const std::int64_t leaked = LiveAllocations() - live_before;
    if (leaked > 0) {
      findings.Add(std::to_string(leaked) + " allocations not freed over " +
                   std::to_string(cycles - warm_up) + " processing open/close cycles");
    }
  }
  std::vector<WVPinDescription> pins;
  if (findings.empty() && EditorPins(ctx, pins)) {
    for (int cycle = 0; cycle < cycles && findings.empty(); ++cycle) {
      if (cycle == warm_up) {
        // The baseline is taken afresh for the editor. The pin list was filled before this loop
        // and outlives it, so it stands on both sides of the subtraction and cancels out.
        live_before = LiveAllocations();
      }
      WVAudit audit;
      WVEditorHost editor(ctx.plugin, audit, pins);
      Make(editor);
      editor.Open(ctx.rng.Chance(0.5));
      // The ranges start at 0, so panels without width or height take part. Resize comes before
      // Paint because the paint call carries the panel size.
      editor.Resize(static_cast<std::int32_t>(ctx.rng.Range(0, 200)),
                    static_cast<std::int32_t>(ctx.rng.Range(0, 200)));
      editor.Paint();
      if (!editor.Close()) {
        findings.Add("GD_CLOSE answered other than 1 in cycle " + std::to_string(cycle));
      }
      Collect(audit, findings);
    }
    if (findings.empty()) {
      const std::int64_t leaked = LiveAllocations() - live_before;
      if (leaked > 0) {
        findings.Add(std::to_string(leaked) + " allocations not freed over " +
                     std::to_string(cycles - warm_up) + " editor open/close cycles");
      }
    }
  }
  return findings.Result();
}

// --- strict-instances ----------------------------------------------------------------------------

WVCheckResult CheckStrictInstances(WVCheckContext& ctx) {
  WVFindings findings;
  WVAudit audit;
  const int count = Scaled(ctx, 100);
  {
    // One instance first: what the host and the module set up once for good is not a leak.
    WVProcInstance first(ctx.plugin, audit);
    // A refusal is not reported here; the loop below makes instances the same way and fails with
    // the number alive at the time.
    if (first.Create()) {
      first.Configure(48000.0f, 64);
      first.Open();
    }
  }
  // Read after `first` has been destroyed, so that only what outlives an instance is part of the
  // baseline.
  const std::int64_t live_before = LiveAllocations();
  {
    // One running instance with its own generator and planner. Each part is held by pointer, so
    // its address stays the same when the vector grows or an item is moved; the planner is built
    // from *rng and depends on that.
    struct Live {
      std::unique_ptr<WVProcInstance> instance;
      std::unique_ptr<WVRng> rng;
      std::unique_ptr<WVBlockPlanner> planner;
    };
    std::vector<Live> live;
    for (int i = 0; i < count; ++i) {
      // The generator is seeded from the context's, so that rate, block size and plans of one
      // instance do not depend on how many draws the others make.
      Live item{std::make_unique<WVProcInstance>(ctx.plugin, audit),
                std::make_unique<WVRng>(ctx.rng.Next()), nullptr};
      if (!item.instance->Create()) {
        // Leaving here destroys the vector, and with it the instances made so far.
        return Fail("makeModule(0, 1) answered null with " + std::to_string(i) +
                    " instances alive");
      }
      const auto block = static_cast<std::int32_t>(item.rng->Range(1, 4096));
      item.instance->Configure(static_cast<float>(item.rng->Range(1000, 192000)), block);
      item.instance->Open();
      item.planner =
          std::make_unique<WVBlockPlanner>(item.instance->Slots(), block, true, *item.rng);
      live.push_back(std::move(item));
    }
    // Every instance processes, in turn, while all of them are alive.
    for (int round = 0; round < 4; ++round) {
      // One block per instance and round, so the calls of different instances alternate. State
      // that a module shares between instances by mistake has the chance to be disturbed.
      for (Live& item : live) {
        item.instance->RunBlock(item.planner->Next());
      }
    }
    while (!live.empty()) {
      // A random order of closing, so that instances go away from the front, middle and end of the
      // list while the rest stay open.
      const std::size_t i = ctx.rng.Below(live.size());
      if (!live[i].instance->Close()) {
        findings.Add("MD_CLOSE answered other than 1 with other instances alive");
      }
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  Collect(audit, findings);
  // Read after the scope above has ended, so that the vector, the hosts and the planners are no
  // longer counted. Collect may have added findings, which allocate, and so the number is used
  // only when there are none.
  const std::int64_t leaked = LiveAllocations() - live_before;
  if (findings.empty() && leaked > 0) {
    findings.Add(std::to_string(leaked) + " allocations not freed once " + std::to_string(count) +
                 " instances alive together were closed");
  }
  return findings.Result();
}

// --- strict-blocks -------------------------------------------------------------------------------

WVCheckResult CheckStrictBlocks(WVCheckContext& ctx) {
  WVFindings findings;
  WVAudit audit;
  // The extremes first, then sizes anywhere between.
  std::vector<std::int32_t> blocks = {1, 16384};
  for (int i = Scaled(ctx, 8); i > 0; --i) {
    blocks.push_back(static_cast<std::int32_t>(ctx.rng.Range(1, 16384)));
  }
  for (const std::int32_t block : blocks) {
    WVProcInstance instance(ctx.plugin, audit);
    Make(instance);
    instance.Configure(static_cast<float>(ctx.rng.Range(1000, 768000)), block,
                       static_cast<std::int32_t>(ctx.rng.Below(4)));
    instance.Open();
    WVBlockPlanner planner(instance.Slots(), block, true, ctx.rng);
    planner.set_events_every_frame(true);
    // Runs for at least two full blocks and at least 2048 frames. Block size 1 therefore takes
    // 2048 plans, while 16384 goes on to 32768 frames. Progress is counted in plan.frames because
    // that is what was really processed.
    for (std::int64_t done = 0; done < std::max<std::int64_t>(2 * block, 2048);) {
      const WVBlockPlan plan = planner.Next();
      instance.RunBlock(plan);
      done += plan.frames;
    }
  }
  Collect(audit, findings);
  // Coverage is added here because Collect leaves it out.
  if (!audit.Clean(WVAuditKind::coverage)) {
    findings.Add(audit.Report(WVAuditKind::coverage));
  }
  return findings.Result();
}

// --- strict-texts --------------------------------------------------------------------------------

WVCheckResult CheckStrictTexts(WVCheckContext& ctx) {
  WVFindings findings;
  WVAudit audit;
  bool any = false;
  {
    WVProcInstance instance(ctx.plugin, audit);
    Make(instance);
    instance.Configure(48000.0f, 256);
    instance.Open();
    const std::vector<WVSlotInfo> slots = instance.Slots();
    std::vector<std::int32_t> texts;
    // The index in the slot list serves as the event's position, so it has to be kept together
    // with the filter for text inputs.
    for (std::size_t p = 0; p < slots.size(); ++p) {
      if (slots[p].datatype == DT_TEXT && slots[p].IsInput()) {
        texts.push_back(static_cast<std::int32_t>(p));
      }
    }
    // Without a text input on this side no block is run; the editor part below may still find a
    // text pin and set the flag.
    any = !texts.empty();
    WVBlockPlanner planner(slots, 256, true, ctx.rng);
    for (int block = 0; block < Scaled(ctx, 8) && any; ++block) {
      WVBlockPlan plan = planner.Next();
      // Text pins carry no samples: new texts leave the planned signals as they are.
      for (const std::int32_t p : texts) {
        WVPlannedEvent e;
        // The frame is drawn below plan.frames, so the event falls inside this block and not past
        // its end.
        e.frame = static_cast<std::int32_t>(ctx.rng.Below(static_cast<std::uint64_t>(plan.frames)));
        e.position = p;
        e.status = ST_STATIC;
        e.has_value = true;
        e.value.datatype = DT_TEXT;
        e.value.text = MegabyteText(ctx.rng);
        plan.events.push_back(std::move(e));
      }
      // The new events were put at the end and have to be brought into frame order. A stable sort
      // keeps the planned event first when frames are equal: planned 0 and 40 with added 40 and 7
      // become 0, 7, planned 40, added 40.
      std::stable_sort(
          plan.events.begin(), plan.events.end(),
          [](const WVPlannedEvent& a, const WVPlannedEvent& b) { return a.frame < b.frame; });
      instance.RunBlock(plan);
    }
  }
  std::vector<WVPinDescription> pins;
  if (EditorPins(ctx, pins)) {
    WVEditorHost editor(ctx.plugin, audit, pins);
    Make(editor);
    editor.Open(false);
    editor.Resize(160, 100);
    for (int round = 0; round < Scaled(ctx, 4); ++round) {
      for (std::int32_t pin = 0; pin < editor.pin_count(); ++pin) {
        if (editor.pin(pin).props.datatype == DT_TEXT) {
          any = true;
          // With `true` the change is also reported to the editor as GD_PIN_CHANGED, and the paint
          // that follows runs with the new text in place.
          editor.SetText(pin, MegabyteText(ctx.rng), true);
          editor.Paint();
        }
      }
    }
  }
  if (!any) {
    return Skip("no text pin");
  }
  Collect(audit, findings);
  return findings.Result();
}

// --- strict-panels -------------------------------------------------------------------------------

WVCheckResult CheckStrictPanels(WVCheckContext& ctx) {
  std::vector<WVPinDescription> pins;
  if (!EditorPins(ctx, pins)) {
    return Skip(NO_EDITOR);
  }
  WVAudit audit;
  // One editor goes through all the sizes, so anything it keeps from a large panel is still there
  // when a panel of no width follows.
  WVEditorHost editor(ctx.plugin, audit, pins);
  Make(editor);
  editor.Open(ctx.rng.Chance(0.5));
  // The extremes include panels with one side of 0 or 1, where a division by the size or a
  // subtraction from it is most likely to go wrong.
  std::vector<std::pair<std::int32_t, std::int32_t>> sizes = {
      {0, 0}, {1, 1}, {4096, 4096}, {4096, 0}, {0, 4096}, {4096, 1}, {1, 4096}};
  for (int i = Scaled(ctx, 12); i > 0; --i) {
    sizes.emplace_back(static_cast<std::int32_t>(ctx.rng.Range(0, 4096)),
                       static_cast<std::int32_t>(ctx.rng.Range(0, 4096)));
  }
  for (const auto& [width, height] : sizes) {
    editor.Resize(width, height);
    editor.Paint();
    // Presses at the corners and the middle, then a paint of what they changed.
    for (const auto& [x, y] : {std::pair{0, 0}, {width, height}, {width / 2, height / 2}}) {
      // Each press is dragged to the point mirrored through the middle. On a 4096 x 1 panel the
      // press at (0, 0) ends at (4096, 1), which is already one past the last pixel in both
      // directions.
      editor.Mouse(GD_MOUSE_DOWN, x, y, 0);
      editor.Mouse(GD_MOUSE_MOVE, width - x, height - y, 0);
      editor.Mouse(GD_MOUSE_UP, width - x, height - y, 0);
    }
    editor.Paint();
  }
  WVFindings findings;
  Collect(audit, findings);
  // Each press was followed by a release, so a capture that was still held at that moment has been
  // noted by the host.
  if (!audit.Clean(WVAuditKind::capture)) {
    findings.Add(audit.Report(WVAuditKind::capture));
  }
  return findings.Result();
}

// --- strict-reproducible -------------------------------------------------------------------------

namespace {

// One run from a seed: a fresh instance at the seed's rate and block size, driven by the seed's
// plans. Answers a fingerprint of each block: every output's bits and the host calls.
std::vector<std::uint64_t> SeededRun(WVLoadedPlugin& plugin, std::uint64_t seed) {
  // Every choice of the run comes from this one generator. The order of the draws is part of the
  // result: moving one changes all that follow, though both runs of a pair would still agree.
  WVRng rng(seed);
  WVAudit audit;
  WVProcInstance instance(plugin, audit);
  Make(instance);
  std::vector<std::uint64_t> prints;
  const auto block = static_cast<std::int32_t>(rng.Range(1, 16384));
  instance.Configure(static_cast<float>(rng.Range(1000, 768000)), block,
                     static_cast<std::int32_t>(rng.Below(4)));
  // Set from the seed as well, so that both runs start from the same clock and not from the time
  // of day.
  instance.set_clock(rng.Bits32());
  instance.Open();
  const std::vector<WVSlotInfo> slots = instance.Slots();
  WVBlockPlanner planner(slots, block, true, rng);
  // At least three blocks and at least 20000 frames: block size 1 gives 20000 plans, 16384 gives
  // 49152 frames.
  for (std::int64_t done = 0; done < std::max<std::int64_t>(3 * block, 20000);) {
    // Cleared before each block, so that a fingerprint covers that block's host calls alone and a
    // difference can be placed in the right block.
    instance.ClearLog();
    const WVBlockPlan plan = planner.Next();
    instance.RunBlock(plan);
    std::uint64_t print = HashText("");
    for (std::size_t p = 0; p < slots.size(); ++p) {
      const auto position = static_cast<std::int32_t>(p);
      if (slots[p].IsInput()) {
        continue;
      }
      if (slots[p].datatype == DT_FSAMPLE) {
        // The block's samples begin at plan.offset; only plan.frames of them are hashed, since the
        // rest of the buffer does not belong to this plan.
        const float* x = instance.Samples(position) + plan.offset;
        // The bits are hashed, not the values, so 0.0 and -0.0 count as different. Passing the
        // previous print along makes the order of the outputs matter too.
        print = HashText(
            std::string_view(reinterpret_cast<const char*>(x), sizeof(float) * plan.frames), print);
      } else {
        // Outputs without samples are taken as they stand once the block is done; changes within
        // the block show only through the logged host calls.
        print = HashText(instance.OutputVariable(position), print);
      }
    }
    for (const WVLoggedCall& call : instance.log()) {
      // Field by field: the record's padding holds no value.
      for (const std::int64_t field : {std::int64_t{call.opcode}, std::int64_t{call.index},
                                       std::int64_t{call.value}, std::int64_t{call.ptr}}) {
        print =
            HashText(std::string_view(reinterpret_cast<const char*>(&field), sizeof field), print);
      }
    }
    prints.push_back(print);
    done += plan.frames;
  }
  return prints;
}

} // namespace

WVCheckResult CheckStrictReproducible(WVCheckContext& ctx) {
  bool outputs = false;
  for (const WVPinDescription& pin : ProcessingPins(ctx.plugin)) {
    // A single processing output with a position of its own is enough; without one there would be
    // little to compare but the host calls.
    outputs = outputs || (pin.info.position >= 0 && pin.props.direction == DR_OUT);
  }
  if (!outputs) {
    return Skip("no audio-side output to compare");
  }
  for (int run = 0; run < Scaled(ctx, 4); ++run) {
    const std::uint64_t seed = ctx.rng.Next();
    // The first run has ended and its instance is gone before the second begins, so state that the
    // library keeps between instances shows up as a difference.
    const std::vector<std::uint64_t> a = SeededRun(ctx.plugin, seed);
    const std::vector<std::uint64_t> b = SeededRun(ctx.plugin, seed);
    // Given both ends, mismatch stops at the shorter list. The distance from the start is the
    // block number, counted from 0.
    const auto differ = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (differ.first != a.end()) {
      return Fail("two runs from seed " + std::to_string(seed) + " first differ in block " +
                  std::to_string(differ.first - a.begin()) + " (outputs or host calls)");
    }
  }
  return Pass();
}

} // namespace wvhost::validate
