#include "scenario.h"

#include "host/core/values.h"
#include "plugin_host.h"

#include "wv_sdk2/it_enum_list.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

namespace wvhost::validate {
namespace {

// Quiet NaNs only: the signalling NaN that presets outputs must never come from an input.
float QuietNaN(WVRng& rng) {
  const std::uint32_t sign = rng.Chance(0.5) ? 0x80000000u : 0u;
  // 0x7FC00000 sets the whole exponent and the quiet bit, and the mask leaves the quiet bit alone,
  // so any payload, even 0, is a quiet NaN. With the sign set and payload 1 the bits are
  // 0xFFC00001.
  return std::bit_cast<float>(sign | 0x7FC00000u | (rng.Bits32() & 0x003FFFFFu));
}

} // namespace

float RandomSample(WVRng& rng) {
  // Cases 0 to 8 each come up once in twelve draws; the other three in twelve give an ordinary
  // value from -2 to below 2.
  switch (rng.Below(12)) {
  case 0:
    return QuietNaN(rng);
  case 1:
    return rng.Chance(0.5) ? std::numeric_limits<float>::infinity()
                           : -std::numeric_limits<float>::infinity();
  case 2:
    return static_cast<float>((rng.Unit() * 2.0 - 1.0) * 1e38);
  case 3:
    return rng.Chance(0.5) ? std::numeric_limits<float>::max()
                           : std::numeric_limits<float>::lowest();
  case 4:
    // Whole multiples of the smallest subnormal stay subnormal up to 1000 times it, on both sides
    // of zero; a factor of 0 gives plain zero.
    return std::numeric_limits<float>::denorm_min() * static_cast<float>(rng.Range(-1000, 1000));
  case 5:
    return rng.Chance(0.5) ? 0.0f : -0.0f;
  case 6:
    return static_cast<float>(rng.Range(-20, 20)) / 10.0f; // steps and counts
  case 7:
    return rng.Chance(0.5) ? 0.5f : -0.5f; // gate levels
  case 8:
    return static_cast<float>((rng.Unit() * 2.0 - 1.0) * 1e6);
  default:
    return static_cast<float>(rng.Unit() * 4.0 - 2.0);
  }
}

std::int32_t RandomInt(WVRng& rng) {
  static const std::int32_t NOTABLE[] = {0,
                                         1,
                                         -1,
                                         2,
                                         5,
                                         11,
                                         15,
                                         16,
                                         17,
                                         64,
                                         65,
                                         255,
                                         0x00FFFFFF,
                                         0x0000FF,
                                         std::numeric_limits<std::int32_t>::max(),
                                         std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::min() + 1,
                                         32767,
                                         -32768,
                                         65536};
  switch (rng.Below(4)) {
  case 0:
    return rng.Pick(NOTABLE);
  case 1:
    return static_cast<std::int32_t>(rng.Range(-20, 40));
  case 2:
    return static_cast<std::int32_t>(rng.Bits32());
  default:
    return static_cast<std::int32_t>(rng.Range(0, 20));
  }
}

namespace {

// Numbers no reader takes in stride: too long, out of range, not finite, not decimal.
const char* const NUMBERS[] = {"123456789012345678901234567890",
                               "-99999999999999999999999",
                               "1e309",
                               "-1e309",
                               "1e-400",
                               "nan",
                               "-inf",
                               "infinity",
                               "0x1p3",
                               "2147483648",
                               "-2147483649",
                               "4294967296",
                               "0.00000000000000000000000000000000000000000000001",
                               "1.5e38",
                               "3.5e38",
                               "-0"};

} // namespace

std::string RandomText(WVRng& rng) {
  std::string text;
  switch (rng.Below(11)) {
  case 0:
    return {};
  case 1: { // huge value array
    const std::int64_t items = rng.Range(1000, 5000);
    for (std::int64_t i = 0; i < items; ++i) {
      text += std::to_string(rng.Range(-100, 100));
      text += ',';
    }
    return text;
  }
  case 2: { // garbage bytes (anything but the terminator)
    const std::int64_t n = rng.Range(1, 400);
    for (std::int64_t i = 0; i < n; ++i) {
      text += static_cast<char>(rng.Range(1, 255));
    }
    return text;
  }
  case 3: { // long numbers
    const std::int64_t n = rng.Range(1, 40);
    for (std::int64_t i = 0; i < n; ++i) {
      text += rng.Pick(NUMBERS);
      text += rng.Chance(0.9) ? "," : "";
    }
    return text;
  }
  case 4: { // a digit string far longer than any number
    const std::int64_t n = rng.Range(100, 5000);
    for (std::int64_t i = 0; i < n; ++i) {
      text += static_cast<char>('0' + rng.Below(10));
    }
    return text;
  }
  case 5: { // a proper sixteen-item array, integer or fixed-point
    const bool fixed = rng.Chance(0.5);
    for (int i = 0; i < 16; ++i) {
      if (fixed) {
        text += std::to_string(rng.Unit() * 2.0 - 0.5);
      } else {
        text += std::to_string(rng.Range(-2, 20));
      }
      text += ',';
    }
    return text;
  }
  case 6: { // bracketed values, well-formed or not
    const std::int64_t n = rng.Range(0, 24);
    for (std::int64_t i = 0; i < n; ++i) {
      text += rng.Chance(0.9) ? "(" : "";
      text += std::to_string(rng.Unit() * 1.4 - 0.2);
      text += rng.Chance(0.9) ? ")" : "";
    }
    if (rng.Chance(0.2)) {
      text = ")" + text;
    }
    return text;
  }
  case 7: { // separators only
    const std::int64_t n = rng.Range(1, 300);
    static const char SEPARATORS[] = {',', '(', ')', ' ', '=', '\t', '-', '.'};
    for (std::int64_t i = 0; i < n; ++i) {
      text += rng.Pick(SEPARATORS);
    }
    return text;
  }
  case 8: // a last item without its comma
    return "1,2,3," + std::to_string(rng.Range(-5, 20));
  case 9: { // a huge text of one letter
    text.assign(static_cast<std::size_t>(rng.Range(10000, 100000)), 'x');
    return text;
  }
  default:
    return std::to_string(rng.Range(-100, 100));
  }
}

WVValue DefaultValue(const WVPinDescription& pin) {
  return detail::DefaultValue(pin.info);
}

// --- WVBlockPlanner ------------------------------------------------------------------------------

WVBlockPlanner::WVBlockPlanner(std::vector<WVSlotInfo> slots, std::int32_t block_size, bool random,
                               WVRng& rng)
    : m_slots(std::move(slots)), m_signals(m_slots.size()), m_block(block_size), m_random(random),
      m_rng(rng) {
  // Each slot's pin is pointed at its copy in m_pins, so the planner does not depend on the
  // caller's descriptions staying alive. The reserve is essential: without it a push_back could
  // reallocate and leave the earlier slots' pointers dangling. For the same reason m_pins must not
  // grow later.
  m_pins.reserve(m_slots.size());
  for (WVSlotInfo& slot : m_slots) {
    m_pins.push_back(*slot.pin);
    slot.pin = &m_pins.back();
  }
  for (std::size_t p = 0; p < m_slots.size(); ++p) {
    if (m_slots[p].IsInput()) {
      m_inputs.push_back(static_cast<std::int32_t>(p));
      // An input starts from its pin's default, not from a random level.
      m_signals[p].level = DefaultValue(*m_slots[p].pin).number;
    }
  }
}

// Switches a signal at a status event. Any status but ST_RUNNING picks one new level and kind -1,
// which Sample answers by repeating that level. ST_RUNNING picks one of six generators and keeps
// the old level, from which the pulses take their first direction.
void WVBlockPlanner::Change(Signal& s, std::int32_t status) {
  s.status = status;
  if (status != ST_RUNNING) {
    s.kind = -1;
    s.level =
        m_rng.Chance(0.6) ? static_cast<float>(m_rng.Range(-5, 17)) / 10.0f : RandomSample(m_rng);
    return;
  }
  s.kind = static_cast<std::int32_t>(m_rng.Below(6));
  s.phase = m_rng.Unit();
  // Spreads the rate evenly over four decades, from 1 down to just above 0.0001. A draw of 0.5
  // gives 0.01, a ramp of 100 frames.
  s.rate = std::pow(10.0, -m_rng.Unit() * 4.0);
  s.period = static_cast<std::int32_t>(m_rng.Range(1, 4000));
  // Zero makes the first Sample count down to -1 and switch at once, so the change falls on the
  // event's own frame.
  s.countdown = 0;
}

float WVBlockPlanner::Sample(Signal& s) {
  switch (s.kind) {
  case 0: // noise
    return static_cast<float>(m_rng.Unit() * 2.0 - 1.0);
  case 1: // pulses of +0.5 and -0.5, as a clock gives
    // Each level lasts exactly the period: with 3, the countdown is set to 3, goes to 2 and 1 on
    // the next two frames, and switches on reaching 0.
    if (--s.countdown <= 0) {
      s.countdown = s.period;
      s.level = s.level > 0.0f ? -0.5f : 0.5f;
    }
    return s.level;
  case 2: // held steps of tenths, as a count gives
    if (--s.countdown <= 0) {
      s.countdown = s.period;
      s.level = static_cast<float>(m_rng.Range(-2, 70)) / 10.0f;
    }
    return s.level;
  case 3: { // a ramp from 0 to below 1, as a phase gives
    s.phase += s.rate;
    // Taking off the whole part wraps the ramp and keeps the remainder: 0.95 plus 0.1 gives 0.05,
    // not 0.
    s.phase -= std::floor(s.phase);
    return static_cast<float>(s.phase);
  }
  case 4: // anything at all, NaN and infinities included
    return RandomSample(m_rng);
  case 5: // huge values
    return static_cast<float>((m_rng.Unit() * 2.0 - 1.0) * 1e30);
  default:
    return s.level;
  }
}

// The datatype decides which field is filled: number for DT_FLOAT, text for DT_TEXT, integer for
// all others.
WVValue WVBlockPlanner::RandomValue(const WVSlotInfo& slot) {
  WVValue value;
  value.datatype = slot.datatype;
  switch (slot.datatype) {
  case DT_ENUM:
    // Mostly a listed choice; sometimes any 16-bit value, which modules must take as it comes.
    if (slot.pin->HasList() && m_rng.Chance(0.8)) {
      const std::string& text = slot.pin->ListText();
      // The list text is checked before it_enum_list reads it. An unreadable or empty list, or a
      // failed FindIndex, falls through to the arbitrary 16-bit value below.
      if (ReadableList(text)) {
        it_enum_list list(WidenListText(text.c_str()));
        // Only the first 100000 items can be picked from a longer list.
        const std::int32_t size = std::min<std::int32_t>(list.Size(), 100000);
        if (size > 0 && list.FindIndex(static_cast<std::int32_t>(
                            m_rng.Below(static_cast<std::uint64_t>(size))))) {
          value.integer = list.CurrentItem().value;
          return value;
        }
      }
    }
    value.integer = static_cast<std::int16_t>(m_rng.Range(-32768, 32767));
    return value;
  case DT_BOOL:
    value.integer = m_rng.Chance(0.5) ? 1 : 0;
    return value;
  case DT_FLOAT:
    value.number = RandomSample(m_rng);
    return value;
  case DT_TEXT:
    value.text = RandomText(m_rng);
    return value;
  default:
    value.integer = RandomInt(m_rng);
    return value;
  }
}

// The input samples, following each pin's status from event to event.
void WVBlockPlanner::FillSamples(WVBlockPlan& plan) {
  plan.samples.resize(m_slots.size());
  for (const std::int32_t p : m_inputs) {
    if (m_slots[static_cast<std::size_t>(p)].datatype != DT_FSAMPLE) {
      continue;
    }
    Signal& s = m_signals[static_cast<std::size_t>(p)];
    std::vector<float>& out = plan.samples[static_cast<std::size_t>(p)];
    out.resize(static_cast<std::size_t>(plan.frames));
    std::size_t e = 0;
    for (std::int32_t f = 0; f < plan.frames; ++f) {
      // Events are applied before the sample of their frame is made: one at frame 10 shows in
      // sample 10, while sample 9 still follows the old status. Of several for this pin at one
      // frame, the last decides.
      for (; e < plan.events.size() && plan.events[e].frame <= f; ++e) {
        if (plan.events[e].type == EV_PIN_STATUS && plan.events[e].position == p) {
          Change(s, plan.events[e].status);
        }
      }
      out[static_cast<std::size_t>(f)] = Sample(s);
    }
    // A status at or past the block's end still reaches the signal, so the next block starts from
    // it.
    for (; e < plan.events.size(); ++e) {
      if (plan.events[e].type == EV_PIN_STATUS && plan.events[e].position == p) {
        Change(s, plan.events[e].status);
      }
    }
  }
}

WVBlockPlan WVBlockPlanner::Next() {
  WVBlockPlan plan;
  plan.frames = m_rng.Chance(0.5) ? m_block : static_cast<std::int32_t>(m_rng.Range(1, m_block));
  plan.offset =
      m_rng.Chance(0.75) ? 0 : static_cast<std::int32_t>(m_rng.Range(0, m_block - plan.frames));
  // Calls of random length: mostly whole blocks, sometimes a few pieces, sometimes many.
  const double roll = m_rng.Unit();
  const std::int64_t splits = roll < 0.55   ? 0
                              : roll < 0.85 ? m_rng.Range(1, 3)
                                            : m_rng.Range(4, 31);
  for (std::int64_t i = 0; i < splits && plan.frames > 1; ++i) {
    plan.splits.push_back(static_cast<std::int32_t>(m_rng.Range(1, plan.frames - 1)));
  }
  std::sort(plan.splits.begin(), plan.splits.end());
  plan.splits.erase(std::unique(plan.splits.begin(), plan.splits.end()), plan.splits.end());

  plan.use_second.resize(m_slots.size());
  for (std::size_t p = 0; p < m_slots.size(); ++p) {
    plan.use_second[p] = m_rng.Chance(0.5) ? 1 : 0;
  }

  if (m_random && !m_inputs.empty()) {
    if (m_first) {
      for (const std::int32_t p : m_inputs) {
        if (m_rng.Chance(0.5)) {
          WVPlannedEvent e;
          e.position = p;
          e.status = static_cast<std::int32_t>(m_rng.Below(3));
          plan.events.push_back(e);
        }
      }
    }
    if (m_every_frame) {
      for (std::int32_t f = 0; f < plan.frames; ++f) {
        WVPlannedEvent e;
        e.frame = f;
        e.position = m_inputs[m_rng.Below(m_inputs.size())];
        e.status = static_cast<std::int32_t>(m_rng.Below(3));
        plan.events.push_back(e);
      }
    }
    // Events come at random frames, a few per block; short blocks get fewer, so that events
    // per frame stay within reason.
    else if (m_rng.Chance(0.6 * std::min(1.0, m_block / 64.0))) {
      const std::int64_t n = m_rng.Range(1, 4);
      for (std::int64_t i = 0; i < n; ++i) {
        WVPlannedEvent e;
        e.frame = static_cast<std::int32_t>(m_rng.Below(static_cast<std::uint64_t>(plan.frames)));
        e.position = m_inputs[m_rng.Below(m_inputs.size())];
        e.status = static_cast<std::int32_t>(m_rng.Below(3));
        plan.events.push_back(e);
      }
    }
  }
  if (m_random && m_rng.Chance(0.05)) {
    // Event types a module must ignore or take harmlessly.
    static const std::int32_t TYPES[] = {1, EV_TIMED_DATA, 3, 22, 99};
    WVPlannedEvent e;
    e.frame = static_cast<std::int32_t>(m_rng.Below(static_cast<std::uint64_t>(plan.frames)));
    e.type = m_rng.Pick(TYPES);
    e.int_param1 = RandomInt(m_rng);
    e.int_param2 = RandomInt(m_rng);
    e.ptr_param = static_cast<wv_intptr>(m_rng.Range(-4, 64));
    plan.events.push_back(e);
  }
  std::stable_sort(
      plan.events.begin(), plan.events.end(),
      [](const WVPlannedEvent& a, const WVPlannedEvent& b) { return a.frame < b.frame; });
  for (WVPlannedEvent& e : plan.events) {
    if (e.type == EV_PIN_STATUS &&
        m_slots[static_cast<std::size_t>(e.position)].datatype != DT_FSAMPLE) {
      e.has_value = true;
      e.value = RandomValue(m_slots[static_cast<std::size_t>(e.position)]);
    }
  }
  m_first = false;

  FillSamples(plan);
  return plan;
}

} // namespace wvhost::validate
