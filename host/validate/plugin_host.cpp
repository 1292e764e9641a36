/*
 * Loads a module library and plays the host to one processing instance of it, watching what the
 * module does to the host's memory and to its own record. After creation an instance is
 * configured, opened, run block by block and closed, and before each step SetStep notes where a
 * crash would have happened. Walk cuts a block into process calls at splits and event times.
 * Sample buffers have a shadow copy that receives the host's own writes too, so a difference
 * between the two means that the module wrote there. The audits run after the module returns, turn
 * such differences into findings, and then take the changed state as the new baseline.
 */
#include "plugin_host.h"

#include "alloc_count.h"
#include "host/core/block_walk.h"
#include "isolate.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace wvhost::validate {
namespace {

// Handed to kit::ReadPinDescriptions, so that a crash while the pins are being read can be placed
// at an index.
void DescribeStep(std::int32_t index) {
  SetStep("MD_GET_PIN_PROPERTIES for index %d", index);
}

// Floats are compared by their bits throughout the audits: a NaN is unequal to itself as a float,
// and -0 equals +0, so a float comparison would both invent and miss changes.
std::uint32_t Bits(float f) {
  return std::bit_cast<std::uint32_t>(f);
}
float FromBits(std::uint32_t u) {
  return std::bit_cast<float>(u);
}

// Guard zones hold a pattern no module writes by accident; outputs are preset with a signalling
// NaN that no input carries (inputs only ever hold quiet NaNs).
constexpr std::uint32_t VL_GUARD_BITS = 0x7F8BADF0u;

} // namespace

// --- WVLoadedPlugin ------------------------------------------------------------------------------

bool WVLoadedPlugin::Load(const std::string& path, std::string& error) {
  kit::WVLoadFailure failure;
  m_library = kit::WVLibrary::Open(path, failure);
  if (m_library == nullptr) {
    // Two failures are told apart: the library could not be opened at all, which gives the
    // loader's reason, or it opened and lacks one or both of the entry points, which are then
    // named.
    if (!failure.opened) {
      error = "cannot load " + path + ": " + failure.reason;
    } else {
      error =
          path + " does not export " +
          (failure.lacks_get_properties && failure.lacks_make_module
               ? std::string("getModuleProperties and makeModule")
               : std::string(failure.lacks_get_properties ? "getModuleProperties" : "makeModule"));
    }
    return false;
  }
  m_library->KeepLoaded();
  get_properties = m_library->GetModuleProperties();
  make_module = m_library->MakeModule();
  return true;
}

bool WVLoadedPlugin::Identity(WVModuleProperties& props) const {
  return kit::ReadIdentity(get_properties, props) == 1;
}

// A module whose identity cannot be read counts as having no editor; props is looked at only after
// Identity has succeeded.
bool WVLoadedPlugin::HasEditor() const {
  WVModuleProperties props;
  return Identity(props) && (props.flags & MF_EDITOR) != 0;
}

// --- Descriptions --------------------------------------------------------------------------------

std::vector<WVPinDescription> ReadDescriptions(WVModuleRecord* record, bool* too_many) {
  return kit::ReadPinDescriptions(record, too_many, &DescribeStep);
}

std::string QuotedName(const WVPinDescription& pin) {
  return pin.has_name ? Quote(pin.info.name, QuoteMark::Double) : "(unnamed)";
}

// --- WVProcInstance ------------------------------------------------------------------------------

WVProcInstance::WVProcInstance(WVLoadedPlugin& plugin, WVAudit& audit)
    : m_plugin(plugin), m_audit(&audit), m_sentinel(0x7FA5C3E1u) {
  // Capacity is taken up front, so that the first entries added later do not reallocate.
  m_log.reserve(8192);
  m_posted.reserve(64);
}

// An instance that was closed explicitly, or never got a record, has a null m_record and is not
// sent MD_CLOSE here.
WVProcInstance::~WVProcInstance() {
  if (m_record != nullptr) {
    Close();
  }
  kit::UnregisterHost(this);
}

