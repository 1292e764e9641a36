// The decoding of the host calls and editor requests, written once for every host.
#include "answerer.h"

#include <bit>
#include <cstring>

namespace wvhost::kit {

namespace {

// HC_PIN_STATUS and HC_TIMED_DATA carry the module's sample clock in the pointer argument.
std::uint32_t ClockOf(const void* ptr) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(ptr));
}

} // namespace

const char* WVMisbehaviour::Name() const {
  const WVCodeName* entry =
      side == WVSide::Processing ? FindHostCall(opcode) : FindEditorRequest(opcode);
  return entry != nullptr ? entry->symbol : nullptr;
}

WVValueWord WVValueWord::Integer(std::int32_t value) {
  return {static_cast<std::uint32_t>(value)};
}

WVValueWord WVValueWord::Float(float value) {
  return {std::bit_cast<std::uint32_t>(value)};
}

wv_intptr WVAnswerer::AnswerCall(WVSide side, std::int32_t opcode, std::int32_t index,
                                 std::int32_t value, void* ptr, float opt) {
  return side == WVSide::Processing ? AnswerProcessing(opcode, index, value, ptr, opt)
                                    : AnswerEditor(opcode, index, value, ptr, opt);
}

bool WVAnswerer::PinInRange(WVSide side, std::int32_t opcode, std::int32_t index,
                            std::int32_t value) {
  const std::int32_t pins = PinRange(side);
  if (pins < 0 || (index >= 0 && index < pins)) {
    return true;
  }
  Refuse(side, WVMisbehaviourKind::NoSuchPin, opcode, index, value, pins);
  return false;
}

wv_intptr WVAnswerer::Refuse(WVSide side, WVMisbehaviourKind kind, std::int32_t opcode,
                             std::int32_t index, std::int32_t value, std::int32_t pins,
                             const char* argument) {
  OnMisbehaviour({.side = side,
                  .kind = kind,
                  .opcode = opcode,
                  .index = index,
                  .value = value,
                  .pins = pins,
                  .argument = argument});
  return 0;
}

wv_intptr WVAnswerer::AnswerProcessing(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                       void* ptr, float) {
  constexpr WVSide side = WVSide::Processing;
  switch (opcode) {
  case HC_PIN_STATUS:
    if (PinInRange(side, opcode, index, value)) {
      OnPinStatus(index, value, ClockOf(ptr));
    }
    return 0;
  case HC_QUERY_PIN:
    return PinInRange(side, opcode, index, value) ? OnQueryPin(index) : 0;
  case HC_GET_SAMPLE_CLOCK:
    return static_cast<wv_intptr>(OnSampleClock());
  case HC_TIMED_DATA:
    if (PinInRange(side, opcode, index, value)) {
      OnTimedData(index, value, ClockOf(ptr));
    }
    return 0;
  case HC_GET_PIN_BUFFER:
    return PinInRange(side, opcode, index, value) ? reinterpret_cast<wv_intptr>(OnPinBuffer(index))
                                                  : 0;
  case HC_GET_BUFFER_CLOCK:
    return PinInRange(side, opcode, index, value) ? static_cast<wv_intptr>(OnBufferClock(index))
                                                  : 0;
  case HC_SLEEP:
    OnSleep();
    return 0;
  case HC_GET_PIN_COUNT:
    return static_cast<wv_intptr>(OnPinCount());
  case HC_ADD_EVENT: {
    if (ptr == nullptr) {
      return Refuse(side, WVMisbehaviourKind::NullArgument, opcode, index, value, 0, "an event");
    }
    WVEvent event;
    std::memcpy(&event, ptr, sizeof event); // before returning: the module's copy is on its stack
    OnAddEvent(event);
    return 0;
  }
  case HC_PROCESS_FUNCTION_CHANGED:
    OnProcessFunctionChanged();
    return 0;
  default:
    return Refuse(side, WVMisbehaviourKind::UnknownOpcode, opcode, index, value);
  }
}

