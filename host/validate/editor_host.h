// The validator's editor-side host: answers every request of the editor boundary, keeps a value
// and a text per declared pin, reports an editor's writes back to it before the write returns,
// paints into surfaces of the drawing layer, and audits every request.
#pragma once

#include "plugin_host.h"

#include "host/core/answerer.h"

#include "wv_sdk2/wv_gui_boundary.h"

#include <string>
#include <vector>

namespace wvhost::validate {

class WVEditorHost final : public kit::WVAnswerer {
public:
  WVEditorHost(WVLoadedPlugin& plugin, WVAudit& audit, const std::vector<WVPinDescription>& pins);
  ~WVEditorHost(); // sends GD_CLOSE if the editor is still alive
  WVEditorHost(const WVEditorHost&) = delete;
  WVEditorHost& operator=(const WVEditorHost&) = delete;

  // makeModule(0, 2) with this host's callback; false when it answered null.
  bool Create(void* host_data = nullptr);
  WVGuiRecord* record() const { return m_record; }

  wv_intptr Dispatch(std::int32_t opcode, std::int32_t index = 0, std::int32_t value = 0,
                     void* ptr = nullptr, float opt = 0.0f);
  wv_intptr Open(bool flag);
  bool Close(); // GD_CLOSE; true when it answered 1

  // Sets the panel size used by the paint and mouse opcodes.
  void Resize(std::int32_t width, std::int32_t height);
  // Paints into a fresh surface of the panel's size; audits brushes and the answer.
  void Paint();
  // A mouse opcode at (x, y) with the raw flags bits.
  void Mouse(std::int32_t opcode, std::int32_t x, std::int32_t y, std::uint32_t flags);
  // Sets a pin's value or text from outside and, if asked, reports it (GD_PIN_CHANGED).
  void SetValue(std::int32_t pin, std::int32_t value, bool report);
  void SetText(std::int32_t pin, const std::string& text, bool report);
  void set_echo(bool echo) { m_echo = echo; }
  bool redraw_pending() const { return m_redraw; }
  std::int32_t pin_count() const { return static_cast<std::int32_t>(m_pins.size()); }
  const WVPinDescription& pin(std::int32_t index) const {
    return m_pins[static_cast<std::size_t>(index)];
  }

  static wv_intptr WV_CDECL Callback(WVGuiRecord* record, std::int32_t opcode, std::int32_t index,
                                     std::int32_t value, void* ptr, float opt);

private:
  // The answers to the editor's requests, each audited.
  void OnMisbehaviour(const kit::WVMisbehaviour& misbehaviour) override;
  std::int32_t PinRange(kit::WVSide side) override;
  void OnRedraw() override;
  void OnWritePinText(std::int32_t pin, const char* text) override;
  std::string OnReadPinText(std::int32_t pin) override;
  kit::WVValueWord OnReadPinValue(std::int32_t pin) override;
  void OnWritePinValue(std::int32_t pin, std::int32_t integer, float number) override;
  void OnCaptureMouse(const WVWindowInfo* window) override;
  void OnReleaseMouse(const WVWindowInfo* window) override;
  bool OnIsMouseCaptured(const WVWindowInfo* window) override;
  // A request with a record no editor answers for, while the host calls into one.
  static void OnStrayRequest(std::int32_t opcode);
  // The host's window record: the two fields the editor reads, then room the host keeps.
  struct Window {
    WVWindowInfo info;
    std::int32_t reserved[14];
  };

  // A mouse-capture request must hand back the window record the host passed.
  void CheckWindow(std::int32_t opcode, const WVWindowInfo* window);
  void Echo(std::int32_t index);
  std::string Where() const;
  std::string Size() const; // the panel as WxH

  WVLoadedPlugin& m_plugin;
  WVAudit& m_audit;
  std::vector<WVPinDescription> m_pins;
  WVGuiRecord* m_record = nullptr;
  Window m_window{};
  std::vector<std::int32_t> m_values;
  std::vector<std::string> m_texts;
  bool m_captured = false;
  bool m_echo = true;
  bool m_redraw = false;
  int m_depth = 0;
  const char* m_during = "no call";
};

} // namespace wvhost::validate