// Ends in one of three ways: false when makeModule answers null, a WVCheckFailure when the record
// is unusable, or true with the record registered and its pins read.
bool WVProcInstance::Create(void* host_data) {
  SetStep("makeModule(0, 1)");
  Enter(WVPhase::construct);
  void* made = nullptr;
  {
    // The module may call the host from its constructor, before its record is known.
    kit::WVConstructing constructing(this, kit::WVSide::Processing, false);
    made = m_plugin.make_module(0, 1, &Callback, host_data);
  }
  Leave();
  if (made == nullptr) {
    return false;
  }
  // A record without the magic number or the dispatcher is no record: nothing of it is called,
  // MD_CLOSE included, and the check fails with that reason rather than with the crash of a call
  // the validator would make itself.
  const auto* record = static_cast<const WVModuleRecord*>(made);
  if (record->magic != WV_MODULE_MAGIC || record->dispatcher == nullptr) {
    throw WVCheckFailure(
        std::string("makeModule(0, 1) answers a record that lacks ") +
        (record->magic != WV_MODULE_MAGIC ? "the magic number" : "the dispatcher"));
  }
  // Set only after the record has passed the checks above; had it been set earlier, the destructor
  // would call the dispatcher of a record just rejected.
  m_record = static_cast<WVModuleRecord*>(made);
  kit::Register(m_record, this, kit::WVSide::Processing);
  // The baseline for AuditRecord. It is taken before the first dispatcher call, so a change made
  // while the pins are described already counts.
  m_record_copy = *m_record;
  m_known_process = m_record->process_function;
  Enter(WVPhase::describe);
  m_pins = ReadDescriptions(m_record);
  Leave();
  AuditRecord("MD_GET_PIN_PROPERTIES");
  return true;
}

// Needs a record, so it is valid only between a successful Create and Close. Only the record is
// audited afterwards; a write into the sample buffers shows at the next buffer audit.
wv_intptr WVProcInstance::Dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                   void* ptr, float opt) {
  SetStep("dispatcher opcode %d (index %d, value %d)", opcode, index, value);
  Enter(WVPhase::other);
  const wv_intptr result = m_record->dispatcher(m_record, opcode, index, value, ptr, opt);
  Leave();
  AuditRecord("a dispatcher call");
  return result;
}

std::vector<WVSlotInfo> WVProcInstance::Slots() const {
  std::vector<WVSlotInfo> slots;
  for (const Slot& slot : m_slots) {
    slots.push_back(slot.info);
  }
  return slots;
}

// Rebuilds the slots, one per pin position, and then tells the module the rate and block size.
// Pins with a negative position get no slot. Example: with pins at positions 0 to 2, the last one
// repeatable, and extra_pins 2, there are five slots; positions 3 and 4 repeat the description of
// pin 2. If the last description is not repeatable, extra_pins has no effect.
void WVProcInstance::Configure(float sample_rate, std::int32_t block_size,
                               std::int32_t extra_pins) {
  m_rate = sample_rate;
  m_block = block_size;
  const WVPinDescription* last = m_pins.empty() ? nullptr : &m_pins.back();
  std::int32_t audio = 0;
  for (const WVPinDescription& pin : m_pins) {
    audio += pin.info.position >= 0 ? 1 : 0;
  }
  const bool repeatable =
      last != nullptr && last->info.position >= 0 && (last->props.flags & IO_REPEATABLE) != 0;
  const std::int32_t count = audio + (repeatable ? extra_pins : 0);
  // Cleared first because resize alone would keep existing slots with their old texts, held values
  // and choice of buffer.
  m_slots.clear();
  m_slots.resize(static_cast<std::size_t>(count));
  for (std::int32_t p = 0; p < count; ++p) {
    Slot& slot = m_slots[static_cast<std::size_t>(p)];
    // Starts from the last description, which a surplus position keeps because no candidate
    // matches it. The pointer cannot be null in this loop: a count above zero means that at least
    // one pin was described.
    const WVPinDescription* pin = last;
    for (const WVPinDescription& candidate : m_pins) {
      if (candidate.info.position == p) {
        pin = &candidate;
      }
    }
    const bool copy = p >= audio; // surplus pins repeat the last description without a variable
    slot.info.pin = pin;
    slot.info.datatype = pin->props.datatype;
    slot.info.direction = pin->props.direction;
    slot.variable = copy ? nullptr : pin->props.variable_ptr;
    slot.info.bound = slot.variable != nullptr;
    if (slot.info.datatype == DT_FSAMPLE) {
      // Inputs start at their declared default and outputs at zero, so a pin that a plan gives no
      // samples still holds defined values.
      const float initial = slot.info.IsInput() ? DefaultValue(*pin).number : 0.0f;
      for (Buffer& buffer : slot.buffers) {
        // Each buffer is one block with VL_GUARD floats of pattern on either side, and Base()
        // points at frame 0 behind the first guard. In data and shadow, frame n is therefore
        // element VL_GUARD + n.
        buffer.data.assign(static_cast<std::size_t>(block_size) + 2 * VL_GUARD,
                           FromBits(VL_GUARD_BITS));
        std::fill(buffer.Base(), buffer.Base() + block_size, initial);
        buffer.shadow = buffer.data;
      }
      kit::BindBuffer(slot.variable, slot.buffers[0].Base());
    } else if (slot.info.IsInput()) {
      WriteValue(slot, DefaultValue(*pin));
    }
  }
  SetStep("MD_SAMPLE_RATE %.9g", static_cast<double>(sample_rate));
  Enter(WVPhase::configure);
  m_record->dispatcher(m_record, MD_SAMPLE_RATE, 0, 0, nullptr, sample_rate);
  SetStep("MD_BLOCK_SIZE %d", block_size);
  m_record->dispatcher(m_record, MD_BLOCK_SIZE, 0, block_size, nullptr, 0.0f);
  Leave();
  AuditRecord("MD_SAMPLE_RATE or MD_BLOCK_SIZE");
}

