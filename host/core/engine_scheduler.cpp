// The patch engine's clock: queued events, the order instances are processed in, blocks split at
// the frames of their events, and the actions scheduled for a frame.
#include "host/core/block_walk.h"
#include "host/core/engine_impl.h"
#include "host/core/values.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_map>

namespace wvhost {

using detail::MAX_ECHO_DEPTH;

// An event never lands before what the instance has processed: one that is due earlier is
// delivered at the instance's next frame.
void WVEngine::Impl::Queue(State& s, QueuedEvent event) {
  const std::uint64_t floor = s.in_process ? s.process_end : s.done;
  event.time = std::max(event.time, floor);
  const auto at =
      std::upper_bound(s.queue.begin(), s.queue.end(), event.time,
                       [](std::uint64_t t, const QueuedEvent& e) { return t < e.time; });
  s.queue.insert(at, std::move(event));
}

void WVEngine::Impl::QueueStatus(State& s, PinState& p, std::int32_t status, std::uint64_t time,
                                 const WVValue* payload) {
  QueuedEvent event;
  event.time = time;
  event.event.event_type = EV_PIN_STATUS;
  event.event.int_param1 = status;
  event.event.ptr_param = p.info.position;
  event.pin = p.info.index;
  if (payload != nullptr) {
    event.has_payload = true;
    event.payload = *payload;
  }
  Queue(s, std::move(event));
}

// A module's clock argument, read near the clock it was sent at (the boundary's clock is 32 bits
// wide); a time in the past means now.
std::uint64_t WVEngine::Impl::ModuleTime(const State& s, std::uint32_t stamp) {
  const auto delta = static_cast<std::int32_t>(stamp - static_cast<std::uint32_t>(s.clock));
  return delta < 0 ? s.clock : s.clock + static_cast<std::uint64_t>(delta);
}

void WVEngine::Impl::ComputeOrder() {
  // Kahn's algorithm over audio-side connections, in sweeps over the instances in the order they
  // were added: a sweep takes every instance whose upstream is placed by the time it is reached.
  // An instance freed by one placed after it in the order waits for the next sweep. Instances in
  // a cycle follow in the order they were added, reading their upstream's previous block.
  // Each instance is placed once and each connection counted once: a sweep is a walk through a
  // sorted set of the instances it will take, not through all of them.
  const std::size_t n = instances.size();
  std::unordered_map<const State*, std::size_t> position;
  position.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    position.emplace(&instances[i]->HostState(), i);
  }
  std::vector<std::size_t> incoming(n, 0);
  std::vector<std::vector<std::size_t>> edges(n);
  for (std::size_t i = 0; i < n; ++i) {
    State& s = instances[i]->HostState();
    for (PinState& p : s.pins) {
      if (p.source != nullptr && p.info.IsAudio() && p.source != &s &&
          p.source->pins[static_cast<std::size_t>(p.source_pin)].info.IsAudio()) {
        edges[position.at(p.source)].push_back(i);
        ++incoming[i];
      }
    }
  }
  order.clear();
  order.reserve(n);
  std::vector<bool> placed(n, false);
  std::set<std::size_t> sweep;
  for (std::size_t i = 0; i < n; ++i) {
    if (incoming[i] == 0) {
      sweep.insert(i);
    }
  }
  std::set<std::size_t> next_sweep;
  while (!sweep.empty()) {
    while (!sweep.empty()) {
      const std::size_t i = *sweep.begin();
      sweep.erase(sweep.begin());
      order.push_back(&instances[i]->HostState());
      placed[i] = true;
      for (const std::size_t next : edges[i]) {
        if (--incoming[next] == 0) {
          (next > i ? sweep : next_sweep).insert(next);
        }
      }
    }
    sweep.swap(next_sweep);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!placed[i]) {
      order.push_back(&instances[i]->HostState());
    }
  }
  MakeSteps();
  order_valid = true;
}

