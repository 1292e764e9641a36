// The LV2 adapter: one LV2 plug-in instance running one module, or a fixed small patch of them,
// as the host contract asks, inside a host that others wrote.
//
// Threads, as LV2 names them:
// - audio (run, work_response): the processing sides. Inputs are read from the ports block by
//   block; a sample input heard changing gets EV_PIN_STATUS at the frame it changes (each block
//   compared with the one before), a control port changed gets it at the block's first frame, and
//   outputs hold their last sample while a module sleeps. Nothing here allocates or locks once
//   the instance runs, except what a module itself does.
// - worker (work): every editor call, so that editors never run on the audio thread. Values the
//   editors write reach the processing sides as worker responses, and texts the host can read as
//   notifications on the notify port. Where the host offers no worker, the same calls run inline.
// - main/UI (instantiate, state, the panel's paint): editor calls there take the same locks.
// Every call into the editors of one deliverable holds that deliverable's editor lock, kept for
// the whole process, so that two instances never reach one library's editors at once.
#pragma once

#include "host/core/answerer.h"
#include "host/core/boundary.h"
#include "panel.h"
#include "ports.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace wvlv2 {

// The largest stretch handed to a module in one call; longer LV2 blocks are cut into these.
inline constexpr std::int32_t MAX_CHUNK = 4096;
// Events one module may have queued at once; further ones are dropped.
inline constexpr std::size_t MAX_QUEUED = 256;
// The longest text a parameter takes, from a host's patch:Set and from a state alike (a
// message to the worker holds it whole); a longer one is refused, its parameter keeps its value
// and the host's log says why.
inline constexpr std::size_t MAX_TEXT = 256 * 1024;

struct Uris {
  LV2_URID atom_string, atom_int, atom_object, atom_sequence, atom_urid, atom_event_transfer;
  LV2_URID patch_set, patch_get, patch_property, patch_value, patch_subject;
  LV2_URID mouse, mouse_action, mouse_x, mouse_y, panel_changed;
  LV2_URID log_warning;
  void Map(LV2_URID_Map* map);
};

// A text handed between the threads: made and freed on the worker's side only. The audio side
// chains the texts it is done with (`next`) and hands the whole chain back to be freed, so that
// it neither allocates nor loses one, however many arrive in a block.
struct Text {
  std::string value;
  Text* next = nullptr;
};
using OwnedText = Text*;

// What travels through the worker, both ways (texts as pointers, see OwnedText).
struct Message {
  enum Kind : std::int32_t {
    HostSetsPin, // audio -> worker: a control port or a patch:Set for an editor-side pin
    HostGets,    // audio -> worker: patch:Get, answered with every parameter's value
    Mouse,       // audio -> worker: the panel's mouse (`integer`: 0 down, 1 move, 2 up)
    DspReport,   // audio -> worker: a processing side's report for its editor
    Free,        // audio -> worker: a text the audio side is done with
    OpenEditors, // audio -> worker: the first run has come
    AudioSet,    // worker -> audio: a value for a processing side's pin
    Notify,      // worker -> audio: a parameter's value for the notify port
    Resend,      // audio -> worker: answers the host refused may go again
    TooLong,     // audio -> worker: a patch:Set text beyond MAX_TEXT (`integer`: its size)
  };
  Kind kind = Free;
  std::int32_t unit = 0;
  std::int32_t pin = 0; // declared index (AudioSet: position)
  std::int32_t param = 0;
  std::int32_t datatype = 0;
  std::int32_t integer = 0;
  std::int32_t x = 0, y = 0;
  std::int32_t audio_done = 0; // HostSetsPin: the processing side has the value already
  float number = 0.0f;
  OwnedText text = nullptr;
};

class Instance;

// One module of the plug-in: its processing instance, driven on the audio thread, and its editor,
// driven under the locks of the editor side. It answers the calls the module makes to the host,
// decoded by the core's answerer.
class Unit final : public wvhost::kit::WVAnswerer {
public:
  Unit(Instance& instance, int number, std::shared_ptr<const wvhost::WVDeliverable> deliverable);
  ~Unit();
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  wv_intptr AnswerCall(wvhost::kit::WVSide side, std::int32_t opcode, std::int32_t index,
                       std::int32_t value, void* ptr, float opt) override;

  // --- audio side
  struct Slot {
    const wvhost::WVPinInfo* info = nullptr;
    void* variable = nullptr;
    std::vector<float> buffer; // DT_FSAMPLE
    float previous = 0.0f;     // an input's last sample of the block before
    float last = 0.0f;         // an output's last sample, held while the module sleeps
    std::int32_t status = ST_STATIC;
    bool changes_seen = false;
    OwnedText text = nullptr; // DT_TEXT: what the variable points at
    float control = 0.0f;     // a control port's last value
    bool control_seen = false;
  };
  void Open(double rate);
  void ResetProcessing(double rate);
  // Writes a value into a processing pin's variable and queues its EV_PIN_STATUS at `frame`.
  void SetAudioValue(Slot& slot, const Message& message, std::uint64_t frame);
  void QueueStatus(Slot& slot, std::int32_t status, std::uint64_t frame);
  // Runs frames [0, frames) of the current chunk, starting at clock `t0`.
  void Process(std::uint64_t t0, std::int32_t frames);
  Slot* AtPosition(std::int32_t position);
  std::vector<Slot>& Slots() { return m_slots; }
  const wvhost::WVDeliverable& Deliverable() const { return *m_deliverable; }