// Also called by the walk just before a pin status event, so it may run many times on one slot.
// For a text it replaces the storage, and the address written to the variable is good only until
// the next call for that slot.
void WVProcInstance::WriteValue(Slot& slot, const WVValue& value) {
  const char* text = nullptr;
  if (slot.info.datatype == DT_TEXT) {
    // The host owns the text; a guard tail after its terminator shows writes past it.
    slot.text.assign(value.text.begin(), value.text.end());
    slot.text.push_back('\0');
    slot.text.insert(slot.text.end(), 16, '\x5A');
    // The expected copy is renewed with every host write, otherwise the host's own new text would
    // be reported as a change by the module. The text "ab" gives 19 elements: two characters, the
    // terminator and 16 guard elements.
    slot.text_expected = slot.text;
    text = slot.text.data();
  }
  kit::WriteVariable(slot.variable, slot.info.datatype, value, text);
}

wv_intptr WVProcInstance::Open() {
  SetStep("MD_OPEN at %.9g Hz, block %d", static_cast<double>(m_rate), m_block);
  Enter(WVPhase::open);
  const wv_intptr result = m_record->dispatcher(m_record, MD_OPEN, 0, 0, nullptr, 0.0f);
  Leave();
  // With in_call false no range is excused, so a write to any sample buffer during MD_OPEN is a
  // finding.
  AuditBuffers(false, 0, 0, "MD_OPEN");
  AuditRecord("MD_OPEN");
  return result;
}

bool WVProcInstance::Close() {
  SetStep("MD_CLOSE");
  Enter(WVPhase::close);
  const wv_intptr result = m_record->dispatcher(m_record, MD_CLOSE, 0, 0, nullptr, 0.0f);
  Leave();
  // The record stays registered and m_record stays set until the dispatcher has returned, as the
  // module may still call the host while it closes. From here on AuditRecord does nothing and the
  // destructor does not close again.
  kit::Unregister(m_record);
  m_record = nullptr;
  return result == 1;
}

// The plan's events at their frames, and the events the module posts at their time stamps; calls
// end at the plan's splits as well.
struct WVProcInstance::Walk {
  static constexpr bool AUDITS = true; // AuditCall and AuditDelivery
  WVProcInstance& instance;
  const WVBlockPlan& plan;
  std::uint32_t start;   // the clock at the block's first frame
  std::size_t event = 0; // the plan's next event
  std::size_t split = 0; // the plan's next split
  bool planned = true;   // the delivery under way is of one of the plan's events

