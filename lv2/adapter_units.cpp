// One module inside an LV2 plug-in: making and opening it, the answers to its host calls, its
// processing stretches split at its events, and its editor.
#include "adapter.h"

#include "host/core/block_walk.h"
#include "host/core/platform.h"
#include "host/core/values.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace wvlv2 {

using wvhost::WVValue;
using wvhost::kit::WVSide;

namespace {

// The panel's background where the editor draws nothing: a neutral grey.
constexpr std::uint32_t PANEL_BACKGROUND = 0x00808080;

} // namespace

// Editors of one deliverable are reached by one thread at a time, across every instance in the
// process: the runtime keeps one pin accessor per library.
std::recursive_mutex& Unit::EditorLock() const {
  // The guard covers only the lookup in the map; the caller locks the mutex it gets back. Entries
  // are never removed, so the reference stays valid after the guard is released.
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::recursive_mutex>> locks;
  std::lock_guard<std::mutex> lock(guard);
  auto& entry = locks[m_deliverable->Path()];
  if (!entry) {
    entry = std::make_unique<std::recursive_mutex>();
  }
  return *entry;
}

// Makes and registers a processing record but does not put it into m_record; that is the caller's
// step. It throws when the module returns nothing usable, which lets ResetProcessing fail with its
// old record still in place.
WVModuleRecord* Unit::MakeProcessing() {
  WVModuleRecord* record = nullptr;
  {
    wvhost::kit::WVConstructing constructing(this, WVSide::Processing, true);
    record = static_cast<WVModuleRecord*>(
        m_deliverable->MakeModule()(0, 1, &wvhost::kit::ProcessingCallback, this));
  }
  if (record == nullptr || record->magic != WV_MODULE_MAGIC || record->dispatcher == nullptr) {
    throw wvhost::WVHostError(m_deliverable->Path() + " makes no processing instance");
  }
  wvhost::kit::Register(record, this, WVSide::Processing);
  return record;
}

// Two numberings start here. m_values, m_ports and m_changed_before_open go by declared index and
// cover editor-only pins too; m_slots goes by position and holds only the pins the processing side
// has.
Unit::Unit(Instance& instance, int number, std::shared_ptr<const wvhost::WVDeliverable> deliverable)
    : m_instance(instance), m_number(number), m_deliverable(std::move(deliverable)) {
  m_record = MakeProcessing();
  const auto descriptions = wvhost::kit::ReadPinDescriptions(m_record);
  const auto& pins = m_deliverable->Pins();
  m_position_of.assign(pins.size(), -1);
  m_ports.assign(pins.size(), PortState{});
  m_changed_before_open.assign(pins.size(), false);
  for (std::size_t i = 0; i < pins.size() && i < descriptions.size(); ++i) {
    m_values.push_back(wvhost::detail::DefaultValue(pins[i]));
    if (pins[i].position < 0) {
      continue;
    }
    // With pins at positions -1, 0 and 1, m_position_of becomes {-1, 0, 1}: three values but two
    // slots. AtPosition relies on slots being in position order.
    m_position_of[i] = static_cast<std::int32_t>(m_slots.size());
    Slot slot;
    slot.info = &pins[i];
    // This is an address given by the current processing record, so it is useless once that record
    // is closed; ResetProcessing reads it anew.
    slot.variable = descriptions[i].props.variable_ptr;
    if (pins[i].datatype == DT_FSAMPLE) {
      // Input buffers start out filled with the pin's default, output buffers with silence.
      slot.buffer.assign(MAX_CHUNK, pins[i].IsInput() ? m_values.back().number : 0.0f);
      slot.previous = m_values.back().number;
    }
    m_slots.push_back(std::move(slot));
  }
  // The editor is only made here. It gets GD_OPEN later, in OpenEditor, and until then changes to
  // its pins are just noted.
  if (m_deliverable->DeclaresEditor()) {
    {
      wvhost::kit::WVConstructing constructing(this, WVSide::Editor, true);
      m_editor = static_cast<WVGuiRecord*>(
          m_deliverable->MakeModule()(0, 2, wvhost::kit::EditorCallback(), this));
    }
    if (m_editor != nullptr &&
        (m_editor->magic != WV_GUI_MAGIC || m_editor->dispatcher == nullptr)) {
      // With the pointer cleared, later methods treat the unit as having no editor, and the
      // destructor sends it no GD_CLOSE.
      m_editor = nullptr; // not a record: left alone
    }
    if (m_editor != nullptr) {
      wvhost::kit::Register(m_editor, this, WVSide::Editor);
    }
  }
}

