/*
 * Plays the host for a module's editor: it makes the editor record, drives it with open, paint,
 * mouse and pin calls, and answers the requests that come back. After Create, calls into the
 * editor pass through Dispatch, which remembers the running call and the active editor so that
 * notes can name them. Requests return through Callback and the kit to the On... handlers, which
 * work on the stored pin values, texts and capture state; a write is reported back to the editor
 * through Dispatch again. Misconduct is noted in the caller's audit and does not stop the run.
 * Create must succeed before anything is dispatched.
 */
#include "editor_host.h"

#include "isolate.h"

#include "host/core/platform.h"

#include <bit>
#include <cstdio>

namespace wvhost::validate {
namespace {

// The editor the host is calling into, which a request with a strange record came from.
WVEditorHost* g_active_editor = nullptr;

// An editor's writes are reported back to it at most this deep before the host calls it a loop.
constexpr int VL_MAX_ECHO_DEPTH = 16;

} // namespace

WVEditorHost::WVEditorHost(WVLoadedPlugin& plugin, WVAudit& audit,
                           const std::vector<WVPinDescription>& pins)
    : m_plugin(plugin), m_audit(audit), m_pins(pins) {
  // The panel size until the first Resize.
  m_window.info = {160, 100};
  for (const WVPinDescription& pin : m_pins) {
    const WVValue value = DefaultValue(pin);
    // Each pin's value is kept as one 32-bit word. Float kinds store the bits of the number, so
    // 1.0f is held as 0x3F800000 and not as 1. m_values and m_texts both have one entry per pin,
    // in the order of m_pins.
    m_values.push_back(pin.props.datatype == DT_FLOAT || pin.props.datatype == DT_FSAMPLE
                           ? std::bit_cast<std::int32_t>(value.number)
                           : value.integer);
    m_texts.push_back(pin.props.datatype == DT_TEXT ? value.text : pin.DefaultText());
  }
}

WVEditorHost::~WVEditorHost() {
  // The record is null if Create failed or Close was already called; in both cases no GD_CLOSE may
  // be sent.
  if (m_record != nullptr) {
    Close();
  }
  // Comes last, because the editor can still send requests while Close is running.
  kit::UnregisterHost(this);
}

bool WVEditorHost::Create(void* host_data) {
  SetStep("makeModule(0, 2)");
  m_during = "makeModule(0, 2)";
  void* made = nullptr;
  {
    // The editor may call the host from its constructor, before its record is known.
    kit::WVConstructing constructing(this, kit::WVSide::Editor, false);
    // host_data is handed over unchanged, since the layout check compares it bit for bit.
    made =
        m_plugin.make_module(0, 2, reinterpret_cast<WVAudioMasterCallback>(&Callback), host_data);
  }
  m_during = "no call";
  if (made == nullptr) {
    return false;
  }
  // Until this line m_record is null, so writes sent from the editor's constructor are stored but
  // not echoed.
  m_record = static_cast<WVGuiRecord*>(made);
  kit::Register(m_record, this, kit::WVSide::Editor);
  return true;
}

wv_intptr WVEditorHost::Dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                 void* ptr, float opt) {
  const kit::WVCodeName* entry = kit::FindEditorOpcode(opcode);
  const char* name = entry != nullptr ? entry->symbol : "an unknown editor opcode";
  SetStep("%s (index %d, value %d) on a %dx%d panel", name, index, value, m_window.info.width,
          m_window.info.height);
  // Calls can nest: an editor that writes a pin while painting gets GD_PIN_CHANGED before GD_PAINT
  // has returned. The outer name and editor are saved and put back, so that later requests of the
  // same paint are again attributed to GD_PAINT.
  const char* outer = m_during;
  WVEditorHost* const outer_editor = g_active_editor;
  m_during = name;
  g_active_editor = this;
  const wv_intptr result = m_record->dispatcher(m_record, opcode, index, value, ptr, opt);
  m_during = outer;
  g_active_editor = outer_editor;
  return result;
}

wv_intptr WVEditorHost::Open(bool flag) {
  return Dispatch(GD_OPEN, flag ? 1 : 0);
}

bool WVEditorHost::Close() {
  // The record stays registered during GD_CLOSE, so that requests sent while closing can still be
  // matched to this host. Afterwards it is forgotten, which keeps the destructor from closing
  // twice.
  const wv_intptr result = Dispatch(GD_CLOSE);
  kit::Unregister(m_record);
  m_record = nullptr;
  return result == 1;
}

void WVEditorHost::Resize(std::int32_t width, std::int32_t height) {
  // Nothing is sent to the editor. It learns the new size from the window record passed with the
  // next paint or mouse call.
  m_window.info.width = width;
  m_window.info.height = height;
}