  void DeliverAt(std::int32_t frame) { kit::DeliverDue(*this, frame); }
  // Finds where the next process call must end: the nearest of the block's end, the next split,
  // the next planned event and the next posted event. It relies on the events due at `frame`
  // having been delivered and on m_clock standing at `frame`.
  std::int32_t NextStop(std::int32_t frame, std::int32_t end) {
    std::int32_t next = end;
    // Splits at or before the current frame are used up; returning one would give an empty call.
    while (split < plan.splits.size() && plan.splits[split] <= frame) {
      ++split;
    }
    if (split < plan.splits.size()) {
      next = std::min(next, plan.splits[split]);
    }
    if (event < plan.events.size()) {
      next = std::min(next, plan.events[event].frame);
    }
    for (const WVEvent& posted : instance.m_posted) {
      // The unsigned difference drops late stamps without a test of its own. With the clock at
      // 1000, frame 10 and end 64, stamp 1020 is 20 ahead and gives frame 30, while stamp 990
      // wraps to 4294967286, which is not below the 54 frames left.
      const std::uint32_t ahead = posted.time_stamp - instance.m_clock;
      if (ahead > 0 && ahead < static_cast<std::uint32_t>(next - frame)) {
        next = frame + static_cast<std::int32_t>(ahead);
      }
    }
    return next;
  }
  // Without a process function the instance is not called either; Hold reports it.
  bool Asleep() const {
    return instance.m_sleeping || instance.m_record->process_function == nullptr;
  }
  // The walk counts from the plan's first frame, the instance from the start of its buffers. With
  // plan.offset 8, the stretch from 16 to 32 becomes offset 24 with 16 frames.
  void Hold(std::int32_t from, std::int32_t to) { instance.Hold(plan.offset + from, to - from); }
  void Call(std::int32_t from, std::int32_t to) { instance.Call(plan.offset + from, to - from); }
  void AuditCall(std::int32_t from, std::int32_t to) {
    instance.AuditCall(plan.offset + from, to - from);
  }
  // Computed from the block's start rather than added up, and allowed to wrap at 2^32. The value
  // left at the end of one block is the start of the next.
  void Reached(std::int32_t frame) { instance.m_clock = start + static_cast<std::uint32_t>(frame); }

  void Wake() {
    // Waking an instance that is already awake changes nothing, so m_wakes counts real
    // transitions. m_woken lasts until the next process call, which is then audited as the first
    // after sleep.
    if (instance.m_sleeping) {
      instance.m_sleeping = false;
      instance.m_woken = true;
      ++instance.m_wakes;
    }
  }
  void Handle(WVEvent& e) { instance.Handle(e); }
  void AuditDelivery(const WVEvent&) { instance.AuditDelivery(planned); }

  // The plan's events come first at a frame, then what the module posted for it or earlier.
  bool Due(std::int32_t frame) const { return PlannedDue(frame) || FirstPosted() != nullptr; }
  // Requires that Due(frame) is true: if no planned event is due, FirstPosted() is taken to be
  // non-null.
  void DeliverNext(std::int32_t frame) {
    if (PlannedDue(frame)) {
      DeliverPlanned(plan.events[event++]);
      return;
    }
    const WVEvent* first = FirstPosted();
    // Copied out before the erase, which invalidates the pointer. The entry must also be gone
    // before delivery, since the handler may post further events and so move the list's storage.
    WVEvent e = *first;
    instance.m_posted.erase(instance.m_posted.begin() + (first - instance.m_posted.data()));
    SetStep("a posted event of type %d at clock %u", e.event_type, instance.m_clock);
    planned = false;
    kit::DeliverEvent(*this, e, instance.m_clock);
  }
  // Ends a flood, where handling an event keeps posting another for the same clock. Everything due
  // now is discarded, planned events included, so that the block can move on; posted events with a
  // later stamp stay in the list.
  void DropDue(std::int32_t frame) {
    if (instance.m_audit->Wants(WVAuditKind::host_calls, "flood")) {
      instance.m_audit->Note(WVAuditKind::host_calls,
                             "posted events for one clock without end: the host delivered " +
                                 std::to_string(kit::MAX_EVENTS_AT_ONE_CLOCK) +
                                 " and dropped the rest " + instance.Where(),
                             "flood");
    }
    while (PlannedDue(frame)) {
      ++event;
    }
    while (const WVEvent* due = FirstPosted()) {
      instance.m_posted.erase(instance.m_posted.begin() + (due - instance.m_posted.data()));
    }
  }