// Each record is sent its close message while it is still registered to this unit, and
// unregistered afterwards. The editor's close takes the shared lock like its other calls.
Unit::~Unit() {
  if (m_editor != nullptr) {
    std::lock_guard<std::recursive_mutex> lock(EditorLock());
    m_editor->dispatcher(m_editor, GD_CLOSE, 0, 0, nullptr, 0.0f);
    wvhost::kit::Unregister(m_editor);
  }
  if (m_record != nullptr) {
    m_record->dispatcher(m_record, MD_CLOSE, 0, 0, nullptr, 0.0f);
    wvhost::kit::Unregister(m_record);
  }
  wvhost::kit::UnregisterHost(this); // (the slots' texts are the instance's to free)
}

// Positions come from modules and from queued events, so one out of range gives null, and callers
// test for it.
Unit::Slot* Unit::AtPosition(std::int32_t position) {
  return position >= 0 && static_cast<std::size_t>(position) < m_slots.size()
             ? &m_slots[static_cast<std::size_t>(position)]
             : nullptr;
}

// The order matters: rate, block size, buffer pointers and input values are all in place before
// MD_OPEN, so the module can use them while it opens.
void Unit::Open(double rate) {
  m_record->dispatcher(m_record, MD_SAMPLE_RATE, 0, 0, nullptr, static_cast<float>(rate));
  m_record->dispatcher(m_record, MD_BLOCK_SIZE, 0, MAX_CHUNK, nullptr, 0.0f);
  for (Slot& slot : m_slots) {
    if (slot.info->datatype == DT_FSAMPLE) {
      float* buffer = slot.buffer.data();
      if (slot.variable != nullptr) {
        // A sample pin's variable is itself a float pointer, so the buffer's address is copied
        // into it, not a sample.
        std::memcpy(slot.variable, &buffer, sizeof buffer);
      }
    } else if (slot.info->IsInput()) {
      const WVValue& value = m_values[static_cast<std::size_t>(slot.info->index)];
      // A text the slot already holds is kept when a reset opens the unit again; the value in
      // m_values is used only when there is none.
      if (slot.info->datatype == DT_TEXT && slot.text == nullptr) {
        slot.text = m_instance.NewText(value.text);
      }
      wvhost::kit::WriteVariable(slot.variable, slot.info->datatype, value,
                                 slot.text != nullptr ? slot.text->value.c_str() : "");
    }
  }
  m_record->dispatcher(m_record, MD_OPEN, 0, 0, nullptr, 0.0f);
  // Read after MD_OPEN, since a module may choose its process function while opening.
  m_process = m_record->process_function;
  // Every processing input hears of its first value.
  for (Slot& slot : m_slots) {
    if (slot.info->IsInput()) {
      QueueStatus(slot, ST_ONE_CHANGE, 0);
    }
  }
}

// A new processing instance in place of the old one, opened with the values the pins hold now:
// what the module heard and did before is gone, as in a module just made.
void Unit::ResetProcessing(double rate) {
  // The new record is made before the old one is closed: if making it throws, the unit still has a
  // working record.
  WVModuleRecord* record = MakeProcessing();
  m_record->dispatcher(m_record, MD_CLOSE, 0, 0, nullptr, 0.0f);
  wvhost::kit::Unregister(m_record);
  m_record = record;
  const auto descriptions = wvhost::kit::ReadPinDescriptions(m_record);
  for (Slot& slot : m_slots) {
    const auto declared = static_cast<std::size_t>(slot.info->index);
    // The old addresses pointed into the closed record, so every slot needs the new record's, or
    // null where it describes no such pin.
    slot.variable =
        declared < descriptions.size() ? descriptions[declared].props.variable_ptr : nullptr;
    if (slot.info->datatype == DT_FSAMPLE) {
      const float initial = wvhost::detail::DefaultValue(*slot.info).number;
      std::fill(slot.buffer.begin(), slot.buffer.end(), slot.info->IsInput() ? initial : 0.0f);
      slot.previous = initial;
    }
    slot.last = 0.0f;
    slot.status = ST_STATIC;
    slot.changes_seen = false;
  }
  // Events and clock are cleared before Open, because Open queues the first statuses at frame 0
  // and they would otherwise be moved up to the old clock.
  m_queued = 0;
  m_sleeping = false;
  m_clock = 0;
  m_block_start = 0;
  Open(rate);
}

