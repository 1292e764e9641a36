// The patch engine: instances, connections, values, events, processing and the editor requests.
//
// Everything runs on the caller's thread. Processing instances are never entered re-entrantly:
// what one instance announces during a call reaches the others as queued events or queued editor
// notices. The only re-entrant call is the one the contract allows: an editor's own write reported
// back to it before the write returns.
#include "host.h"
#include "internal.h"
#include "platform.h"
#include "values.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

namespace wvhost {

namespace {

// Events one instance may receive at one clock before the host stops delivering (a module that
// posts an event to "now" from every event would otherwise never let the clock move).
constexpr int MAX_EVENTS_AT_ONE_CLOCK = 10000;
// Editor notices one action may cause before the host cuts a feedback loop of editor writes.
constexpr int MAX_NOTICES_PER_DRAIN = 100000;
// How deep an editor's own write may be reported back into it while it is still writing.
constexpr int MAX_ECHO_DEPTH = 16;
// Warn holds at most this many distinct texts. A repeat takes no place, and once 200 are held a
// new text is dropped without a trace.
constexpr std::size_t MAX_WARNINGS = 200;

// The editor paired with a multi-slider hears each step reported on this audio-side output on
// this editor-only input.
constexpr std::string_view DSP_REPORT_PIN = "gui_com_pin";
// OnStatus compares both names exactly and looks for this pin within the announcing instance only,
// so the pair works without any connection.
constexpr std::string_view DSP_REPORT_EDITOR_PIN = "Val from DSP";

} // namespace

using State = WVInstance::State;

// The host's side of one pin. A connection is stored at both ends, source on the input and
// destinations on the output, and Connect sets the two together. Delivery reads the one and
// ComputeOrder and ProcessBlock the other, so they must agree.
struct PinState {
  WVPinInfo info;
  void* variable = nullptr; // this instance's variable_ptr
  // What editors read and connections carry. SetHostValue converts to the pin's datatype before
  // storing here; the samples of an audio pin are in buffer instead.
  WVValue value;            // the host's value
  // DT_FSAMPLE audio pins: the block buffer. An unconnected input holds `constant` from the frame
  // it was set on; `uniform` says the whole buffer holds it.
  std::vector<float> buffer;
  float constant = 0.0f;
  bool uniform = false;
  float last_sample = 0.0f; // last frame processed (outputs: what a sleeping instance holds)
  // Set once a block has passed through the pin. Until then PinValue answers an audio input's set
  // value, because last_sample holds nothing yet.
  bool rendered = false;
  std::int32_t status = ST_STATIC; // outputs: as announced; inputs: as last delivered
  // Null while the input is unconnected. Connect refuses a second source, so an input has at most
  // one.
  State* source = nullptr;
  // A declared index into source->pins, not an audio position; -1 while source is null.
  std::int32_t source_pin = -1;
  // Filled in the order the connections were made, which is also the order a value is carried in.
  std::vector<std::pair<State*, std::int32_t>> destinations;
  // Texts handed to the processing side; the previous one stays alive one change longer.
  std::unique_ptr<std::string> text_current;
  std::unique_ptr<std::string> text_previous;
  bool user_set = false; // set from outside before the start
  // The converted value, kept apart because an editor's open may overwrite `value` before
  // ReapplyUserValues compares the two.
  WVValue user_value;
  WVPinCounters counters;
  // Indexes into Impl::recordings rather than pointers, because that vector may move its elements
  // when a recording is added.
  std::vector<std::size_t> recordings;
};

// An event waiting for one instance. The payload travels with it and is written at delivery only,
// so the module's variable keeps the older value until the clock gets there.
struct QueuedEvent {
  // The full 64-bit clock that orders the queue. The 32-bit event.time_stamp is set again from the
  // clock of delivery.
  std::uint64_t time = 0;
  WVEvent event{};
  // Stays -1 for timed data and for events a module posts itself; Deliver then touches no variable
  // and no pin status.
  std::int32_t pin = -1; // declared index whose payload is written before delivery
  bool has_payload = false;
  WVValue payload;
};

// All that the host keeps for one instance. Connections, notices, actions and the registry hold
// plain pointers to it, so it must stay at one address for the instance's life. Editors and
// connections name pins by declared index, the processing side by audio position.
struct WVInstance::State {
  WVPatch::Impl* patch = nullptr;
  std::string name;
  std::shared_ptr<const WVDeliverable> deliverable;
  // Null until makeModule has returned; ProcessingCallback answers 0 during that time.
  WVModuleRecord* record = nullptr;
  // Null when the module has no editor or its record was refused in AddInstance, so each use has
  // to test it.
  WVGuiRecord* editor = nullptr;
  WVProcessEntry process = nullptr; // as read after HC_PROCESS_FUNCTION_CHANGED
  // The pins' descriptions once more, in the same order as `pins`, so that Pins() can hand out a
  // plain list by reference.
  std::vector<WVPinInfo> infos;
  std::vector<PinState> pins;            // by declared index
  // If pins 0 and 2 have a processing side and pin 1 is editor-only, this is {0, 2}, and position
  // 1 means declared pin 2.
  std::vector<std::int32_t> by_position; // audio position -> declared index
  WVWindowInfo window{160, 100};
  bool restored = false;
  bool opened = false;
  bool editor_opened = false;
  bool captured = false;
  // Set by HC_SLEEP and cleared when a pin status is delivered. Timed data alone does not wake the
  // instance.
  bool sleeping = false;
  bool in_process = false;
  // During a process call this is the first frame of the stretch; ModuleTime measures a module's
  // stamps from it.
  std::uint64_t clock = 0;       // what HC_GET_SAMPLE_CLOCK answers
  // Outside a process call no event can be queued for an earlier frame than this.
  std::uint64_t done = 0;        // frames processed
  std::uint64_t block_start = 0; // clock of element 0 of the buffers
  // Frames before this one are already being computed, so an event that arises during the call is
  // put here at the earliest.
  std::uint64_t process_end = 0; // end of the process call under way
  std::deque<QueuedEvent> queue; // by time; equal times in arrival order
  std::uint64_t process_calls = 0;
  std::uint64_t events_delivered = 0;
  std::uint64_t redraws = 0;
  bool tracing = false;
  std::vector<WVProcessCall> process_trace;
  std::vector<WVEventRecord> event_trace;
  // One text for the whole instance: the pointer handed out holds until the editor's next
  // GH_READ_PIN_TEXT, whichever pin that names.
  std::string read_text; // the text handed to the editor by its last read
  int echo_depth = 0;

  // The position comes from the module unchecked, so anything out of range gives null and the
  // caller decides what to answer.
  PinState* AtPosition(std::int32_t position) {
    if (position < 0 || position >= static_cast<std::int32_t>(by_position.size())) {
      return nullptr;
    }
    return &pins[static_cast<std::size_t>(by_position[static_cast<std::size_t>(position)])];
  }
  // Out of range gives null, which lets Deliver pass the -1 of an event without a pin straight in.
  PinState* AtIndex(std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(pins.size())) {
      return nullptr;
    }
    return &pins[static_cast<std::size_t>(index)];
  }
};

// A pin change an editor has yet to hear of. It holds no value: the editor is told which pin
// changed and reads the current value, so two notices for one pin may both show the later one.
struct UiNotice {
  State* instance;
  std::int32_t pin;
  // Becomes ui_clock while the notice is sent, so what the editor writes in answer is dated to the
  // change that caused it.
  std::uint64_t clock;
};

// Something to do at a frame. The kind decides which fields count: Set uses pin and value, Mouse
// uses mouse, x and y, and Call uses only call, leaving instance null.
struct Action {
  enum class Kind { Set, Mouse, Call } kind = Kind::Set;
  State* instance = nullptr;
  std::int32_t pin = -1;
  WVValue value;
  WVMouseAction mouse = WVMouseAction::Down;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::function<void(WVPatch&)> call;
};

// The engine behind WVPatch. Render runs the actions due in a block, then takes each instance
// through ProcessBlock, which delivers events and processes the frames between them. Modules and
// editors call back into AnswerProcessing and AnswerEditor, which store values and queue events
// and notices for the others.
struct WVPatch::Impl {
  WVPatch* self = nullptr;
  double sample_rate = 44100.0;
  std::int32_t block_size = 64;
  // The first frame not rendered yet. It moves when a block is complete, while each State::clock
  // moves within the block.
  std::uint64_t clock = 0;
  bool started = false;
  bool starting = false; // processing sides hear of values by their first events instead
  bool report_writes = true;
  std::vector<std::unique_ptr<WVInstance>> instances;
  std::vector<State*> order; // topological order of the audio connections
  std::vector<WVConnection> connections;
  std::vector<WVRecording> recordings;
  // A multimap keeps equal keys in the order of insertion, so actions on one frame run in the
  // order they were scheduled.
  std::multimap<std::uint64_t, Action> scheduled;
  std::deque<UiNotice> notices;
  bool draining = false;
  // Notices still gather while this is set; DrainNotices just leaves them where they are.
  bool hold_notices = false;
  bool rendering = false;
  bool closing = false; // instances are being closed: requests are answered 0
  // Above 0 while a scheduled action runs. Now() then answers the action's frame instead of the
  // start of the block.
  int action_depth = 0;
  std::uint64_t ui_clock = 0; // the frame editor-side changes take effect at
  std::vector<std::string> warnings;
  std::set<std::string> warned;

  // --- Lookup and errors ----------------------------------------------------------------------

  State& Find(std::string_view name) const {
    for (const auto& instance : instances) {
      if (instance->Name() == name) {
        return instance->HostState();
      }
    }
    std::string names;
    for (const auto& instance : instances) {
      names += (names.empty() ? "" : ", ") + instance->Name();
    }
    throw WVHostError("unknown instance '" + std::string(name) +
                      "' (instances: " + (names.empty() ? "none" : names) + ")");
  }

