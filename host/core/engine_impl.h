// The patch engine's shared state: what the host keeps per pin, per instance and per patch, and
// the engine's operations. Its parts live in the patch_*.cpp files named beside each group.
//
// Everything runs on the caller's thread. Processing instances are never entered re-entrantly:
// what one instance announces during a call reaches the others as queued events or queued editor
// notices. The only re-entrant call is the one the contract allows: an editor's own write reported
// back to it before the write returns.
#pragma once

#include "host/core/answerer.h"
#include "host/core/boundary.h"
#include "host/core/host.h"

#include <bit>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace wvhost {

namespace detail {
// How deep an editor's own write may be reported back into it while it is still writing, and how
// often an instance and the editors may answer each other at one clock.
inline constexpr int MAX_ECHO_DEPTH = 16;
} // namespace detail

using State = WVInstance::State;

struct PinState {
  WVPinInfo info;
  void* variable = nullptr; // this instance's variable_ptr
  WVValue value;            // the host's value
  // DT_FSAMPLE audio pins: the block buffer. An unconnected input holds `constant` from the frame
  // it was set on; `uniform` says the whole buffer holds it.
  std::vector<float> buffer;
  float constant = 0.0f;
  bool uniform = false;
  float last_sample = 0.0f; // outputs: the last frame processed, what a sleeping instance holds
  std::int32_t status = ST_STATIC; // outputs: as announced; inputs: as last delivered
  State* source = nullptr;
  std::int32_t source_pin = -1;
  std::vector<std::pair<State*, std::int32_t>> destinations;
  // Texts handed to the processing side; the previous one stays alive one change longer.
  std::unique_ptr<std::string> text_current;
  std::unique_ptr<std::string> text_previous;
  bool user_set = false; // set from outside before the start
  WVValue user_value;
  WVPinCounters counters;
  std::vector<std::size_t> recordings;
};

struct QueuedEvent {
  std::uint64_t time = 0;
  WVEvent event{};
  std::int32_t pin = -1; // declared index whose payload is written before delivery
  bool has_payload = false;
  WVValue payload;
};

struct WVInstance::State final : kit::WVAnswerer {
  // First, together, what the block walk reads and writes of every instance in every block
  // (RunBlock): with thousands of instances it is read from memory, a line or two at a time.
  WVModuleRecord* record = nullptr;
  WVProcessEntry process = nullptr; // as read after HC_PROCESS_FUNCTION_CHANGED
  // What keeps the instance's block from being the block walk's one process call (RunBlock),
  // read as one word: the first four send it down the full path (ProcessBlock); asleep or without
  // a process function, a block with nothing due only holds its outputs.
  struct Slow {
    bool refill = false; // an unconnected input no longer holds its constant throughout
    bool tracing = false;
    bool timing = false;
    bool recording = false; // a sample pin has at least one recording
    bool sleeping = false;
    bool idle = true; // no process function (none before the instance opens)
    bool unused[2] = {};
    std::uint64_t Word() const { return std::bit_cast<std::uint64_t>(*this); }
  } slow;
  static_assert(sizeof(Slow) == sizeof(std::uint64_t));
  std::uint64_t clock = 0;       // what HC_GET_SAMPLE_CLOCK answers
  std::uint64_t done = 0;        // frames processed
  std::uint64_t block_start = 0; // clock of element 0 of the buffers
  // Frames in the last block rendered (0 before the first): an input's last sample is the last of
  // them in its buffer, which nothing writes between blocks.
  std::size_t rendered_frames = 0;
  std::uint64_t process_calls = 0;
  // The outputs' last samples are still only in their buffers, at element rendered_frames - 1: a
  // call in the block walk leaves them there until something needs them (KeepLastSamples).
  bool last_in_buffer = false;
  std::deque<QueuedEvent> queue; // by time; equal times in arrival order
  WVEngine::Impl* patch = nullptr;
  std::string name;
  std::shared_ptr<const WVDeliverable> deliverable;
  WVGuiRecord* editor = nullptr;
  std::vector<WVPinInfo> infos;
  std::vector<PinState> pins;            // by declared index
  std::vector<std::int32_t> by_position; // audio position -> declared index
  // The processing-side DT_FSAMPLE pins, in declared order, for the per-block work.
  std::vector<PinState*> sample_pins;
  std::vector<PinState*> sample_inputs;
  std::vector<PinState*> sample_outputs;
  std::vector<PinState*> recorded; // sample pins with at least one recording
  WVWindowInfo window{160, 100};
  bool restored = false;
  bool opened = false;
  bool editor_opened = false;
  bool captured = false;
  bool in_process = false;
  std::uint64_t process_end = 0; // end of the process call under way
  std::uint64_t events_delivered = 0;
  std::uint64_t redraws = 0;
  std::uint64_t process_ns = 0; // time in process calls while timing
  std::vector<WVProcessCall> process_trace;
  std::vector<WVEventRecord> event_trace;
  int echo_depth = 0;