  bool PlannedDue(std::int32_t frame) const {
    return event < plan.events.size() && plan.events[event].frame <= frame;
  }
  // Due now, or already late (a time stamp in the past).
  const WVEvent* FirstPosted() const {
    for (const WVEvent& posted : instance.m_posted) {
      // The signed difference keeps the order right across the clock's wrap: at clock 5, stamp
      // 4294967290 gives -11 and is late, not far ahead. The first due entry in list order is
      // taken, even if a later entry has an earlier stamp.
      if (static_cast<std::int32_t>(posted.time_stamp - instance.m_clock) <= 0) {
        return &posted;
      }
    }
    return nullptr;
  }
  void DeliverPlanned(const WVPlannedEvent& p) {
    const bool status_event = p.type == EV_PIN_STATUS;
    if (status_event) {
      // An event for a position without a slot is dropped silently; DeliverNext has already
      // stepped past it.
      if (p.position < 0 || p.position >= instance.pin_count()) {
        return;
      }
      Slot& slot = instance.m_slots[static_cast<std::size_t>(p.position)];
      // The variable is written before the event goes out, so the module finds the new value when
      // it handles the status.
      if (p.has_value) {
        instance.WriteValue(slot, p.value);
      }
      SetStep("EV_PIN_STATUS for pin %d %s (status %d) at clock %u, %.9g Hz, block %d", p.position,
              QuotedName(*slot.info.pin).c_str(), p.status, instance.m_clock,
              static_cast<double>(instance.m_rate), instance.m_block);
    } else {
      SetStep("an event of type %d at clock %u", p.type, instance.m_clock);
    }
    // A pin status event carries the status and the pin's position in the fields that other event
    // types fill from int_param1 and ptr_param of the plan.
    WVEvent e{instance.m_clock,
              p.type,
              status_event ? p.status : p.int_param1,
              p.int_param2,
              status_event ? static_cast<wv_intptr>(p.position) : p.ptr_param,
              nullptr};
    planned = true;
    kit::DeliverEvent(*this, e, instance.m_clock);
  }
};

// Binds the buffers, fills in the block's input samples and walks the block from the current
// clock. plan.offset plus the number of samples, and plan.offset plus plan.frames, must stay
// within the configured block size.
void WVProcInstance::RunBlock(const WVBlockPlan& plan) {
  // Buffers for this block: a bound sample pin may be handed either copy, so a module that keeps
  // the pointer of an earlier block writes where it must not.
  for (std::size_t p = 0; p < m_slots.size(); ++p) {
    Slot& slot = m_slots[p];
    if (slot.info.datatype != DT_FSAMPLE) {
      continue;
    }
    if (slot.variable != nullptr && p < plan.use_second.size()) {
      slot.current = plan.use_second[p] != 0 ? 1 : 0;
      kit::BindBuffer(slot.variable, slot.buffers[slot.current].Base());
    }
    if (slot.info.IsInput() && p < plan.samples.size() && !plan.samples[p].empty()) {
      Buffer& buffer = slot.buffers[slot.current];
      std::copy(plan.samples[p].begin(), plan.samples[p].end(), buffer.Base() + plan.offset);
      // The same samples go into the shadow; without this the next audit would report the host's
      // own input as an overwrite.
      std::copy(plan.samples[p].begin(), plan.samples[p].end(),
                buffer.shadow.begin() + static_cast<std::ptrdiff_t>(VL_GUARD + plan.offset));
    }
  }
  Walk walk{*this, plan, m_clock};
  kit::WalkBlock(walk, plan.frames);
  // Closes the block with a full comparison. It is needed for the texts, which the audits after
  // single process calls leave out.
  AuditBuffers(false, 0, 0, "the block's process calls");
}

// Runs one process call over [offset, offset + frames); frames must be at least 1, because the
// last frame is read back at the end.
void WVProcInstance::Call(std::int32_t offset, std::int32_t frames) {
  for (Slot& slot : m_slots) {
    if (slot.info.datatype == DT_FSAMPLE && !slot.info.IsInput()) {
      Buffer& buffer = slot.buffers[slot.current];
      // Outputs are filled with the sentinel before the call, so a frame that still has these bits
      // afterwards was not written. Data left from an earlier block could not show that.
      std::fill(buffer.Base() + offset, buffer.Base() + offset + frames, FromBits(m_sentinel));
      std::fill(buffer.shadow.begin() + static_cast<std::ptrdiff_t>(VL_GUARD + offset),
                buffer.shadow.begin() + static_cast<std::ptrdiff_t>(VL_GUARD + offset + frames),
                FromBits(m_sentinel));
    }
  }
  SetStep("a process call (offset %d, %d frames) at %.9g Hz, block %d, clock %u", offset, frames,
          static_cast<double>(m_rate), m_block, m_clock);
  // Kept in a separate member because m_woken is cleared below, before AuditCall asks whether this
  // was the first call after a wake.
  m_call_after_wake = m_woken;
  Enter(WVPhase::process);
  // The watch encloses the process function alone, so the strings and other allocations of the
  // host's bookkeeping stay out of the count.
  BeginAllocationWatch();
  m_record->process_function(m_record->object, offset, frames);
  m_call_allocations = EndAllocationWatch();
  Leave();
  if (m_call_after_wake) {
    ++m_calls_after_wake;
    m_woken = false;
  }
  for (Slot& slot : m_slots) {
    if (slot.info.datatype == DT_FSAMPLE && !slot.info.IsInput()) {
      // The call's last frame is what Hold repeats while the instance sleeps.
      slot.held = slot.buffers[slot.current].Base()[offset + frames - 1];
    }
  }
}