  // Takes the first pin with exactly this name and throws when there is none, so callers index
  // `pins` with the result unchecked.
  static std::int32_t PinIndex(const State& s, std::string_view pin) {
    for (const WVPinInfo& info : s.infos) {
      if (info.name == pin) {
        return info.index;
      }
    }
    std::string names;
    for (const WVPinInfo& info : s.infos) {
      names += (names.empty() ? "" : ", ") + info.name;
    }
    throw WVHostError("instance '" + s.name + "' (" + s.deliverable->Identity().name +
                      ") has no pin '" + std::string(pin) + "' (pins: " + names + ")");
  }

  static std::string Endpoint(const State& s, const PinState& p) {
    return s.name + "." + p.info.name;
  }

  static std::string Kind(const WVPinInfo& pin) {
    std::string side = pin.IsEditorOnly() ? "editor " : pin.IsShared() ? "shared " : "";
    std::string type = pin.datatype == DT_FSAMPLE ? "audio" : DataTypeName(pin.datatype);
    return side + type + (pin.IsOutput() ? " output" : " input");
  }

  // The set takes a copy and the list then the text itself. A module that misbehaves the same way
  // in every block leaves one entry.
  void Warn(std::string text) {
    if (warned.size() < MAX_WARNINGS && warned.insert(text).second) {
      warnings.push_back(std::move(text));
    }
  }

  // --- Values -----------------------------------------------------------------------------------

  WVValue Parse(const State& s, const PinState& p, std::string_view text) const {
    // Reads text strictly: whatever the pin's type cannot hold throws, with the pin named in the
    // message. Nothing in the patch changes here.
    const WVPinInfo& pin = p.info;
    WVValue value;
    value.datatype = pin.datatype;
    const std::string where = Endpoint(s, p) + " (" + Kind(pin) + ")";
    switch (pin.datatype) {
    case DT_TEXT:
      value.text = std::string(text);
      return value;
    case DT_FSAMPLE:
    case DT_FLOAT: {
      const std::optional<double> number = detail::ParseNumber(text);
      if (!number) {
        throw WVHostError(where + ": '" + std::string(text) + "' is not a number" +
                          (pin.datatype == DT_FSAMPLE ? " of volts" : ""));
      }
      // Text for an audio pin is in volts, while the host stores samples, so the conversion
      // happens here, before the value goes any further.
      value.number =
          pin.datatype == DT_FSAMPLE ? VoltsToSample(*number) : static_cast<float>(*number);
      return value;
    }
    case DT_ENUM: {
      // A pin with a list takes only what FindChoice recognises. Without a list the text goes on
      // to the integer check below.
      if (pin.list_text) {
        const std::optional<std::int32_t> choice = detail::FindChoice(*pin.list_text, text);
        if (!choice) {
          std::string choices;
          for (const std::string& c : ChoiceTexts(pin)) {
            choices += (choices.empty() ? "" : ", ") + c;
          }
          throw WVHostError(where + ": '" + std::string(text) + "' is not one of its choices (" +
                            choices + ")");
        }
        value.integer = *choice;
        return value;
      }
      break;
    }
    case DT_BOOL:
      // Other texts go on to the integer check, which leaves 0 and 1.
      if (text == "true" || text == "false") {
        value.integer = text == "true" ? 1 : 0;
        return value;
      }
      break;
    default:
      break;
    }
    const std::optional<std::int64_t> number = detail::ParseInteger(text);
    // An enum variable is 16 bits wide, so its range is narrower: 40000 is refused for DT_ENUM but
    // accepted for DT_INT.
    const std::int64_t low = pin.datatype == DT_ENUM ? -32768 : INT32_MIN;
    const std::int64_t high = pin.datatype == DT_ENUM ? 32767 : INT32_MAX;
    if (!number || *number < low || *number > high) {
      throw WVHostError(where + ": '" + std::string(text) + "' is not " +
                        (pin.datatype == DT_BOOL ? "0, 1, true or false" : "an integer") +
                        (number ? " in the range of the pin" : ""));
    }
    value.integer = static_cast<std::int32_t>(*number);
    // A 2 parses and lies within the 32-bit range, so DT_BOOL needs this test of its own.
    if (pin.datatype == DT_BOOL && value.integer != 0 && value.integer != 1) {
      throw WVHostError(where + ": '" + std::string(text) + "' is not 0, 1, true or false");
    }
    return value;
  }

  // The host's value changes; recordings note it at `frame`.
  void SetHostValue(PinState& p, const WVValue& value, std::uint64_t frame) {
    // Converting before comparing means that a value which differs only until it is converted
    // counts as no change and leaves no entry in the recordings.
    WVValue converted = detail::ConvertValue(value, p.info.datatype);
    if (converted == p.value) {
      return;
    }
    p.value = std::move(converted);
    for (std::size_t number : p.recordings) {
      auto& changes = recordings[number].changes;
      // Changes may come in out of frame order, so the place is searched for. With entries at 10,
      // 20 and 20, a change at 15 goes after the first and another at 20 goes to the end.
      const auto at = std::upper_bound(
          changes.begin(), changes.end(), frame,
          [](std::uint64_t f, const WVRecording::Change& c) { return f < c.frame; });
      changes.insert(at, {frame, p.value});
    }
  }

  // Writes a value into the module's variable, as the host does before the module hears of it.
  void WriteVariable(State& s, PinState& p, const WVValue& value) {
    // The variable of an audio pin is a pointer to its buffer, so a set value goes into the
    // samples and the variable is left alone.
    if (p.info.datatype == DT_FSAMPLE) {
      // An unconnected input holds the value from the current frame to the end of the block.
      if (p.source == nullptr && p.info.IsInput() && !p.buffer.empty()) {
        p.constant = value.number;
        // In a block that starts at 128 with the clock at 138 this is 10, so elements 0 to 9 keep
        // the old value. The comparison keeps the unsigned difference from wrapping.
        const std::uint64_t from = s.clock > s.block_start ? s.clock - s.block_start : 0;
        const std::size_t start = static_cast<std::size_t>(
            std::min<std::uint64_t>(from, static_cast<std::uint64_t>(p.buffer.size())));
        std::fill(p.buffer.begin() + static_cast<std::ptrdiff_t>(start), p.buffer.end(),
                  value.number);
        // After a fill from a later element the front still holds the old value; false makes
        // ProcessBlock refill the whole buffer before the next block.
        p.uniform = start == 0;
      }
      return;
    }
    if (p.variable == nullptr) {
      return;
    }
    switch (p.info.datatype) {
    case DT_ENUM: {
      // The variable is 16 bits here, and writing all 32 would run over what lies behind it.
      // Copying with memcpy also asks nothing of its alignment.
      const auto v = static_cast<std::int16_t>(value.integer);
      std::memcpy(p.variable, &v, sizeof v);
      break;
    }
    case DT_BOOL: {
      // The variable is one byte, and any integer other than 0 is written as 1.
      const std::uint8_t v = value.integer != 0 ? 1 : 0;
      std::memcpy(p.variable, &v, sizeof v);
      break;
    }
    case DT_INT: {
      const std::int32_t v = value.integer;
      std::memcpy(p.variable, &v, sizeof v);
      break;
    }
    case DT_FLOAT: {
      const float v = value.number;
      std::memcpy(p.variable, &v, sizeof v);
      break;
    }
    case DT_TEXT: {
      // The old text is moved aside first, as the module may still hold its pointer. After writing
      // a, b and c in turn, a is freed only when c arrives.
      p.text_previous = std::move(p.text_current);
      p.text_current = std::make_unique<std::string>(value.text);
      const char* text = p.text_current->c_str();
      // The variable receives the address of the characters, which PinState continues to own; the
      // module gets no copy.
      std::memcpy(p.variable, &text, sizeof text);
      break;
    }
    default:
      break; // a type the host does not know has no variable layout it could write
    }
  }

  // Reads a module's output variable after it announced a change on it.
  WVValue ReadVariable(const PinState& p) const {
    // Starting from the host's value keeps the datatype set, and a pin without a variable reads as
    // unchanged.
    WVValue value = p.value;
    if (p.variable == nullptr) {
      return value;
    }
    switch (p.info.datatype) {
    case DT_ENUM: {
      std::int16_t v = 0;
      std::memcpy(&v, p.variable, sizeof v);
      value.integer = v;
      break;
    }
    case DT_BOOL: {
      std::uint8_t v = 0;
      std::memcpy(&v, p.variable, sizeof v);
      value.integer = v != 0 ? 1 : 0;
      break;
    }
    case DT_INT:
      std::memcpy(&value.integer, p.variable, sizeof value.integer);
      break;
    case DT_FLOAT:
      std::memcpy(&value.number, p.variable, sizeof value.number);
      break;
    case DT_TEXT: {
      const char* text = nullptr;
      std::memcpy(&text, p.variable, sizeof text);
      // The characters are copied here, so the module may reuse its text afterwards. A null
      // pointer reads as the empty text.
      value.text = text != nullptr ? text : "";
      break;
    }
    default:
      break;
    }
    return value;
  }

  // --- Events -----------------------------------------------------------------------------------

  // An event never lands before what the instance has processed: one that is due earlier is
  // delivered at the instance's next frame.
  void Queue(State& s, QueuedEvent event) {
    // During a process call `done` still stands at the start of the stretch, so the floor must be
    // its end. An instance processing frames 128 up to 192 that gets an event for 150 hears of it
    // at 192.
    const std::uint64_t floor = s.in_process ? s.process_end : s.done;
    event.time = std::max(event.time, floor);
    // The search uses the raised time and finds the first strictly later event, so this one goes
    // behind those of equal time. DeliverDue looks at the front alone and relies on this order.
    const auto at =
        std::upper_bound(s.queue.begin(), s.queue.end(), event.time,
                         [](std::uint64_t t, const QueuedEvent& e) { return t < e.time; });
    s.queue.insert(at, std::move(event));
  }

