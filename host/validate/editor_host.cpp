#include "editor_host.h"

#include "isolate.h"

#include "gdi/gdi.h"

#include <bit>
#include <cstdio>
#include <cstring>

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
  m_window.info = {160, 100};
  for (const WVPinDescription& pin : m_pins) {
    const WVPinValue value = DefaultValue(pin);
    m_values.push_back(pin.props.datatype == DT_FLOAT ? std::bit_cast<std::int32_t>(value.as_float)
                                                      : value.as_int);
    m_texts.push_back(pin.props.datatype == DT_TEXT ? value.as_text : pin.DefaultText());
  }
}

WVEditorHost::~WVEditorHost() {
  if (m_record != nullptr) {
    Close();
  }
  kit::UnregisterHost(this);
}

bool WVEditorHost::Create(void* host_data) {
  SetStep("makeModule(0, 2)");
  m_during = "makeModule(0, 2)";
  void* made = nullptr;
  {
    // The editor may call the host from its constructor, before its record is known.
    kit::WVConstructing constructing(this, kit::WVSide::Editor, false);
    made =
        m_plugin.make_module(0, 2, reinterpret_cast<WVAudioMasterCallback>(&Callback), host_data);
  }
  m_during = "no call";
  if (made == nullptr) {
    return false;
  }
  m_record = static_cast<WVGuiRecord*>(made);
  kit::Register(m_record, this, kit::WVSide::Editor);
  return true;
}

wv_intptr WVEditorHost::Dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                 void* ptr, float opt) {
  static const char* const kNames[] = {
      "GD_OPEN",       "GD_CLOSE",     "GD_PAINT",       "GD_MOUSE_DOWN", "GD_MOUSE_UP",
      "GD_MOUSE_MOVE", "GD_OPCODE_6",  "GD_PIN_CHANGED", "GD_OPCODE_8",   "GD_OPCODE_9",
      "GD_OPCODE_10",  "GD_OPCODE_11", "GD_OPCODE_12"};
  const char* name = opcode >= 0 && opcode <= 12 ? kNames[opcode] : "an unknown editor opcode";
  SetStep("%s (index %d, value %d) on a %dx%d panel", name, index, value, m_window.info.width,
          m_window.info.height);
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
  const wv_intptr result = Dispatch(GD_CLOSE);
  kit::Unregister(m_record);
  m_record = nullptr;
  return result == 1;
}

void WVEditorHost::Resize(std::int32_t width, std::int32_t height) {
  m_window.info.width = width;
  m_window.info.height = height;
}

void WVEditorHost::Paint() {
  m_redraw = false;
  const HDC hdc = WVGdiCreateSurface(m_window.info.width, m_window.info.height);
  const std::int32_t brushes = WVGdiLiveBrushCount();
  const wv_intptr result =
      Dispatch(GD_PAINT, static_cast<std::int32_t>(hdc), 0, &m_window.info, 0.0f);
  const std::int32_t left = WVGdiLiveBrushCount() - brushes;
  if (left != 0) {
    m_audit.Note(WVAuditKind::brushes, "left " + std::to_string(left) + " brush" +
                                           (left == 1 ? "" : "es") +
                                           " undeleted after GD_PAINT on a " + Size() + " panel");
  }
  if (result != 0) {
    m_audit.Note(WVAuditKind::editor_requests, "GD_PAINT answered " + std::to_string(result) +
                                                   ", not 0, on a " + Size() + " panel");
  }
  WVGdiDestroySurface(hdc);
}

void WVEditorHost::Mouse(std::int32_t opcode, std::int32_t x, std::int32_t y, std::uint32_t flags) {
  const wv_intptr result = Dispatch(opcode, x, y, &m_window.info, std::bit_cast<float>(flags));
  if (result != 0) {
    m_audit.Note(WVAuditKind::editor_requests, "mouse opcode " + std::to_string(opcode) +
                                                   " answered " + std::to_string(result) +
                                                   ", not 0, on a " + Size() + " panel");
  }
  if (opcode == GD_MOUSE_UP && m_captured) {
    m_audit.Note(WVAuditKind::capture, "kept the mouse captured after GD_MOUSE_UP at (" +
                                           std::to_string(x) + ", " + std::to_string(y) +
                                           ") on a " + Size() + " panel");
    m_captured = false;
  }
}

void WVEditorHost::SetValue(std::int32_t pin, std::int32_t value, bool report) {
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
  if (report) {
    Dispatch(GD_PIN_CHANGED, pin);
  }
}

std::string WVEditorHost::Size() const {
  return std::to_string(m_window.info.width) + "x" + std::to_string(m_window.info.height);
}

std::string WVEditorHost::Where() const {
  char text[128];
  std::snprintf(text, sizeof text, "(during %s on a %dx%d panel)", m_during, m_window.info.width,
                m_window.info.height);
  return text;
}

wv_intptr WV_CDECL WVEditorHost::Callback(WVGuiRecord* record, std::int32_t opcode,
                                          std::int32_t index, std::int32_t value, void* ptr,
                                          float opt) {
  return kit::DispatchCall(kit::WVSide::Editor, record, opcode, index, value, ptr, opt,
                           &OnStrayRequest);
}

