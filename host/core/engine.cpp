// The patch: its settings, connections, values set from outside and recordings.
#include "host/core/engine_impl.h"
#include "host/core/text_rules.h"
#include "host/core/values.h"

namespace wvhost {

// --- WVEngine
// --------------------------------------------------------------------------------------

WVEngine::WVEngine(double sample_rate, std::int32_t block_size) : m_impl(std::make_unique<Impl>()) {
  // The negated comparison also turns away NaN, for which sample_rate > 0.0 is false; testing
  // sample_rate <= 0.0 would let it through.
  if (!(sample_rate > 0.0) || sample_rate > 1e7) {
    throw WVHostError("the sample rate must be above 0 and at most 10000000, not " +
                      ShortestText(static_cast<float>(sample_rate)));
  }
  if (block_size < 1 || block_size > 65536) {
    throw WVHostError("the block size must be 1 to 65536 frames, not " +
                      std::to_string(block_size));
  }
  m_impl->self = this;
  m_impl->sample_rate = sample_rate;
  m_impl->block_size = block_size;
}

WVEngine::~WVEngine() {
  // Instances go in reverse order of their making; each closes its editor first. What they ask
  // while closing is answered 0, so nothing reaches an instance that is already gone.
  m_impl->closing = true;
  while (!m_impl->instances.empty()) {
    // The map entry goes first: its key is read from the instance, and the map holds a plain
    // pointer that pop_back would leave dangling.
    m_impl->by_name.erase(m_impl->instances.back()->Name());
    m_impl->instances.pop_back();
  }
}

double WVEngine::SampleRate() const {
  return m_impl->sample_rate;
}
std::int32_t WVEngine::BlockSize() const {
  return m_impl->block_size;
}
std::uint64_t WVEngine::Clock() const {
  return m_impl->clock;
}
bool WVEngine::Started() const {
  return m_impl->started;
}
void WVEngine::SetReportEditorWrites(bool on) {
  m_impl->report_writes = on;
}
bool WVEngine::ReportEditorWrites() const {
  return m_impl->report_writes;
}

WVInstance* WVEngine::FindInstance(std::string_view name) const {
  const auto found = m_impl->by_name.find(name);
  return found == m_impl->by_name.end() ? nullptr : found->second;
}

WVInstance& WVEngine::GetInstance(std::string_view name) const {
  // Find returns a reference and so has no null to answer with. It has to run first, because
  // FindInstance answers null for an unknown name and the next line dereferences its result.
  m_impl->Find(name);
  return *FindInstance(name);
}

// The pointers are borrowed: the engine keeps ownership, and they end with it. They come in the
// order the instances are held.
std::vector<WVInstance*> WVEngine::Instances() const {
  std::vector<WVInstance*> list;
  for (const auto& instance : m_impl->instances) {
    list.push_back(instance.get());
  }
  return list;
}

std::pair<std::string, std::string> WVEngine::SplitEndpoint(std::string_view endpoint) {
  const std::size_t dot = endpoint.find('.');
  // The first dot splits, so "a.b.c" means pin "b.c" of instance "a": a pin name may hold dots, an
  // instance name addressed this way may not. An empty half, as in ".out" or "osc.", is refused.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == endpoint.size()) {
    throw WVHostError(Quote(endpoint) + " is not of the form instance.pin");
  }
  return {std::string(endpoint.substr(0, dot)), std::string(endpoint.substr(dot + 1))};
}

void WVEngine::Connect(std::string_view from, std::string_view to) {
  const auto [from_instance, from_pin] = SplitEndpoint(from);
  const auto [to_instance, to_pin] = SplitEndpoint(to);
  Connect(from_instance, from_pin, to_instance, to_pin);
}