  // A null payload means that only the status travels, as for connected audio, whose samples are
  // copied block by block. Otherwise the value is copied into the event, since the pin may change
  // again before delivery.
  void QueueStatus(State& s, PinState& p, std::int32_t status, std::uint64_t time,
                   const WVValue* payload) {
    QueuedEvent event;
    event.time = time;
    event.event.event_type = EV_PIN_STATUS;
    event.event.int_param1 = status;
    // The module is told the audio position, while event.pin keeps the declared index for the
    // host's own use at delivery.
    event.event.ptr_param = p.info.position;
    event.pin = p.info.index;
    if (payload != nullptr) {
      event.has_payload = true;
      event.payload = *payload;
    }
    Queue(s, std::move(event));
  }

  // A module's clock argument, read near the clock it was sent at (the boundary's clock is 32 bits
  // wide); a time in the past means now.
  static std::uint64_t ModuleTime(const State& s, std::uint32_t stamp) {
    // The difference is taken modulo 2^32 and read as signed, so it holds across a wrap: with the
    // clock at 4294967290, stamp 4 gives 10 and thus frame 4294967300.
    const auto delta = static_cast<std::int32_t>(stamp - static_cast<std::uint32_t>(s.clock));
    return delta < 0 ? s.clock : s.clock + static_cast<std::uint64_t>(delta);
  }

  // The variable and the status are brought up to date before the handler runs, so a module that
  // reads its pin inside the handler finds the new value.
  void Deliver(State& s, QueuedEvent& e, std::uint64_t now) {
    // Set first, because a handler that asks for the clock or sends a stamp is measured against
    // it.
    s.clock = now;
    e.event.time_stamp = static_cast<std::uint32_t>(now);
    // Events are handed over singly; a pointer copied in from a module's own event must not lead
    // the handler on to another.
    e.event.next = nullptr;
    PinState* p = s.AtIndex(e.pin);
    if (p != nullptr && e.has_payload) {
      WriteVariable(s, *p, e.payload);
    }
    if (e.event.event_type == EV_PIN_STATUS) {
      s.sleeping = false; // a sleeping instance is called again once it hears of a pin
      if (p != nullptr) {
        p->status = e.event.int_param1;
      }
    }
    ++s.events_delivered;
    if (s.tracing) {
      s.event_trace.push_back(
          {now, e.event.event_type, e.event.int_param1, e.event.int_param2, e.event.ptr_param});
    }
    if (s.record->event_handler != nullptr) {
      s.record->event_handler(s.record->object, &e.event);
    }
    // One change is over once the handler has heard of it. ST_RUNNING stays until another status
    // arrives.
    if (p != nullptr && e.event.event_type == EV_PIN_STATUS && p->status == ST_ONE_CHANGE) {
      p->status = ST_STATIC;
    }
  }

  // The front is read afresh in each round, because a handler may queue more events for this same
  // clock.
  void DeliverDue(State& s, std::uint64_t now) {
    int delivered = 0;
    while (!s.queue.empty() && s.queue.front().time <= now) {
      if (++delivered > MAX_EVENTS_AT_ONE_CLOCK) {
        Warn("instance '" + s.name + "' receives more than " +
             std::to_string(MAX_EVENTS_AT_ONE_CLOCK) + " events at one clock; the rest of them " +
             "are dropped");
        // Only what is due is dropped. Later events stay, and the front is then past `now`, which
        // lets ProcessBlock move on.
        while (!s.queue.empty() && s.queue.front().time <= now) {
          s.queue.pop_front();
        }
        break;
      }
      // Taken out before delivery, since the handler may insert into the deque and a reference to
      // its front would no longer hold.
      QueuedEvent e = std::move(s.queue.front());
      s.queue.pop_front();
      Deliver(s, e, now);
    }
  }

  // --- Carrying values --------------------------------------------------------------------------

  void Notice(State& s, PinState& p, std::uint64_t clock) {
    // An instance without an editor gets no notice. Whether the editor is open is tested when the
    // notice is sent.
    if (s.editor != nullptr) {
      notices.push_back({&s, p.info.index, clock});
    }
  }

  void SendPinChanged(State& s, std::int32_t pin) {
    if (s.editor == nullptr || !s.editor_opened || s.editor->dispatcher == nullptr) {
      return;
    }
    if (PinState* p = s.AtIndex(pin)) {
      // Counted after the tests above, so the counter shows reports sent and not notices dropped.
      ++p->counters.editor_reports;
    }
    s.editor->dispatcher(s.editor, GD_PIN_CHANGED, pin, 0, nullptr, 0.0f);
  }

  // Editor notices are delivered in the order they arose, each at the clock of its change; one
  // reaching an editor that has not opened yet is dropped (the editor reads the pin at its open).
  void DrainNotices() {
    // A call from inside a dispatch returns at once; the outer loop picks up whatever was added.
    // This keeps the notices in order and the call stack shallow.
    if (draining || hold_notices) {
      return;
    }
    draining = true;
    int sent = 0;
    while (!notices.empty()) {
      if (++sent > MAX_NOTICES_PER_DRAIN) {
        Warn("editor writes feed back into each other without end; " +
             std::to_string(notices.size()) + " pending pin changes were dropped");
        notices.clear();
        break;
      }
      // Copied and removed before sending, because the editor's answer may add notices to the
      // deque.
      const UiNotice notice = notices.front();
      notices.pop_front();
      // EditorWrite dates a write by ui_clock, so it stands at the notice's clock for the length
      // of the dispatch and then goes back.
      const std::uint64_t saved = ui_clock;
      ui_clock = notice.clock;
      SendPinChanged(*notice.instance, notice.pin);
      ui_clock = saved;
    }
    draining = false;
  }

  // A value arriving on an input through a connection, or by the host's pairing.
  void Arrive(State& s, PinState& p, const WVValue& value, std::uint64_t time) {
    // The host value is stored before anyone is told, so whoever asks finds it. A shared pin gets
    // both a notice and an event, and so does an arrival of equal value, which only the recordings
    // pass over.
    const WVValue converted = detail::ConvertValue(value, p.info.datatype);
    SetHostValue(p, converted, time);
    if (p.info.IsOnEditor()) {
      Notice(s, p, time);
    }
    // While the patch is starting, the value is just stored; FirstEvents sends it to the
    // processing side once the editors have had their say.
    if (p.info.IsAudio() && !starting && s.opened) {
      QueueStatus(s, p, ST_ONE_CHANGE, time, &converted);
    }
  }

  void CarryToDestinations(PinState& p, const WVValue& value, std::uint64_t time) {
    // Each destination gets the same time. Queue raises it separately for an instance that has
    // already processed beyond it.
    for (const auto& [destination, pin] : p.destinations) {
      Arrive(*destination, destination->pins[static_cast<std::size_t>(pin)], value, time);
    }
  }

  // An editor wrote a pin (GH_WRITE_PIN_TEXT / GH_WRITE_PIN_VALUE).
  void EditorWrite(State& s, PinState& p, const WVValue& value) {
    ++p.counters.editor_writes;
    // Whoever called into the editor has set ui_clock: a notice, an action, a mouse call or the
    // editor's open.
    const std::uint64_t time = ui_clock;
    SetHostValue(p, value, time);
    if (report_writes) {
      // The report is a direct call, so it arrives before the editor's write returns. A write made
      // inside a report nests one level deeper, and from 16 levels on the report becomes a notice.
      if (s.echo_depth < MAX_ECHO_DEPTH) {
        ++s.echo_depth;
        SendPinChanged(s, p.info.index);
        --s.echo_depth;
      } else {
        Warn("editor of '" + s.name + "' writes pins from within the reports of its own " +
             "writes more than " + std::to_string(MAX_ECHO_DEPTH) + " levels deep; further " +
             "reports wait until it returns");
        Notice(s, p, time);
      }
    }
    // p.value is sent on, not `value`: the report above may have led the editor to write the pin
    // again, and then the later value has to go out.
    if (p.info.IsAudio() && p.info.IsInput() && !starting && s.opened) {
      QueueStatus(s, p, ST_ONE_CHANGE, time, &p.value);
    }
    if (p.info.IsOutput()) {
      CarryToDestinations(p, p.value, time);
    }
  }

  // A value set from outside (SetPin) at `time`.
  void UserSet(State& s, PinState& p, const WVValue& value, std::uint64_t time) {
    SetHostValue(p, value, time);
    // Before the start nobody is told. OpenProcessing and FirstEvents hand the value over later,
    // and ReapplyUserValues restores it if an editor's open changes it.
    if (!started && !starting) {
      p.user_set = true;
      p.user_value = p.value;
      if (p.info.datatype == DT_FSAMPLE) {
        p.constant = p.value.number;
        p.uniform = false;
      }
      return;
    }
    if (p.info.IsOnEditor()) {
      Notice(s, p, time);
    }
    // ReapplyUserValues comes through here during the start; FirstEvents then carries the value,
    // and an event from here would deliver it twice.
    if (p.info.IsAudio() && p.info.IsInput() && !starting) {
      QueueStatus(s, p, ST_ONE_CHANGE, time, &p.value);
    }
    if (p.info.IsOutput()) {
      CarryToDestinations(p, p.value, time);
    }
    // The editors hear of the change before this returns, unless notices are held or a drain is
    // already under way further up the stack.
    DrainNotices();
  }

  // --- Host callback, processing side -----------------------------------------------------------

  void OnStatus(State& s, std::int32_t position, std::int32_t status, std::uint64_t time) {
    PinState* p = s.AtPosition(position);
    if (p == nullptr || !p->info.IsOutput()) {
      Warn("instance '" + s.name + "' announces a status on pin position " +
           std::to_string(position) + ", which is not one of its outputs; ignored");
      return;
    }
    // Kept beyond this call, because FirstEvents and Connect look it up to tell an input whether
    // its source is running.
    p->status = status;
    // Audio destinations get the bare status, as the samples follow with the buffers. During the
    // start only p->status is kept.
    if (p->info.datatype == DT_FSAMPLE) {
      if (!starting) {
        for (const auto& [destination, pin] : p->destinations) {
          QueueStatus(*destination, destination->pins[static_cast<std::size_t>(pin)], status, time,
                      nullptr);
        }
      }
      return;
    }
    // A value output: the module has written its variable before announcing the change.
    const WVValue value = ReadVariable(*p);
    SetHostValue(*p, value, time);
    if (starting) {
      return; // carried once everything is open
    }
    CarryToDestinations(*p, p->value, time);
    if (p->info.name == DSP_REPORT_PIN) {
      // The report reaches the editor pin as if over a connection, so it is converted to that
      // pin's type and queued as a notice.
      for (PinState& q : s.pins) {
        if (q.info.name == DSP_REPORT_EDITOR_PIN && q.info.IsEditorOnly()) {
          Arrive(s, q, p->value, time);
        }
      }
    }
  }