void WVEngine::Impl::MakeSteps() {
  steps.clear();
  step_copies.clear();
  step_bindings.clear();
  step_outputs.clear();
  struct Ends {
    std::size_t copies, bindings, outputs;
  };
  std::vector<Ends> ends{{0, 0, 0}};
  ends.reserve(order.size() + 1);
  for (State* s : order) {
    for (PinState* p : s->sample_inputs) {
      if (p->source != nullptr) {
        step_copies.push_back(
            {p->buffer.data(),
             p->source->pins[static_cast<std::size_t>(p->source_pin)].buffer.data()});
      }
    }
    for (PinState* p : s->sample_pins) {
      if (p->variable != nullptr) {
        step_bindings.push_back({p->variable, p->buffer.data()});
      }
    }
    step_outputs.insert(step_outputs.end(), s->sample_outputs.begin(), s->sample_outputs.end());
    ends.push_back({step_copies.size(), step_bindings.size(), step_outputs.size()});
  }
  steps.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    steps.push_back(
        {order[i], order[i]->record, step_copies.data() + ends[i].copies,
         step_copies.data() + ends[i + 1].copies, step_bindings.data() + ends[i].bindings,
         step_bindings.data() + ends[i + 1].bindings, step_outputs.data() + ends[i].outputs,
         step_outputs.data() + ends[i + 1].outputs});
  }
}

void WVEngine::Impl::WarnProcessFunction(State& s) {
  Warn("instance '" + s.name + "' changed its process function without " +
       "HC_PROCESS_FUNCTION_CHANGED; the host keeps calling the one it was told of");
}

// Nothing but a call of the instance writes its output buffers, and none runs between the block
// walk's call and the first use of its last samples: the event handlers run in ProcessBlock.
void WVEngine::Impl::KeepLastSamples(State& s) {
  if (s.last_in_buffer) {
    s.last_in_buffer = false;
    for (PinState* p : s.sample_outputs) {
      p->last_sample = p->buffer[s.rendered_frames - 1];
    }
  }
}

namespace {

// The engine's side of the block walk (block_walk.h) for one instance's block [t0, t1).
struct EngineWalk {
  WVEngine::Impl& patch;
  State& s;
  std::uint64_t t0;
  std::uint64_t t1;

  std::uint64_t At(std::int32_t frame) const { return t0 + static_cast<std::uint64_t>(frame); }
  bool DueBy(std::uint64_t time) const { return !s.queue.empty() && s.queue.front().time <= time; }

  void DeliverAt(std::int32_t frame) {
    const std::uint64_t now = At(frame);
    s.clock = now;
    // Editors may answer what the instance just heard with writes that reach it again now.
    int rounds = 0;
    do {
      if (DueBy(now)) {
        kit::DeliverDue(*this, frame);
      }
      patch.DrainNotices();
    } while (DueBy(now) && ++rounds < MAX_ECHO_DEPTH);
    while (DueBy(now)) {
      patch.Warn("instance '" + s.name + "' and the editors keep answering each other at one " +
                 "clock; the rest of their events are dropped");
      s.queue.pop_front();
    }
  }
  // Later than the frame reached: everything due there was delivered.
  std::int32_t NextStop(std::int32_t, std::int32_t end) const {
    return !s.queue.empty() && s.queue.front().time < t1
               ? static_cast<std::int32_t>(s.queue.front().time - t0)
               : end;
  }
  bool Asleep() const { return s.slow.sleeping || s.process == nullptr; }
  void Hold(std::int32_t from, std::int32_t to) {
    CheckProcessFunction();
    for (PinState* p : s.sample_outputs) {
      std::fill_n(p->buffer.begin() + from, to - from, p->last_sample);
    }
  }
  void Call(std::int32_t from, std::int32_t to) {
    CheckProcessFunction();
    const std::int32_t frames = to - from;
    s.clock = At(from);
    s.in_process = true;
    s.process_end = At(to);
    ++s.process_calls;
    if (s.slow.tracing) [[unlikely]] {
      s.process_trace.push_back({At(from), from, frames});
    }
    if (s.slow.timing) [[unlikely]] {
      // Once per call, never per sample: what the module does is measured, not changed.
      const auto start = std::chrono::steady_clock::now();
      s.process(s.record->object, from, frames);
      s.process_ns +=
          static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count());
    } else {
      s.process(s.record->object, from, frames);
    }
    s.in_process = false;
    const auto last = static_cast<std::size_t>(to - 1);
    for (PinState* p : s.sample_outputs) {
      p->last_sample = p->buffer[last];
    }
  }
  void Reached(std::int32_t frame) {
    s.done = At(frame);
    s.clock = s.done;
    patch.DrainNotices();
  }