void WVProcInstance::AuditCall(std::int32_t offset, std::int32_t frames) {
  const std::uint64_t allocations = m_call_allocations;
  if (allocations != 0) {
    if (m_audit->Wants(WVAuditKind::allocation)) {
      m_audit->Note(WVAuditKind::allocation, std::to_string(allocations) + " allocation" +
                                                 (allocations == 1 ? "" : "s") +
                                                 " in a process call of " + std::to_string(frames) +
                                                 (frames == 1 ? " frame " : " frames ") + Where());
    }
  }
  // Coverage and guard findings are counted before and after the audits; if the sum has grown in
  // the first call after a wake, the finding is also noted under sleep.
  const std::uint64_t faults_before =
      m_audit->Count(WVAuditKind::coverage) + m_audit->Count(WVAuditKind::guards);
  AuditBuffers(true, offset, frames, "a process call");
  AuditRecord("a process call");
  if (m_call_after_wake &&
      m_audit->Count(WVAuditKind::coverage) + m_audit->Count(WVAuditKind::guards) !=
          faults_before) {
    const std::string& last = m_audit->Count(WVAuditKind::guards) != 0
                                  ? m_audit->Last(WVAuditKind::guards)
                                  : m_audit->Last(WVAuditKind::coverage);
    if (m_audit->Wants(WVAuditKind::sleep)) {
      m_audit->Note(WVAuditKind::sleep, "in its first process call after being woken: " + last);
    }
  }
}

void WVProcInstance::Hold(std::int32_t offset, std::int32_t frames) {
  // The walk also comes here when process_function is null. Not sleeping therefore means that the
  // function is missing, and that is what gets noted.
  if (!m_sleeping && m_audit->Wants(WVAuditKind::host_calls, "null process")) {
    m_audit->Note(WVAuditKind::host_calls, "the record's process_function is null after MD_OPEN",
                  "null process");
  }
  // A sleeping instance's outputs keep their last value.
  for (Slot& slot : m_slots) {
    if (slot.info.datatype == DT_FSAMPLE && !slot.info.IsInput()) {
      Buffer& buffer = slot.buffers[slot.current];
      std::fill(buffer.Base() + offset, buffer.Base() + offset + frames, slot.held);
      std::fill(buffer.shadow.begin() + static_cast<std::ptrdiff_t>(VL_GUARD + offset),
                buffer.shadow.begin() + static_cast<std::ptrdiff_t>(VL_GUARD + offset + frames),
                slot.held);
    }
  }
}

void WVProcInstance::Handle(WVEvent& event) {
  Enter(WVPhase::event);
  m_record->event_handler(m_record->object, &event);
  Leave();
}

void WVProcInstance::AuditDelivery(bool planned) {
  const char* during = planned ? "an event delivery" : "a posted event delivery";
  AuditBuffers(false, 0, 0, during);
  AuditRecord(during);
}