  // `index` is an audio position here, whereas AnswerEditor takes declared indexes. Where a
  // request carries a clock, it comes as an integer in `ptr`.
  wv_intptr AnswerProcessing(State& s, std::int32_t opcode, std::int32_t index, std::int32_t value,
                             void* ptr, float) {
    switch (opcode) {
    case HC_PIN_STATUS:
      OnStatus(s, index, value,
               ModuleTime(s, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(ptr))));
      return 0;
    case HC_QUERY_PIN: {
      const PinState* p = s.AtPosition(index);
      // Answers whether the pin is connected, at whichever end; a position the module does not
      // have answers 0.
      return p != nullptr && (p->source != nullptr || !p->destinations.empty()) ? 1 : 0;
    }
    case HC_GET_SAMPLE_CLOCK:
      // Cut to 32 bits, so it returns to 0 after 4294967295. ModuleTime turns the stamps a module
      // derives from it back into 64-bit frames.
      return static_cast<wv_intptr>(static_cast<std::uint32_t>(s.clock));
    case HC_TIMED_DATA: {
      PinState* p = s.AtPosition(index);
      if (p == nullptr || !p->info.IsOutput()) {
        return 0;
      }
      const std::uint64_t time =
          ModuleTime(s, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(ptr)));
      // Each connected input gets an event of its own that names its own position. No payload is
      // attached, so no variable is written.
      for (const auto& [destination, pin] : p->destinations) {
        QueuedEvent event;
        event.time = time;
        event.event.event_type = EV_TIMED_DATA;
        event.event.int_param1 = value;
        event.event.ptr_param = destination->pins[static_cast<std::size_t>(pin)].info.position;
        Queue(*destination, std::move(event));
      }
      return 0;
    }
    case HC_GET_PIN_BUFFER: {
      PinState* p = s.AtPosition(index);
      // Value pins have no buffer and answer 0, as does an unknown position.
      return p != nullptr && !p->buffer.empty() ? reinterpret_cast<wv_intptr>(p->buffer.data()) : 0;
    }
    case HC_GET_BUFFER_CLOCK:
      return static_cast<wv_intptr>(static_cast<std::uint32_t>(s.block_start));
    case HC_SLEEP:
      // RunStretch tests the flag before it calls process, so a call under way finishes. Deliver
      // clears it before the handler runs, so a request made inside a handler holds until the next
      // pin status.
      s.sleeping = true;
      return 0;
    case HC_GET_PIN_COUNT:
      return static_cast<wv_intptr>(s.by_position.size());
    case HC_ADD_EVENT: {
      if (ptr == nullptr) {
        return 0;
      }
      QueuedEvent event;
      // The event is copied, so the module may reuse its own as soon as this returns.
      std::memcpy(&event.event, ptr, sizeof(WVEvent));
      if (static_cast<std::int32_t>(event.event.time_stamp - static_cast<std::uint32_t>(s.clock)) <
          0) {
        Warn("instance '" + s.name + "' posts an event for a time in the past; it is " +
             "delivered now");
      }
      event.time = ModuleTime(s, event.event.time_stamp);
      // event.pin stays -1, so a pin status a module posts to itself wakes it but changes no
      // status the host holds.
      Queue(s, std::move(event));
      return 0;
    }
    case HC_PROCESS_FUNCTION_CHANGED:
      // The host calls its own copy of the pointer, and this request is the way to renew it after
      // the open.
      s.process = s.record->process_function;
      return 0;
    default:
      Warn("instance '" + s.name + "' sends host opcode " + std::to_string(opcode) +
           ", which the host does not serve; answered 0");
      return 0;
    }
  }

  // --- Host callback, editor side ---------------------------------------------------------------

  wv_intptr AnswerEditor(State& s, std::int32_t opcode, std::int32_t index, std::int32_t value,
                         void* ptr, float opt) {
    // Requests that concern no pin are answered first, because their index need not name one. The
    // rest need a valid declared index.
    switch (opcode) {
    case GH_REDRAW:
      ++s.redraws;
      return 0;
    // These need no action from the host; listing them keeps them away from the warning for
    // unserved requests.
    case GH_INIT_3:
    case GH_INIT_4:
    case GH_INIT_11:
    case GH_OPCODE_8:
      return 0;
    case GH_CAPTURE_MOUSE:
      s.captured = true;
      return 0;
    case GH_RELEASE_MOUSE:
      s.captured = false;
      return 0;
    case GH_IS_MOUSE_CAPTURED:
      return s.captured ? 1 : 0;
    default:
      break;
    }
    PinState* p = s.AtIndex(index);
    // Decided before the pin is checked, so an unknown request is reported as such even when its
    // index is out of range too.
    const bool pin_request = opcode == GH_WRITE_PIN_TEXT || opcode == GH_READ_PIN_TEXT ||
                             opcode == GH_READ_PIN_VALUE || opcode == GH_WRITE_PIN_VALUE ||
                             opcode == GH_READ_PIN_WIDE_TEXT;
    if (!pin_request) {
      Warn("editor of '" + s.name + "' sends request " + std::to_string(opcode) +
           ", which the host does not serve; answered 0");
      return 0;
    }
    if (p == nullptr) {
      Warn("editor of '" + s.name + "' addresses pin " + std::to_string(index) +
           ", which it does not have; answered 0");
      return 0;
    }
    switch (opcode) {
    case GH_WRITE_PIN_TEXT:
      EditorWrite(s, *p,
                  detail::ValueFromModuleText(p->info.datatype, static_cast<const char*>(ptr)));
      return 0;
    case GH_READ_PIN_TEXT:
      ++p->counters.editor_reads;
      // The text must outlive this call, since the editor gets only a pointer; hence a member and
      // not a local.
      s.read_text = detail::ModuleText(p->value);
      return reinterpret_cast<wv_intptr>(s.read_text.c_str());
    case GH_READ_PIN_VALUE: {
      ++p->counters.editor_reads;
      if (ptr == nullptr) {
        return 0;
      }
      const WVValue& v = p->value;
      // The editor has to know which form it gets: a float for float and audio pins, a 32-bit
      // integer for the others, four bytes either way.
      if (v.datatype == DT_FLOAT || v.datatype == DT_FSAMPLE) {
        std::memcpy(ptr, &v.number, sizeof v.number);
      } else {
        const std::int32_t integer =
            v.datatype == DT_TEXT ? detail::ValueFromModuleText(DT_INT, v.text.c_str()).integer
                                  : v.integer;
        std::memcpy(ptr, &integer, sizeof integer);
      }
      return 0;
    }
    case GH_WRITE_PIN_VALUE: {
      WVValue v;
      v.datatype = p->info.datatype;
      // The number comes in `opt` for float and audio pins and in `value` for the rest. A text pin
      // stores its decimal form, so 12 becomes the text 12.
      if (v.datatype == DT_FLOAT || v.datatype == DT_FSAMPLE) {
        v.number = opt;
      } else if (v.datatype == DT_TEXT) {
        v.text = std::to_string(value);
      } else {
        v.integer = value;
      }
      EditorWrite(s, *p, v);
      return 0;
    }
    case GH_READ_PIN_WIDE_TEXT: {
      ++p->counters.editor_reads;
      const std::string text = detail::ModuleText(p->value);
      // The answer counts the terminator and is the full length even when the copy is cut: a text
      // of three characters answers 4. An editor can thus ask with `value` 0 first.
      const auto needed = static_cast<std::int32_t>(text.size() + 1);
      if (value > 0 && ptr != nullptr) {
        auto* out = static_cast<char16_t*>(ptr);
        // `value` counts the terminator as well. With room for 3, the text abc is cut to ab and
        // the zero goes to out[2].
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(value - 1));
        for (std::size_t i = 0; i < n; ++i) {
          // Each byte becomes one unit. Going through unsigned char keeps a byte of 128 or more
          // from being sign-extended where char is signed: 0xE9 becomes 0x00E9 and not 0xFFE9.
          out[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
        }
        out[n] = 0;
      }
      return needed;
    }
    default:
      return 0;
    }
  }

  // --- Instances --------------------------------------------------------------------------------

  static void FillBuffer(PinState& p) {
    std::fill(p.buffer.begin(), p.buffer.end(), p.constant);
    p.uniform = true;
  }

  // MD_SAMPLE_RATE and MD_BLOCK_SIZE, the variables written, then MD_OPEN.
  void OpenProcessing(State& s) {
    // The module hears of sample rate and block size first, then finds its variables filled, and
    // only then opens, so MD_OPEN can rely on all of them.
    WVModuleRecord* record = s.record;
    // An instance added to a running patch begins at the patch's clock and not at 0, so nothing is
    // queued for frames it has missed.
    s.clock = clock;
    s.done = clock;
    s.block_start = clock;
    record->dispatcher(record, MD_SAMPLE_RATE, 0, 0, nullptr, static_cast<float>(sample_rate));
    record->dispatcher(record, MD_BLOCK_SIZE, 0, block_size, nullptr, 0.0f);
    for (PinState& p : s.pins) {
      if (!p.info.IsAudio()) {
        continue;
      }
      if (p.info.datatype == DT_FSAMPLE) {
        if (p.info.IsInput() && p.source == nullptr) {
          p.constant = p.value.number;
          FillBuffer(p);
        }
        // Inputs and outputs both need the address of their buffer before the module opens.
        if (p.variable != nullptr) {
          float* buffer = p.buffer.data();
          std::memcpy(p.variable, &buffer, sizeof buffer);
        }
      } else if (p.info.IsInput()) {
        WriteVariable(s, p, p.value);
      }
    }
    s.opened = true;
    record->dispatcher(record, MD_OPEN, 0, 0, nullptr, 0.0f);
    // Read after MD_OPEN, so a function the module puts into its record while opening is used even
    // if it sends no notice of it.
    s.process = record->process_function;
  }

  void OpenEditor(State& s) {
    if (s.editor == nullptr || s.editor->dispatcher == nullptr) {
      return;
    }
    // Set before the call, because SendPinChanged tests it and an editor that writes pins while
    // opening is to hear them reported back.
    s.editor_opened = true;
    const std::uint64_t saved = ui_clock;
    ui_clock = clock;
    s.editor->dispatcher(s.editor, GD_OPEN, s.restored ? 1 : 0, 0, nullptr, 0.0f);
    ui_clock = saved;
  }

  // Every processing input hears of its first value.
  void FirstEvents(State& s) {
    for (PinState& p : s.pins) {
      if (!p.info.IsAudio() || !p.info.IsInput()) {
        continue;
      }
      // A connected audio input learns whether its source is running; any other source status
      // reaches it as one change. It gets no payload, because ProcessBlock copies the samples.
      if (p.info.datatype == DT_FSAMPLE && p.source != nullptr) {
        const PinState& from = p.source->pins[static_cast<std::size_t>(p.source_pin)];
        QueueStatus(s, p, from.status == ST_RUNNING ? ST_RUNNING : ST_ONE_CHANGE, clock, nullptr);
      } else {
        // Unconnected audio inputs and value inputs get their value with the event, as it stands
        // after the editors' opens.
        QueueStatus(s, p, ST_ONE_CHANGE, clock, &p.value);
      }
    }
  }

  // Values of outputs other than audio reach the inputs connected to them.
  void CarryCurrentValues() {
    for (const auto& instance : instances) {
      State& s = instance->HostState();
      for (PinState& p : s.pins) {
        // Audio outputs are left out, as their samples reach the inputs in ProcessBlock. During
        // the start Arrive only stores the values and queues notices.
        if (p.info.IsOutput() && p.info.datatype != DT_FSAMPLE) {
          CarryToDestinations(p, p.value, clock);
        }
      }
    }
  }

  // Editor-side pins set before the start that an editor's open changed get their set value
  // again, as a change the editor hears of.
  void ReapplyUserValues(State& s) {
    for (PinState& p : s.pins) {
      // A pin that still has its set value is skipped, so no editor hears of a change that did not
      // take place.
      if (p.user_set && p.info.IsOnEditor() && !(p.value == p.user_value)) {
        UserSet(s, p, p.user_value, clock);
      }
    }
  }

  void ComputeOrder() {
    // Kahn's algorithm over audio-side connections; instances in a cycle follow in the order
    // they were added, reading their upstream's previous block.
    std::unordered_map<State*, int> incoming;
    std::unordered_map<State*, std::vector<State*>> edges;
    for (const auto& instance : instances) {
      incoming[&instance->HostState()] = 0;
    }
    for (const auto& instance : instances) {
      State& s = instance->HostState();
      for (PinState& p : s.pins) {
        // An instance connected to itself is left out, since its own count could never reach 0. It
        // reads what it made in the block before.
        if (p.source != nullptr && p.info.IsAudio() && p.source != &s &&
            p.source->pins[static_cast<std::size_t>(p.source_pin)].info.IsAudio()) {
          // Two connections between the same pair add two entries and a count of two; the loop
          // below subtracts once for each entry, so they balance.
          edges[p.source].push_back(&s);
          ++incoming[&s];
        }
      }
    }
    order.clear();
    std::set<State*> placed;
    bool progress = true;
    // Each pass places the instances whose sources are all placed. If B was added before A and A
    // feeds B, the first pass places A and the second B. A pass that places none ends the loop.
    while (order.size() < instances.size() && progress) {
      progress = false;
      for (const auto& instance : instances) {
        State* s = &instance->HostState();
        if (placed.count(s) == 0 && incoming[s] == 0) {
          order.push_back(s);
          placed.insert(s);
          for (State* next : edges[s]) {
            --incoming[next];
          }
          progress = true;
        }
      }
    }
    // What remains is in a cycle or fed by one.
    for (const auto& instance : instances) {
      if (placed.count(&instance->HostState()) == 0) {
        order.push_back(&instance->HostState());
      }
    }
  }

  // --- Processing -------------------------------------------------------------------------------

  void RunStretch(State& s, std::uint64_t t0, std::uint64_t from, std::uint64_t to) {
    // The module indexes its buffers from the start of the block. With t0 128, from 138 and to 192
    // it is called with offset 10 and 54 frames.
    const auto offset = static_cast<std::int32_t>(from - t0);
    const auto frames = static_cast<std::int32_t>(to - from);
    if (s.record->process_function != s.process) {
      Warn("instance '" + s.name + "' changed its process function without " +
           "HC_PROCESS_FUNCTION_CHANGED; the host keeps calling the one it was told of");
    }
    // An instance without a process function is treated as a sleeping one.
    if (s.sleeping || s.process == nullptr) {
      // A sleeping instance's outputs hold their last sample.
      for (PinState& p : s.pins) {
        if (p.info.datatype == DT_FSAMPLE && p.info.IsOutput() && !p.buffer.empty()) {
          std::fill_n(p.buffer.begin() + offset, frames, p.last_sample);
        }
      }
      return;
    }
    s.clock = from;
    // Queue reads both fields during the call, so they must be set before it; in_process is
    // cleared as soon as it returns.
    s.in_process = true;
    s.process_end = to;
    ++s.process_calls;
    if (s.tracing) {
      s.process_trace.push_back({from, offset, frames});
    }
    s.process(s.record->object, offset, frames);
    s.in_process = false;
    for (PinState& p : s.pins) {
      if (p.info.datatype == DT_FSAMPLE && p.info.IsOutput() && !p.buffer.empty()) {
        // ProcessBlock passes a `to` beyond `from`, so there is at least one frame and the index
        // is not negative.
        p.last_sample = p.buffer[static_cast<std::size_t>(offset + frames - 1)];
      }
    }
  }

  void ProcessBlock(State& s, std::uint64_t t0, std::uint64_t t1) {
    // The last block of a render may be shorter than the buffers, so copies and recordings go by n
    // and not by the buffer's size.
    const auto n = static_cast<std::size_t>(t1 - t0);
    s.block_start = t0;
    for (PinState& p : s.pins) {
      if (p.info.datatype != DT_FSAMPLE || p.buffer.empty()) {
        continue;
      }
      if (p.info.IsInput()) {
        if (p.source != nullptr) {
          // `order` puts a source ahead of its destinations, so its buffer holds this block
          // already. Within a cycle it may still hold the one before.
          const PinState& from = p.source->pins[static_cast<std::size_t>(p.source_pin)];
          std::copy_n(from.buffer.begin(), n, p.buffer.begin());
        } else if (!p.uniform) {
          // Reached when the value was set in mid-block: the front of the buffer still holds the
          // older one.
          FillBuffer(p);
        }
      }
      // Written again for each block, so a module that moved the pointer along while processing
      // starts at the front once more.
      if (p.variable != nullptr) {
        float* buffer = p.buffer.data();
        std::memcpy(p.variable, &buffer, sizeof buffer);
      }
    }
    std::uint64_t pos = t0;
    // The block is cut where events fall due. With frames 0 up to 64 and events at 10 and 40, the
    // module is called for 0 to 10, 10 to 40 and 40 to 64.
    while (pos < t1) {
      s.clock = pos;
      // Editors may answer what the instance just heard with writes that reach it again now.
      int rounds = 0;
      // Delivered events can raise notices, and the editors' answers can queue events for this
      // same frame, so the two alternate until nothing is due or 16 rounds have passed.
      do {
        DeliverDue(s, pos);
        DrainNotices();
      } while (!s.queue.empty() && s.queue.front().time <= pos && ++rounds < MAX_ECHO_DEPTH);
      // Nothing due may remain, or the next stretch would have no frames and the loop would not
      // advance.
      while (!s.queue.empty() && s.queue.front().time <= pos) {
        Warn("instance '" + s.name + "' and the editors keep answering each other at one " +
             "clock; the rest of their events are dropped");
        s.queue.pop_front();
      }
      std::uint64_t next = t1;
      if (!s.queue.empty() && s.queue.front().time < t1) {
        next = s.queue.front().time; // later than pos: everything due now was delivered
      }
      RunStretch(s, t0, pos, next);
      pos = next;
      // Moved before the notices are drained, so an editor's answer is queued at the new frame and
      // not inside the stretch just processed.
      s.done = pos;
      s.clock = pos;
      DrainNotices();
    }
    for (PinState& p : s.pins) {
      if (p.info.datatype != DT_FSAMPLE || p.buffer.empty()) {
        continue;
      }
      // RunStretch notes the last sample for outputs only; inputs get theirs here.
      p.last_sample = p.buffer[n - 1];
      p.rendered = true;
      // The first n samples alone belong to this block; behind them a short block leaves older
      // ones.
      for (std::size_t number : p.recordings) {
        auto& samples = recordings[number].samples;
        samples.insert(samples.end(), p.buffer.begin(),
                       p.buffer.begin() + static_cast<std::ptrdiff_t>(n));
      }
    }
  }

  // The frame a change made now takes effect at: the frame of the action under way, if any.
  std::uint64_t Now() const { return action_depth > 0 ? ui_clock : clock; }

  void RunAction(std::uint64_t frame, Action& action) {
    const std::uint64_t saved = ui_clock;
    // Sets and editor writes made by the action are dated to its own frame, though the patch's
    // clock still stands at the start of the block.
    ui_clock = frame;
    ++action_depth;
    switch (action.kind) {
    case Action::Kind::Set:
      UserSet(*action.instance, action.instance->pins[static_cast<std::size_t>(action.pin)],
              action.value, frame);
      break;
    case Action::Kind::Mouse:
      SendMouse(*action.instance, action.mouse, action.x, action.y);
      break;
    case Action::Kind::Call:
      // An empty std::function would throw when called.
      if (action.call) {
        action.call(*self);
      }
      break;
    }
    --action_depth;
    ui_clock = saved;
    DrainNotices();
  }

  void RunActionsBefore(std::uint64_t end, bool inclusive) {
    // The front is looked up anew each time, so an action that schedules another one within the
    // same range has it run too.
    while (!scheduled.empty() &&
           (scheduled.begin()->first < end || (inclusive && scheduled.begin()->first == end))) {
      // Taken out of the map before it runs, so the action cannot be found there again and its
      // data lives until it has finished.
      auto node = scheduled.extract(scheduled.begin());
      RunAction(node.key(), node.mapped());
    }
  }

  void SendMouse(State& s, WVMouseAction action, std::int32_t x, std::int32_t y) {
    if (s.editor == nullptr || s.editor->dispatcher == nullptr) {
      return;
    }
    const std::int32_t opcode = action == WVMouseAction::Down   ? GD_MOUSE_DOWN
                                : action == WVMouseAction::Move ? GD_MOUSE_MOVE
                                                                : GD_MOUSE_UP;
    // The position travels as index and value, and the panel's window as the pointer.
    s.editor->dispatcher(s.editor, opcode, x, y, &s.window, 0.0f);
    DrainNotices();
  }
};

