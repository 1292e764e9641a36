/*
 * Carries calls both ways between the host and an editor. Host opcodes enter at DispatchEntry,
 * which finds the object through its record, and Dispatch unpacks the generic arguments for the
 * virtual operations. Pin reads, pin writes and window requests leave through CallHost, which
 * hands the same record back to the host's callback. Pin accessors hold just an index and an
 * editor pointer, so a pin value is fetched anew at each read.
 */
#include "wv_sdk2/WVGUI_base.h"

#include "wv_sdk2/wv_assert.h"

#include <bit>
#include <cstring>
#include <memory>

namespace {
// Named only inside WV_ASSERT, so it would be an unused constant where assertions are compiled
// out.
[[maybe_unused]] constexpr const char* SOURCE_FILE = "WVGUI_base";

// The one accessor per deliverable that GetPin hands out. Editors of a deliverable are driven
// from one thread at a time, which is what makes sharing it sound.
WVGuiPin& SharedAccessor(WVGUI_base& gui) {
  // These arguments count on the first call only; later calls get the accessor as it was last
  // aimed, so GetPin sets both fields again.
  static WVGuiPin accessor(0, gui);
  return accessor;
}
} // namespace

// --- WVGuiPin ------------------------------------------------------------------------------------

std::int32_t WVGuiPin::GetValueInt() {
  // The host writes its answer into this slot; zero is what the caller sees if nothing is written,
  // for instance without a callback.
  std::int32_t slot = 0;
  m_gui->CallHost(GH_READ_PIN_VALUE, m_index, 0, &slot, 0.0f);
  return slot;
}

float WVGuiPin::GetValueFloat() {
  float slot = 0.0f;
  m_gui->CallHost(GH_READ_PIN_VALUE, m_index, 0, &slot, 0.0f);
  return slot;
}

// The integer travels in the value argument with the float argument zero; SetValueFloat does the
// reverse under the same opcode.
void WVGuiPin::SetValueInt(std::int32_t v) {
  m_gui->CallHost(GH_WRITE_PIN_VALUE, m_index, v, nullptr, 0.0f);
}

void WVGuiPin::SetValueFloat(float f) {
  m_gui->CallHost(GH_WRITE_PIN_VALUE, m_index, 0, nullptr, f);
}

std::string WVGuiPin::GetValueText() {
  const auto* text =
      reinterpret_cast<const char*>(m_gui->CallHost(GH_READ_PIN_TEXT, m_index, 0, nullptr, 0.0f));
  return text != nullptr ? std::string(text) : std::string();
}

void WVGuiPin::SetValueText(const char* text) {
  m_gui->CallHost(GH_WRITE_PIN_TEXT, m_index, 0, const_cast<char*>(text), 0.0f);
}

std::u16string WVGuiPin::GetValueWideText() {
  const auto n =
      static_cast<std::int32_t>(m_gui->CallHost(GH_READ_PIN_WIDE_TEXT, m_index, 0, nullptr, 0.0f));
  if (n <= 0) {
    return {};
  }
  // The count includes the terminator: for "abc" n is 4, so four zeroed units are reserved and
  // index 3 is forced to 0 below.
  auto buffer = std::make_unique<char16_t[]>(static_cast<std::size_t>(n));
  m_gui->CallHost(GH_READ_PIN_WIDE_TEXT, m_index, n, buffer.get(), 0.0f);
  buffer[static_cast<std::size_t>(n) - 1] = 0; // never read past the reserved length
  return std::u16string(buffer.get());
}

// --- WVGUI_base ----------------------------------------------------------------------------------

WVGUI_base::WVGUI_base(WVGuiCallback callback, void* host_data) : wvaudioMaster(callback) {
  std::memset(&m_record, 0, sizeof m_record);
  m_record.magic = WV_GUI_MAGIC;
  m_record.dispatcher = &DispatchEntry;
  // Stored as a WVGUI_base pointer, the exact type DispatchEntry casts it back to.
  m_record.object = this;
  m_record.host_data = host_data;
  m_record.version = 1;
}

WVGUI_base::~WVGUI_base() = default;