  void Wake() { s.slow.sleeping = false; }
  void Handle(WVEvent& event) {
    if (s.record->event_handler != nullptr) {
      s.record->event_handler(s.record->object, &event);
    }
  }
  bool Due(std::int32_t frame) const { return DueBy(At(frame)); }
  void DeliverNext(std::int32_t frame) {
    QueuedEvent e = std::move(s.queue.front());
    s.queue.pop_front();
    Deliver(e, At(frame));
  }
  void DropDue(std::int32_t frame) {
    patch.Warn("instance '" + s.name + "' receives more than " +
               std::to_string(kit::MAX_EVENTS_AT_ONE_CLOCK) + " events at one clock; the rest " +
               "of them are dropped");
    while (Due(frame)) {
      s.queue.pop_front();
    }
  }

  // The payload is written and the pin's status set before the module hears of it.
  void Deliver(QueuedEvent& e, std::uint64_t now) {
    s.clock = now;
    PinState* p = s.AtIndex(e.pin);
    if (Unchanged(e, p)) {
      return;
    }
    if (p != nullptr && e.has_payload) {
      patch.WriteVariable(s, *p, e.payload);
    }
    const bool status = e.event.event_type == EV_PIN_STATUS;
    if (status && p != nullptr) {
      p->status = e.event.int_param1;
    }
    ++s.events_delivered;
    if (s.slow.tracing) {
      s.event_trace.push_back(
          {now, e.event.event_type, e.event.int_param1, e.event.int_param2, e.event.ptr_param});
    }
    kit::DeliverEvent(*this, e.event, static_cast<std::uint32_t>(now));
    if (status && p != nullptr && p->status == ST_ONE_CHANGE) {
      p->status = ST_STATIC;
    }
  }

private:
  // An input hears of a change of its value or of its stream's status, and of nothing else: an
  // announcement that the stream runs, reaching an input that already runs, changes neither its
  // status nor its variable (the same buffer), so it is not delivered and wakes nobody. Modules
  // answer every status they hear by announcing their outputs again, each announcement reaching
  // every instance downstream: delivered, these would make a chain of n instances hear some n^2
  // events at its start. A status is still delivered whenever it differs from the last one the
  // input heard, and every single change (ST_ONE_CHANGE) and every value is delivered. Events an
  // instance posts to itself name no pin and are always delivered.
  static bool Unchanged(const QueuedEvent& e, const PinState* p) {
    return p != nullptr && !e.has_payload && e.event.event_type == EV_PIN_STATUS &&
           e.event.int_param1 == ST_RUNNING && p->status == ST_RUNNING;
  }

  void CheckProcessFunction() {
    if (s.record->process_function != s.process) [[unlikely]] {
      patch.WarnProcessFunction(s);
    }
  }
};

// What RunBlock does for each instance before anything else: the copies of its connected inputs
// and its buffer variables.
[[gnu::always_inline]] inline void PrepareBlock(const WVEngine::Impl::BlockStep& step, State& s,
                                                std::uint64_t t0, std::size_t n) {
  s.block_start = t0;
  // A module reads a copy of what its connected inputs carry, never its source's buffer: what
  // one instance does to the buffer of its input reaches neither its source nor the source's
  // other destinations.
  for (const auto* c = step.copies; c != step.copies_end; ++c) {
    std::memcpy(c->to, c->from, n * sizeof(float));
  }
  // A module may have written its buffer variables since: they are bound again every block.
  for (const auto* b = step.bindings; b != step.bindings_end; ++b) {
    kit::BindKnownBuffer(b->variable, b->buffer);
  }
}