// --- Callbacks and the registry of records
// --------------------------------------------------------

namespace {

struct Registered {
  State* state;
  bool editor;
};

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}
// A callback brings only its record pointer, and this map leads from it to the instance.
// RegistryMutex must be held for each access.
std::unordered_map<const void*, Registered>& Registry() {
  static std::unordered_map<const void*, Registered> registry;
  return registry;
}

// An editor asks the host from its constructor, before makeModule has handed out its record; the
// instance under construction answers until then.
thread_local State* t_constructing = nullptr;
thread_local bool t_constructing_editor = false;

// Finds the instance behind a callback. A record known as the other kind gives null, so an
// editor's record cannot pass for a module's.
State* FindState(const void* record, bool editor) {
  if (record == nullptr) {
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto& registry = Registry();
  const auto found = registry.find(record);
  if (found != registry.end()) {
    return found->second.editor == editor ? found->second.state : nullptr;
  }
  if (t_constructing != nullptr && t_constructing_editor == editor) {
    // Remembered, so that this record still resolves once construction is over. UnregisterAll
    // removes it if it is not the one handed out.
    registry[record] = {t_constructing, editor};
    return t_constructing;
  }
  return nullptr;
}

// Replaces an entry for the same record, such as the one FindState may have made during
// construction.
void Register(const void* record, State* state, bool editor) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry()[record] = {state, editor};
}

