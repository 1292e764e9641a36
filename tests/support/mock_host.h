// Test bed: a deliverable loaded through its exported entry points, and recording stand-ins for
// the host on both sides of the boundary.
//
// Both answer on the host-call answerer (host/core/answerer.h), record every call raw before it is
// decoded, and record what the answerer refused in `misbehaviours`; they judge no pin numbers.
//
// MockHost drives one processing instance the way a host does: it answers the host calls, keeps a
// block buffer per DT_FSAMPLE pin and writes its address into the bound variable, writes pin
// values into bound variables, delivers events at the current sample clock and records every
// call the instance makes, with its arguments.
//
// MockEditorHost drives one editor: it keeps a value and a text per declared pin, answers the
// editor requests, records them, keeps the capture flag, and can report the editor's own writes
// back to it before the write returns. GH_READ_PIN_WIDE_TEXT serves the pin's text widened to 16
// bits.
#pragma once

#include "host/core/answerer.h"
#include "host/core/boundary.h"
#include "wv_sdk2/wv_boundary.h"
#include "wv_sdk2/wv_gui_boundary.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wvtest {

// Path of a built deliverable, e.g. PluginPath("vh_counter"), or of a test-only one.
std::string PluginPath(const std::string& name);

// A deliverable opened with the host's loader; closed on destruction.
class Plugin {
public:
  explicit Plugin(const std::string& name_or_path);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  using GetPropertiesFn = std::int32_t(WV_CDECL*)(std::int32_t, WVModuleProperties*);
  using MakeModuleFn = void*(WV_CDECL*)(std::int32_t, std::int32_t, WVAudioMasterCallback, void*);

  GetPropertiesFn getModuleProperties = nullptr;
  MakeModuleFn makeModule = nullptr;
  // Any other exported symbol (test deliverables export set-up hooks), or null.
  void* Symbol(const char* name) const;

private:
  std::unique_ptr<wvhost::kit::WVLibrary> m_library;
};

// One call a module made to the host.
struct HostCall {
  std::int32_t opcode;
  std::int32_t index;
  std::int32_t value;
  wv_intptr ptr;
  float opt;
  WVEvent event; // copy of the event for HC_ADD_EVENT
};

class MockHost final : public wvhost::kit::WVAnswerer {
public:
  // Creates a processing instance (makeModule type 1) with this host as its callback.
  explicit MockHost(Plugin& plugin, void* host_data = nullptr);
  ~MockHost(); // sends MD_CLOSE if the instance is still open
  MockHost(const MockHost&) = delete;
  MockHost& operator=(const MockHost&) = delete;

  WVModuleRecord* record() const { return m_record; }
  wv_intptr Dispatch(std::int32_t opcode, std::int32_t index = 0, std::int32_t value = 0,
                     void* ptr = nullptr, float opt = 0.0f);
  // The module's descriptions, asked with MD_GET_PIN_PROPERTIES on cleared records.
  std::vector<WVPinProperties> Descriptions();

  // Pin count answered to HC_GET_PIN_COUNT; by default the number of audio pins described.
  void SetPinCount(std::int32_t count) { m_pin_count = count; }
  // Sends MD_SAMPLE_RATE and MD_BLOCK_SIZE, makes the buffers, binds the variables, MD_OPEN.
  void Open(float sample_rate = 44100.0f, std::int32_t block_size = 64);
  void Close(); // MD_CLOSE

  // Audio-side position of a pin by name, -1 when there is none.
  std::int32_t Position(const std::string& pin_name);
  // The block buffer of an audio pin (by audio-side position), block_size floats.
  std::vector<float>& Buffer(std::int32_t position);
  std::vector<float>& Buffer(const std::string& pin_name) { return Buffer(Position(pin_name)); }
  // Fills the whole input buffer with one value.
  void Fill(const std::string& pin_name, float value);

  // Writes a value into the bound variable of a pin (by name), as the host does before telling
  // the module of a change.
  void SetEnum(const std::string& pin_name, std::int16_t value);
  void SetInt(const std::string& pin_name, std::int32_t value);
  void SetText(const std::string& pin_name, const std::string& text);

  // Calls the record's current process function for (offset, frames) and advances the clock.
  void Process(std::int32_t offset, std::int32_t frames);
  // Processes a whole block in one call.
  void ProcessBlock() { Process(0, m_block_size); }
  // Delivers EV_PIN_STATUS for a pin at the current clock, then posted events that are due.
  void DeliverStatus(std::int32_t position, std::int32_t status);
  void DeliverStatus(const std::string& pin_name, std::int32_t status) {
    DeliverStatus(Position(pin_name), status);
  }
  // Delivers an arbitrary event through the event entry.
  void DeliverEvent(WVEvent event);

  std::uint32_t clock() const { return m_clock; }
  void set_clock(std::uint32_t clock) { m_clock = clock; }
  std::int32_t block_size() const { return m_block_size; }

  // Recorded calls, and helpers over them.
  std::vector<HostCall> calls;
  std::vector<HostCall> CallsWith(std::int32_t opcode) const;
  void ClearCalls() { calls.clear(); }
  bool sleeping = false; // set by HC_SLEEP, cleared by DeliverStatus
  // Events posted with HC_ADD_EVENT that are not delivered yet.
  std::deque<WVEvent> posted;
  // Answer to HC_QUERY_PIN and HC_GET_BUFFER_CLOCK.
  wv_intptr query_answer = 0;
  wv_intptr buffer_clock = 0;
  // Called after each call is recorded, while the module is still inside it (e.g. to look at the
  // record at the moment of HC_PROCESS_FUNCTION_CHANGED).
  std::function<void(const HostCall&)> on_call;
  // Answers that replace the normal ones, by opcode (the call is still recorded and carried out),
  // e.g. a negative HC_GET_PIN_COUNT.
  std::map<std::int32_t, wv_intptr> fixed_answers;

