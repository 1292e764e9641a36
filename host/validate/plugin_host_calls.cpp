// The validator's answers to the host calls of a processing instance: each call is checked
// against the calls the runtime sends in the phase the host is calling in, and logged.
#include "plugin_host.h"

#include "alloc_count.h"
#include "isolate.h"

#include <cstring>

namespace wvhost::validate {
namespace {

// The instance the host is calling into, which a host call with a strange record came from.
WVProcInstance* g_active = nullptr;

const char* HostOpcodeName(std::int32_t opcode) {
  switch (opcode) {
  case HC_PIN_STATUS:
    return "HC_PIN_STATUS";
  case HC_QUERY_PIN:
    return "HC_QUERY_PIN";
  case HC_GET_SAMPLE_CLOCK:
    return "HC_GET_SAMPLE_CLOCK";
  case HC_TIMED_DATA:
    return "HC_TIMED_DATA";
  case HC_GET_PIN_BUFFER:
    return "HC_GET_PIN_BUFFER";
  case HC_GET_BUFFER_CLOCK:
    return "HC_GET_BUFFER_CLOCK";
  case HC_SLEEP:
    return "HC_SLEEP";
  case HC_GET_PIN_COUNT:
    return "HC_GET_PIN_COUNT";
  case HC_ADD_EVENT:
    return "HC_ADD_EVENT";
  case HC_PROCESS_FUNCTION_CHANGED:
    return "HC_PROCESS_FUNCTION_CHANGED";
  default:
    return "an unknown opcode";
  }
}

// The host calls the runtime sends in each phase.
bool Allowed(WVPhase phase, std::int32_t opcode) {
  const bool processing =
      opcode == HC_PIN_STATUS || opcode == HC_GET_SAMPLE_CLOCK || opcode == HC_SLEEP;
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
  std::snprintf(text, sizeof text, "(at %.9g Hz, block %d, clock %u)", static_cast<double>(m_rate),
                m_block, m_clock);
  return text;
}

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
  if (g_active != nullptr) {
    g_active->StrayCall(opcode);
  }
}

void WVProcInstance::Enter(WVPhase phase) {
  m_phase = phase;
  g_active = this;
}

void WVProcInstance::Leave() {
  m_phase = WVPhase::none;
  g_active = nullptr;
}

void WVProcInstance::StrayCall(std::int32_t opcode) {
  if (m_audit->Wants(WVAuditKind::host_calls, "stray")) {
    m_audit->Note(WVAuditKind::host_calls,
                  std::string("sent ") + HostOpcodeName(opcode) + " during " + PhaseText() +
                      " with a record that is not its own (the host answered 0) " + Where(),
                  "stray");
  }
}

// HC_PIN_STATUS: the status an output announces, checked.
void WVProcInstance::AnnounceStatus(std::int32_t index, std::int32_t value) {
  if (index < 0 || index >= pin_count()) {
    if (m_audit->Wants(WVAuditKind::host_calls, "status pin")) {
      m_audit->Note(WVAuditKind::host_calls,
                    "sent HC_PIN_STATUS for pin " + std::to_string(index) +
                        ", but the instance has " + std::to_string(pin_count()) +
                        " audio-side pins " + Where(),
                    "status pin");
    }
    return;
  }
  Slot& slot = m_slots[static_cast<std::size_t>(index)];
  if (slot.info.IsInput()) {
    if (m_audit->Wants(WVAuditKind::host_calls, "status input")) {
      m_audit->Note(WVAuditKind::host_calls,
                    "sent HC_PIN_STATUS for input pin " + std::to_string(index) + " " +
                        Quote(*slot.info.pin) + " (statuses are announced for outputs) " + Where(),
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
  slot.announced = value;
}

wv_intptr WVProcInstance::AnswerCall(kit::WVSide, std::int32_t opcode, std::int32_t index,
                                     std::int32_t value, void* ptr, float opt) {
  static_cast<void>(opt);
  if (!Allowed(m_phase, opcode)) {
    if (m_audit->Wants(WVAuditKind::host_calls, std::to_string(opcode) + PhaseText())) {
      m_audit->Note(WVAuditKind::host_calls,
                    std::string("sent ") + HostOpcodeName(opcode) + " (opcode " +
                        std::to_string(opcode) + ") during " + PhaseText() + " " + Where(),
                    std::to_string(opcode) + PhaseText());
    }
  }
  if (m_log.size() < m_log.capacity()) {
    m_log.push_back(
        {opcode, index, value, opcode == HC_PIN_STATUS ? reinterpret_cast<wv_intptr>(ptr) : 0});
  }
  switch (opcode) {
  case HC_PIN_STATUS:
    AnnounceStatus(index, value);
    return 0;
  case HC_GET_SAMPLE_CLOCK:
    return static_cast<wv_intptr>(m_clock);
  case HC_SLEEP:
    ++m_sleeps;
    for (const Slot& slot : m_slots) {
      if (!slot.info.IsInput() && slot.announced == ST_RUNNING) {
        if (m_audit->Wants(WVAuditKind::sleep)) {
          m_audit->Note(WVAuditKind::sleep,
                        "sent HC_SLEEP while its output " + Quote(*slot.info.pin) +
                            " is announced ST_RUNNING, whose frames would then stop " + Where());
        }
        break;
      }
    }
    if (m_honour_sleep) {
      m_sleeping = true;
    }
    return 0;
  case HC_GET_PIN_COUNT:
    return pin_count();
  case HC_GET_PIN_BUFFER: {
    if (index < 0 || index >= pin_count() ||
        m_slots[static_cast<std::size_t>(index)].info.datatype != DT_FSAMPLE) {
      if (m_audit->Wants(WVAuditKind::host_calls, "pin buffer")) {
        m_audit->Note(WVAuditKind::host_calls,
                      "sent HC_GET_PIN_BUFFER for pin " + std::to_string(index) +
                          ", which is not a sample pin " + Where(),
                      "pin buffer");
      }
      return 0;
    }
    Slot& slot = m_slots[static_cast<std::size_t>(index)];
    return reinterpret_cast<wv_intptr>(slot.buffers[slot.current].Base());
  }
  case HC_PROCESS_FUNCTION_CHANGED:
    m_known_process = m_record != nullptr ? m_record->process_function : nullptr;
    return 0;
  case HC_ADD_EVENT:
    if (ptr != nullptr && m_posted.size() < m_posted.capacity()) {
      WVEvent event;
      std::memcpy(&event, ptr, sizeof event); // copied before returning, as the host must
      m_posted.push_back(event);
    }
    return 0;
  default:
    return 0;
  }
}
} // namespace wvhost::validate