// Keeps the queue sorted by time. The comparison is strict, so events of equal time stay in the
// order they came: with 10 and 20 queued, another 10 goes between them.
void Unit::QueueStatus(Slot& slot, std::int32_t status, std::uint64_t frame) {
  WVEvent event{};
  event.event_type = EV_PIN_STATUS;
  event.int_param1 = status;
  event.ptr_param = slot.info->position;
  if (m_queued == m_queue.size()) {
    return; // a module that floods the queue loses what does not fit
  }
  // A frame already past becomes the present: frame 0 with the clock at 512 is queued for 512.
  frame = std::max(frame, m_clock);
  std::size_t at = m_queued;
  while (at > 0 && m_queue[at - 1].time > frame) {
    m_queue[at] = m_queue[at - 1];
    --at;
  }
  m_queue[at] = {frame, event};
  ++m_queued;
}

// The value is written into the module's variable at once; only the notice waits in the queue for
// its frame.
void Unit::SetAudioValue(Slot& slot, const Message& message, std::uint64_t frame) {
  WVValue value;
  value.datatype = slot.info->datatype;
  value.integer = message.integer;
  value.number = message.number;
  if (slot.info->datatype == DT_FSAMPLE) {
    return; // sample inputs come from their ports
  }
  wvhost::kit::WriteVariable(
      slot.variable, slot.info->datatype, value,
      slot.info->datatype == DT_TEXT && message.text != nullptr ? message.text->value.c_str() : "");
  QueueStatus(slot, ST_ONE_CHANGE, frame);
}

// The unit's side of the block walk (block_walk.h) over the current chunk.
struct Unit::Walk {
  Unit& unit;

  // Turns a frame within the chunk into the absolute 64-bit time used by the queue and the clock.
  std::uint64_t At(std::int32_t frame) const {
    return unit.m_block_start + static_cast<std::uint64_t>(frame);
  }

  void DeliverAt(std::int32_t frame) { wvhost::kit::DeliverDue(*this, frame); }
  // Finds where the next stretch must end so that an event falls on its exact frame. With the
  // block starting at 1000 and end at 64, an event at 1040 gives 40; one at 1064 gives 64, as it
  // belongs to what follows.
  std::int32_t NextStop(std::int32_t, std::int32_t end) const {
    return unit.m_queued > 0 && unit.m_queue[0].time < At(end)
               ? static_cast<std::int32_t>(unit.m_queue[0].time - unit.m_block_start)
               : end;
  }
  bool Asleep() const { return unit.m_sleeping || unit.m_process == nullptr; }
  // Repeats each output's last computed sample, so the output holds its level over frames for
  // which the module is not called.
  void Hold(std::int32_t from, std::int32_t to) {
    for (Slot& slot : unit.m_slots) {
      if (slot.info->datatype == DT_FSAMPLE && slot.info->IsOutput()) {
        std::fill(slot.buffer.begin() + from, slot.buffer.begin() + to, slot.last);
      }
    }
  }
  void Call(std::int32_t from, std::int32_t to) {
    // The clock is set before the call because the module may ask for it, or time its events by
    // it, while processing.
    unit.m_clock = At(from);
    unit.m_in_process = true;
    unit.m_process(unit.m_record->object, from, to - from);
    unit.m_in_process = false;
    for (Slot& slot : unit.m_slots) {
      if (slot.info->datatype == DT_FSAMPLE && slot.info->IsOutput()) {
        // Remembered for Hold. The stretch must hold at least one frame, or to - 1 would lie
        // before it.
        slot.last = slot.buffer[static_cast<std::size_t>(to - 1)];
      }
    }
  }
  void Reached(std::int32_t frame) { unit.m_clock = At(frame); }