  // --- editor side (callers hold the instance's editor-side lock)
  bool HasEditor() const { return m_editor != nullptr; }
  void OpenEditor(bool restored);
  void PinChanged(std::int32_t declared);
  void MouseEvent(std::int32_t action, std::int32_t x, std::int32_t y);
  bool Paint(std::int32_t width, std::int32_t height, std::uint32_t* pixels);
  std::int32_t PanelWidth() const { return m_window.width; }
  std::int32_t PanelHeight() const { return m_window.height; }
  std::vector<wvhost::WVValue>& Values() { return m_values; }

  // A control port's value as the audio side last saw it, by declared pin index.
  struct PortState {
    float value = 0.0f;
    bool seen = false;
  };
  PortState& Port(std::int32_t declared) { return m_ports[static_cast<std::size_t>(declared)]; }

private:
  friend class wvhost::kit::WVAnswerer; // decodes the host calls into these directly
  std::int32_t PinRange(wvhost::kit::WVSide side) override;
  // Processing side.
  void OnPinStatus(std::int32_t position, std::int32_t status, std::uint32_t clock) override;
  wv_intptr OnQueryPin(std::int32_t position) override;
  std::uint32_t OnSampleClock() override;
  float* OnPinBuffer(std::int32_t position) override;
  std::uint32_t OnBufferClock(std::int32_t position) override;
  void OnSleep() override;
  std::int32_t OnPinCount() override;
  void OnAddEvent(const WVEvent& event) override;
  void OnProcessFunctionChanged() override;
  // Editor side.
  void OnRedraw() override;
  void OnWritePinText(std::int32_t pin, const char* text) override;
  std::string OnReadPinText(std::int32_t pin) override;
  wvhost::kit::WVValueWord OnReadPinValue(std::int32_t pin) override;
  void OnWritePinValue(std::int32_t pin, std::int32_t integer, float number) override;
  void OnCaptureMouse(const WVWindowInfo* window) override;
  void OnReleaseMouse(const WVWindowInfo* window) override;
  bool OnIsMouseCaptured(const WVWindowInfo* window) override;
  void EditorWrites(std::int32_t pin, const wvhost::WVValue& value);
  struct Walk; // the block walk's hooks (adapter_units.cpp)
  WVModuleRecord* MakeProcessing();
  std::uint64_t ModuleTime(std::uint32_t stamp) const;
  std::recursive_mutex& EditorLock() const;

  Instance& m_instance;
  int m_number;
  std::shared_ptr<const wvhost::WVDeliverable> m_deliverable;
  WVModuleRecord* m_record = nullptr;
  WVGuiRecord* m_editor = nullptr;
  bool m_editor_open = false;              // editor side: GD_OPEN has been sent
  std::vector<bool> m_changed_before_open; // by declared index, pins set before GD_OPEN
  WVWindowInfo m_window{160, 100};
  std::vector<Slot> m_slots;               // by position
  std::vector<std::int32_t> m_position_of; // by declared index, -1 for editor-only pins
  WVProcessEntry m_process = nullptr;
  bool m_sleeping = false;
  bool m_in_process = false;
  std::uint64_t m_clock = 0;
  std::uint64_t m_block_start = 0;
  struct Queued {
    std::uint64_t time = 0;
    WVEvent event{};
  };
  std::array<Queued, MAX_QUEUED> m_queue{};
  std::size_t m_queued = 0;
  // Editor side.
  std::vector<wvhost::WVValue> m_values; // by declared index
  std::vector<PortState> m_ports;        // by declared index (audio side)
  bool m_captured = false;
};

class Instance {
public:
  Instance(const PluginLayout& layout, double rate, const LV2_Feature* const* features);
  ~Instance();

  bool Ready() const { return m_ready; }
  void Connect(std::uint32_t port, void* data);
  void Activate();
  void Deactivate() { m_active = false; }
  static wvhost::WVValue PortValue(const PortLayout& port, float value);
  void Run(std::uint32_t frames);
  // Worker side: a message and the text that follows it.
  void Work(const void* data, std::uint32_t size);
  void Respond(const Message& message);
  // The worker's answer, on the audio thread.
  void Response(const Message& message);
  // State: every text and integer parameter and every patch-stored pin.
  bool Save(LV2_State_Store_Function store, LV2_State_Handle handle);
  bool Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);
  // The panel, from the UI's thread.
  void PanelSize(std::int32_t& width, std::int32_t& height);
  bool PaintPanel(std::int32_t width, std::int32_t height, std::uint32_t* pixels);

  // Called by the units.
  void EditorWrote(int unit, std::int32_t declared, const wvhost::WVValue& value);
  void ProcessingReported(int unit, Unit::Slot& slot);
  void Redraw() { m_redraw = true; }
  std::recursive_mutex& EditorSideLock() { return m_editor_side; }
  const PluginLayout& Layout() const { return m_layout; }
  std::uint64_t Clock() const { return m_clock; }
  // False when the host's worker queue refused it.
  bool Schedule(const Message& message, std::string_view text = {});

  LV2_Worker_Respond_Function respond = nullptr;
  LV2_Worker_Respond_Handle respond_handle = nullptr;