// With thousands of instances, what each block walks through is read from memory: the host's
// state of each instance, its record, the module's pin variables and the buffers. The walk asks
// for those of the instance a few steps on before each instance runs, so that they arrive while
// the instances before it run. A patch of fewer instances is read from the caches, and the walk
// asks for nothing.
constexpr std::size_t PREFETCH_FROM = 256;
constexpr std::ptrdiff_t PREFETCH_AHEAD = 2;
constexpr std::size_t CACHE_LINE = 64;
constexpr std::size_t PREFETCH_LINES = 4; // of a buffer; the processor follows the rest

[[gnu::always_inline]] inline void PrefetchLines(const void* at, std::size_t bytes) {
  const auto* p = static_cast<const char*>(at);
  const std::size_t lines = std::min(PREFETCH_LINES, (bytes + CACHE_LINE - 1) / CACHE_LINE);
  for (std::size_t k = 0; k < lines; ++k) {
    __builtin_prefetch(p + k * CACHE_LINE, 1);
  }
}

[[gnu::always_inline]] inline void Prefetch(const WVEngine::Impl::BlockStep& step, std::size_t n) {
  // The state's first members, up to the queue's ends.
  PrefetchLines(&step.state->record, 3 * CACHE_LINE);
  __builtin_prefetch(step.record);
  for (const auto* b = step.bindings; b != step.bindings_end; ++b) {
    __builtin_prefetch(b->variable, 1);
    PrefetchLines(b->buffer, n * sizeof(float));
  }
}

constexpr std::uint64_t HOLDING = [] {
  State::Slow holding;
  holding.sleeping = true;
  holding.idle = true;
  return std::bit_cast<std::uint64_t>(holding);
}();

} // namespace

void WVEngine::Impl::RunBlock(std::uint64_t t0, std::uint64_t t1) {
  const auto n = static_cast<std::size_t>(t1 - t0);
  const BlockStep* step = steps.data();
  const BlockStep* const end = step + steps.size();
  const bool prefetch = steps.size() > PREFETCH_FROM;
  // Editor notices are drained after each instance, so only a drain under way or notices held
  // back leave any pending: the rest of the block then goes through ProcessBlock.
  if (notices.empty()) [[likely]] {
    for (; step != end; ++step) {
      if (prefetch && end - step > PREFETCH_AHEAD) {
        Prefetch(step[PREFETCH_AHEAD], n);
      }
      State& s = *step->state;
      PrepareBlock(*step, s, t0, n);
      const WVModuleRecord& record = *step->record;
      const std::uint64_t slow = s.slow.Word();
      // The queue and the process function are tested after the flags, twice, not once into a
      // local: an instance whose flags decide its block then reads neither (0.2 instructions per
      // frame of the demo).
      if (slow != 0 || (!s.queue.empty() && s.queue.front().time < t1) ||
          record.process_function != s.process) [[unlikely]] {
        if ((slow & ~HOLDING) != 0 || (!s.queue.empty() && s.queue.front().time < t1) ||
            record.process_function != s.process) {
          ProcessBlock(s, t0, t1);
        } else {
          // Asleep or without a process function, with nothing due: its outputs hold their last
          // sample.
          KeepLastSamples(s);
          for (PinState* const* p = step->outputs; p != step->outputs_end; ++p) {
            std::fill_n((*p)->buffer.begin(), n, (*p)->last_sample);
          }
          s.done = t1;
          s.clock = t1;
          s.rendered_frames = n;
        }
      } else {
        // Nothing due in the block and nothing to tell the editors: one call covers it. What the
        // instance posts during the call lands no earlier than the call's end, as the in-process
        // mark would have it.
        s.clock = t0;
        s.done = t1;
        ++s.process_calls;
        s.process(record.object, 0, static_cast<std::int32_t>(n));
        s.rendered_frames = n;
        s.last_in_buffer = true;
        s.clock = t1;
        if (!notices.empty()) [[unlikely]] {
          DrainPendingNotices();
        }
      }
      if (!notices.empty()) [[unlikely]] {
        ++step;
        break;
      }
    }
  }
  for (; step != end; ++step) {
    PrepareBlock(*step, *step->state, t0, n);
    ProcessBlock(*step->state, t0, t1);
  }
}

