// Counter: counts clock edges between "Start" and "End" in five modes and outputs the current
// count and the count the next edge will make current, each as count / 10.
#include "counter_core.h"

#include "wv_sdk2/wv_entry.h"

#include <cstdint>

class Module : public WVModule_base {
public:
  Module(WVAudioMasterCallback callback, void* host_data) : WVModule_base(callback, host_data) {}

  enum Pin : std::int32_t {
    PIN_CLOCK,
    PIN_RESET,
    PIN_START,
    PIN_END,
    PIN_MODE,
    PIN_COUNT_OUT,
    PIN_NEXT_COUNT_OUT,
    PIN_RANDOM_SEED,
    PIN_TOTAL
  };

  void Open() override {
    WVModule_base::Open();
    SetProcessFunction(ProcessHandle<Module, &Module::Process>());
    m_core.Open(m_mode, m_start, m_end);
  }

  // Any input's change means the outputs run sample by sample; which pin changed does not matter.
  void OnPinStatusChange(WVPin*) override {
    Announce(PIN_COUNT_OUT);
    Announce(PIN_NEXT_COUNT_OUT);
  }

  bool GetPinProperties(std::int32_t index, WVPinProperties* props) override {
    if (index < 0 || index >= PIN_TOTAL) {
      return false;
    }
    const PinEntry& entry = PIN_TABLE[index];
    props->variable_ptr = entry.variable(*this);
    props->direction = entry.direction;
    props->datatype = entry.datatype;
    props->name = entry.name;
    props->default_value = entry.default_value;
    props->list_text = entry.list_text;
    props->flags = 0;
    return true;
  }

  // Both outputs are written at every frame; the module never sleeps and never calls the host.
  void Process(std::int32_t buffer_offset, std::int32_t sample_frames) {
    if (buffer_offset < 0 || sample_frames <= 0 || !BuffersBound()) {
      return;
    }
    const float* clock = m_clock_in + buffer_offset;
    const float* reset = m_reset_in + buffer_offset;
    float* count = m_count_out + buffer_offset;
    float* next = m_next_count_out + buffer_offset;
    for (std::int32_t k = 0; k < sample_frames; ++k) {
      m_core.Step(clock[k], reset[k], m_mode, m_start, m_end, m_random_seed);
      count[k] = CounterCore::CountSample(m_core.current_count);
      next[k] = CounterCore::CountSample(m_core.next_count);
    }
  }

private:
  struct PinEntry {
    const char* name;
    std::int32_t direction;
    std::int32_t datatype;
    const char* default_value;
    const char* list_text;
    void* (*variable)(Module&);
  };
  static const PinEntry PIN_TABLE[PIN_TOTAL];

  // A host that reports fewer pins than described leaves the missing outputs unaddressable.
  void Announce(std::int32_t pin) {
    if (pin < PinCount()) {
      GetPin(pin)->TransmitStatusChange(SampleClock(), ST_RUNNING);
    }
  }
  bool BuffersBound() const {
    return m_clock_in != nullptr && m_reset_in != nullptr && m_count_out != nullptr &&
           m_next_count_out != nullptr;
  }

  // Pin variables; the host writes them.
  float* m_clock_in = nullptr;
  float* m_reset_in = nullptr;
  std::int16_t m_mode = MODE_OFF;
  std::int16_t m_start = 1;
  std::int16_t m_end = 16;
  float* m_count_out = nullptr;
  float* m_next_count_out = nullptr;
  std::int32_t m_random_seed = 1;

  CounterCore m_core;
};

const Module::PinEntry Module::PIN_TABLE[PIN_TOTAL] = {
    {"Clock", DR_IN, DT_FSAMPLE, "-5", "5,-5,5,-5",
     [](Module& m) -> void* { return &m.m_clock_in; }},
    {"Reset", DR_IN, DT_FSAMPLE, "-5", "5,-5,5,-5",
     [](Module& m) -> void* { return &m.m_reset_in; }},
    {"Start", DR_IN, DT_ENUM, "1", "range 1,16", [](Module& m) -> void* { return &m.m_start; }},
    {"End", DR_IN, DT_ENUM, "16", "range 1,16", [](Module& m) -> void* { return &m.m_end; }},
    {"Mode", DR_IN, DT_ENUM, "0", "Off=0,Forward=1,Back=2,Fwd+Back=3,Random=4",
     [](Module& m) -> void* { return &m.m_mode; }},
    {"Count", DR_OUT, DT_FSAMPLE, nullptr, nullptr,
     [](Module& m) -> void* { return &m.m_count_out; }},
    {"NextCount", DR_OUT, DT_FSAMPLE, nullptr, nullptr,
     [](Module& m) -> void* { return &m.m_next_count_out; }},
    {"Random Seed", DR_CONFIG, DT_INT, "1", nullptr,
     [](Module& m) -> void* { return &m.m_random_seed; }},
};

static constexpr WVIdentity kIdentity{"VE Zezevuz", "VE Zezevuz", "by Varnholt", false, 0};
WV_DELIVERABLE(Module, void, kIdentity)