  void Wake() { unit.m_sleeping = false; }
  void Handle(WVEvent& event) {
    if (unit.m_record->event_handler != nullptr) {
      unit.m_record->event_handler(unit.m_record->object, &event);
    }
  }
  bool Due(std::int32_t frame) const {
    return unit.m_queued > 0 && unit.m_queue[0].time <= At(frame);
  }
  void DeliverNext(std::int32_t frame) {
    // The event is taken out of the queue before delivery, since the module's handler may add
    // events and so shift the entries.
    WVEvent event = Take().event;
    unit.m_clock = At(frame);
    Slot* slot = nullptr;
    if (event.event_type == EV_PIN_STATUS) {
      slot = unit.AtPosition(static_cast<std::int32_t>(event.ptr_param));
      if (slot != nullptr) {
        slot->status = event.int_param1;
      }
    }
    wvhost::kit::DeliverEvent(*this, event, static_cast<std::uint32_t>(unit.m_clock));
    // A one-time change is over once it has been delivered, so the pin goes back to static. Any
    // other status stays until a new one replaces it.
    if (slot != nullptr && slot->status == ST_ONE_CHANGE) {
      slot->status = ST_STATIC;
    }
  }
  void DropDue(std::int32_t frame) {
    // Discards the due events without delivering them; slot statuses and the clock are not
    // touched.
    while (Due(frame)) {
      Take();
    }
  }

  Queued Take() {
    // The queue must not be empty. The entries behind the first move down one place, so the
    // earliest is again at index 0.
    const Queued first = unit.m_queue[0];
    std::move(unit.m_queue.begin() + 1,
              unit.m_queue.begin() + static_cast<std::ptrdiff_t>(unit.m_queued),
              unit.m_queue.begin());
    --unit.m_queued;
    return first;
  }
};

// Runs one chunk that starts at absolute frame t0. The sample buffers hold MAX_CHUNK frames, so
// frames must not exceed that.
void Unit::Process(std::uint64_t t0, std::int32_t frames) {
  m_block_start = t0;
  m_clock = t0;
  for (Slot& slot : m_slots) {
    if (slot.info->datatype == DT_FSAMPLE && slot.variable != nullptr) {
      float* buffer = slot.buffer.data();
      // Written again for each chunk, so that the module starts from its buffer even if it moved
      // the pointer during the last one.
      std::memcpy(slot.variable, &buffer, sizeof buffer);
    }
  }
  Walk walk{*this};
  wvhost::kit::WalkBlock(walk, frames);
}

// Entry point for calls from both records. Processing calls are answered through AnswerHostCall
// and this unit's On methods, editor calls by the base class. An exception is turned into 0,
// because it must not unwind through the module's code.
wv_intptr Unit::AnswerCall(WVSide side, std::int32_t opcode, std::int32_t index, std::int32_t value,
                           void* ptr, float opt) {
  try {
    return side == WVSide::Processing
               ? AnswerHostCall(*this, opcode, index, value, ptr)
               : WVAnswerer::AnswerCall(side, opcode, index, value, ptr, opt);
  } catch (...) {
    return 0; // nothing crosses the boundary
  }
}

// The same number can mean different pins on the two sides: processing counts slots by position,
// the editor counts declared pins.
std::int32_t Unit::PinRange(WVSide side) {
  return static_cast<std::int32_t>(side == WVSide::Processing ? m_slots.size() : m_values.size());
}

// Widens a module's 32-bit time to 64 bits by its signed distance from the clock, which also works
// across a wrap: with the clock at 4294967290, stamp 4 is 10 ahead and becomes 4294967300.
std::uint64_t Unit::ModuleTime(std::uint32_t stamp) const {
  // A module's clock argument, read near the clock it was sent at; a time in the past is now.
  const auto delta = static_cast<std::int32_t>(stamp - static_cast<std::uint32_t>(m_clock));
  return delta < 0 ? m_clock : m_clock + static_cast<std::uint64_t>(delta);
}

