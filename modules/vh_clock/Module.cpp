// Clock: a pulse train with swing on "Clock" and the cycle's phase ramp on "Gate Ramp", from a
// tempo input and a note division.
#include "clock_core.h"
#include "pins.h"

#include "wv_sdk2/wv_entry.h"

#include <cstdint>

class Module : public WVTableModule<PINS> {
public:
  using WVTableModule::WVTableModule;

  void Open() override {
    WVModule_base::Open();
    SetProcessFunction(ProcessHandle<Module, &Module::Process>());
    m_core.Open(SampleRate());
  }

  // Any input's change means the outputs run sample by sample; which pin changed does not matter.
  void OnPinStatusChange(WVPin*) override { AnnounceOutputs(ST_RUNNING); }

  bool GetPinProperties(std::int32_t index, WVPinProperties* props) override {
    return WVDescribePin<PINS>(index, props, PW_ALL, WVBind<PN_TEMPO>(m_tempo_in),
                               WVBind<PN_SHUFFLE>(m_shuffle_in), WVBind<PN_SYNC>(m_sync_in),
                               WVBind<PN_DIVISION>(m_division), WVBind<PN_CLOCK_OUT>(m_clock_out),
                               WVBind<PN_RAMP_OUT>(m_ramp_out));
  }

  // Every call is a block: tempo, shuffle and sync are read at its first frame only, so a call
  // of no frames, which has none, reads and changes nothing. The module never sleeps and never
  // calls the host.
  void Process(std::int32_t buffer_offset, std::int32_t sample_frames) {
    if (sample_frames == 0) {
      return;
    }
    m_core.BeginBlock(m_tempo_in[buffer_offset], m_shuffle_in[buffer_offset],
                      m_sync_in[buffer_offset], m_division);
    float* clock = m_clock_out + buffer_offset;
    float* ramp = m_ramp_out + buffer_offset;
    m_core.Run(clock, ramp, sample_frames);
  }

private:
  // Pin variables; the host writes them.
  float* m_tempo_in = nullptr;
  float* m_shuffle_in = nullptr;
  float* m_sync_in = nullptr;
  std::int16_t m_division = 0;
  float* m_clock_out = nullptr;
  float* m_ramp_out = nullptr;

  ClockCore m_core;
};

static constexpr auto IDENTITY = WVMakeIdentity("VH Clock", "by Varnholt", false, 0);
WV_DELIVERABLE(Module, void, IDENTITY)
