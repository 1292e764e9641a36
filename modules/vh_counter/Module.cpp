// Counter: counts clock edges between "Start" and "End" in five modes and outputs the current
// count and the count the next edge will make current, each as count / 10.
#include "counter_core.h"

#include "wv_sdk2/wv_entry.h"
#include "wv_sdk2/wv_pins.h"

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

  static constexpr WVPinSpec PIN_TABLE[PIN_TOTAL] = {
      {"Clock", DR_IN, DT_FSAMPLE, "-5", "5,-5,5,-5"},
      {"Reset", DR_IN, DT_FSAMPLE, "-5", "5,-5,5,-5"},
      {"Start", DR_IN, DT_ENUM, "1", "range 1,16"},
      {"End", DR_IN, DT_ENUM, "16", "range 1,16"},
      {"Mode", DR_IN, DT_ENUM, "0", "Off=0,Forward=1,Back=2,Fwd+Back=3,Random=4"},
      {"Count", DR_OUT, DT_FSAMPLE},
      {"NextCount", DR_OUT, DT_FSAMPLE},
      {"Random Seed", DR_CONFIG, DT_INT, "1"},
  };

  void Open() override {
    WVModule_base::Open();
    SetProcessFunction(ProcessHandle<Module, &Module::Process>());
    m_core.Open(m_mode, m_start, m_end);
  }

  // Any input's change means the outputs run sample by sample; which pin changed does not matter.
  void OnPinStatusChange(WVPin*) override {
    WVAnnounceStatus(*this, PIN_COUNT_OUT, ST_RUNNING);
    WVAnnounceStatus(*this, PIN_NEXT_COUNT_OUT, ST_RUNNING);
  }

  bool GetPinProperties(std::int32_t index, WVPinProperties* props) override {
    void* const variables[] = {&m_clock_in, &m_reset_in,  &m_start,          &m_end,
                               &m_mode,     &m_count_out, &m_next_count_out, &m_random_seed};
    return WVDescribePin(PIN_TABLE, variables, index, props);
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

static constexpr auto kIdentity = WVMakeIdentity("VE Zezevuz", "by Varnholt", false, 0);
WV_DELIVERABLE(Module, void, kIdentity)
