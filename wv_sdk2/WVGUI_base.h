// Base class of every deliverable's editor-side class `GuiModule`.
//
// It owns the editor's boundary record and turns the editor opcodes into the virtual operations
// below. An editor reads and writes pin values only through host requests (WVGuiPin), never from
// memory shared with the processing side.
//
// States: constructed (a derived constructor may already send host requests) -> GD_OPEN once ->
// any sequence of paint, mouse and pin-changed opcodes, all from one thread at a time; a host
// request may re-enter the dispatcher before it returns -> GD_CLOSE destroys the object.
#pragma once

#include "wv_sdk2/wv_gui_boundary.h"

#include <string>

class WVGUI_base;

// Addresses one pin of one editor by its declared index. Owns nothing.
class WVGuiPin {
public:
  WVGuiPin(std::int32_t index, WVGUI_base& gui) : m_index(index), m_gui(&gui) {}

  std::int32_t GetIndex() const { return m_index; }
  // The pin's value read into a 4-byte slot (GH_READ_PIN_VALUE): an integer (true is 1) ...
  std::int32_t GetValueInt();
  // ... or a float.
  float GetValueFloat();
  void SetValueInt(std::int32_t v);
  void SetValueFloat(float f);
  // A copy of the host's text; a null answer reads as empty.
  std::string GetValueText();
  // The host copies the text before returning; it may report the change back meanwhile.
  void SetValueText(const char* text);
  // Asks for the length (terminator included), then for the text; a length of 0 or less reads
  // as empty without the second request.
  std::u16string GetValueWideText();

private:
  friend class WVGUI_base;
  std::int32_t m_index;
  WVGUI_base* m_gui;
};

class WVGUI_base {
public:
  WVGUI_base(WVGuiCallback callback, void* host_data);
  WVGUI_base(const WVGUI_base&) = delete;
  WVGUI_base& operator=(const WVGUI_base&) = delete;

  // --- Virtual operations, in table order; defaults do nothing. ---
  // Each carries its call context: [side, when it is called] and what it returns. All editors of
  // a deliverable are driven from one thread at a time.

  // [editor side, GD_CLOSE, after Close] The editor's own destructor runs first.
  virtual ~WVGUI_base();
  // [editor side, any state, from DispatchEntry; may be re-entered from inside a host request]
  // Returns the opcode's answer (GD_*); unknown opcodes return 0 and change nothing.
  virtual wv_intptr Dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value, void* ptr,
                             float opt);
  // [editor side, GD_OPEN, once, before any paint or mouse opcode] `flag` is true only when the
  // host sent index 1.
  virtual void Open(bool flag);
  // [editor side, GD_CLOSE, before destruction]
  virtual void Close();
  // [editor side, GD_PAINT, after GD_OPEN] `hdc` is the 32-bit device-context handle to draw on.
  virtual void Paint(std::int32_t hdc, WVWindowInfo* window);
  // [editor side, GD_MOUSE_DOWN / GD_MOUSE_UP / GD_MOUSE_MOVE, after GD_OPEN] `flags` is the raw
  // 32-bit pattern of the opcode's float argument.
  virtual void MouseDown(WVWindowInfo* window, std::uint32_t flags, WVPoint point);
  virtual void MouseUp(WVWindowInfo* window, std::uint32_t flags, WVPoint point);
  virtual void MouseMove(WVWindowInfo* window, std::uint32_t flags, WVPoint point);
  // [editor side, GD_OPCODE_8 / GD_OPCODE_9, any state]
  virtual void OnOpcode8(void* ptr);
  virtual void OnOpcode9(void* ptr);
  // [editor side, GD_OPCODE_10, any state] Its answer is the opcode's: true gives 1. False here.
  virtual bool OnOpcode10();
  // [editor side, GD_OPCODE_11 / GD_OPCODE_12 / GD_OPCODE_6, any state]
  virtual void OnOpcode11(std::int32_t value);
  virtual void OnOpcode12(std::int32_t value);
  virtual void OnOpcode6(std::int32_t value, std::int32_t index, void* ptr);
  // [editor side, GD_PIN_CHANGED, any state: also before GD_OPEN, and from inside the editor's
  // own pin write] `pin` lives only for this call and keeps its index whatever GetPin does.
  virtual void PinChanged(WVGuiPin* pin);

  // --- Host requests. ---
  wv_intptr CallHost(std::int32_t opcode, std::int32_t index = 0, std::int32_t value = 0,
                     void* ptr = nullptr, float opt = 0.0f);
  // The deliverable's one shared accessor, aimed at `index` and this editor. Valid until the next
  // GetPin of any editor of the deliverable: use it at once.
  WVGuiPin* GetPin(std::int32_t index);
  void Redraw();
  void CaptureMouse(WVWindowInfo* window);
  void ReleaseMouse(WVWindowInfo* window);
  bool IsMouseCaptured(WVWindowInfo* window);
  wv_intptr CallHostOpcode8(std::int32_t index, std::int32_t value, void* ptr);

  WVGuiRecord* GetRecord() { return &m_record; }

  static wv_intptr WV_CDECL DispatchEntry(WVGuiRecord* record, std::int32_t opcode,
                                          std::int32_t index, std::int32_t value, void* ptr,
                                          float opt) noexcept;

protected:
  WVGuiCallback wvaudioMaster;
  WVGuiRecord m_record;
};