// A finding for a buffer that differs from its shadow from element `first` on.
void WVProcInstance::NoteOverwrite(std::size_t p, int b, std::size_t first, bool in_call,
                                   std::int32_t offset, std::int32_t frames, const char* during) {
  const Slot& slot = m_slots[p];
  const Buffer& buffer = slot.buffers[b];
  const bool output = !slot.info.IsInput();
  auto name = [&slot] { return QuotedName(*slot.info.pin); };
  // Turns the index into a frame number, negative in the front guard. For a 64-frame block,
  // `first` equal to VL_GUARD - 3 is element -3, three floats before the start, and VL_GUARD + 64
  // is element 64, one past the end.
  const auto element = static_cast<std::int64_t>(first) - static_cast<std::int64_t>(VL_GUARD);
  const char* region = element < 0 ? "before" : element >= m_block ? "past" : "inside";
  const char* owner = !output ? "input" : b != slot.current ? "earlier" : "output";
  // Pin, owner and region form the key, so a write before an output and one past its end are
  // separate findings, as are those of two pins.
  if (m_audit->Wants(WVAuditKind::guards, std::to_string(p) + owner + region)) {
    std::size_t changed = 0;
    for (std::size_t i = first; i < buffer.data.size(); ++i) {
      changed += Bits(buffer.data[i]) != Bits(buffer.shadow[i]) ? 1 : 0;
    }
    std::string whose;
    if (!output) {
      whose = "input " + name();
    } else if (b != slot.current) {
      whose = "an earlier block's buffer of output " + name();
    } else {
      whose = "output " + name();
    }
    const std::string frames_text =
        "frames " + std::to_string(offset) + " to " + std::to_string(offset + frames - 1);
    std::string what;
    if (element < 0) {
      what = "wrote " + std::to_string(-element) + " float" + (element == -1 ? "" : "s") +
             " before the start of " + whose;
    } else if (element >= m_block) {
      what = "wrote element " + std::to_string(element) + " of " + whose + ", " +
             std::to_string(element - m_block + 1) + " past the end of its " +
             std::to_string(m_block) + "-frame buffer";
    } else {
      what = "wrote frame " + std::to_string(element) + " of " + whose;
    }
    // AuditBuffers has already copied the call's own frames into the shadow. A frame that differs
    // inside the current output must therefore lie outside them, such as frame 40 after a call of
    // frames 16 to 31.
    if (in_call && output && b == slot.current && element >= 0 && element < m_block) {
      what += " outside the call's " + frames_text;
    } else if (in_call) {
      what += " in a process call of " + frames_text;
    } else {
      what += std::string(" during ") + during;
    }
    m_audit->Note(WVAuditKind::guards,
                  what + " (" + std::to_string(changed) + " float" + (changed == 1 ? "" : "s") +
                      " changed) " + Where(),
                  std::to_string(p) + owner + region);
  }
}

// Compares both copies of each sample buffer, guards included, with their shadows. The only writes
// allowed are those to the frames of the current call, in the current buffer of an output; for
// inputs, for the other copy and between calls, any difference is a finding. offset and frames
// matter only when in_call is true.
void WVProcInstance::AuditBuffers(bool in_call, std::int32_t offset, std::int32_t frames,
                                  const char* during) {
  for (std::size_t p = 0; p < m_slots.size(); ++p) {
    Slot& slot = m_slots[p];
    auto name = [&slot] { return QuotedName(*slot.info.pin); };
    // Texts can be huge: they are compared after events and at the end of each block only.
    if (!in_call && slot.info.datatype == DT_TEXT && !slot.text.empty() &&
        slot.text != slot.text_expected) {
      if (m_audit->Wants(WVAuditKind::guards)) {
        m_audit->Note(WVAuditKind::guards, "modified the host's text of input " + name() +
                                               " during " + during + " " + Where());
      }
      // The changed text becomes the expected one, so a single write is not reported again by each
      // later audit.
      slot.text_expected = slot.text;
    }
    if (slot.info.datatype != DT_FSAMPLE) {
      continue;
    }
    const bool output = !slot.info.IsInput();
    for (int b = 0; b < 2; ++b) {
      Buffer& buffer = slot.buffers[b];
      if (buffer.data.empty()) {
        continue;
      }
      const bool written = in_call && output && b == slot.current;
      const std::size_t begin = written ? VL_GUARD + static_cast<std::size_t>(offset) : 0;
      const std::size_t end = written ? begin + static_cast<std::size_t>(frames) : 0;
      if (written) {
        const std::uint32_t sentinel = m_sentinel;
        for (std::size_t i = begin; i < end; ++i) {
          if (Bits(buffer.data[i]) == sentinel) {
            if (m_audit->Wants(WVAuditKind::coverage, name())) {
              m_audit->Note(WVAuditKind::coverage,
                            "left frame " + std::to_string(i - VL_GUARD) + " of output " + name() +
                                " unwritten in a process call of frames " + std::to_string(offset) +
                                " to " + std::to_string(offset + frames - 1) + " " + Where(),
                            name());
            }
            // One finding per output and call is enough; a module that writes nothing would
            // otherwise produce one per frame.
            break;
          }
        }
        // Accepts the call's own frames into the shadow. This must come before the comparison,
        // which would otherwise flag regular output as an overwrite.
        std::copy(buffer.data.begin() + static_cast<std::ptrdiff_t>(begin),
                  buffer.data.begin() + static_cast<std::ptrdiff_t>(end),
                  buffer.shadow.begin() + static_cast<std::ptrdiff_t>(begin));
      }
      const std::size_t size = buffer.data.size() * sizeof(float);
      // The quick test for the usual case of no difference. Past it at least one float differs in
      // its bits, so the scan below is sure to stop inside the buffer.
      if (std::memcmp(buffer.data.data(), buffer.shadow.data(), size) == 0) {
        continue;
      }
      std::size_t first = 0;
      while (first < buffer.data.size() && Bits(buffer.data[first]) == Bits(buffer.shadow[first])) {
        ++first;
      }
      NoteOverwrite(p, b, first, in_call, offset, frames, during);
      buffer.shadow = buffer.data;
    }
  }
}