wv_intptr WVGUI_base::Dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value,
                               void* ptr, float opt) {
  // Made for every opcode but not dereferenced here, so it does no harm when ptr carries something
  // else.
  const auto window = static_cast<WVWindowInfo*>(ptr);
  const WVPoint point{index, value};
  // Copies the bits instead of converting the number: a float whose pattern is 0x00000001 gives
  // flags 1, where a numeric conversion would give 0.
  const auto flags = std::bit_cast<std::uint32_t>(opt);
  switch (opcode) {
  case GD_OPEN:
    Open(index == 1);
    return 0;
  case GD_CLOSE:
    Close();
    // The record lives inside the object, so both end here; nothing after this may touch a member,
    // and the answer is a constant.
    delete this;
    return 1;
  case GD_PAINT:
    Paint(index, window);
    return 0;
  case GD_MOUSE_DOWN:
    MouseDown(window, flags, point);
    return 0;
  case GD_MOUSE_UP:
    MouseUp(window, flags, point);
    return 0;
  case GD_MOUSE_MOVE:
    MouseMove(window, flags, point);
    return 0;
  case GD_OPCODE_6:
    // Value goes first and index second, the reverse of the dispatcher's order.
    OnOpcode6(value, index, ptr);
    return 0;
  case GD_PIN_CHANGED: {
    // A local accessor gives each nested notification its own, untouched when the handler calls
    // GetPin.
    WVGuiPin pin(index, *this);
    PinChanged(&pin);
    return 0;
  }
  case GD_OPCODE_8:
    OnOpcode8(ptr);
    return 0;
  case GD_OPCODE_9:
    OnOpcode9(ptr);
    return 0;
  case GD_OPCODE_10:
    return OnOpcode10() ? 1 : 0;
  case GD_OPCODE_11:
    OnOpcode11(index);
    return 0;
  case GD_OPCODE_12:
    OnOpcode12(index);
    return 0;
  default:
    return 0;
  }
}

void WVGUI_base::Open(bool) {}
void WVGUI_base::Close() {}
void WVGUI_base::Paint(std::int32_t, WVWindowInfo*) {}
void WVGUI_base::MouseDown(WVWindowInfo*, std::uint32_t, WVPoint) {}
void WVGUI_base::MouseUp(WVWindowInfo*, std::uint32_t, WVPoint) {}
void WVGUI_base::MouseMove(WVWindowInfo*, std::uint32_t, WVPoint) {}
void WVGUI_base::OnOpcode8(void*) {}
void WVGUI_base::OnOpcode9(void*) {}
bool WVGUI_base::OnOpcode10() {
  return false;
}
void WVGUI_base::OnOpcode11(std::int32_t) {}
void WVGUI_base::OnOpcode12(std::int32_t) {}
void WVGUI_base::OnOpcode6(std::int32_t, std::int32_t, void*) {}
void WVGUI_base::PinChanged(WVGuiPin*) {}

wv_intptr WVGUI_base::CallHost(std::int32_t opcode, std::int32_t index, std::int32_t value,
                               void* ptr, float opt) {
  // An editor without a callback is a programming error; release builds answer 0.
  WV_ASSERT(wvaudioMaster, SOURCE_FILE);
  if (wvaudioMaster == nullptr) {
    return 0;
  }
  // The callback may re-enter Dispatch before it returns, so editor state must be consistent
  // before any request.
  return wvaudioMaster(&m_record, opcode, index, value, ptr, opt);
}

WVGuiPin* WVGUI_base::GetPin(std::int32_t index) {
  WVGuiPin& accessor = SharedAccessor(*this);
  accessor.m_index = index;
  accessor.m_gui = this;
  return &accessor;
}

void WVGUI_base::Redraw() {
  CallHost(GH_REDRAW);
}
void WVGUI_base::CaptureMouse(WVWindowInfo* window) {
  CallHost(GH_CAPTURE_MOUSE, 0, 0, window);
}
void WVGUI_base::ReleaseMouse(WVWindowInfo* window) {
  CallHost(GH_RELEASE_MOUSE, 0, 0, window);
}
bool WVGUI_base::IsMouseCaptured(WVWindowInfo* window) {
  return CallHost(GH_IS_MOUSE_CAPTURED, 0, 0, window) != 0;
}
wv_intptr WVGUI_base::CallHostOpcode8(std::int32_t index, std::int32_t value, void* ptr) {
  return CallHost(GH_OPCODE_8, index, value, ptr, 0.0f);
}

wv_intptr WV_CDECL WVGUI_base::DispatchEntry(WVGuiRecord* record, std::int32_t opcode,
                                             std::int32_t index, std::int32_t value, void* ptr,
                                             float opt) noexcept {
  // The call is virtual, so an override of Dispatch sees the opcode first. Being noexcept, an
  // exception escaping a handler ends the program instead of unwinding into the host.
  return static_cast<WVGUI_base*>(record->object)->Dispatch(opcode, index, value, ptr, opt);
}
