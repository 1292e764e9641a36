// Clock: a pulse train with swing on "Clock" and the cycle's phase ramp on "Gate Ramp", from a
// tempo input and a note division.
#include "clock_core.h"

#include "wv_sdk2/wv_entry.h"

#include <cstdint>

class Module : public WVModule_base {
public:
  Module(WVAudioMasterCallback callback, void* host_data) : WVModule_base(callback, host_data) {}

  enum Pin : std::int32_t {
    PIN_TEMPO,
    PIN_SHUFFLE,
    PIN_SYNC,
    PIN_DIVISION,
    PIN_CLOCK_OUT,
    PIN_RAMP_OUT,
    PIN_TOTAL
  };

  void Open() override {
    WVModule_base::Open();
    SetProcessFunction(ProcessHandle<Module, &Module::Process>());
    m_core.Open(SampleRate());
  }

  // Any input's change means the outputs run sample by sample; which pin changed does not matter.
  void OnPinStatusChange(WVPin*) override {
    Announce(PIN_CLOCK_OUT);
    Announce(PIN_RAMP_OUT);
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

  // Every call is a block: tempo, shuffle and sync are read at its first frame only. The module
  // never sleeps and never calls the host.
  void Process(std::int32_t buffer_offset, std::int32_t sample_frames) {
    if (buffer_offset < 0 || sample_frames <= 0 || !BuffersBound()) {
      return;
    }
    m_core.BeginBlock(m_tempo_in[buffer_offset], m_shuffle_in[buffer_offset],
                      m_sync_in[buffer_offset], m_division);
    float* clock = m_clock_out + buffer_offset;
    float* ramp = m_ramp_out + buffer_offset;
    for (std::int32_t k = 0; k < sample_frames; ++k) {
      m_core.Step(clock[k], ramp[k]);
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
    return m_tempo_in != nullptr && m_shuffle_in != nullptr && m_sync_in != nullptr &&
           m_clock_out != nullptr && m_ramp_out != nullptr;
  }

  // Pin variables; the host writes them.
  float* m_tempo_in = nullptr;
  float* m_shuffle_in = nullptr;
  float* m_sync_in = nullptr;
  std::int16_t m_division = 0;
  float* m_clock_out = nullptr;
  float* m_ramp_out = nullptr;

  ClockCore m_core;
};

const Module::PinEntry Module::PIN_TABLE[PIN_TOTAL] = {
    {"Tempo", DR_IN, DT_FSAMPLE, "120", "200,30,200,30",
     [](Module& m) -> void* { return &m.m_tempo_in; }},
    {"Shuffle", DR_IN, DT_FSAMPLE, "0", "100,0,100,0",
     [](Module& m) -> void* { return &m.m_shuffle_in; }},
    {"Sync", DR_IN, DT_FSAMPLE, "0", nullptr, [](Module& m) -> void* { return &m.m_sync_in; }},
    {"Division", DR_IN, DT_ENUM, "0",
     "1/1=0,1/2=1,1/3=2,1/4=3,1/6=4,1/8=5,1/12=6,1/16=7,1/24=8,1/32=9,1/64=10",
     [](Module& m) -> void* { return &m.m_division; }},
    {"Clock", DR_OUT, DT_FSAMPLE, nullptr, nullptr,
     [](Module& m) -> void* { return &m.m_clock_out; }},
    {"Gate Ramp", DR_OUT, DT_FSAMPLE, nullptr, nullptr,
     [](Module& m) -> void* { return &m.m_ramp_out; }},
};

static constexpr WVIdentity kIdentity{"VH Clock", "VH Clock", "by Varnholt", false, 0};
WV_DELIVERABLE(Module, void, kIdentity)