void Unregister(const void* record) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().erase(record);
}

// Also the records a module used while it was being made, should they differ from the ones it
// handed out.
void UnregisterAll(const State* state) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto& registry = Registry();
  for (auto it = registry.begin(); it != registry.end();) {
    it = it->second.state == state ? registry.erase(it) : std::next(it);
  }
}

wv_intptr WV_CDECL ProcessingCallback(WVModuleRecord* record, std::int32_t opcode,
                                      std::int32_t index, std::int32_t value, void* ptr,
                                      float opt) {
  State* s = FindState(record, false);
  // During makeModule the record is not stored yet, so a module that asks from its constructor
  // gets 0.
  if (s == nullptr || s->patch == nullptr || s->record == nullptr || s->patch->closing) {
    return 0;
  }
  try {
    return s->patch->AnswerProcessing(*s, opcode, index, value, ptr, opt);
  } catch (...) {
    return 0; // nothing crosses the boundary
  }
}

wv_intptr WV_CDECL EditorCallback(WVGuiRecord* record, std::int32_t opcode, std::int32_t index,
                                  std::int32_t value, void* ptr, float opt) {
  State* s = FindState(record, true);
  // No test for the editor record here, unlike above: an editor may use its pins from its
  // constructor, and AddInstance has read them by then.
  if (s == nullptr || s->patch == nullptr || s->patch->closing) {
    return 0;
  }
  try {
    return s->patch->AnswerEditor(*s, opcode, index, value, ptr, opt);
  } catch (...) {
    return 0;
  }
}

// Marks this thread as constructing for as long as the object lives, and ends that also when
// makeModule throws.
struct Constructing {
  Constructing(State* state, bool editor) {
    t_constructing = state;
    t_constructing_editor = editor;
  }
  ~Constructing() { t_constructing = nullptr; }
};

} // namespace

// --- WVInstance
// -----------------------------------------------------------------------------------

WVInstance::WVInstance(std::unique_ptr<State> state) : m_state(std::move(state)) {}

// The editor closes before the module it belongs to, and each record stays registered during its
// close so that callbacks still find it. The state, with its hold on the deliverable, goes only
// after this body.
WVInstance::~WVInstance() {
  State& s = *m_state;
  if (s.editor != nullptr) {
    if (s.editor->dispatcher != nullptr) {
      s.editor->dispatcher(s.editor, GD_CLOSE, 0, 0, nullptr, 0.0f);
    }
    Unregister(s.editor);
  }
  if (s.record != nullptr) {
    s.record->dispatcher(s.record, MD_CLOSE, 0, 0, nullptr, 0.0f);
    Unregister(s.record);
  }
  UnregisterAll(&s);
}

const std::string& WVInstance::Name() const {
  return m_state->name;
}
const WVDeliverable& WVInstance::Deliverable() const {
  return *m_state->deliverable;
}
const std::vector<WVPinInfo>& WVInstance::Pins() const {
  return m_state->infos;
}

// Null when no pin has the name. The pointer leads into the instance's own list, so it holds only
// as long as the instance.
const WVPinInfo* WVInstance::FindPin(std::string_view name) const {
  for (const WVPinInfo& info : m_state->infos) {
    if (info.name == name) {
      return &info;
    }
  }
  return nullptr;
}

const WVPinInfo& WVInstance::Pin(std::string_view name) const {
  return m_state->infos[static_cast<std::size_t>(WVPatch::Impl::PinIndex(*m_state, name))];
}

bool WVInstance::HasEditor() const {
  return m_state->editor != nullptr;
}
std::int32_t WVInstance::PanelWidth() const {
  return m_state->window.width;
}
std::int32_t WVInstance::PanelHeight() const {
  return m_state->window.height;
}
// The editor is not told. It sees the new size with its next mouse or paint call, which passes the
// window.
void WVInstance::SetPanelSize(std::int32_t width, std::int32_t height) {
  m_state->window.width = width;
  m_state->window.height = height;
}
bool WVInstance::MouseCaptured() const {
  return m_state->captured;
}
bool WVInstance::Sleeping() const {
  return m_state->sleeping;
}
std::uint64_t WVInstance::ProcessCalls() const {
  return m_state->process_calls;
}
std::uint64_t WVInstance::EventsDelivered() const {
  return m_state->events_delivered;
}
std::uint64_t WVInstance::RedrawRequests() const {
  return m_state->redraws;
}

// A reference to the live counters, which go on counting; a name the instance does not have
// throws.
const WVPinCounters& WVInstance::Counters(std::string_view pin) const {
  return m_state->pins[static_cast<std::size_t>(WVPatch::Impl::PinIndex(*m_state, pin))].counters;
}

// Switching tracing off keeps the traces gathered so far, and switching it on again adds to them.
void WVInstance::SetTracing(bool on) {
  m_state->tracing = on;
}
const std::vector<WVProcessCall>& WVInstance::ProcessTrace() const {
  return m_state->process_trace;
}
const std::vector<WVEventRecord>& WVInstance::EventTrace() const {
  return m_state->event_trace;
}
WVModuleRecord* WVInstance::Record() const {
  return m_state->record;
}
WVGuiRecord* WVInstance::EditorRecord() const {
  return m_state->editor;
}

// --- WVPatch
// --------------------------------------------------------------------------------------

WVPatch::WVPatch(double sample_rate, std::int32_t block_size) : m_impl(std::make_unique<Impl>()) {
  // Written as a negated comparison so that NaN is refused along with zero and negative rates.
  if (!(sample_rate > 0.0) || sample_rate > 1e7) {
    throw WVHostError("the sample rate must be above 0 and at most 10000000, not " +
                      detail::FormatFloat(static_cast<float>(sample_rate)));
  }
  if (block_size < 1 || block_size > 65536) {
    throw WVHostError("the block size must be 1 to 65536 frames, not " +
                      std::to_string(block_size));
  }
  m_impl->self = this;
  m_impl->sample_rate = sample_rate;
  m_impl->block_size = block_size;
}

WVPatch::~WVPatch() {
  // Instances go in reverse order of their making; each closes its editor first. What they ask
  // while closing is answered 0, so nothing reaches an instance that is already gone.
  m_impl->closing = true;
  while (!m_impl->instances.empty()) {
    m_impl->instances.pop_back();
  }
}

double WVPatch::SampleRate() const {
  return m_impl->sample_rate;
}
std::int32_t WVPatch::BlockSize() const {
  return m_impl->block_size;
}
std::uint64_t WVPatch::Clock() const {
  return m_impl->clock;
}
bool WVPatch::Started() const {
  return m_impl->started;
}
// When off, an editor is not told of its own writes. What they carry to connected pins stays the
// same.
void WVPatch::SetReportEditorWrites(bool on) {
  m_impl->report_writes = on;
}
bool WVPatch::ReportEditorWrites() const {
  return m_impl->report_writes;
}