void WVEngine::Impl::ProcessBlock(State& s, std::uint64_t t0, std::uint64_t t1) {
  const auto n = static_cast<std::size_t>(t1 - t0);
  KeepLastSamples(s);
  if (s.slow.refill) [[unlikely]] {
    s.slow.refill = false;
    for (PinState* p : s.sample_inputs) {
      if (p->source == nullptr && !p->uniform) {
        FillBuffer(*p);
      }
    }
  }
  EngineWalk walk{*this, s, t0, t1};
  kit::WalkBlock(walk, static_cast<std::int32_t>(n));
  s.rendered_frames = n;
  for (PinState* pin : s.recorded) {
    for (std::size_t number : pin->recordings) {
      auto& samples = recordings[number].samples;
      samples.insert(samples.end(), pin->buffer.begin(),
                     pin->buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
  }
}

void WVEngine::Impl::RunAction(std::uint64_t frame, Action& action) {
  const std::uint64_t saved = ui_clock;
  ui_clock = frame;
  ++action_depth;
  switch (action.kind) {
  case Action::Kind::Set:
    UserSet(*action.instance, action.instance->pins[static_cast<std::size_t>(action.pin)],
            action.value, frame);
    break;
  case Action::Kind::Mouse:
    SendMouse(*action.instance, action.mouse, action.x, action.y);
    break;
  case Action::Kind::Call:
    if (action.call) {
      action.call(*self);
    }
    break;
  }
  --action_depth;
  ui_clock = saved;
  DrainNotices();
}

void WVEngine::Impl::RunActionsBefore(std::uint64_t end, bool inclusive) {
  while (!scheduled.empty() &&
         (scheduled.front().frame < end || (inclusive && scheduled.front().frame == end))) {
    ScheduledAction next = std::move(scheduled.front());
    scheduled.pop_front();
    RunAction(next.frame, next.action);
  }
}

void WVEngine::Impl::Schedule(std::uint64_t frame, Action action) {
  if (scheduled.empty() || scheduled.back().frame <= frame) {
    scheduled.push_back({frame, std::move(action)});
    return;
  }
  const auto at =
      std::upper_bound(scheduled.begin(), scheduled.end(), frame,
                       [](std::uint64_t f, const ScheduledAction& a) { return f < a.frame; });
  scheduled.insert(at, {frame, std::move(action)});
}

void WVEngine::ScheduleSetPin(std::uint64_t frame, std::string_view instance, std::string_view pin,
                              std::string_view text) {
  ScheduleSetPinValue(frame, instance, pin, ParseValue(instance, pin, text));
}

void WVEngine::ScheduleSetPinValue(std::uint64_t frame, std::string_view instance,
                                   std::string_view pin, const WVValue& value) {
  Impl& impl = *m_impl;
  State& s = impl.Find(instance);
  PinState& p = s.pins[static_cast<std::size_t>(Impl::PinIndex(s, pin))];
  Impl::CheckSettable(s, p);
  if (frame < impl.clock) {
    throw WVHostError("cannot set " + s.name + "." + p.info.name + " at frame " +
                      std::to_string(frame) + ": the patch has rendered " +
                      std::to_string(impl.clock) + " frames already");
  }
  Action action;
  action.kind = Action::Kind::Set;
  action.instance = &s;
  action.pin = p.info.index;
  action.value = detail::ConvertValue(value, p.info.datatype);
  impl.Schedule(frame, std::move(action));
}

void WVEngine::ScheduleMouse(std::uint64_t frame, std::string_view instance, WVMouseAction action,
                             std::int32_t x, std::int32_t y) {
  Impl& impl = *m_impl;
  State& s = impl.Find(instance);
  if (s.editor == nullptr) {
    throw WVHostError("instance '" + s.name + "' (" + s.deliverable->Identity().name +
                      ") has no editor");
  }
  if (frame < impl.clock) {
    throw WVHostError("cannot act on the editor of '" + s.name + "' at frame " +
                      std::to_string(frame) + ": the patch has rendered " +
                      std::to_string(impl.clock) + " frames already");
  }
  Action a;
  a.kind = Action::Kind::Mouse;
  a.instance = &s;
  a.mouse = action;
  a.x = x;
  a.y = y;
  impl.Schedule(frame, std::move(a));
}

void WVEngine::ScheduleCall(std::uint64_t frame, std::function<void(WVEngine&)> call) {
  if (frame < m_impl->clock) {
    throw WVHostError("cannot schedule a call at frame " + std::to_string(frame) +
                      ": the patch has rendered " + std::to_string(m_impl->clock) +
                      " frames already");
  }
  Action action;
  action.kind = Action::Kind::Call;
  action.call = std::move(call);
  m_impl->Schedule(frame, std::move(action));
}

void WVEngine::Start() {
  Impl& impl = *m_impl;
  if (impl.started || impl.starting) {
    return;
  }
  impl.starting = true;
  for (const auto& instance : impl.instances) {
    impl.OpenProcessing(instance->HostState());
  }
  impl.CarryCurrentValues();
  // Editors hear of each other's first writes only once all of them are open.
  impl.hold_notices = true;
  for (const auto& instance : impl.instances) {
    impl.OpenEditor(instance->HostState());
  }
  impl.hold_notices = false;
  impl.DrainNotices();
  for (const auto& instance : impl.instances) {
    impl.ReapplyUserValues(instance->HostState());
  }
  impl.DrainNotices();
  impl.starting = false;
  impl.started = true;
  for (const auto& instance : impl.instances) {
    impl.FirstEvents(instance->HostState());
  }
}

void WVEngine::Render(std::uint64_t frames, const WVProgressFn& progress) {
  m_impl->Render(*this, frames, nullptr, progress);
}

void WVEngine::RenderBlocks(std::uint64_t frames, const WVBlockFn& block,
                            const WVProgressFn& progress) {
  m_impl->Render(*this, frames, &block, progress);
}

void WVEngine::Impl::Render(WVEngine& patch, std::uint64_t frames, const WVBlockFn* block,
                            const WVProgressFn& progress) {
  if (rendering) {
    throw WVHostError("Render cannot be called from a call scheduled during a render");
  }
  patch.Start();
  rendering = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{rendering};
  const std::uint64_t begin = clock;
  const std::uint64_t end = begin + frames;
  // Sample recordings get their room up front: grown by doubling, a long render's recording
  // would hold up to twice its samples, and three times while it moves. Many short renders still
  // grow by doubling, so that they do not copy the recording at every call. Handed on a block at
  // a time, a recording needs room for one block.
  for (WVRecording& r : recordings) {
    const std::size_t need =
        block != nullptr ? static_cast<std::size_t>(block_size) : r.samples.size() + frames;
    if (r.datatype == DT_FSAMPLE && r.samples.capacity() < need) {
      r.samples.reserve(block != nullptr ? need
                                         : std::max<std::size_t>(need, 2 * r.samples.capacity()));
    }
  }
  while (clock < end) {
    const std::uint64_t t0 = clock;
    const std::uint64_t t1 = std::min(end, t0 + static_cast<std::uint64_t>(block_size));
    if (!scheduled.empty() && scheduled.front().frame < t1) {
      RunActionsBefore(t1, false);
    }
    if (!order_valid) {
      ComputeOrder();
    }
    RunBlock(t0, t1);
    clock = t1;
    if (block != nullptr) {
      (*block)(t0, t1 - t0);
      ForgetBefore(t1);
    }
    if (progress) {
      progress(t1 - begin, frames);
    }
  }
  RunActionsBefore(clock, true);
}

// What a caller handed each block has seen: the samples, and the changes before the last one
// before `frame` (that one stays: it holds the value in force from there on).
void WVEngine::Impl::ForgetBefore(std::uint64_t frame) {
  for (WVRecording& r : recordings) {
    r.samples.clear();
    auto& changes = r.changes;
    const auto later =
        std::lower_bound(changes.begin(), changes.end(), frame,
                         [](const WVRecording::Change& c, std::uint64_t f) { return c.frame < f; });
    if (later - changes.begin() > 1) {
      changes.erase(changes.begin(), later - 1);
    }
  }
}

} // namespace wvhost