  // The host callback, for both of the instance's records (engine_callbacks.cpp): nothing reaches
  // an instance once the engine is closing, and nothing thrown crosses the boundary.
  wv_intptr AnswerCall(kit::WVSide side, std::int32_t opcode, std::int32_t index,
                       std::int32_t value, void* ptr, float opt) override;

  PinState* AtPosition(std::int32_t position) {
    if (position < 0 || position >= static_cast<std::int32_t>(by_position.size())) {
      return nullptr;
    }
    return &pins[static_cast<std::size_t>(by_position[static_cast<std::size_t>(position)])];
  }
  PinState* AtIndex(std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(pins.size())) {
      return nullptr;
    }
    return &pins[static_cast<std::size_t>(index)];
  }

private:
  friend class kit::WVAnswerer; // decodes the host calls into these directly
  // The engine's answers (engine_callbacks.cpp); what the host had to refuse becomes a warning.
  void OnMisbehaviour(const kit::WVMisbehaviour& misbehaviour) override;
  std::int32_t PinRange(kit::WVSide side) override;
  void OnPinStatus(std::int32_t position, std::int32_t status, std::uint32_t stamp) override;
  wv_intptr OnQueryPin(std::int32_t position) override;
  std::uint32_t OnSampleClock() override;
  void OnTimedData(std::int32_t position, std::int32_t datum, std::uint32_t stamp) override;
  float* OnPinBuffer(std::int32_t position) override;
  std::uint32_t OnBufferClock(std::int32_t position) override;
  void OnSleep() override;
  std::int32_t OnPinCount() override;
  void OnAddEvent(const WVEvent& event) override;
  void OnProcessFunctionChanged() override;
  void OnRedraw() override;
  void OnWritePinText(std::int32_t pin, const char* text) override;
  std::string OnReadPinText(std::int32_t pin) override;
  kit::WVValueWord OnReadPinValue(std::int32_t pin) override;
  void OnWritePinValue(std::int32_t pin, std::int32_t integer, float number) override;
  void OnCaptureMouse(const WVWindowInfo* window) override;
  void OnReleaseMouse(const WVWindowInfo* window) override;
  bool OnIsMouseCaptured(const WVWindowInfo* window) override;
};

struct UiNotice {
  State* instance;
  std::int32_t pin;
  std::uint64_t clock;
};

struct Action {
  enum class Kind { Set, Mouse, Call } kind = Kind::Set;
  State* instance = nullptr;
  std::int32_t pin = -1;
  WVValue value;
  WVMouseAction mouse = WVMouseAction::Down;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::function<void(WVEngine&)> call;
};

struct WVEngine::Impl {
  WVEngine* self = nullptr;
  double sample_rate = 44100.0;
  std::int32_t block_size = 64;
  std::uint64_t clock = 0;
  bool started = false;
  bool starting = false; // processing sides hear of values by their first events instead
  bool report_writes = true;
  std::vector<std::unique_ptr<WVInstance>> instances;
  std::map<std::string, WVInstance*, std::less<>> by_name; // the same instances by their names
  // Topological order of the audio connections, made again before the next block once an
  // instance or a connection is added (a load adds thousands: the order is made once).
  std::vector<State*> order;
  bool order_valid = true;
  // The block walk (RunBlock), made with the order: the instances in order, each with the copies
  // of its connected sample inputs, its buffer variables and its sample outputs laid out flat.
  struct BlockCopy {
    float* to;
    const float* from;
  };
  struct BlockBinding {
    void* variable; // never null
    float* buffer;
  };
  struct BlockStep {
    State* state;
    const WVModuleRecord* record; // the state's, which never changes
    const BlockCopy* copies;
    const BlockCopy* copies_end;
    const BlockBinding* bindings;
    const BlockBinding* bindings_end;
    PinState* const* outputs;
    PinState* const* outputs_end;
  };
  std::vector<BlockStep> steps;
  std::vector<BlockCopy> step_copies;
  std::vector<BlockBinding> step_bindings;
  std::vector<PinState*> step_outputs;
  std::vector<WVConnection> connections;
  std::vector<WVRecording> recordings;
  struct ScheduledAction {
    std::uint64_t frame = 0;
    Action action;
  };
  // By frame; equal frames in the order they were scheduled. Most are scheduled in the order of
  // their frames, which costs an append.
  std::deque<ScheduledAction> scheduled;
  std::deque<UiNotice> notices;
  bool draining = false;
  bool hold_notices = false;
  bool rendering = false;
  bool closing = false; // instances are being closed: requests are answered 0
  int action_depth = 0;
  std::uint64_t ui_clock = 0; // the frame editor-side changes take effect at
  std::vector<std::string> warnings;
  std::set<std::string> warned;