void WVEditorHost::Paint() {
  // Cleared before the call, so that a redraw requested during painting remains set afterwards.
  m_redraw = false;
  std::int32_t left = 0;
  wv_intptr result = 0;
  const auto paint = [&](std::int32_t hdc) {
    // Counted directly around the dispatch, so drawing objects made before the call do not matter:
    // 12 before and 14 after means 2 were left behind.
    const std::int32_t before = platform::LiveDrawingObjects();
    result = Dispatch(GD_PAINT, hdc, 0, &m_window.info, 0.0f);
    left = platform::LiveDrawingObjects() - before;
  };
  std::string reason;
  if (!platform::PaintSurface(m_window.info.width, m_window.info.height, paint, reason)) {
    paint(0); // a panel no surface can be made for still gets its paint call, without a surface
  }
  if (left != 0) {
    m_audit.Note(WVAuditKind::brushes, "left " + std::to_string(left) + " brush" +
                                           (left == 1 ? "" : "es") +
                                           " undeleted after GD_PAINT on a " + Size() + " panel");
  }
  if (result != 0) {
    m_audit.Note(WVAuditKind::editor_requests, "GD_PAINT answered " + std::to_string(result) +
                                                   ", not 0, on a " + Size() + " panel");
  }
}

void WVEditorHost::Mouse(std::int32_t opcode, std::int32_t x, std::int32_t y, std::uint32_t flags) {
  // The float parameter carries the bits of the flags, not their numeric value; converting the
  // number instead would give the editor a different pattern.
  const wv_intptr result = Dispatch(opcode, x, y, &m_window.info, std::bit_cast<float>(flags));
  if (result != 0) {
    m_audit.Note(WVAuditKind::editor_requests, "mouse opcode " + std::to_string(opcode) +
                                                   " answered " + std::to_string(result) +
                                                   ", not 0, on a " + Size() + " panel");
  }
  // Checked only after the call has returned, since the editor may release the mouse while
  // handling it. The capture is then dropped, so that one forgotten release is noted once and does
  // not carry over into the next press.
  if (opcode == GD_MOUSE_UP && m_captured) {
    m_audit.Note(WVAuditKind::capture, "kept the mouse captured after GD_MOUSE_UP at (" +
                                           std::to_string(x) + ", " + std::to_string(y) +
                                           ") on a " + Size() + " panel");
    m_captured = false;
  }
}

void WVEditorHost::SetValue(std::int32_t pin, std::int32_t value, bool report) {
  // A pin outside the range is not stored, but the report below is still sent, so a caller can see
  // how the editor takes it. For float pins `value` must already hold the number's bits.
  if (pin >= 0 && pin < pin_count()) {
    m_values[static_cast<std::size_t>(pin)] = value;
  }
  if (report) {
    Dispatch(GD_PIN_CHANGED, pin);
  }
}

void WVEditorHost::SetText(std::int32_t pin, const std::string& text, bool report) {
  if (pin >= 0 && pin < pin_count()) {
    m_texts[static_cast<std::size_t>(pin)] = text;
  }
  // The text is stored before the report, so that an editor which reads the pin while handling it
  // gets the new one.
  if (report) {
    Dispatch(GD_PIN_CHANGED, pin);
  }
}

std::string WVEditorHost::Size() const {
  return std::to_string(m_window.info.width) + "x" + std::to_string(m_window.info.height);
}

std::string WVEditorHost::Where() const {
  char text[128];
  // snprintf cuts the text at the buffer's size and still ends it with a null.
  std::snprintf(text, sizeof text, "(during %s on a %dx%d panel)", m_during, m_window.info.width,
                m_window.info.height);
  return text;
}

wv_intptr WV_CDECL WVEditorHost::Callback(WVGuiRecord* record, std::int32_t opcode,
                                          std::int32_t index, std::int32_t value, void* ptr,
                                          float opt) {
  // A static function with no host of its own; the host is looked up from the record, and
  // OnStrayRequest takes the requests whose record does not fit.
  return kit::DispatchCall(kit::WVSide::Editor, record, opcode, index, value, ptr, opt,
                           &OnStrayRequest);
}

void WVEditorHost::OnStrayRequest(std::int32_t opcode) {
  // The record cannot tell who sent the request, so it is charged to the editor being called at
  // the moment. Outside any call there is nobody to charge and nothing is noted.
  if (g_active_editor != nullptr) {
    g_active_editor->m_audit.Note(WVAuditKind::editor_requests,
                                  "sent request " + std::to_string(opcode) +
                                      " with a record that is not its own (the host answered "
                                      "0) " +
                                      g_active_editor->Where(),
                                  "stray");
  }
}

