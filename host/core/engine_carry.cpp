// The patch engine: carrying values from where they change (an output, an editor's write, a value
// set from outside) to the connected inputs, the processing sides and the editors.
#include "host/core/engine_impl.h"
#include "host/core/values.h"

namespace wvhost {

namespace {
// Editor notices one action may cause before the host cuts a feedback loop of editor writes.
constexpr int MAX_NOTICES_PER_DRAIN = 100000;
} // namespace

using detail::MAX_ECHO_DEPTH;

void WVEngine::Impl::Notice(State& s, PinState& p, std::uint64_t clock) {
  if (s.editor != nullptr) {
    notices.push_back({&s, p.info.index, clock});
  }
}

void WVEngine::Impl::SendPinChanged(State& s, std::int32_t pin) {
  if (s.editor == nullptr || !s.editor_opened || s.editor->dispatcher == nullptr) {
    return;
  }
  if (PinState* p = s.AtIndex(pin)) {
    ++p->counters.editor_reports;
  }
  s.editor->dispatcher(s.editor, GD_PIN_CHANGED, pin, 0, nullptr, 0.0f);
}

// Editor notices are delivered in the order they arose, each at the clock of its change; one
// reaching an editor that has not opened yet is dropped (the editor reads the pin at its open).
void WVEngine::Impl::DrainPendingNotices() {
  if (draining || hold_notices) {
    return;
  }
  draining = true;
  int sent = 0;
  while (!notices.empty()) {
    if (++sent > MAX_NOTICES_PER_DRAIN) {
      Warn("editor writes feed back into each other without end; " +
           std::to_string(notices.size()) + " pending pin changes were dropped");
      notices.clear();
      break;
    }
    const UiNotice notice = notices.front();
    notices.pop_front();
    const std::uint64_t saved = ui_clock;
    ui_clock = notice.clock;
    SendPinChanged(*notice.instance, notice.pin);
    ui_clock = saved;
  }
  draining = false;
}

// A value arriving on an input through a connection, or by the host's pairing.
void WVEngine::Impl::Arrive(State& s, PinState& p, const WVValue& value, std::uint64_t time) {
  const WVValue converted = detail::ConvertValue(value, p.info.datatype);
  SetHostValue(p, converted, time);
  if (p.info.IsOnEditor()) {
    Notice(s, p, time);
  }
  if (p.info.IsAudio() && !starting && s.opened) {
    QueueStatus(s, p, ST_ONE_CHANGE, time, &converted);
  }
}

void WVEngine::Impl::CarryToDestinations(PinState& p, const WVValue& value, std::uint64_t time) {
  for (const auto& [destination, pin] : p.destinations) {
    Arrive(*destination, destination->pins[static_cast<std::size_t>(pin)], value, time);
  }
}

// An editor wrote a pin (GH_WRITE_PIN_TEXT / GH_WRITE_PIN_VALUE).
void WVEngine::Impl::EditorWrite(State& s, PinState& p, const WVValue& value) {
  ++p.counters.editor_writes;
  const std::uint64_t time = ui_clock;
  SetHostValue(p, value, time);
  if (report_writes) {
    if (s.echo_depth < MAX_ECHO_DEPTH) {
      ++s.echo_depth;
      SendPinChanged(s, p.info.index);
      --s.echo_depth;
    } else {
      Warn("editor of '" + s.name + "' writes pins from within the reports of its own " +
           "writes more than " + std::to_string(MAX_ECHO_DEPTH) + " levels deep; further " +
           "reports wait until it returns");
      Notice(s, p, time);
    }
  }
  if (p.info.IsAudio() && p.info.IsInput() && !starting && s.opened) {
    QueueStatus(s, p, ST_ONE_CHANGE, time, &p.value);
  }
  if (p.info.IsOutput()) {
    CarryToDestinations(p, p.value, time);
  }
}

// A value set from outside (SetPin) at `time`.
void WVEngine::Impl::UserSet(State& s, PinState& p, const WVValue& value, std::uint64_t time) {
  SetHostValue(p, value, time);
  if (!started && !starting) {
    p.user_set = true;
    p.user_value = p.value;
    if (p.info.datatype == DT_FSAMPLE) {
      p.constant = p.value.number;
      p.uniform = false;
      s.slow.refill = true;
    }
    return;
  }
  if (p.info.IsOnEditor()) {
    Notice(s, p, time);
  }
  if (p.info.IsAudio() && p.info.IsInput() && !starting) {
    QueueStatus(s, p, ST_ONE_CHANGE, time, &p.value);
  }
  if (p.info.IsOutput()) {
    CarryToDestinations(p, p.value, time);
  }
  DrainNotices();
}

} // namespace wvhost