  // Lookup, errors and values (engine_values.cpp)
  State& Find(std::string_view name) const;
  static std::int32_t PinIndex(const State& s, std::string_view pin);
  static std::string Endpoint(const State& s, const PinState& p);
  static std::string Kind(const WVPinInfo& pin);
  void Warn(std::string text);
  WVValue Parse(const State& s, const PinState& p, std::string_view text) const;
  void SetHostValue(PinState& p, const WVValue& value, std::uint64_t frame);
  void WriteVariable(State& s, PinState& p, const WVValue& value);
  WVValue ReadVariable(const PinState& p) const;
  static WVSettability Settability(const PinState& p);
  // Throws WVHostError naming why the pin cannot be set from outside.
  static void CheckSettable(const State& s, const PinState& p);

  // Carrying values to connected pins and editors (engine_carry.cpp)
  void Notice(State& s, PinState& p, std::uint64_t clock);
  void SendPinChanged(State& s, std::int32_t pin);
  // Most calls find nothing to send: that answer costs no call.
  void DrainNotices() {
    if (!notices.empty()) {
      DrainPendingNotices();
    }
  }
  void DrainPendingNotices();
  void Arrive(State& s, PinState& p, const WVValue& value, std::uint64_t time);
  void CarryToDestinations(PinState& p, const WVValue& value, std::uint64_t time);
  void EditorWrite(State& s, PinState& p, const WVValue& value);
  void UserSet(State& s, PinState& p, const WVValue& value, std::uint64_t time);

  // A status an instance announces (HC_PIN_STATUS; engine_callbacks.cpp).
  void OnStatus(State& s, std::int32_t position, std::int32_t status, std::uint64_t time);

  // Events, order, blocks and scheduled actions (engine_scheduler.cpp)
  void Queue(State& s, QueuedEvent event);
  void QueueStatus(State& s, PinState& p, std::int32_t status, std::uint64_t time,
                   const WVValue* payload);
  static std::uint64_t ModuleTime(const State& s, std::uint32_t stamp);
  void ComputeOrder();
  void WarnProcessFunction(State& s);
  static void KeepLastSamples(State& s);
  void MakeSteps();
  // Every instance's block in order: the common case inline, the rest through ProcessBlock.
  void RunBlock(std::uint64_t t0, std::uint64_t t1);
  // What follows an instance's copies and bindings when it has events, notices, a new process
  // function or tracing, timing, recordings or a refill: the block walk (block_walk.h), its calls
  // split at the frames of the events delivered in between.
  void ProcessBlock(State& s, std::uint64_t t0, std::uint64_t t1);
  // The frame a change made now takes effect at: the frame of the action under way, if any.
  std::uint64_t Now() const { return action_depth > 0 ? ui_clock : clock; }
  void RunAction(std::uint64_t frame, Action& action);
  void RunActionsBefore(std::uint64_t end, bool inclusive);
  // The render loop of Render and RenderBlocks; `block` is null for Render.
  void Render(WVEngine& patch, std::uint64_t frames, const WVBlockFn* block,
              const WVProgressFn& progress);
  void ForgetBefore(std::uint64_t frame);
  void Schedule(std::uint64_t frame, Action action);

  // Opening instances and editors (engine_instances.cpp)
  static void FillBuffer(PinState& p);
  void DescribePins(State& s);
  void MakeEditor(State& s);
  void OpenProcessing(State& s);
  void OpenEditor(State& s);
  void FirstEvents(State& s);
  void CarryCurrentValues();
  void ReapplyUserValues(State& s);
  void SendMouse(State& s, WVMouseAction action, std::int32_t x, std::int32_t y);
};

} // namespace wvhost