void WVEditorHost::Echo(std::int32_t index) {
  if (!m_echo || m_record == nullptr) {
    return;
  }
  // An editor that writes a pin each time it is told of a change would recurse without end.
  // Sixteen nested reports are sent; the next write is stored and noted, but not reported, which
  // ends the recursion.
  if (m_depth >= VL_MAX_ECHO_DEPTH) {
    m_audit.Note(WVAuditKind::editor_requests, "kept writing pin " + std::to_string(index) +
                                                   " from the reports of its own "
                                                   "writes, " +
                                                   std::to_string(VL_MAX_ECHO_DEPTH) +
                                                   " levels deep " + Where());
    return;
  }
  // A host may report the write back before the write request returns.
  ++m_depth;
  Dispatch(GD_PIN_CHANGED, index);
  --m_depth;
}

// --- The answers to the editor's requests -------------------------------------------------------

void WVEditorHost::OnMisbehaviour(const kit::WVMisbehaviour& m) {
  // A std::string must not be built from a null pointer, so a missing name becomes empty text.
  const std::string name = m.Name() != nullptr ? m.Name() : "";
  switch (m.kind) {
  case kit::WVMisbehaviourKind::UnknownOpcode:
    m_audit.Note(WVAuditKind::editor_requests,
                 "sent the unknown request " + std::to_string(m.opcode) + " (index " +
                     std::to_string(m.index) + ") " + Where(),
                 "unknown " + std::to_string(m.opcode));
    return;
  case kit::WVMisbehaviourKind::NoSuchPin:
    m_audit.Note(WVAuditKind::editor_requests,
                 "sent " + name + " for pin " + std::to_string(m.index) +
                     ", but the module declares " + std::to_string(m.pins) + " pins " + Where());
    return;
  case kit::WVMisbehaviourKind::NullArgument:
    m_audit.Note(WVAuditKind::editor_requests, "sent " + name + " for pin " +
                                                   std::to_string(m.index) + " without " +
                                                   m.argument + " " + Where());
    return;
  }
}

std::int32_t WVEditorHost::PinRange(kit::WVSide) {
  return pin_count();
}

void WVEditorHost::OnRedraw() {
  m_redraw = true;
}

void WVEditorHost::OnWritePinText(std::int32_t pin, const char* text) {
  // Stored before Echo, because the editor may read the pin back while handling GD_PIN_CHANGED.
  // The pin must be within PinRange and the text not null.
  m_texts[static_cast<std::size_t>(pin)] = text; // copied before the request returns
  Echo(pin);
}

std::string WVEditorHost::OnReadPinText(std::int32_t pin) {
  return m_texts[static_cast<std::size_t>(pin)];
}

kit::WVValueWord WVEditorHost::OnReadPinValue(std::int32_t pin) {
  // Float pins come back as the stored bits in an integer word.
  return kit::WVValueWord::Integer(m_values[static_cast<std::size_t>(pin)]);
}

void WVEditorHost::OnWritePinValue(std::int32_t pin, std::int32_t integer, float number) {
  const auto p = static_cast<std::size_t>(pin);
  // The pin's declared type decides which argument counts: float pins take `number`, the others
  // `integer`. A bool is reduced to 0 or 1, so a written 7 reads back as 1.
  if (m_pins[p].props.datatype == DT_FLOAT) {
    m_values[p] = std::bit_cast<std::int32_t>(number);
  } else if (m_pins[p].props.datatype == DT_BOOL) {
    m_values[p] = integer != 0 ? 1 : 0;
  } else {
    m_values[p] = integer;
  }
  Echo(pin);
}

// The mouse-capture requests, each with the window record the host passed.
void WVEditorHost::CheckWindow(std::int32_t opcode, const WVWindowInfo* window) {
  // The address is compared, not the contents: a copy with the same width and height is still
  // noted. The request itself is carried out either way.
  if (window != &m_window.info) {
    m_audit.Note(WVAuditKind::editor_requests,
                 "sent a mouse-capture request (" + std::to_string(opcode) +
                     ") with a window record other than the one the host passed " + Where());
  }
}

void WVEditorHost::OnCaptureMouse(const WVWindowInfo* window) {
  CheckWindow(GH_CAPTURE_MOUSE, window);
  m_captured = true;
}

void WVEditorHost::OnReleaseMouse(const WVWindowInfo* window) {
  CheckWindow(GH_RELEASE_MOUSE, window);
  m_captured = false;
}

bool WVEditorHost::OnIsMouseCaptured(const WVWindowInfo* window) {
  CheckWindow(GH_IS_MOUSE_CAPTURED, window);
  // Answers what the last capture or release request left, or false once Mouse has dropped a
  // capture that outlived its release.
  return m_captured;
}

} // namespace wvhost::validate
