#include "wv_sdk2/WVPin.h"

#include "wv_sdk2/WVModule_base.h"
#include "wv_sdk2/wv_assert.h"

#include <cstring>

namespace {
[[maybe_unused]] constexpr const char* SOURCE_FILE = "WVPin";

void* ClockAsPointer(std::uint32_t sample_clock) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(sample_clock));
}
} // namespace

void WVPin::Init(WVModule_base* module, std::int32_t index, std::int32_t datatype, void* variable) {
  m_module = module;
  m_index = index;
  m_datatype = datatype;
  m_variable_ptr = variable;
  m_status = ST_STATIC;
  std::memset(&m_own_value, 0, sizeof m_own_value);
  if (variable != nullptr) {
    return; // the module member is used directly; the runtime never writes it
  }
  switch (datatype) {
  case DT_ENUM:
    m_own_value.as_enum = 0;
    m_variable_ptr = &m_own_value.as_enum;
    break;
  case DT_BOOL:
    m_own_value.as_bool = 0;
    m_variable_ptr = &m_own_value.as_bool;
    break;
  case DT_FSAMPLE:
    // Fetched once, at binding.
    m_own_value.as_buffer = reinterpret_cast<float*>(m_module->CallHost(HC_GET_PIN_BUFFER, index));
    m_variable_ptr = &m_own_value.as_buffer;
    break;
  case DT_FLOAT:
    m_own_value.as_float = 0.0f;
    m_variable_ptr = &m_own_value.as_float;
    break;
  case DT_INT:
    m_own_value.as_int = 0;
    m_variable_ptr = &m_own_value.as_int;
    break;
  default:
    break; // DT_TEXT and the host's other codes get no storage
  }
}

wv_intptr WVPin::TransmitStatusChange(std::uint32_t sample_clock, std::int32_t status) {
  return m_module->CallHost(HC_PIN_STATUS, m_index, status, ClockAsPointer(sample_clock), 0.0f);
}

wv_intptr WVPin::TransmitTimedData(std::uint32_t sampleclock, std::int32_t data) {
  WV_ASSERT(sampleclock >= m_module->SampleClock(), SOURCE_FILE);
  return m_module->CallHost(HC_TIMED_DATA, m_index, data, ClockAsPointer(sampleclock), 0.0f);
}

void WVPin::OnStatusUpdate(std::int32_t status) {
  m_status = status;
  m_module->OnPinStatusChange(this);
  if (status == ST_ONE_CHANGE) {
    m_status = ST_STATIC; // one change lasts only for the notification
  }
}

bool WVPin::QueryHostFlag() {
  return m_module->CallHost(HC_QUERY_PIN, m_index) != 0;
}

float WVPin::CurrentSample() {
  WV_ASSERT(m_datatype == DT_FSAMPLE, SOURCE_FILE);
  const auto base = static_cast<std::uint32_t>(m_module->CallHost(HC_GET_BUFFER_CLOCK, m_index));
  const std::uint32_t now = m_module->SampleClock();
  // Only a sample pin's variable holds a buffer pointer. Any other pin, or a pin without a buffer
  // (no host callback), reads as silence instead of reading through a value that is no pointer.
  if (m_datatype != DT_FSAMPLE || m_variable_ptr == nullptr) {
    return 0.0f;
  }
  const float* buffer = *static_cast<float* const*>(m_variable_ptr);
  if (buffer == nullptr) {
    return 0.0f;
  }
  return buffer[static_cast<std::uint32_t>(now - base)];
}