WVInstance& WVPatch::AddInstance(const std::string& name,
                                 std::shared_ptr<const WVDeliverable> deliverable,
                                 const WVInstanceOptions& options) {
  // The module is made first, then its pins are read, then its editor is made, since an editor may
  // ask for pins at once. In a running patch the instance is also opened here.
  Impl& impl = *m_impl;
  if (deliverable == nullptr) {
    throw WVHostError("instance '" + name + "' has no deliverable");
  }
  // SplitEndpoint cuts at the first full stop, so one in an instance name would make its endpoints
  // unreachable.
  if (name.empty() || name.find('.') != std::string::npos) {
    throw WVHostError("instance name '" + name + "' must not be empty or hold a full stop");
  }
  if (FindInstance(name) != nullptr) {
    throw WVHostError("there is already an instance named '" + name + "'");
  }
  auto state = std::make_unique<State>();
  State& s = *state;
  s.patch = &impl;
  s.name = name;
  s.deliverable = deliverable;
  s.window = {options.panel_width, options.panel_height};
  s.restored = options.restored;

  {
    Constructing constructing(&s, false);
    s.record =
        static_cast<WVModuleRecord*>(deliverable->MakeModule()(0, 1, &ProcessingCallback, &s));
  }
  if (s.record == nullptr) {
    throw WVHostError("instance '" + name + "': " + deliverable->Path() +
                      " answers makeModule(0, 1) with null");
  }
  if (s.record->magic != WV_MODULE_MAGIC || s.record->dispatcher == nullptr) {
    Unregister(s.record);
    throw WVHostError("instance '" + name + "': " + deliverable->Path() +
                      " answers makeModule(0, 1) with a record that lacks the magic number or " +
                      "the dispatcher");
  }
  Register(s.record, &s, false);
  // From here on the instance owns the records and closes them, also when this throws.
  auto instance = std::make_unique<WVInstance>(std::move(state));

  for (detail::PinDescription& description : detail::QueryPins(s.record)) {
    PinState p;
    p.info = description.info;
    p.variable = description.variable;
    bool unreadable = false;
    p.value = detail::DefaultValue(p.info, &unreadable);
    if (unreadable) {
      impl.Warn("pin '" + p.info.name + "' of " + deliverable->Identity().name +
                " has a default text that does not read as its type: '" +
                p.info.default_text.value_or("") + "'");
    }
    if (p.info.IsAudio()) {
      s.by_position.push_back(p.info.index);
      if (p.info.datatype == DT_FSAMPLE) {
        // The buffer gets its full size once. OpenProcessing hands its address to the module, so
        // it must not be resized afterwards.
        p.buffer.assign(static_cast<std::size_t>(impl.block_size), p.value.number);
        p.constant = p.value.number;
        p.uniform = true;
      }
    }
    // Both lists grow together, so one declared index serves for either.
    s.infos.push_back(p.info);
    s.pins.push_back(std::move(p));
  }

  {
    Constructing constructing(&s, true);
    s.editor = static_cast<WVGuiRecord*>(deliverable->MakeModule()(
        0, 2, reinterpret_cast<WVAudioMasterCallback>(&EditorCallback), &s));
  }
  if (s.editor != nullptr) {
    Register(s.editor, &s, true);
    // A bad editor record only costs the instance its editor, whereas a bad module record above
    // ends the call.
    if (s.editor->magic != WV_GUI_MAGIC || s.editor->dispatcher == nullptr) {
      impl.Warn("instance '" + name + "': the editor record lacks the magic number or the " +
                "dispatcher; the instance has no editor");
      Unregister(s.editor);
      s.editor = nullptr; // not a record the host can close
    }
  }

  WVInstance& added = *instance;
  impl.instances.push_back(std::move(instance));
  impl.ComputeOrder();
  // The same order as in Start: open the processing side, open the editor, settle the values, and
  // queue the first events last so that they carry what the editor's open left.
  if (impl.started) {
    impl.OpenProcessing(s);
    impl.OpenEditor(s);
    impl.ReapplyUserValues(s);
    impl.DrainNotices();
    impl.FirstEvents(s);
  }
  return added;
}

WVInstance* WVPatch::FindInstance(std::string_view name) const {
  for (const auto& instance : m_impl->instances) {
    if (instance->Name() == name) {
      return instance.get();
    }
  }
  return nullptr;
}

WVInstance& WVPatch::GetInstance(std::string_view name) const {
  // Called for its exception, which lists the known instances; past it the lookup below cannot
  // give null.
  m_impl->Find(name);
  return *FindInstance(name);
}

std::vector<WVInstance*> WVPatch::Instances() const {
  std::vector<WVInstance*> list;
  for (const auto& instance : m_impl->instances) {
    list.push_back(instance.get());
  }
  return list;
}

std::pair<std::string, std::string> WVPatch::SplitEndpoint(std::string_view endpoint) {
  // The first full stop divides, so a pin name may hold more of them: osc.out.left means pin
  // out.left of osc. An empty name on either side is refused.
  const std::size_t dot = endpoint.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == endpoint.size()) {
    throw WVHostError("'" + std::string(endpoint) + "' is not of the form instance.pin");
  }
  return {std::string(endpoint.substr(0, dot)), std::string(endpoint.substr(dot + 1))};
}

void WVPatch::Connect(std::string_view from, std::string_view to) {
  const auto [from_instance, from_pin] = SplitEndpoint(from);
  const auto [to_instance, to_pin] = SplitEndpoint(to);
  Connect(from_instance, from_pin, to_instance, to_pin);
}

void WVPatch::Connect(std::string_view from_instance, std::string_view from_pin,
                      std::string_view to_instance, std::string_view to_pin) {
  // All checks come before the first change, so a refused connection leaves the patch as it was.
  Impl& impl = *m_impl;
  State& a = impl.Find(from_instance);
  State& b = impl.Find(to_instance);
  PinState& out = a.pins[static_cast<std::size_t>(Impl::PinIndex(a, from_pin))];
  PinState& in = b.pins[static_cast<std::size_t>(Impl::PinIndex(b, to_pin))];
  const std::string what = Impl::Endpoint(a, out) + " (" + Impl::Kind(out.info) + ") -> " +
                           Impl::Endpoint(b, in) + " (" + Impl::Kind(in.info) + ")";
  if (!out.info.IsOutput()) {
    throw WVHostError("cannot connect " + what + ": a connection starts at an output");
  }
  if (!in.info.IsInput()) {
    throw WVHostError("cannot connect " + what + ": a connection ends at an input");
  }
  const std::int32_t x = out.info.datatype;
  const std::int32_t y = in.info.datatype;
  // As soon as audio, text or float is at one end, both ends must have the same type; the integer
  // types may be mixed.
  const bool compatible = x == DT_FSAMPLE || y == DT_FSAMPLE || x == DT_TEXT || y == DT_TEXT ||
                                  x == DT_FLOAT || y == DT_FLOAT
                              ? x == y
                              : detail::IsIntegerType(x) && detail::IsIntegerType(y);
  if (!compatible) {
    throw WVHostError(
        "cannot connect " + what + ": " +
        (x == DT_FSAMPLE || y == DT_FSAMPLE
             ? "audio connects only to audio"
             : "the data types " + DataTypeName(x) + " and " + DataTypeName(y) + " do not match"));
  }
  if (x == DT_FSAMPLE && (!out.info.IsAudio() || !in.info.IsAudio())) {
    throw WVHostError("cannot connect " + what + ": audio pins must exist on the processing side");
  }
  if (in.source != nullptr) {
    throw WVHostError(
        "cannot connect " + what + ": the input is already connected from " +
        Impl::Endpoint(*in.source, in.source->pins[static_cast<std::size_t>(in.source_pin)]));
  }
  // Both ends are written before ComputeOrder, which follows the sources to place this input's
  // instance after its source.
  in.source = &a;
  in.source_pin = out.info.index;
  out.destinations.emplace_back(&b, in.info.index);
  impl.connections.push_back({a.name, out.info.name, b.name, in.info.name});
  impl.ComputeOrder();
  // In a running patch the input must hear of its new source now: audio by its status, other types
  // by the output's present value.
  if (impl.started) {
    if (x == DT_FSAMPLE) {
      impl.QueueStatus(b, in, out.status == ST_RUNNING ? ST_RUNNING : ST_ONE_CHANGE, impl.clock,
                       nullptr);
    } else {
      impl.Arrive(b, in, out.value, impl.clock);
      impl.DrainNotices();
    }
  }
}

const std::vector<WVConnection>& WVPatch::Connections() const {
  return m_impl->connections;
}

WVValue WVPatch::ParseValue(std::string_view instance, std::string_view pin,
                            std::string_view text) const {
  State& s = m_impl->Find(instance);
  return m_impl->Parse(s, s.pins[static_cast<std::size_t>(Impl::PinIndex(s, pin))], text);
}

namespace {

void CheckSettable(const State& s, const PinState& p) {
  const std::string where = s.name + "." + p.info.name;
  if (p.info.IsInput() && p.source != nullptr) {
    throw WVHostError("cannot set " + where + ": it is connected from " + p.source->name + "." +
                      p.source->pins[static_cast<std::size_t>(p.source_pin)].info.name);
  }
  // An editor-only output passes this test, since no processing side writes it; setting it carries
  // the value to its connections.
  if (p.info.IsOutput() && p.info.IsAudio()) {
    throw WVHostError("cannot set " + where +
                      ": it is an output of the processing side, which the module writes");
  }
}

} // namespace

void WVPatch::SetPin(std::string_view instance, std::string_view pin, std::string_view text) {
  SetPinValue(instance, pin, ParseValue(instance, pin, text));
}

void WVPatch::SetPinValue(std::string_view instance, std::string_view pin, const WVValue& value) {
  Impl& impl = *m_impl;
  State& s = impl.Find(instance);
  PinState& p = s.pins[static_cast<std::size_t>(Impl::PinIndex(s, pin))];
  CheckSettable(s, p);
  // Within a scheduled call this is the call's frame; otherwise it is the patch's clock.
  const std::uint64_t now = impl.Now();
  const std::uint64_t saved = impl.ui_clock;
  // Editors told of the change answer at ui_clock, so their writes take effect at the same frame
  // as the set.
  impl.ui_clock = now;
  impl.UserSet(s, p, value, now);
  impl.ui_clock = saved;
}