// All checks come before the first change, so a refused connection leaves the patch as it was.
// Both ends may belong to the same instance.
void WVEngine::Connect(std::string_view from_instance, std::string_view from_pin,
                       std::string_view to_instance, std::string_view to_pin) {
  Impl& impl = *m_impl;
  State& a = impl.Find(from_instance);
  State& b = impl.Find(to_instance);
  PinState& out = a.pins[static_cast<std::size_t>(Impl::PinIndex(a, from_pin))];
  PinState& in = b.pins[static_cast<std::size_t>(Impl::PinIndex(b, to_pin))];
  const std::string what = Impl::Endpoint(a, out) + " (" + Impl::Kind(out.info) + ") -> " +
                           Impl::Endpoint(b, in) + " (" + Impl::Kind(in.info) + ")";
  if (!out.info.IsOutput()) {
    throw WVHostError("cannot connect " + what + ": a connection starts at an output");
  }
  if (!in.info.IsInput()) {
    throw WVHostError("cannot connect " + what + ": a connection ends at an input");
  }
  const std::int32_t x = out.info.datatype;
  const std::int32_t y = in.info.datatype;
  // The whole chain of || is the condition of the ?:. Once either side is audio, text or float,
  // the types must be equal; otherwise both must be integer types, which may differ. Float to int
  // takes the first branch and fails on x == y.
  const bool compatible = x == DT_FSAMPLE || y == DT_FSAMPLE || x == DT_TEXT || y == DT_TEXT ||
                                  x == DT_FLOAT || y == DT_FLOAT
                              ? x == y
                              : detail::IsIntegerType(x) && detail::IsIntegerType(y);
  if (!compatible) {
    throw WVHostError(
        "cannot connect " + what + ": " +
        (x == DT_FSAMPLE || y == DT_FSAMPLE
             ? "audio connects only to audio"
             : "the data types " + DataTypeName(x) + " and " + DataTypeName(y) + " do not match"));
  }
  if (x == DT_FSAMPLE && (!out.info.IsAudio() || !in.info.IsAudio())) {
    throw WVHostError("cannot connect " + what + ": audio pins must exist on the processing side");
  }
  // An input has at most one source, while an output may feed many destinations.
  if (in.source != nullptr) {
    throw WVHostError(
        "cannot connect " + what + ": the input is already connected from " +
        Impl::Endpoint(*in.source, in.source->pins[static_cast<std::size_t>(in.source_pin)]));
  }
  // The link is kept at both ends: the input's source answers whether it is connected, and the
  // output's destinations are walked when a value or status is carried. Both store declared
  // indices, not audio positions.
  in.source = &a;
  in.source_pin = out.info.index;
  out.destinations.emplace_back(&b, in.info.index);
  impl.connections.push_back({a.name, out.info.name, b.name, in.info.name});
  // The new edge can change which instance must run first, so the order is marked stale and made
  // again before the next block.
  impl.order_valid = false;
  // On a running patch the new input must catch up at once, since the output may not announce
  // anything for a long time. Audio gets a status event, with any status but ST_RUNNING passed on
  // as ST_ONE_CHANGE; other types get the output's current value, and the editor notices this
  // raises are sent right away.
  if (impl.started) {
    if (x == DT_FSAMPLE) {
      impl.QueueStatus(b, in, out.status == ST_RUNNING ? ST_RUNNING : ST_ONE_CHANGE, impl.clock,
                       nullptr);
    } else {
      impl.Arrive(b, in, out.value, impl.clock);
      impl.DrainNotices();
    }
  }
}

const std::vector<WVConnection>& WVEngine::Connections() const {
  return m_impl->connections;
}

WVValue WVEngine::ParseValue(std::string_view instance, std::string_view pin,
                             std::string_view text) const {
  State& s = m_impl->Find(instance);
  return m_impl->Parse(s, s.pins[static_cast<std::size_t>(Impl::PinIndex(s, pin))], text);
}

// What may be set from outside: an input no connection feeds, and an output only an editor
// writes. An output of the processing side is the module's to write: a value set on it would be
// overwritten by the module's next announcement and never reach the processing side.
WVSettability WVEngine::Impl::Settability(const PinState& p) {
  // The source test comes before the output test, and an output that only an editor writes passes
  // both and ends as settable.
  if (p.info.IsInput() && p.source != nullptr) {
    return WVSettability::Connected;
  }
  if (p.info.IsOutput() && p.info.IsAudio()) {
    return WVSettability::ModuleOutput;
  }
  return WVSettability::Settable;
}

void WVEngine::Impl::CheckSettable(const State& s, const PinState& p) {
  const std::string where = s.name + "." + p.info.name;
  // Settability answers Connected only when the source is set, so the message can follow p.source
  // to name the feeding pin.
  switch (Settability(p)) {
  case WVSettability::Connected:
    throw WVHostError("cannot set " + where + ": it is connected from " + p.source->name + "." +
                      p.source->pins[static_cast<std::size_t>(p.source_pin)].info.name);
  case WVSettability::ModuleOutput:
    throw WVHostError("cannot set " + where +
                      ": it is an output of the processing side, which the module writes");
  case WVSettability::Settable:
    break;
  }
}