  // Calls the answerer refused (answered 0 without a handler).
  std::vector<wvhost::kit::WVMisbehaviour> misbehaviours;

  // Records the call, then answers it (a fixed answer wins).
  wv_intptr AnswerCall(wvhost::kit::WVSide side, std::int32_t opcode, std::int32_t index,
                       std::int32_t value, void* ptr, float opt) override;

private:
  void OnMisbehaviour(const wvhost::kit::WVMisbehaviour& misbehaviour) override;
  std::int32_t OnPinCount() override;
  float* OnPinBuffer(std::int32_t position) override;
  std::uint32_t OnSampleClock() override;
  void OnSleep() override;
  wv_intptr OnQueryPin(std::int32_t position) override;
  std::uint32_t OnBufferClock(std::int32_t position) override;
  void OnAddEvent(const WVEvent& event) override;
  const WVPinProperties* Description(const std::string& pin_name);

  Plugin& m_plugin;
  WVModuleRecord* m_record = nullptr;
  std::int32_t m_pin_count = -1;
  std::int32_t m_block_size = 64;
  std::uint32_t m_clock = 0;
  std::vector<WVPinProperties> m_descriptions;
  std::vector<std::int32_t> m_positions; // audio-side position per description, -1 for none
  std::map<std::int32_t, std::vector<float>> m_buffers; // by position
  std::map<std::string, std::string> m_texts;
};

// One request an editor made to the host.
struct GuiCall {
  std::int32_t opcode;
  std::int32_t index;
  std::int32_t value;
  wv_intptr ptr;
  float opt;
  std::string text; // copy of the text for GH_WRITE_PIN_TEXT
};

class MockEditorHost final : public wvhost::kit::WVAnswerer {
public:
  // Creates an editor (makeModule type 2); record() is null when the deliverable has none.
  explicit MockEditorHost(Plugin& plugin, void* host_data = nullptr);
  ~MockEditorHost(); // sends GD_CLOSE if the editor is still open
  MockEditorHost(const MockEditorHost&) = delete;
  MockEditorHost& operator=(const MockEditorHost&) = delete;

  WVGuiRecord* record() const { return m_record; }
  wv_intptr Dispatch(std::int32_t opcode, std::int32_t index = 0, std::int32_t value = 0,
                     void* ptr = nullptr, float opt = 0.0f);

  void Open(bool flag = false) { Dispatch(GD_OPEN, flag ? 1 : 0); }
  void Close();
  // Mouse and paint opcodes on a panel of the given size.
  void MouseDown(std::int32_t x, std::int32_t y) { Dispatch(GD_MOUSE_DOWN, x, y, &window); }
  void MouseMove(std::int32_t x, std::int32_t y) { Dispatch(GD_MOUSE_MOVE, x, y, &window); }
  void MouseUp(std::int32_t x, std::int32_t y) { Dispatch(GD_MOUSE_UP, x, y, &window); }
  void Paint(std::uint32_t hdc) { Dispatch(GD_PAINT, static_cast<std::int32_t>(hdc), 0, &window); }
  // Tells the editor a pin changed (GD_PIN_CHANGED), as the host does after setting it.
  void PinChanged(std::int32_t pin) { Dispatch(GD_PIN_CHANGED, pin); }
  // Sets a pin's value or text from outside and reports the change.
  void SetValue(std::int32_t pin, std::int32_t value, bool report = true);
  void SetText(std::int32_t pin, const std::string& text, bool report = true);

  std::int32_t Value(std::int32_t pin) const;
  std::string Text(std::int32_t pin) const;

  WVWindowInfo window{160, 100};
  bool captured = false;
  // When true, every write is reported back (GD_PIN_CHANGED) before the write request returns.
  bool echo_writes = false;
  std::vector<GuiCall> calls;
  // Answers that replace the normal ones, by request opcode (the request is still recorded and
  // carried out), e.g. a null text for GH_READ_PIN_TEXT or 2 for GH_IS_MOUSE_CAPTURED.
  std::map<std::int32_t, wv_intptr> fixed_answers;
  std::vector<GuiCall> CallsWith(std::int32_t opcode) const;
  void ClearCalls() { calls.clear(); }

  // Calls the answerer refused (answered 0 without a handler).
  std::vector<wvhost::kit::WVMisbehaviour> misbehaviours;

  // Records the request, then answers it (a fixed answer wins).
  wv_intptr AnswerCall(wvhost::kit::WVSide side, std::int32_t opcode, std::int32_t index,
                       std::int32_t value, void* ptr, float opt) override;

private:
  void OnMisbehaviour(const wvhost::kit::WVMisbehaviour& misbehaviour) override;
  void OnWritePinText(std::int32_t pin, const char* text) override;
  std::string OnReadPinText(std::int32_t pin) override;
  wvhost::kit::WVValueWord OnReadPinValue(std::int32_t pin) override;
  void OnWritePinValue(std::int32_t pin, std::int32_t integer, float number) override;
  void OnCaptureMouse(const WVWindowInfo* window) override;
  void OnReleaseMouse(const WVWindowInfo* window) override;
  bool OnIsMouseCaptured(const WVWindowInfo* window) override;

  WVGuiRecord* m_record = nullptr;
  std::map<std::int32_t, std::int32_t> m_values;
  std::map<std::int32_t, std::string> m_texts;
};

} // namespace wvtest
