// The processing side's handle on one of an instance's pins.
//
// A pin knows which variable carries its value, the variable's data type, its position among the
// instance's pins (the index the host knows it by) and its current stream status. Values never
// pass through a pin: the host writes bound variables directly, and process functions read and
// write sample buffers through the DT_FSAMPLE variables.
#pragma once

#include "wv_sdk2/wv_boundary.h"

class WVModule_base;

class WVPin {
public:
  WVPin() = default; // unbound; nothing but destruction is meaningful until Init
  WVPin(const WVPin&) = delete;
  WVPin& operator=(const WVPin&) = delete;
  virtual ~WVPin() = default;

  // Binds the pin [Open only]. With a variable, the module member is used directly and the
  // runtime never writes it; without one, the pin's own storage stands in by data type, and an
  // unbound DT_FSAMPLE pin fetches its buffer once, now, with HC_GET_PIN_BUFFER.
  void Init(WVModule_base* module, std::int32_t index, std::int32_t datatype, void* variable);

  std::int32_t GetIndex() const { return m_index; }
  std::int32_t GetStatus() const { return m_status; }
  std::int32_t GetDataType() const { return m_datatype; }
  WVModule_base* GetModule() const { return m_module; }
  // The variable that carries the value: the module member, this pin's own storage, or null.
  void* GetVariablePtr() const { return m_variable_ptr; }

  // Announces this output's new status at `sample_clock` (HC_PIN_STATUS); the answer is unused.
  wv_intptr TransmitStatusChange(std::uint32_t sample_clock, std::int32_t status);
  // Sends a datum timed at `sampleclock`, never earlier than the module's clock (HC_TIMED_DATA).
  wv_intptr TransmitTimedData(std::uint32_t sampleclock, std::int32_t data);
  // Stores the new status, tells the module, and turns ST_ONE_CHANGE back into ST_STATIC once
  // the module has seen it.
  void OnStatusUpdate(std::int32_t status);
  // Asks the host's flag for this pin (HC_QUERY_PIN); any nonzero answer is true.
  bool QueryHostFlag();
  // DT_FSAMPLE only: the sample of the current clock in this pin's buffer.
  float CurrentSample();

private:
  void* m_variable_ptr = nullptr;
  WVModule_base* m_module = nullptr;
  std::int32_t m_index = 0;
  std::int32_t m_status = ST_STATIC;
  std::int32_t m_datatype = 0;
  // Storage used when no module variable is bound, read as the data type demands.
  union {
    std::int16_t as_enum;
    std::uint8_t as_bool;
    float as_float;
    std::int32_t as_int;
    float* as_buffer;
    unsigned char bytes[sizeof(void*)];
  } m_own_value{};
};
