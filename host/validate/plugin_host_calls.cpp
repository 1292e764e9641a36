// The validator's answers to the host calls of a processing instance: each call is checked
// against the calls the runtime sends in the phase the host is calling in, and logged.
#include "plugin_host.h"

#include "alloc_count.h"
#include "isolate.h"

namespace wvhost::validate {
namespace {

// The instance the host is calling into, which a host call with a strange record came from.
WVProcInstance* g_active = nullptr;

// The symbol of a host call, for messages.
const char* HostCallName(std::int32_t opcode) {
  // An opcode missing from the kit's table gets a fixed text instead of null, so callers can join
  // the result into a message unchecked.
  const kit::WVCodeName* entry = kit::FindHostCall(opcode);
  return entry != nullptr ? entry->symbol : "an unknown opcode";
}

// The host calls the runtime sends in each phase.
bool Allowed(WVPhase phase, std::int32_t opcode) {
  const bool processing =
      opcode == HC_PIN_STATUS || opcode == HC_GET_SAMPLE_CLOCK || opcode == HC_SLEEP;
  // Every phase without a case of its own, WVPhase::none included, allows no host call at all.
  // HC_SLEEP is fine in process, event and open but a finding during MD_CLOSE, and
  // HC_GET_PIN_COUNT passes in open only.
  switch (phase) {
  case WVPhase::process:
    return processing;
  case WVPhase::event:
    return processing || opcode == HC_PROCESS_FUNCTION_CHANGED;
  case WVPhase::open:
    return processing || opcode == HC_GET_PIN_COUNT || opcode == HC_GET_PIN_BUFFER ||
           opcode == HC_PROCESS_FUNCTION_CHANGED;
  default:
    return false;
  }
}
} // namespace

std::string WVProcInstance::Where() const {
  char text[160];
  // Nine significant digits are enough to tell any two floats apart, so the printed rate
  // identifies the exact one in use. snprintf cuts at the buffer's end and still terminates the
  // text.
  std::snprintf(text, sizeof text, "(at %.9g Hz, block %d, clock %u)", static_cast<double>(m_rate),
                m_block, m_clock);
  return text;
}

// AnswerCall also builds its topics from these texts, so they must stay distinct: two phases
// sharing one text would merge their findings under a single topic.
const char* WVProcInstance::PhaseText() const {
  switch (m_phase) {
  case WVPhase::construct:
    return "makeModule (construction never calls the host)";
  case WVPhase::describe:
    return "MD_GET_PIN_PROPERTIES";
  case WVPhase::configure:
    return "MD_SAMPLE_RATE or MD_BLOCK_SIZE";
  case WVPhase::open:
    return "MD_OPEN";
  case WVPhase::process:
    return "a process call";
  case WVPhase::event:
    return "an event delivery";
  case WVPhase::close:
    return "MD_CLOSE";
  case WVPhase::other:
    return "a dispatcher call";
  default:
    return "no call into the instance (from another thread?)";
  }
}

wv_intptr WV_CDECL WVProcInstance::Callback(WVModuleRecord* record, std::int32_t opcode,
                                            std::int32_t index, std::int32_t value, void* ptr,
                                            float opt) {
  WVAllocationPause pause; // the host's own bookkeeping is not the module's allocation
  return kit::DispatchCall(kit::WVSide::Processing, record, opcode, index, value, ptr, opt,
                           &OnStrayCall);
}

void WVProcInstance::OnStrayCall(std::int32_t opcode) {
  // Outside Enter and Leave there is no instance to charge with the call, and it leaves no
  // finding.
  if (g_active != nullptr) {
    g_active->StrayCall(opcode);
  }
}

// Phase and g_active are set and cleared together. The pairs must not nest: Leave goes back to
// none rather than to the earlier phase, so the rest of an outer call would be judged as if the
// host were not calling.
void WVProcInstance::Enter(WVPhase phase) {
  m_phase = phase;
  g_active = this;
}

void WVProcInstance::Leave() {
  m_phase = WVPhase::none;
  g_active = nullptr;
}

void WVProcInstance::StrayCall(std::int32_t opcode) {
  // Wants has already counted the finding when it answers false, so skipping the message here
  // loses only its wording. All opcodes share the topic "stray".
  if (m_audit->Wants(WVAuditKind::host_calls, "stray")) {
    m_audit->Note(WVAuditKind::host_calls,
                  std::string("sent ") + HostCallName(opcode) + " during " + PhaseText() +
                      " with a record that is not its own (the host answered 0) " + Where(),
                  "stray");
  }
}

wv_intptr WVProcInstance::AnswerCall(kit::WVSide side, std::int32_t opcode, std::int32_t index,
                                     std::int32_t value, void* ptr, float opt) {
  // A call out of phase is noted but not refused: it is still logged and answered below. The topic
  // joins opcode and phase, so the same opcode sent in two phases gives two topics.
  if (!Allowed(m_phase, opcode)) {
    if (m_audit->Wants(WVAuditKind::host_calls, std::to_string(opcode) + PhaseText())) {
      m_audit->Note(WVAuditKind::host_calls,
                    std::string("sent ") + HostCallName(opcode) + " (opcode " +
                        std::to_string(opcode) + ") during " + PhaseText() + " " + Where(),
                    std::to_string(opcode) + PhaseText());
    }
  }
  // The log fills only the capacity reserved for it, so push_back never reallocates inside a host
  // call. Calls beyond that are answered but not logged, and with nothing reserved nothing is
  // logged.
  if (m_log.size() < m_log.capacity()) {
    // Other calls' pointers are logged as 0, because an address could differ between two instances
    // that behave alike and make their logs unequal.
    m_log.push_back(
        {opcode, index, value, opcode == HC_PIN_STATUS ? reinterpret_cast<wv_intptr>(ptr) : 0});
  }
  return WVAnswerer::AnswerCall(side, opcode, index, value, ptr, opt);
}

// An unknown opcode is never allowed: AnswerCall has noted it already.
void WVProcInstance::OnMisbehaviour(const kit::WVMisbehaviour& m) {
  const std::string name = HostCallName(m.opcode);
  // The kind is tested before Wants because Wants counts a finding when it answers false; asked
  // first, it could count one under the wrong topic.
  if (m.kind == kit::WVMisbehaviourKind::NoSuchPin &&
      m_audit->Wants(WVAuditKind::host_calls, name + " pin")) {
    m_audit->Note(WVAuditKind::host_calls,
                  "sent " + name + " for pin " + std::to_string(m.index) +
                      ", but the instance has " + std::to_string(m.pins) + " audio-side pins " +
                      Where(),
                  name + " pin");
  } else if (m.kind == kit::WVMisbehaviourKind::NullArgument &&
             m_audit->Wants(WVAuditKind::host_calls, name + " null")) {
    m_audit->Note(WVAuditKind::host_calls,
                  "sent " + name + " without " + m.argument + " " + Where(), name + " null");
  }
}

// OnPinStatus and OnPinBuffer index m_slots without a check of their own, so they depend on
// positions being held to 0 up to this count less one.
std::int32_t WVProcInstance::PinRange(kit::WVSide) {
  return pin_count();
}

// The status an output announces, checked.
void WVProcInstance::OnPinStatus(std::int32_t index, std::int32_t value, std::uint32_t) {
  Slot& slot = m_slots[static_cast<std::size_t>(index)];
  // The status of an input is noted and then stored all the same; OnSleep looks at outputs only,
  // so the stored value does not matter there.
  if (slot.info.IsInput()) {
    if (m_audit->Wants(WVAuditKind::host_calls, "status input")) {
      m_audit->Note(WVAuditKind::host_calls,
                    "sent HC_PIN_STATUS for input pin " + std::to_string(index) + " " +
                        QuotedName(*slot.info.pin) + " (statuses are announced for outputs) " +
                        Where(),
                    "status input");
    }
  }
  if (value != ST_STATIC && value != ST_ONE_CHANGE && value != ST_RUNNING) {
    if (m_audit->Wants(WVAuditKind::host_calls, "status value")) {
      m_audit->Note(WVAuditKind::host_calls,
                    "sent HC_PIN_STATUS with status " + std::to_string(value) +
                        ", which is none of ST_STATIC, ST_ONE_CHANGE, ST_RUNNING " + Where(),
                    "status value");
    }
  }
  // A value that is none of the three statuses is kept too. OnSleep compares with ST_RUNNING
  // alone, so such an output counts as not running.
  slot.announced = value;
}

std::uint32_t WVProcInstance::OnSampleClock() {
  return m_clock;
}

// The request is counted and checked even when sleep is not honoured; only m_sleeping depends on
// that setting.
void WVProcInstance::OnSleep() {
  ++m_sleeps;
  for (const Slot& slot : m_slots) {
    if (!slot.info.IsInput() && slot.announced == ST_RUNNING) {
      if (m_audit->Wants(WVAuditKind::sleep)) {
        m_audit->Note(WVAuditKind::sleep, "sent HC_SLEEP while its output " +
                                              QuotedName(*slot.info.pin) +
                                              " is announced ST_RUNNING, whose frames would "
                                              "then stop " +
                                              Where());
      }
      // One running output is enough, so a single HC_SLEEP gives at most one finding however many
      // outputs are running.
      break;
    }
  }
  if (m_honour_sleep) {
    m_sleeping = true;
  }
}

std::int32_t WVProcInstance::OnPinCount() {
  return pin_count();
}

float* WVProcInstance::OnPinBuffer(std::int32_t index) {
  Slot& slot = m_slots[static_cast<std::size_t>(index)];
  if (slot.info.datatype != DT_FSAMPLE) {
    if (m_audit->Wants(WVAuditKind::host_calls, "pin buffer")) {
      m_audit->Note(WVAuditKind::host_calls,
                    "sent HC_GET_PIN_BUFFER for pin " + std::to_string(index) +
                        ", which is not a sample pin " + Where(),
                    "pin buffer");
    }
    return nullptr;
  }
  // The address lies just past the leading guard zone, in whichever of the two buffers is current,
  // so the answer can change when the slot switches buffers.
  return slot.buffers[slot.current].Base();
}

void WVProcInstance::OnProcessFunctionChanged() {
  // The function is read from the record at this moment, so the module must store the new one
  // before it sends the call. A function stored afterwards would differ from m_known_process.
  m_known_process = m_record != nullptr ? m_record->process_function : nullptr;
}

void WVProcInstance::OnAddEvent(const WVEvent& event) {
  // Events past the reserved capacity are dropped, so push_back neither allocates nor moves events
  // already posted.
  if (m_posted.size() < m_posted.capacity()) {
    m_posted.push_back(event); // a copy, as the host must make before returning
  }
}
} // namespace wvhost::validate
