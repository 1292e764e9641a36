// Counter: counts clock edges between "Start" and "End" in five modes and outputs the current
// count and the count the next edge will make current, each as count / 10.
#include "counter_core.h"
#include "pins.h"

#include "wv_sdk2/wv_entry.h"

#include <cstdint>

class Module : public WVTableModule<PINS> {
public:
  using WVTableModule::WVTableModule;

  void Open() override {
    WVModule_base::Open();
    SetProcessFunction(ProcessHandle<Module, &Module::Process>());
    m_core.Open(m_mode, m_start, m_end);
  }

  // Any input's change means the outputs run sample by sample; which pin changed does not matter.
  void OnPinStatusChange(WVPin*) override { AnnounceOutputs(ST_RUNNING); }

  bool GetPinProperties(std::int32_t index, WVPinProperties* props) override {
    return WVDescribePin<PINS>(
        index, props, PW_ALL, WVBind<PN_CLOCK>(m_clock_in), WVBind<PN_RESET>(m_reset_in),
        WVBind<PN_START>(m_start), WVBind<PN_END>(m_end), WVBind<PN_MODE>(m_mode),
        WVBind<PN_COUNT_OUT>(m_count_out), WVBind<PN_NEXT_COUNT_OUT>(m_next_count_out),
        WVBind<PN_RANDOM_SEED>(m_random_seed));
  }

  // Both outputs are written at every frame; the module never sleeps and never calls the host.
  void Process(std::int32_t buffer_offset, std::int32_t sample_frames) {
    const float* clock = m_clock_in + buffer_offset;
    const float* reset = m_reset_in + buffer_offset;
    float* count = m_count_out + buffer_offset;
    float* next = m_next_count_out + buffer_offset;
    m_core.Run(clock, reset, count, next, sample_frames, m_mode, m_start, m_end, m_random_seed);
  }

private:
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

static constexpr auto IDENTITY = WVMakeIdentity("VE Zezevuz", "by Varnholt", false, 0);
WV_DELIVERABLE(Module, void, IDENTITY)
