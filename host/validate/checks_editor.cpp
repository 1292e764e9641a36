// Checks of the editor side: opening and closing, painting at odd sizes, random input.
#include "checks.h"

#include "alloc_count.h"
#include "editor_host.h"

#include <limits>
#include <memory>

namespace wvhost::validate {
namespace {

// Drives the plugin's editors through WVEditorHost with openings, resizes, paints, mouse gestures
// and pin changes, much of it drawn at random. Each check first collects the pins with EditorPins
// and skips when that answers false; it then creates an editor, opens it and feeds it input from
// the helpers. The hosts report into a WVAudit, from which three of the checks judge chosen kinds
// at the end. The closing check compares counts of live allocations instead.
std::int32_t RandomCoordinate(WVRng& rng, std::int32_t size) {
  switch (rng.Below(6)) {
  case 0: // on an edge
    return rng.Chance(0.5) ? 0 : size;
  case 1: // just outside
    // For a size of 160, a draw of 5 gives -5 or 165.
    return rng.Chance(0.5) ? -static_cast<std::int32_t>(rng.Range(1, 50))
                           : size + static_cast<std::int32_t>(rng.Range(1, 50));
  // At these extremes a small step overflows 32 bits, such as taking 1 from the minimum, so an
  // editor's own coordinate arithmetic is put to the test.
  case 2: // far outside
    return rng.Chance(0.5) ? std::numeric_limits<std::int32_t>::min()
                           : std::numeric_limits<std::int32_t>::max();
  // Draws 3, 4 and 5 land here, so half of the coordinates lie within the size. std::max keeps the
  // upper bound from dropping under 0 for a negative size.
  default:
    return static_cast<std::int32_t>(rng.Range(0, std::max(size, 0)));
  }
}

std::uint32_t RandomFlags(WVRng& rng) {
  return rng.Chance(0.5) ? 0u : rng.Bits32();
}

// A press, a few drags and a release, anywhere; now and then without the press or the release.
void Gesture(WVEditorHost& editor, WVRng& rng, std::int32_t width, std::int32_t height) {
  const bool press = rng.Chance(0.85);
  if (press) {
    editor.Mouse(GD_MOUSE_DOWN, RandomCoordinate(rng, width), RandomCoordinate(rng, height),
                 RandomFlags(rng));
  }
  // The moves are sent with or without a press, so the editor also sees plain hovering. With 0
  // moves a press is followed straight by its release, a simple click.
  const std::int64_t moves = rng.Range(0, 12);
  for (std::int64_t i = 0; i < moves; ++i) {
    editor.Mouse(GD_MOUSE_MOVE, RandomCoordinate(rng, width), RandomCoordinate(rng, height),
                 RandomFlags(rng));
  }
  // A gesture without a press always ends in a release. By chance 76.5 percent have both (0.85
  // times 0.9), 8.5 percent lack the release and 15 percent lack the press.
  if (!press || rng.Chance(0.9)) {
    editor.Mouse(GD_MOUSE_UP, RandomCoordinate(rng, width), RandomCoordinate(rng, height),
                 RandomFlags(rng));
  }
}

// A random new value or text for a random declared pin, reported to the editor.
void ChangePin(WVEditorHost& editor, WVRng& rng) {
  // Without pins there is no index to draw below the count.
  if (editor.pin_count() == 0) {
    return;
  }
  const auto pin =
      static_cast<std::int32_t>(rng.Below(static_cast<std::uint64_t>(editor.pin_count())));
  const std::int32_t type = editor.pin(pin).props.datatype;
  // One time in ten a pin of another type gets a text too.
  if (type == DT_TEXT || rng.Chance(0.1)) {
    editor.SetText(pin, RandomText(rng), true);
  } else if (type == DT_BOOL && rng.Chance(0.8)) {
    // A DT_BOOL pin that misses this chance falls through to the last branch and gets a random
    // integer, so values other than 0 and 1 occur as well.
    editor.SetValue(pin, rng.Chance(0.5) ? 1 : 0, true);
  } else if (type == DT_FLOAT) {
    // SetValue takes an integer, so a float pin is given 32 random bits. Read as a float they may
    // be NaN, an infinity or a denormal; 0x7F800000 is infinity.
    editor.SetValue(pin, static_cast<std::int32_t>(rng.Bits32()), true);
  } else {
    editor.SetValue(pin, RandomInt(rng), true);
  }
}

// Hands the new size back through width and height, so that the caller's next gestures aim at the
// size the editor now has.
void RandomSize(WVEditorHost& editor, WVRng& rng, std::int32_t& width, std::int32_t& height) {
  static const std::int32_t SIDES[] = {0, 1, 2, 7, 15, 16, 17, 31, 99, 100, 101, 160, 161};
  width = rng.Chance(0.5) ? rng.Pick(SIDES) : static_cast<std::int32_t>(rng.Range(0, 1200));
  height = rng.Chance(0.5) ? rng.Pick(SIDES) : static_cast<std::int32_t>(rng.Range(0, 600));
  editor.Resize(width, height);
}

// Judges just the kinds the caller lists. Both callers come here after the loop that holds their
// editors, so anything recorded while an editor was being destroyed counts too.
WVCheckResult EditorAudit(const WVAudit& audit, std::initializer_list<WVAuditKind> kinds) {
  WVFindings findings;
  for (const WVAuditKind kind : kinds) {
    if (!audit.Clean(kind)) {
      findings.Add(audit.Report(kind));
    }
  }
  return findings.Result();
}

} // namespace

// --- editor-open ---------------------------------------------------------------------------------

WVCheckResult CheckEditorOpen(WVCheckContext& ctx) {
  std::vector<WVPinDescription> pins;
  if (!EditorPins(ctx, pins)) {
    return Skip(NO_EDITOR);
  }
  WVFindings findings;
  WVAudit audit;
  // Answers false only when no editor was made. A wrong answer to GD_OPEN is noted, yet the editor
  // is still painted and closed.
  auto opened = [&](WVEditorHost& editor, bool flag) {
    if (!editor.Create()) {
      findings.Add("makeModule(0, 2) answered null although MF_EDITOR is set");
      return false;
    }
    const wv_intptr answer = editor.Open(flag);
    if (answer != 0) {
      findings.Add(std::string("GD_OPEN with flag ") + (flag ? "1" : "0") + " answered " +
                   std::to_string(answer) + ", not 0");
    }
    return true;
  };
  {
    // Two editors with either flag, alive together beside a processing instance.
    WVProcInstance processing(ctx.plugin, audit);
    if (processing.Create()) {
      processing.Configure(48000.0f, 128);
      processing.Open();
    }
    // Held by pointer so that it can be destroyed below while the second editor lives on.
    auto first = std::make_unique<WVEditorHost>(ctx.plugin, audit, pins);
    WVEditorHost second(ctx.plugin, audit, pins);
    if (opened(*first, false) && opened(second, true)) {
      first->Paint();
      second.Paint();
      for (int i = 0; i < 20; ++i) {
        ChangePin(ctx.rng.Chance(0.5) ? *first : second, ctx.rng);
      }
      if (!first->Close()) {
        findings.Add("GD_CLOSE answered other than 1");
      }
      // Data that the two editors share and that goes away with the first would be missed by the
      // second from here on.
      first.reset();
      Gesture(second, ctx.rng, 160, 100); // the other editor carries on
      second.Paint();
      if (!second.Close()) {
        findings.Add("GD_CLOSE answered other than 1 for the second editor");
      }
    }
  }
  // Closed without ever being opened, and open/close cycles.
  for (int i = 0; i < 20 && findings.empty(); ++i) {
    WVEditorHost editor(ctx.plugin, audit, pins);
    // Of the 20 rounds, the first closes an editor that was never opened and the other 19 run a
    // full cycle. The loop stops at the first finding, including one from the block above, so a
    // failure is not repeated.
    if (i == 0) {
      if (!editor.Create()) {
        findings.Add("makeModule(0, 2) answered null although MF_EDITOR is set");
      } else if (!editor.Close()) {
        findings.Add("GD_CLOSE before GD_OPEN answered other than 1");
      }
      continue;
    }
    if (opened(editor, ctx.rng.Chance(0.5))) {
      editor.Paint();
      if (!editor.Close()) {
        findings.Add("GD_CLOSE answered other than 1");
      }
    }
  }
  if (!audit.Clean(WVAuditKind::editor_requests)) {
    findings.Add(audit.Report(WVAuditKind::editor_requests));
  }
  return findings.Result();
}

// --- editor-paint --------------------------------------------------------------------------------

WVCheckResult CheckEditorPaint(WVCheckContext& ctx) {
  std::vector<WVPinDescription> pins;
  if (!EditorPins(ctx, pins)) {
    return Skip(NO_EDITOR);
  }
  WVAudit audit;
  for (const bool flag : {false, true}) {
    WVEditorHost editor(ctx.plugin, audit, pins);
    Make(editor);
    editor.Open(flag);
    static const std::pair<std::int32_t, std::int32_t> SIZES[] = {
        {0, 0}, {1, 1}, {15, 7}, {161, 99}, {1000, 13}, {16, 1}, {17, 300}, {2, 2000}};
    // Copied so that random sizes can join: 8 fixed and 4 random sizes, painted twice each, make
    // 24 paints for either flag.
    std::vector<std::pair<std::int32_t, std::int32_t>> sizes(std::begin(SIZES), std::end(SIZES));
    for (int i = 0; i < 4; ++i) {
      sizes.emplace_back(static_cast<std::int32_t>(ctx.rng.Range(0, 1200)),
                         static_cast<std::int32_t>(ctx.rng.Range(0, 400)));
    }
    for (const auto& [width, height] : sizes) {
      editor.Resize(width, height);
      editor.Paint();
      // Paint again after pins took random values and the mouse went anywhere.
      for (int k = 0; k < 6; ++k) {
        ChangePin(editor, ctx.rng);
      }
      Gesture(editor, ctx.rng, width, height);
      editor.Paint();
    }
  }
  return EditorAudit(audit, {WVAuditKind::brushes, WVAuditKind::editor_requests});
}

// --- editor-input --------------------------------------------------------------------------------

WVCheckResult CheckEditorInput(WVCheckContext& ctx) {
  std::vector<WVPinDescription> pins;
  if (!EditorPins(ctx, pins)) {
    return Skip(NO_EDITOR);
  }
  WVAudit audit;
  for (int round = 0; round < 3; ++round) {
    WVEditorHost editor(ctx.plugin, audit, pins);
    Make(editor);
    editor.Open(ctx.rng.Chance(0.5));
    std::int32_t width = 160;
    std::int32_t height = 100;
    editor.Resize(width, height);
    for (int step = 0; step < 700; ++step) {
      // One roll picks the step: 40 percent gestures, 35 pin changes, 5 bare GD_PIN_CHANGED
      // notices, 5 resizes, 5 echo changes and 10 paints. Without pins the notices' share falls to
      // the resizes.
      const double roll = ctx.rng.Unit();
      if (roll < 0.4) {
        Gesture(editor, ctx.rng, width, height);
      } else if (roll < 0.75) {
        ChangePin(editor, ctx.rng);
      } else if (roll < 0.8 && editor.pin_count() > 0) {
        editor.Dispatch(GD_PIN_CHANGED, static_cast<std::int32_t>(ctx.rng.Below(
                                            static_cast<std::uint64_t>(editor.pin_count()))));
      } else if (roll < 0.85) {
        RandomSize(editor, ctx.rng, width, height);
      } else if (roll < 0.9) {
        editor.set_echo(ctx.rng.Chance(0.7));
      } else {
        editor.Paint();
      }
      if (editor.redraw_pending() && ctx.rng.Chance(0.5)) {
        editor.Paint(); // the host answers redraw requests by painting
      }
    }
  }
  return EditorAudit(audit,
                     {WVAuditKind::editor_requests, WVAuditKind::capture, WVAuditKind::brushes});
}

// --- editor-close --------------------------------------------------------------------------------

WVCheckResult CheckEditorClose(WVCheckContext& ctx) {
  std::vector<WVPinDescription> pins;
  if (!EditorPins(ctx, pins)) {
    return Skip(NO_EDITOR);
  }
  // The first cycles are not counted, so memory a plugin allocates once and keeps is not taken for
  // a leak.
  constexpr int WARM_UP = 5;
  constexpr int CYCLES = 40;
  std::int64_t live_before = 0;
  for (int cycle = 0; cycle < CYCLES; ++cycle) {
    // Read before this cycle makes anything and after the objects of the earlier cycles are gone,
    // so both counts are taken at the same point of a cycle.
    if (cycle == WARM_UP) {
      live_before = LiveAllocations();
    }
    WVRng rng(ctx.rng.Next());
    // Declared inside the loop so that whatever it holds is released before the next count.
    WVAudit audit;
    WVEditorHost editor(ctx.plugin, audit, pins);
    Make(editor);
    editor.Open(rng.Chance(0.5));
    for (int i = 0; i < 10; ++i) {
      Gesture(editor, rng, 160, 100);
      ChangePin(editor, rng);
    }
    editor.Paint();
    if (!editor.Close()) {
      return Fail("GD_CLOSE answered other than 1");
    }
  }
  // One block left behind in each counted cycle shows up as 35. A lower count than before is no
  // leak and passes.
  const std::int64_t leaked = LiveAllocations() - live_before;
  if (leaked > 0) {
    return Fail(std::to_string(leaked) + " allocations not freed over " +
                std::to_string(CYCLES - WARM_UP) +
                " editor open/close cycles: GD_CLOSE leaves memory behind");
  }
  return Pass();
}

} // namespace wvhost::validate
