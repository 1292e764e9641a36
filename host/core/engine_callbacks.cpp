// The engine: its answers to the calls modules and editors make to the host, on the answerer
// that decodes them.
#include "host/core/engine_impl.h"
#include "host/core/text_rules.h"
#include "host/core/values.h"

namespace wvhost {

void WVEngine::Impl::OnStatus(State& s, std::int32_t position, std::int32_t status,
                              std::uint64_t time) {
  PinState* p = s.AtPosition(position);
  if (p == nullptr || !p->info.IsOutput()) {
    Warn("instance '" + s.name + "' announces a status on pin position " +
         std::to_string(position) + ", which is not one of its outputs; ignored");
    return;
  }
  p->status = status;
  if (p->info.datatype == DT_FSAMPLE) {
    if (!starting) {
      for (const auto& [destination, pin] : p->destinations) {
        QueueStatus(*destination, destination->pins[static_cast<std::size_t>(pin)], status, time,
                    nullptr);
      }
    }
    return;
  }
  // A value output: the module has written its variable before announcing the change.
  const WVValue value = ReadVariable(*p);
  SetHostValue(*p, value, time);
  if (starting) {
    return; // carried once everything is open
  }
  CarryToDestinations(*p, p->value, time);
  if (p->info.ReportsToEditor()) {
    for (PinState& q : s.pins) {
      if (q.info.HearsReports()) {
        Arrive(s, q, p->value, time);
      }
    }
  }
}

// --- The answers ---------------------------------------------------------------------------------

wv_intptr WVInstance::State::AnswerCall(kit::WVSide side, std::int32_t opcode, std::int32_t index,
                                        std::int32_t value, void* ptr, float opt) {
  // Once the engine is closing, nothing reaches an instance that may already be gone; a module
  // that calls from its constructor, before its record is known, is answered 0.
  if (patch == nullptr || patch->closing ||
      (side == kit::WVSide::Processing && record == nullptr)) {
    return 0;
  }
  try {
    // The qualified name calls the base class directly; a plain AnswerCall would come back to this
    // override and recurse without end. Calls from the processing side do not use opt.
    return side == kit::WVSide::Processing
               ? AnswerHostCall(*this, opcode, index, value, ptr)
               : WVAnswerer::AnswerCall(side, opcode, index, value, ptr, opt);
  } catch (...) {
    return 0; // nothing crosses the boundary
  }
}

// Reports only: each kind becomes a warning that names the side at fault, and the request itself
// is answered elsewhere.
void WVInstance::State::OnMisbehaviour(const kit::WVMisbehaviour& m) {
  const bool processing = m.side == kit::WVSide::Processing;
  const std::string who = (processing ? "instance " : "editor of ") + Quote(name);
  const char* symbol = m.Name();
  switch (m.kind) {
  case kit::WVMisbehaviourKind::UnknownOpcode:
    patch->Warn(who + (processing ? " sends host opcode " : " sends request ") +
                std::to_string(m.opcode) + ", which the host does not serve; answered 0");
    return;
  case kit::WVMisbehaviourKind::NoSuchPin:
    patch->Warn(processing ? who + " sends " + symbol + " for pin position " +
                                 std::to_string(m.index) + ", which it does not have; answered 0"
                           : who + " addresses pin " + std::to_string(m.index) +
                                 ", which it does not have; answered 0");
    return;
  case kit::WVMisbehaviourKind::NullArgument:
    patch->Warn(who + " sends " + symbol + " without " + m.argument + "; answered 0");
    return;
  }
}

// The two sides number pins differently. If by_position holds {0, 2}, the processing side may name
// positions 0 and 1, where 1 means declared pin 2, while the editor names declared pins directly,
// up to pins.size() - 1.
std::int32_t WVInstance::State::PinRange(kit::WVSide side) {
  return static_cast<std::int32_t>(side == kit::WVSide::Processing ? by_position.size()
                                                                   : pins.size());
}

// --- Processing side -----------------------------------------------------------------------------

void WVInstance::State::OnPinStatus(std::int32_t position, std::int32_t status,
                                    std::uint32_t stamp) {
  // ModuleTime turns the module's 32-bit stamp into the 64-bit frame the engine counts in.
  patch->OnStatus(*this, position, status, WVEngine::Impl::ModuleTime(*this, stamp));
}

// Answers whether the pin is connected at either end; an unknown position counts as unconnected.
wv_intptr WVInstance::State::OnQueryPin(std::int32_t position) {
  const PinState* p = AtPosition(position);
  return p != nullptr && (p->source != nullptr || !p->destinations.empty()) ? 1 : 0;
}

std::uint32_t WVInstance::State::OnSampleClock() {
  // Only the low 32 bits reach the module. At 44100 Hz they wrap to 0 after about 27 hours, so
  // stamps must be compared by difference.
  return static_cast<std::uint32_t>(clock);
}

void WVInstance::State::OnTimedData(std::int32_t position, std::int32_t datum,
                                    std::uint32_t stamp) {
  PinState* p = AtPosition(position);
  if (p == nullptr || !p->info.IsOutput()) {
    return;
  }
  const std::uint64_t time = WVEngine::Impl::ModuleTime(*this, stamp);
  // Each destination gets an event of its own, carrying the receiver's pin position, since the
  // sender's position means nothing there. No payload is attached, so no variable is written at
  // delivery.
  for (const auto& [destination, pin] : p->destinations) {
    QueuedEvent event;
    event.time = time;
    event.event.event_type = EV_TIMED_DATA;
    event.event.int_param1 = datum;
    event.event.ptr_param = destination->pins[static_cast<std::size_t>(pin)].info.position;
    patch->Queue(*destination, std::move(event));
  }
}

// The module receives the address of the host's own buffer, so resizing the vector would leave it
// with a dangling pointer. A pin without a buffer gets null.
float* WVInstance::State::OnPinBuffer(std::int32_t position) {
  PinState* p = AtPosition(position);
  return p != nullptr && !p->buffer.empty() ? p->buffer.data() : nullptr;
}

// The position is ignored because all buffers of an instance start at the same frame.
std::uint32_t WVInstance::State::OnBufferClock(std::int32_t) {
  return static_cast<std::uint32_t>(block_start);
}

void WVInstance::State::OnSleep() {
  // Takes effect in the block walk: a sleeping instance with nothing due only holds its outputs
  // and is not called.
  slow.sleeping = true;
}

std::int32_t WVInstance::State::OnPinCount() {
  return static_cast<std::int32_t>(by_position.size());
}

void WVInstance::State::OnAddEvent(const WVEvent& posted) {
  QueuedEvent event;
  event.event = posted;
  // The signed difference keeps the test right across the 32-bit wrap. With the clock at
  // 0xFFFFFFF0, a stamp of 0x10 gives +32 and counts as future, though the number is smaller; a
  // stamp 5 frames behind gives -5 and draws the warning.
  if (static_cast<std::int32_t>(event.event.time_stamp - static_cast<std::uint32_t>(clock)) < 0) {
    patch->Warn("instance '" + name + "' posts an event for a time in the past; it is " +
                "delivered now");
  }
  event.time = WVEngine::Impl::ModuleTime(*this, event.event.time_stamp);
  patch->Queue(*this, std::move(event));
}

void WVInstance::State::OnProcessFunctionChanged() {
  // The engine works from this copy, so a module's change to its record counts only once it is
  // announced. idle must follow it, or the block walk would call a null function. AnswerCall has
  // already turned away calls made while record is null.
  process = record->process_function;
  slow.idle = process == nullptr;
}

// --- Editor side ---------------------------------------------------------------------------------

void WVInstance::State::OnRedraw() {
  ++redraws;
}

void WVInstance::State::OnWritePinText(std::int32_t pin, const char* text) {
  // AtIndex answers null for an index out of range, so the editor handlers rely on the index
  // having been held against PinRange before they run.
  PinState& p = *AtIndex(pin);
  patch->EditorWrite(*this, p, detail::ValueFromModuleText(p.info.datatype, text));
}

std::string WVInstance::State::OnReadPinText(std::int32_t pin) {
  PinState& p = *AtIndex(pin);
  ++p.counters.editor_reads;
  return detail::ModuleText(p.value);
}

kit::WVValueWord WVInstance::State::OnReadPinValue(std::int32_t pin) {
  PinState& p = *AtIndex(pin);
  ++p.counters.editor_reads;
  const WVValue& v = p.value;
  if (v.datatype == DT_FLOAT || v.datatype == DT_FSAMPLE) {
    return kit::WVValueWord::Float(v.number);
  }
  // The word holds a float or an integer, never a text, so a text pin is answered with the integer
  // its text reads as.
  return kit::WVValueWord::Integer(v.datatype == DT_TEXT
                                       ? detail::ValueFromModuleText(DT_INT, v.text.c_str()).integer
                                       : v.integer);
}

// The pin's datatype, not the caller, decides which argument counts: float and audio pins take
// number, the others integer. A text pin given 7 holds "7".
void WVInstance::State::OnWritePinValue(std::int32_t pin, std::int32_t integer, float number) {
  PinState& p = *AtIndex(pin);
  WVValue v;
  v.datatype = p.info.datatype;
  if (v.datatype == DT_FLOAT || v.datatype == DT_FSAMPLE) {
    v.number = number;
  } else if (v.datatype == DT_TEXT) {
    v.text = std::to_string(integer);
  } else {
    v.integer = integer;
  }
  patch->EditorWrite(*this, p, v);
}

void WVInstance::State::OnCaptureMouse(const WVWindowInfo*) {
  // One flag serves the whole instance; the window passed in makes no difference.
  captured = true;
}

void WVInstance::State::OnReleaseMouse(const WVWindowInfo*) {
  captured = false;
}

bool WVInstance::State::OnIsMouseCaptured(const WVWindowInfo*) {
  return captured;
}

} // namespace wvhost