WVSettability WVEngine::Settability(std::string_view instance, std::string_view pin) const {
  const State& s = m_impl->Find(instance);
  return Impl::Settability(s.pins[static_cast<std::size_t>(Impl::PinIndex(s, pin))]);
}

void WVEngine::SetPin(std::string_view instance, std::string_view pin, std::string_view text) {
  SetPinValue(instance, pin, ParseValue(instance, pin, text));
}

void WVEngine::SetPinValue(std::string_view instance, std::string_view pin, const WVValue& value) {
  Impl& impl = *m_impl;
  State& s = impl.Find(instance);
  PinState& p = s.pins[static_cast<std::size_t>(Impl::PinIndex(s, pin))];
  Impl::CheckSettable(s, p);
  // Inside a scheduled action Now answers the action's frame, otherwise the patch clock. ui_clock
  // has to hold that frame while UserSet runs, because EditorWrite stamps an editor's write with
  // it; the former value is put back afterwards.
  const std::uint64_t now = impl.Now();
  const std::uint64_t saved = impl.ui_clock;
  impl.ui_clock = now;
  impl.UserSet(s, p, value, now);
  impl.ui_clock = saved;
}

WVValue WVEngine::PinValue(std::string_view instance, std::string_view pin) const {
  State& s = m_impl->Find(instance);
  const PinState& p = s.pins[static_cast<std::size_t>(Impl::PinIndex(s, pin))];
  WVValue value = p.value;
  // For audio the host's value is replaced by the last sample rendered. After a block of 64 frames
  // that is element 63. An output's sample is still in its buffer while last_in_buffer is set, and
  // in last_sample otherwise.
  if (p.info.datatype == DT_FSAMPLE && p.info.IsOutput()) {
    // last_in_buffer may only be set once a block has been rendered: with rendered_frames at 0 the
    // subtraction would wrap around to a huge index.
    value.number = s.last_in_buffer ? p.buffer[s.rendered_frames - 1] : p.last_sample;
  } else if (p.info.datatype == DT_FSAMPLE && s.rendered_frames > 0 && !p.buffer.empty()) {
    // Before the first block, or without a buffer, this branch is skipped and the host's value
    // stands.
    value.number = p.buffer[s.rendered_frames - 1];
  }
  return value;
}

std::string WVEngine::PinText(std::string_view instance, std::string_view pin) const {
  return PinValue(instance, pin).ToText();
}

std::size_t WVEngine::Record(std::string_view instance, std::string_view pin) {
  Impl& impl = *m_impl;
  State& s = impl.Find(instance);
  PinState& p = s.pins[static_cast<std::size_t>(Impl::PinIndex(s, pin))];
  WVRecording recording;
  recording.instance = s.name;
  recording.pin = p.info.name;
  recording.datatype = p.info.datatype;
  recording.start_frame = impl.clock;
  if (p.info.datatype != DT_FSAMPLE) {
    // The value held now becomes the first entry, so a pin that never changes still shows what it
    // held from start_frame on.
    recording.changes.push_back({impl.clock, p.value});
  } else if (p.buffer.empty()) {
    // Thrown before anything is added, so a refused request leaves no empty recording behind.
    throw WVHostError("cannot record " + s.name + "." + p.info.name + ": it has no sample buffer");
  }
  impl.recordings.push_back(std::move(recording));
  // The pin is listed once however many recordings it has, which is why this test must come before
  // its number is added below. The flag takes the instance off the short block path, which does no
  // recording. The stored address holds only while s.pins is not resized.
  if (p.info.datatype == DT_FSAMPLE && p.recordings.empty()) {
    s.recorded.push_back(&p);
    s.slow.recording = true;
  }
  // Pins keep numbers rather than pointers, since a growing vector moves its recordings. The first
  // recording gets number 0.
  p.recordings.push_back(impl.recordings.size() - 1);
  return impl.recordings.size() - 1;
}

// The reference lasts only until the next Record, which may move the recordings; the number stays
// good.
const WVRecording& WVEngine::Recording(std::size_t number) const {
  if (number >= m_impl->recordings.size()) {
    throw WVHostError("there is no recording " + std::to_string(number));
  }
  return m_impl->recordings[number];
}

const std::vector<WVRecording>& WVEngine::Recordings() const {
  return m_impl->recordings;
}

const std::vector<std::string>& WVEngine::Warnings() const {
  return m_impl->warnings;
}

} // namespace wvhost