private:
  void HostSets(int unit, std::int32_t declared, const wvhost::WVValue& value);
  void Arrive(int unit, std::int32_t declared, const wvhost::WVValue& value);
  // An output's value along the links it feeds.
  void Carry(int unit, std::int32_t declared, const wvhost::WVValue& value);
  void ToAudio(int unit, std::int32_t declared, const wvhost::WVValue& value);
  void Discard(OwnedText text);
  // Texts are made and freed here only, so that the instance knows every one it made.
  void FreeChain(OwnedText text);

public:
  OwnedText NewText(const std::string& value);

private:
  int UnitIndex(const std::string& name) const;
  void NotifyParam(int unit, std::int32_t declared, const wvhost::WVValue& value);
  // Editor side: a text of `size` bytes refused for the parameter `uri`, told to the host's log.
  void RefuseText(const std::string& uri, std::size_t size);
  void ReadControl(const LV2_Atom_Sequence* sequence);
  void WriteNotifications();
  int ParamOf(LV2_URID key) const;

  // The steps of a host block, in their order.
  void StartOnFirstRun();
  void ReturnFinishedTexts();
  // Worker side: the answers the host refused before, as far as it takes them now.
  void SendUnsent();
  void ReadMessages();
  void ProcessInChunks(std::uint32_t frames);

  // Ports by kind: what each kind does at activate, once a host block, and before and after each
  // chunk of it; a null step is nothing to do (the table is in adapter.cpp).
  enum class PortKind { SampleIn, SampleOut, ControlIn, ControlOut, MessageIn, MessageOut };
  static constexpr std::size_t PORT_KINDS = 6;
  static_assert(static_cast<std::size_t>(PortKind::MessageOut) + 1 == PORT_KINDS);
  using PortStep = void (Instance::*)(const PortLayout& port);
  using ChunkStep = void (Instance::*)(const PortLayout& port, std::uint32_t offset,
                                       std::int32_t frames);
  struct PortSteps {
    PortStep open = nullptr;   // at activate, before the modules open
    PortStep block = nullptr;  // at each host block, before its first chunk
    ChunkStep read = nullptr;  // before each chunk is processed
    ChunkStep write = nullptr; // after each chunk is processed
  };
  static const std::array<PortSteps, PORT_KINDS> PORT_STEPS;
  static PortKind KindOf(const PortLayout& port);
  // Calls `step` of every port's kind, in the order of the ports.
  template <typename Step, typename... Args> void EachPort(Step PortSteps::*step, Args... args);
  void OpenControl(const PortLayout& port);
  void ReadControlPort(const PortLayout& port);
  void ReadSamples(const PortLayout& port, std::uint32_t offset, std::int32_t frames);
  void WriteSamples(const PortLayout& port, std::uint32_t offset, std::int32_t frames);

  const PluginLayout& m_layout;
  bool m_ready = false;
  Uris m_uris{};
  LV2_URID_Map* m_map = nullptr;
  LV2_Worker_Schedule* m_schedule = nullptr;
  LV2_Log_Log* m_log = nullptr;
  std::vector<std::unique_ptr<Unit>> m_units;
  std::vector<void*> m_ports;
  std::vector<LV2_URID> m_param_urids;
  std::uint64_t m_clock = 0;
  LV2_Atom_Forge m_forge{};
  // Worker answers waiting for the next run: parameter values for the notify port, the last one
  // of each parameter only (room for one per parameter, reserved up front), in the order their
  // first one came.
  std::vector<Message> m_pending;
  std::vector<std::int32_t> m_pending_at; // by parameter: its place in m_pending, or -1
  OwnedText m_garbage = nullptr;          // the chain of texts to free
  std::unordered_set<OwnedText> m_texts;  // every text made and not yet freed
  std::mutex m_texts_lock;
  std::atomic<bool> m_redraw{false};
  bool m_panel_changed = false;
  std::vector<char> m_scratch; // a message being handed to the worker
  // Guarded by the editor-side lock: responses are applied at once rather than queued (while
  // instantiating or restoring, and where the host offers no worker).
  bool m_direct = false;
  // Worker answers the host refused, in their order, sent again before any later one so that
  // the processing sides come to what the editors, the state and the notify port hold.
  std::vector<Message> m_unsent;
  std::atomic<bool> m_resend{false}; // worker -> audio: ask for a Resend job
  bool m_opened = false;
  bool m_active = false;
  bool m_editors_opening = false;      // audio side: OpenEditors is on its way
  int m_echo_depth = 0;                // editor side: writes reported back to their editor
  std::atomic<bool> m_restored{false}; // state arrived before the editors opened
  double m_rate = 44100.0;
  std::recursive_mutex m_editor_side;
};

} // namespace wvlv2