void WVEditorHost::OnStrayRequest(std::int32_t opcode) {
  if (g_active_editor != nullptr) {
    g_active_editor->m_audit.Note(WVAuditKind::editor_requests,
                                  "sent request " + std::to_string(opcode) +
                                      " with a record that is not its own (the host answered "
                                      "0) " +
                                      g_active_editor->Where(),
                                  "stray");
  }
}

bool WVEditorHost::CheckPin(const char* request, std::int32_t index) {
  if (index >= 0 && index < pin_count()) {
    return true;
  }
  m_audit.Note(WVAuditKind::editor_requests,
               std::string("sent ") + request + " for pin " + std::to_string(index) +
                   ", but the module declares " + std::to_string(pin_count()) + " pins " + Where());
  return false;
}

void WVEditorHost::Echo(std::int32_t index) {
  if (!m_echo || m_record == nullptr) {
    return;
  }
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

// The mouse-capture requests, each with the window record the host passed.
wv_intptr WVEditorHost::Capture(std::int32_t opcode, const void* window) {
  if (window != &m_window.info) {
    m_audit.Note(WVAuditKind::editor_requests,
                 "sent a mouse-capture request (" + std::to_string(opcode) +
                     ") with a window record other than the one the host passed " + Where());
  }
  if (opcode == GH_CAPTURE_MOUSE) {
    m_captured = true;
  } else if (opcode == GH_RELEASE_MOUSE) {
    m_captured = false;
  }
  return opcode == GH_IS_MOUSE_CAPTURED && m_captured ? 1 : 0;
}

wv_intptr WVEditorHost::AnswerCall(kit::WVSide, std::int32_t opcode, std::int32_t index,
                                   std::int32_t value, void* ptr, float opt) {
  const auto pin = static_cast<std::size_t>(index);
  if (kit::IsIgnoredEditorRequest(opcode)) {
    return 0;
  }
  switch (opcode) {
  case GH_REDRAW:
    m_redraw = true;
    return 0;
  case GH_WRITE_PIN_TEXT:
    if (!CheckPin("GH_WRITE_PIN_TEXT", index)) {
      return 0;
    }
    if (ptr == nullptr) {
      m_audit.Note(WVAuditKind::editor_requests, "sent GH_WRITE_PIN_TEXT for pin " +
                                                     std::to_string(index) + " without a text " +
                                                     Where());
      return 0;
    }
    m_texts[pin] = static_cast<const char*>(ptr); // copied before the request returns
    Echo(index);
    return 0;
  case GH_READ_PIN_TEXT:
    if (!CheckPin("GH_READ_PIN_TEXT", index)) {
      return 0;
    }
    m_handed_out = m_texts[pin]; // valid until the editor's next request
    return reinterpret_cast<wv_intptr>(m_handed_out.c_str());
  case GH_READ_PIN_VALUE:
    if (!CheckPin("GH_READ_PIN_VALUE", index)) {
      return 0;
    }
    if (ptr == nullptr) {
      m_audit.Note(WVAuditKind::editor_requests, "sent GH_READ_PIN_VALUE for pin " +
                                                     std::to_string(index) + " without a slot " +
                                                     Where());
      return 0;
    }
    std::memcpy(ptr, &m_values[pin], sizeof(std::int32_t));
    return 0;
  case GH_WRITE_PIN_VALUE:
    if (!CheckPin("GH_WRITE_PIN_VALUE", index)) {
      return 0;
    }
    if (m_pins[pin].props.datatype == DT_FLOAT) {
      m_values[pin] = std::bit_cast<std::int32_t>(opt);
    } else if (m_pins[pin].props.datatype == DT_BOOL) {
      m_values[pin] = value != 0 ? 1 : 0;
    } else {
      m_values[pin] = value;
    }
    Echo(index);
    return 0;
  case GH_READ_PIN_WIDE_TEXT: {
    if (!CheckPin("GH_READ_PIN_WIDE_TEXT", index)) {
      return 0;
    }
    const std::string& text = m_texts[pin];
    if (value <= 0) {
      return static_cast<wv_intptr>(text.size() + 1);
    }
    if (ptr == nullptr) {
      m_audit.Note(WVAuditKind::editor_requests,
                   "sent GH_READ_PIN_WIDE_TEXT with a length but no buffer " + Where());
      return 0;
    }
    return static_cast<wv_intptr>(kit::WidenInto(text, value, static_cast<char16_t*>(ptr)) + 1);
  }
  case GH_CAPTURE_MOUSE:
  case GH_RELEASE_MOUSE:
  case GH_IS_MOUSE_CAPTURED:
    return Capture(opcode, ptr);
  default:
    m_audit.Note(WVAuditKind::editor_requests,
                 "sent the unknown request " + std::to_string(opcode) + " (index " +
                     std::to_string(index) + ") " + Where(),
                 "unknown " + std::to_string(opcode));
    return 0;
  }
}

} // namespace wvhost::validate