// Status calls for inputs or unknown positions are ignored. For a sample output only the status is
// recorded; any other output is also reported to the instance at once.
void Unit::OnPinStatus(std::int32_t position, std::int32_t status, std::uint32_t) {
  Slot* slot = AtPosition(position);
  if (slot != nullptr && slot->info->IsOutput()) {
    slot->status = status;
    if (slot->info->datatype != DT_FSAMPLE) {
      m_instance.ProcessingReported(m_number, *slot);
    }
  }
}

wv_intptr Unit::OnQueryPin(std::int32_t position) {
  return AtPosition(position) != nullptr ? 1 : 0;
}

std::uint32_t Unit::OnSampleClock() {
  return static_cast<std::uint32_t>(m_clock);
}

// Only sample pins were given a buffer, so any other pin gets null.
float* Unit::OnPinBuffer(std::int32_t position) {
  Slot* slot = AtPosition(position);
  return slot != nullptr && !slot->buffer.empty() ? slot->buffer.data() : nullptr;
}

// The start of the chunk, which stays fixed while OnSampleClock advances through it.
std::uint32_t Unit::OnBufferClock(std::int32_t) {
  return static_cast<std::uint32_t>(m_block_start);
}

// Only sets the flag; the block walk sees it through Asleep. Wake or a reset clears it.
void Unit::OnSleep() {
  m_sleeping = true;
}

std::int32_t Unit::OnPinCount() {
  return static_cast<std::int32_t>(m_slots.size());
}

// Inserts in time order like QueueStatus, after widening the module's own stamp. An event beyond
// the current chunk stays queued until its time comes.
void Unit::OnAddEvent(const WVEvent& event) {
  if (m_queued == m_queue.size()) {
    return; // a module that floods the queue loses what does not fit
  }
  const std::uint64_t time = ModuleTime(event.time_stamp);
  std::size_t at = m_queued;
  while (at > 0 && m_queue[at - 1].time > time) {
    m_queue[at] = m_queue[at - 1];
    --at;
  }
  m_queue[at] = {time, event};
  ++m_queued;
}

void Unit::OnProcessFunctionChanged() {
  // While the constructor is still making the record, m_record is not set. Nothing is lost by
  // ignoring the call then, as Open reads the function itself.
  if (m_record != nullptr) {
    m_process = m_record->process_function;
  }
}

// --- Editor side ------------------------------------------------------------------------------

