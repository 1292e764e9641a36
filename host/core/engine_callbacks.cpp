// The patch engine: the answers to the calls modules and editors make to the host.
#include "engine_impl.h"
#include "values.h"

#include <cstring>

namespace wvhost {

namespace {

// The editor paired with a multi-slider hears each step reported on this audio-side output on
// this editor-only input.
constexpr std::string_view DSP_REPORT_PIN = "gui_com_pin";
constexpr std::string_view DSP_REPORT_EDITOR_PIN = "Val from DSP";

} // namespace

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
  if (p->info.name == DSP_REPORT_PIN) {
    for (PinState& q : s.pins) {
      if (q.info.name == DSP_REPORT_EDITOR_PIN && q.info.IsEditorOnly()) {
        Arrive(s, q, p->value, time);
      }
    }
  }
}

wv_intptr WVEngine::Impl::AnswerProcessing(State& s, std::int32_t opcode, std::int32_t index,
                                           std::int32_t value, void* ptr, float) {
  switch (opcode) {
  case HC_PIN_STATUS:
    OnStatus(s, index, value,
             ModuleTime(s, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(ptr))));
    return 0;
  case HC_QUERY_PIN: {
    const PinState* p = s.AtPosition(index);
    return p != nullptr && (p->source != nullptr || !p->destinations.empty()) ? 1 : 0;
  }
  case HC_GET_SAMPLE_CLOCK:
    return static_cast<wv_intptr>(static_cast<std::uint32_t>(s.clock));
  case HC_TIMED_DATA: {
    PinState* p = s.AtPosition(index);
    if (p == nullptr || !p->info.IsOutput()) {
      return 0;
    }
    const std::uint64_t time =
        ModuleTime(s, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(ptr)));
    for (const auto& [destination, pin] : p->destinations) {
      QueuedEvent event;
      event.time = time;
      event.event.event_type = EV_TIMED_DATA;
      event.event.int_param1 = value;
      event.event.ptr_param = destination->pins[static_cast<std::size_t>(pin)].info.position;
      Queue(*destination, std::move(event));
    }
    return 0;
  }
  case HC_GET_PIN_BUFFER: {
    PinState* p = s.AtPosition(index);
    return p != nullptr && !p->buffer.empty() ? reinterpret_cast<wv_intptr>(p->buffer.data()) : 0;
  }
  case HC_GET_BUFFER_CLOCK:
    return static_cast<wv_intptr>(static_cast<std::uint32_t>(s.block_start));
  case HC_SLEEP:
    s.sleeping = true;
    return 0;
  case HC_GET_PIN_COUNT:
    return static_cast<wv_intptr>(s.by_position.size());
  case HC_ADD_EVENT: {
    if (ptr == nullptr) {
      return 0;
    }
    QueuedEvent event;
    std::memcpy(&event.event, ptr, sizeof(WVEvent));
    if (static_cast<std::int32_t>(event.event.time_stamp - static_cast<std::uint32_t>(s.clock)) <
        0) {
      Warn("instance '" + s.name + "' posts an event for a time in the past; it is " +
           "delivered now");
    }
    event.time = ModuleTime(s, event.event.time_stamp);
    Queue(s, std::move(event));
    return 0;
  }
  case HC_PROCESS_FUNCTION_CHANGED:
    s.process = s.record->process_function;
    return 0;
  default:
    Warn("instance '" + s.name + "' sends host opcode " + std::to_string(opcode) +
         ", which the host does not serve; answered 0");
    return 0;
  }
}

wv_intptr WVEngine::Impl::AnswerEditor(State& s, std::int32_t opcode, std::int32_t index,
                                       std::int32_t value, void* ptr, float opt) {
  if (kit::IsIgnoredEditorRequest(opcode)) {
    return 0;
  }
  switch (opcode) {
  case GH_REDRAW:
    ++s.redraws;
    return 0;
  case GH_CAPTURE_MOUSE:
    s.captured = true;
    return 0;
  case GH_RELEASE_MOUSE:
    s.captured = false;
    return 0;
  case GH_IS_MOUSE_CAPTURED:
    return s.captured ? 1 : 0;
  default:
    break;
  }
  PinState* p = s.AtIndex(index);
  const bool pin_request = opcode == GH_WRITE_PIN_TEXT || opcode == GH_READ_PIN_TEXT ||
                           opcode == GH_READ_PIN_VALUE || opcode == GH_WRITE_PIN_VALUE ||
                           opcode == GH_READ_PIN_WIDE_TEXT;
  if (!pin_request) {
    Warn("editor of '" + s.name + "' sends request " + std::to_string(opcode) +
         ", which the host does not serve; answered 0");
    return 0;
  }
  if (p == nullptr) {
    Warn("editor of '" + s.name + "' addresses pin " + std::to_string(index) +
         ", which it does not have; answered 0");
    return 0;
  }
  return AnswerEditorPin(s, *p, opcode, value, ptr, opt);
}

wv_intptr WVEngine::Impl::AnswerEditorPin(State& s, PinState& pin, std::int32_t opcode,
                                          std::int32_t value, void* ptr, float opt) {
  switch (opcode) {
  case GH_WRITE_PIN_TEXT:
    EditorWrite(s, pin,
                detail::ValueFromModuleText(pin.info.datatype, static_cast<const char*>(ptr)));
    return 0;
  case GH_READ_PIN_TEXT:
    ++pin.counters.editor_reads;
    s.read_text = detail::ModuleText(pin.value);
    return reinterpret_cast<wv_intptr>(s.read_text.c_str());
  case GH_READ_PIN_VALUE: {
    ++pin.counters.editor_reads;
    if (ptr == nullptr) {
      return 0;
    }
    const WVValue& v = pin.value;
    if (v.datatype == DT_FLOAT || v.datatype == DT_FSAMPLE) {
      std::memcpy(ptr, &v.number, sizeof v.number);
    } else {
      const std::int32_t integer = v.datatype == DT_TEXT
                                       ? detail::ValueFromModuleText(DT_INT, v.text.c_str()).integer
                                       : v.integer;
      std::memcpy(ptr, &integer, sizeof integer);
    }
    return 0;
  }
  case GH_WRITE_PIN_VALUE: {
    WVValue v;
    v.datatype = pin.info.datatype;
    if (v.datatype == DT_FLOAT || v.datatype == DT_FSAMPLE) {
      v.number = opt;
    } else if (v.datatype == DT_TEXT) {
      v.text = std::to_string(value);
    } else {
      v.integer = value;
    }
    EditorWrite(s, pin, v);
    return 0;
  }
  case GH_READ_PIN_WIDE_TEXT: {
    ++pin.counters.editor_reads;
    const std::string text = detail::ModuleText(pin.value);
    const auto needed = static_cast<std::int32_t>(text.size() + 1);
    if (value > 0 && ptr != nullptr) {
      kit::WidenInto(text, value, static_cast<char16_t*>(ptr));
    }
    return needed;
  }
  default:
    return 0;
  }
}

wv_intptr WVInstance::State::AnswerCall(kit::WVSide side, std::int32_t opcode, std::int32_t index,
                                        std::int32_t value, void* ptr, float opt) {
  // Once the patch is closing, nothing reaches an instance that may already be gone.
  if (patch == nullptr || patch->closing) {
    return 0;
  }
  try {
    if (side == kit::WVSide::Processing) {
      return record != nullptr ? patch->AnswerProcessing(*this, opcode, index, value, ptr, opt) : 0;
    }
    return patch->AnswerEditor(*this, opcode, index, value, ptr, opt);
  } catch (...) {
    return 0; // nothing crosses the boundary
  }
}

} // namespace wvhost
