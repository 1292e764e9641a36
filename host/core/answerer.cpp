// The decoding of the host calls and editor requests, written once for every host.
#include "host/core/answerer.h"

#include <bit>
#include <cstring>

namespace wvhost::kit {

// The opcode is looked up in the table of the side the call came from, so the name is right only
// while side and opcode are kept together.
const char* WVMisbehaviour::Name() const {
  const WVCodeName* entry =
      side == WVSide::Processing ? FindHostCall(opcode) : FindEditorRequest(opcode);
  return entry != nullptr ? entry->symbol : nullptr;
}

// The conversion is modulo 2^32 and so keeps the two's complement bits: -1 becomes 0xFFFFFFFF.
WVValueWord WVValueWord::Integer(std::int32_t value) {
  return {static_cast<std::uint32_t>(value)};
}

// Copies the bit pattern, not the number: 1.0f gives 0x3F800000, where a numeric cast would give
// 1.
WVValueWord WVValueWord::Float(float value) {
  return {std::bit_cast<std::uint32_t>(value)};
}

// Passing *this as a WVAnswerer sends the host calls through the virtual table. Only editor
// requests use opt.
wv_intptr WVAnswerer::AnswerCall(WVSide side, std::int32_t opcode, std::int32_t index,
                                 std::int32_t value, void* ptr, float opt) {
  return side == WVSide::Processing ? AnswerHostCall(*this, opcode, index, value, ptr)
                                    : AnswerEditor(opcode, index, value, ptr, opt);
}

// Returns 0 so that a decoder can report and answer in one statement. The argument text is passed
// on as a bare pointer, not copied.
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

wv_intptr WVAnswerer::AnswerEditor(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                   void* ptr, float opt) {
  constexpr WVSide SIDE = WVSide::Editor;
  // Must come before the switch, whose default case would report any of these opcodes it has no
  // case for as unknown.
  if (IsIgnoredEditorRequest(opcode)) {
    return 0;
  }
  const auto* window = static_cast<const WVWindowInfo*>(ptr);
  switch (opcode) {
  case GH_REDRAW:
    OnRedraw();
    return 0;
  case GH_WRITE_PIN_TEXT:
    // The pin is judged before the pointer, so a call wrong in both is reported once, as
    // NoSuchPin.
    if (!PinInRange(*this, SIDE, opcode, index, value)) {
      return 0;
    }
    if (ptr == nullptr) {
      return Refuse(SIDE, WVMisbehaviourKind::NullArgument, opcode, index, value, 0, "a text");
    }
    OnWritePinText(index, static_cast<const char*>(ptr));
    return 0;
  case GH_READ_PIN_TEXT:
    if (!PinInRange(*this, SIDE, opcode, index, value)) {
      return 0;
    }
    // Held in a member because the returned pointer must outlive this call; a local string would
    // leave it dangling.
    m_read_text = OnReadPinText(index); // valid until the editor's next request
    return reinterpret_cast<wv_intptr>(m_read_text.c_str());
  case GH_READ_PIN_VALUE: {
    if (!PinInRange(*this, SIDE, opcode, index, value)) {
      return 0;
    }
    if (ptr == nullptr) {
      return Refuse(SIDE, WVMisbehaviourKind::NullArgument, opcode, index, value, 0, "a slot");
    }
    const WVValueWord word = OnReadPinValue(index);
    // The value travels through the slot, and the answer is 0 on success too. memcpy asks no
    // alignment of the editor's pointer.
    std::memcpy(ptr, &word.bits, sizeof word.bits);
    return 0;
  }
  case GH_WRITE_PIN_VALUE:
    if (PinInRange(*this, SIDE, opcode, index, value)) {
      OnWritePinValue(index, value, opt);
    }
    return 0;
  case GH_READ_PIN_WIDE_TEXT: {
    // value 0 asks the length with the terminator; value N fills the editor's N units.
    if (!PinInRange(*this, SIDE, opcode, index, value)) {
      return 0;
    }
    // A null buffer is fine for a length query; a negative value passes as one too, since both
    // tests ask for value > 0.
    if (value > 0 && ptr == nullptr) {
      return Refuse(SIDE, WVMisbehaviourKind::NullArgument, opcode, index, value, 0, "a buffer");
    }
    const std::string text = OnReadPinText(index);
    if (value > 0) {
      WidenInto(text, value, static_cast<char16_t*>(ptr));
    }
    // The full length, whatever N was: "abc" answers 4 even when value is 2.
    return static_cast<wv_intptr>(text.size() + 1);
  }
  case GH_CAPTURE_MOUSE:
    // The pointer goes on unchecked, so handlers must expect null.
    OnCaptureMouse(window);
    return 0;
  case GH_RELEASE_MOUSE:
    OnReleaseMouse(window);
    return 0;
  case GH_IS_MOUSE_CAPTURED:
    return OnIsMouseCaptured(window) ? 1 : 0;
  default:
    return Refuse(SIDE, WVMisbehaviourKind::UnknownOpcode, opcode, index, value);
  }
}

// --- The harmless answers ----------------------------------------------------------------------

void WVAnswerer::OnRedraw() {}
void WVAnswerer::OnWritePinText(std::int32_t, const char*) {}
// An empty text still gives the editor a valid pointer, and a wide length of 1 for the terminator.
std::string WVAnswerer::OnReadPinText(std::int32_t) {
  return {};
}
// Zero bits read as 0 for integer pins and as 0.0f for float pins.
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