wv_intptr WVAnswerer::AnswerEditor(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                   void* ptr, float opt) {
  constexpr WVSide side = WVSide::Editor;
  if (IsIgnoredEditorRequest(opcode)) {
    return 0;
  }
  const auto* window = static_cast<const WVWindowInfo*>(ptr);
  switch (opcode) {
  case GH_REDRAW:
    OnRedraw();
    return 0;
  case GH_WRITE_PIN_TEXT:
    if (!PinInRange(side, opcode, index, value)) {
      return 0;
    }
    if (ptr == nullptr) {
      return Refuse(side, WVMisbehaviourKind::NullArgument, opcode, index, value, 0, "a text");
    }
    OnWritePinText(index, static_cast<const char*>(ptr));
    return 0;
  case GH_READ_PIN_TEXT:
    if (!PinInRange(side, opcode, index, value)) {
      return 0;
    }
    m_read_text = OnReadPinText(index); // valid until the editor's next request
    return reinterpret_cast<wv_intptr>(m_read_text.c_str());
  case GH_READ_PIN_VALUE: {
    if (!PinInRange(side, opcode, index, value)) {
      return 0;
    }
    if (ptr == nullptr) {
      return Refuse(side, WVMisbehaviourKind::NullArgument, opcode, index, value, 0, "a slot");
    }
    const WVValueWord word = OnReadPinValue(index);
    std::memcpy(ptr, &word.bits, sizeof word.bits);
    return 0;
  }
  case GH_WRITE_PIN_VALUE:
    if (PinInRange(side, opcode, index, value)) {
      OnWritePinValue(index, value, opt);
    }
    return 0;
  case GH_READ_PIN_WIDE_TEXT: {
    // value 0 asks the length with the terminator; value N fills the editor's N units.
    if (!PinInRange(side, opcode, index, value)) {
      return 0;
    }
    if (value > 0 && ptr == nullptr) {
      return Refuse(side, WVMisbehaviourKind::NullArgument, opcode, index, value, 0, "a buffer");
    }
    const std::string text = OnReadPinText(index);
    if (value > 0) {
      WidenInto(text, value, static_cast<char16_t*>(ptr));
    }
    return static_cast<wv_intptr>(text.size() + 1);
  }
  case GH_CAPTURE_MOUSE:
    OnCaptureMouse(window);
    return 0;
  case GH_RELEASE_MOUSE:
    OnReleaseMouse(window);
    return 0;
  case GH_IS_MOUSE_CAPTURED:
    return OnIsMouseCaptured(window) ? 1 : 0;
  default:
    return Refuse(side, WVMisbehaviourKind::UnknownOpcode, opcode, index, value);
  }
}

// --- The harmless answers ----------------------------------------------------------------------

void WVAnswerer::OnMisbehaviour(const WVMisbehaviour&) {}
std::int32_t WVAnswerer::PinRange(WVSide) {
  return -1;
}

void WVAnswerer::OnPinStatus(std::int32_t, std::int32_t, std::uint32_t) {}
wv_intptr WVAnswerer::OnQueryPin(std::int32_t) {
  return 0;
}
std::uint32_t WVAnswerer::OnSampleClock() {
  return 0;
}
void WVAnswerer::OnTimedData(std::int32_t, std::int32_t, std::uint32_t) {}
float* WVAnswerer::OnPinBuffer(std::int32_t) {
  return nullptr;
}
std::uint32_t WVAnswerer::OnBufferClock(std::int32_t) {
  return 0;
}
void WVAnswerer::OnSleep() {}
std::int32_t WVAnswerer::OnPinCount() {
  return 0;
}
void WVAnswerer::OnAddEvent(const WVEvent&) {}
void WVAnswerer::OnProcessFunctionChanged() {}

void WVAnswerer::OnRedraw() {}
void WVAnswerer::OnWritePinText(std::int32_t, const char*) {}
std::string WVAnswerer::OnReadPinText(std::int32_t) {
  return {};
}
WVValueWord WVAnswerer::OnReadPinValue(std::int32_t) {
  return {};
}
void WVAnswerer::OnWritePinValue(std::int32_t, std::int32_t, float) {}
void WVAnswerer::OnCaptureMouse(const WVWindowInfo*) {}
void WVAnswerer::OnReleaseMouse(const WVWindowInfo*) {}
bool WVAnswerer::OnIsMouseCaptured(const WVWindowInfo*) {
  return false;
}

} // namespace wvhost::kit