void WVPatch::ScheduleSetPin(std::uint64_t frame, std::string_view instance, std::string_view pin,
                             std::string_view text) {
  ScheduleSetPinValue(frame, instance, pin, ParseValue(instance, pin, text));
}

void WVPatch::ScheduleSetPinValue(std::uint64_t frame, std::string_view instance,
                                  std::string_view pin, const WVValue& value) {
  Impl& impl = *m_impl;
  State& s = impl.Find(instance);
  PinState& p = s.pins[static_cast<std::size_t>(Impl::PinIndex(s, pin))];
  CheckSettable(s, p);
  // The current frame itself is still allowed, as nothing at it has been rendered.
  if (frame < impl.clock) {
    throw WVHostError("cannot set " + s.name + "." + p.info.name + " at frame " +
                      std::to_string(frame) + ": the patch has rendered " +
                      std::to_string(impl.clock) + " frames already");
  }
  Action action;
  action.kind = Action::Kind::Set;
  action.instance = &s;
  action.pin = p.info.index;
  // Converted while scheduling, so the action holds a value of the pin's own type.
  action.value = detail::ConvertValue(value, p.info.datatype);
  impl.scheduled.emplace(frame, std::move(action));
}

void WVPatch::Mouse(std::string_view instance, WVMouseAction action, std::int32_t x,
                    std::int32_t y) {
  Impl& impl = *m_impl;
  State& s = impl.Find(instance);
  if (s.editor == nullptr) {
    throw WVHostError("instance '" + s.name + "' (" + s.deliverable->Identity().name +
                      ") has no editor");
  }
  // Editors are open only once the patch has started, and an editor is to see its open before any
  // mouse action.
  Start();
  const std::uint64_t saved = impl.ui_clock;
  impl.ui_clock = impl.Now();
  impl.SendMouse(s, action, x, y);
  impl.ui_clock = saved;
}

void WVPatch::ScheduleMouse(std::uint64_t frame, std::string_view instance, WVMouseAction action,
                            std::int32_t x, std::int32_t y) {
  Impl& impl = *m_impl;
  State& s = impl.Find(instance);
  if (s.editor == nullptr) {
    throw WVHostError("instance '" + s.name + "' (" + s.deliverable->Identity().name +
                      ") has no editor");
  }
  if (frame < impl.clock) {
    throw WVHostError("cannot act on the editor of '" + s.name + "' at frame " +
                      std::to_string(frame) + ": the patch has rendered " +
                      std::to_string(impl.clock) + " frames already");
  }
  Action a;
  a.kind = Action::Kind::Mouse;
  a.instance = &s;
  a.mouse = action;
  a.x = x;
  a.y = y;
  impl.scheduled.emplace(frame, std::move(a));
}

void WVPatch::ScheduleCall(std::uint64_t frame, std::function<void(WVPatch&)> call) {
  if (frame < m_impl->clock) {
    throw WVHostError("cannot schedule a call at frame " + std::to_string(frame) +
                      ": the patch has rendered " + std::to_string(m_impl->clock) +
                      " frames already");
  }
  Action action;
  action.kind = Action::Kind::Call;
  action.call = std::move(call);
  m_impl->scheduled.emplace(frame, std::move(action));
}

WVValue WVPatch::PinValue(std::string_view instance, std::string_view pin) const {
  State& s = m_impl->Find(instance);
  const PinState& p = s.pins[static_cast<std::size_t>(Impl::PinIndex(s, pin))];
  WVValue value = p.value;
  // An audio pin shows the last sample processed. Before the first block an input still shows its
  // set value and an output 0.
  if (p.info.datatype == DT_FSAMPLE && (p.rendered || p.info.IsOutput())) {
    value.number = p.last_sample;
  }
  return value;
}

std::string WVPatch::PinText(std::string_view instance, std::string_view pin) const {
  return PinValue(instance, pin).ToText();
}

std::size_t WVPatch::Record(std::string_view instance, std::string_view pin) {
  Impl& impl = *m_impl;
  State& s = impl.Find(instance);
  PinState& p = s.pins[static_cast<std::size_t>(Impl::PinIndex(s, pin))];
  WVRecording recording;
  recording.instance = s.name;
  recording.pin = p.info.name;
  recording.datatype = p.info.datatype;
  recording.start_frame = impl.clock;
  if (p.info.datatype != DT_FSAMPLE) {
    // A value recording begins with the present value, so it has an entry for its start frame even
    // if the pin never changes.
    recording.changes.push_back({impl.clock, p.value});
  } else if (p.buffer.empty()) {
    throw WVHostError("cannot record " + s.name + "." + p.info.name + ": it has no sample buffer");
  }
  impl.recordings.push_back(std::move(recording));
  // The pin keeps the number under which SetHostValue and ProcessBlock find the recording; one pin
  // may have several.
  p.recordings.push_back(impl.recordings.size() - 1);
  return impl.recordings.size() - 1;
}

// The reference holds until the next call of Record, which may move the list.
const WVRecording& WVPatch::Recording(std::size_t number) const {
  if (number >= m_impl->recordings.size()) {
    throw WVHostError("there is no recording " + std::to_string(number));
  }
  return m_impl->recordings[number];
}

const std::vector<WVRecording>& WVPatch::Recordings() const {
  return m_impl->recordings;
}

void WVPatch::Start() {
  Impl& impl = *m_impl;
  // The second test covers a call that comes back in while the start is still under way.
  if (impl.started || impl.starting) {
    return;
  }
  impl.starting = true;
  // All processing sides open before any value is carried, so each output has what its module
  // wrote during MD_OPEN.
  for (const auto& instance : impl.instances) {
    impl.OpenProcessing(instance->HostState());
  }
  // The notices this raises wait in the queue until all editors are open.
  impl.CarryCurrentValues();
  // Editors hear of each other's first writes only once all of them are open.
  impl.hold_notices = true;
  for (const auto& instance : impl.instances) {
    impl.OpenEditor(instance->HostState());
  }
  impl.hold_notices = false;
  impl.DrainNotices();
  // Comes after the editors' opens and their answers to each other, so the values set by the user
  // win.
  for (const auto& instance : impl.instances) {
    impl.ReapplyUserValues(instance->HostState());
  }
  impl.DrainNotices();
  impl.starting = false;
  impl.started = true;
  // Runs last, when the values are settled. The events are only queued; the first ProcessBlock
  // delivers them.
  for (const auto& instance : impl.instances) {
    impl.FirstEvents(instance->HostState());
  }
}

void WVPatch::Render(std::uint64_t frames, const WVProgressFn& progress) {
  Impl& impl = *m_impl;
  if (impl.rendering) {
    throw WVHostError("Render cannot be called from a call scheduled during a render");
  }
  Start();
  impl.rendering = true;
  // Clears the flag however Render is left, so an exception from a scheduled call does not block
  // later renders.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{impl.rendering};
  const std::uint64_t begin = impl.clock;
  const std::uint64_t end = begin + frames;
  while (impl.clock < end) {
    const std::uint64_t t0 = impl.clock;
    // The last block takes what is left: 100 frames at block size 64 make blocks of 64 and 36.
    const std::uint64_t t1 = std::min(end, t0 + static_cast<std::uint64_t>(impl.block_size));
    // Actions for all frames of the block run before any instance processes it. Their changes
    // become events at their own frames, where ProcessBlock cuts the block.
    impl.RunActionsBefore(t1, false);
    for (State* s : impl.order) {
      impl.ProcessBlock(*s, t0, t1);
    }
    // Moves after the last instance is done, so all of them see the same block bounds.
    impl.clock = t1;
    if (progress) {
      progress(t1 - begin, frames);
    }
  }
  // Actions on the end frame itself run now rather than at the next render. With 0 frames this
  // still runs what is due at the current clock.
  impl.RunActionsBefore(impl.clock, true);
}

WVImage WVPatch::Paint(std::string_view instance, std::uint32_t background) {
  const WVInstance& target = GetInstance(instance);
  WVImage plain;
  plain.width = target.PanelWidth();
  plain.height = target.PanelHeight();
  // A negative size counts as 0 here, because the conversion to size_t would make it huge. The
  // mask keeps the low 24 bits of the colour.
  plain.pixels.assign(static_cast<std::size_t>(std::max(plain.width, 0)) *
                          static_cast<std::size_t>(std::max(plain.height, 0)),
                      background & 0x00FFFFFFu);
  return Paint(instance, plain);
}

WVImage WVPatch::Paint(std::string_view instance, const WVImage& background) {
  Impl& impl = *m_impl;
  State& s = impl.Find(instance);
  if (s.editor == nullptr) {
    throw WVHostError("instance '" + s.name + "' (" + s.deliverable->Identity().name +
                      ") has no editor to paint");
  }
  if (background.width != s.window.width || background.height != s.window.height) {
    throw WVHostError("the background for the panel of '" + s.name + "' is " +
                      std::to_string(background.width) + " x " + std::to_string(background.height) +
                      ", the panel " + std::to_string(s.window.width) + " x " +
                      std::to_string(s.window.height));
  }
  // The editor must have been opened before it is asked to paint.
  Start();
  WVImage image;
  image.width = s.window.width;
  image.height = s.window.height;
  std::string reason;
  const bool painted = platform::PaintSurface(
      s.window.width, s.window.height, background.pixels,
      [&](std::int32_t hdc) {
        // The surface handle travels as the index. Whatever the editor writes while painting is
        // passed on before the picture is taken as finished.
        s.editor->dispatcher(s.editor, GD_PAINT, hdc, 0, &s.window, 0.0f);
        impl.DrainNotices();
      },
      image.pixels, reason);
  if (!painted) {
    throw WVHostError("cannot paint the editor of '" + s.name + "': " + reason);
  }
  return image;
}

const std::vector<std::string>& WVPatch::Warnings() const {
  return m_impl->warnings;
}

} // namespace wvhost