// Checks the record in two parts: process_function may change if the module announces it, while
// every other field must stay as it was when the record was created. Both baselines move on after
// a change, so each change is judged once.
void WVProcInstance::AuditRecord(const char* during) {
  if (m_record == nullptr) {
    return;
  }
  if (m_record->process_function != m_known_process) {
    if (m_audit->Wants(WVAuditKind::host_calls, "process_function")) {
      m_audit->Note(WVAuditKind::host_calls,
                    std::string("changed the record's process_function during ") + during +
                        " without HC_PROCESS_FUNCTION_CHANGED " + Where(),
                    "process_function");
    }
    m_known_process = m_record->process_function;
  }
  WVModuleRecord now = *m_record;
  // Takes process_function out of the comparison, as it was dealt with above.
  now.process_function = m_record_copy.process_function;
  if (std::memcmp(&now, &m_record_copy, sizeof now) != 0) {
    // Names the first field that differs, in this order; when none of the named fields does, the
    // change lies in the rest of the record.
    const char* field = now.magic != m_record_copy.magic                   ? "magic"
                        : now.version != m_record_copy.version             ? "version"
                        : now.host_data != m_record_copy.host_data         ? "host_data"
                        : now.object != m_record_copy.object               ? "object"
                        : now.dispatcher != m_record_copy.dispatcher       ? "dispatcher"
                        : now.event_handler != m_record_copy.event_handler ? "event_handler"
                                                                           : "reserved words";
    if (m_audit->Wants(WVAuditKind::host_calls, "record")) {
      m_audit->Note(WVAuditKind::host_calls,
                    std::string("changed the record's ") + field + " during " + during +
                        " (only process_function may change)",
                    "record");
    }
    m_record_copy = *m_record;
  }
}

// Points at frame 0 of the copy in use. A later RunBlock may switch to the other copy and
// Configure replaces both, so fetch the pointer again after either. The position must be that of a
// sample slot.
const float* WVProcInstance::Samples(std::int32_t position) const {
  const Slot& slot = m_slots[static_cast<std::size_t>(position)];
  return slot.buffers[slot.current].Base();
}

// Gives the variable's value in a form that can be compared as text, for example 1.0 as 0x3f800000
// and the integer -1 as 0xffffffff. Surplus pins, which have no variable, and sample pins give an
// empty string.
std::string WVProcInstance::OutputVariable(std::int32_t position) const {
  const Slot& slot = m_slots[static_cast<std::size_t>(position)];
  if (slot.variable == nullptr) {
    return {};
  }
  const WVValue value = kit::ReadVariable(slot.variable, slot.info.datatype);
  char text[16];
  switch (slot.info.datatype) {
  case DT_ENUM:
  case DT_BOOL:
    return std::to_string(value.integer);
  case DT_INT:
    std::snprintf(text, sizeof text, "0x%08x", static_cast<std::uint32_t>(value.integer));
    return text;
  case DT_FLOAT: // by its bits: two NaNs compare by their payloads
    std::snprintf(text, sizeof text, "0x%08x", Bits(value.number));
    return text;
  case DT_TEXT:
    return value.text;
  default:
    return {};
  }
}

} // namespace wvhost::validate