void Unit::OpenEditor(bool restored) {
  if (m_editor == nullptr) {
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(EditorLock());
  m_editor->dispatcher(m_editor, GD_OPEN, restored ? 1 : 0, 0, nullptr, 0.0f);
  // Set only after GD_OPEN returns, so changes that arrive during opening are noted too and told
  // in the loop below.
  m_editor_open = true;
  for (std::size_t pin = 0; pin < m_changed_before_open.size(); ++pin) {
    if (m_changed_before_open[pin]) {
      // Cleared before the call, so the flag is down while the editor reacts. Several changes to
      // one pin before opening give a single notice, and the editor reads the latest value.
      m_changed_before_open[pin] = false;
      PinChanged(static_cast<std::int32_t>(pin));
    }
  }
}

// An editor that is not open yet hears of no change, since one that answers a change before it
// opens writes what it has not set up (a pitch/octave editor's "Out" of ""): it hears of the
// pins changed meanwhile once it is open.
void Unit::PinChanged(std::int32_t declared) {
  if (m_editor == nullptr) {
    return;
  }
  if (!m_editor_open) {
    m_changed_before_open[static_cast<std::size_t>(declared)] = true;
    return;
  }
  // The lock has to be recursive: an editor that writes a pin in answer to this comes back through
  // EditorWrote to PinChanged on the same thread.
  std::lock_guard<std::recursive_mutex> lock(EditorLock());
  m_editor->dispatcher(m_editor, GD_PIN_CHANGED, declared, 0, nullptr, 0.0f);
}

void Unit::MouseEvent(std::int32_t action, std::int32_t x, std::int32_t y) {
  if (m_editor == nullptr) {
    return;
  }
  // Action 0 is a press and 1 a move; every other number counts as a release.
  const std::int32_t opcode = action == 0   ? GD_MOUSE_DOWN
                              : action == 1 ? GD_MOUSE_MOVE
                                            : GD_MOUSE_UP;
  if (!m_editor_open) {
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(EditorLock());
  m_editor->dispatcher(m_editor, opcode, x, y, &m_window, 0.0f);
}

// The caller provides room for width times height pixels. On false they are left untouched, since
// the picture is built in out and copied only at the end.
bool Unit::Paint(std::int32_t width, std::int32_t height, std::uint32_t* pixels) {
  if (m_editor == nullptr || width <= 0 || height <= 0) {
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(EditorLock());
  const std::vector<std::uint32_t> background(
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height), PANEL_BACKGROUND);
  std::vector<std::uint32_t> out;
  std::string reason;
  WVWindowInfo window{width, height};
  const bool painted = wvhost::platform::PaintSurface(
      width, height, background,
      [&](std::int32_t hdc) { m_editor->dispatcher(m_editor, GD_PAINT, hdc, 0, &window, 0.0f); },
      out, reason);
  // The size is compared before copying, so a surface of another size cannot run past the caller's
  // pixels.
  if (!painted || out.size() != background.size()) {
    return false;
  }
  std::copy(out.begin(), out.end(), pixels);
  return true;
}

void Unit::OnRedraw() {
  m_instance.Redraw();
}

// Capture is one flag for the unit that the editor sets, clears and asks about; the window
// argument plays no part.
void Unit::OnCaptureMouse(const WVWindowInfo*) {
  m_captured = true;
}
void Unit::OnReleaseMouse(const WVWindowInfo*) {
  m_captured = false;
}
bool Unit::OnIsMouseCaptured(const WVWindowInfo*) {
  return m_captured;
}

// The value is stored first, because EditorWrote echoes the change to the editor, which may read
// the pin back right away.
void Unit::EditorWrites(std::int32_t pin, const WVValue& value) {
  m_values[static_cast<std::size_t>(pin)] = value;
  m_instance.EditorWrote(m_number, pin, value);
}

void Unit::OnWritePinText(std::int32_t pin, const char* text) {
  EditorWrites(pin, wvhost::detail::ValueFromModuleText(
                        m_deliverable->Pins()[static_cast<std::size_t>(pin)].datatype, text));
}

// The pin's type decides which argument counts: number for float and sample pins, integer for the
// rest. A text pin takes the integer as decimal digits, so 7 becomes "7".
void Unit::OnWritePinValue(std::int32_t pin, std::int32_t integer, float number) {
  WVValue written;
  written.datatype = m_deliverable->Pins()[static_cast<std::size_t>(pin)].datatype;
  if (written.datatype == DT_FLOAT || written.datatype == DT_FSAMPLE) {
    written.number = number;
  } else if (written.datatype == DT_TEXT) {
    written.text = std::to_string(integer);
  } else {
    written.integer = integer;
  }
  EditorWrites(pin, written);
}

std::string Unit::OnReadPinText(std::int32_t pin) {
  return wvhost::detail::ModuleText(m_values[static_cast<std::size_t>(pin)]);
}

// The counterpart of OnWritePinValue: a text pin is parsed as an integer on each read, and the
// stored text does not change.
wvhost::kit::WVValueWord Unit::OnReadPinValue(std::int32_t pin) {
  const WVValue& current = m_values[static_cast<std::size_t>(pin)];
  if (current.datatype == DT_FLOAT || current.datatype == DT_FSAMPLE) {
    return wvhost::kit::WVValueWord::Float(current.number);
  }
  return wvhost::kit::WVValueWord::Integer(
      current.datatype == DT_TEXT
          ? wvhost::detail::ValueFromModuleText(DT_INT, current.text.c_str()).integer
          : current.integer);
}

} // namespace wvlv2
