// Gate maker: turns the clock's phase ramp into gates of settable length, slides and double
// gates, with the clock's shuffle rule.
#include "gate_core.h"
#include "pins.h"

#include "wv_sdk2/wv_entry.h"

#include <cstdint>

class Module : public WVTableModule<PINS> {
public:
  using WVTableModule::WVTableModule;

  void Open() override {
    WVModule_base::Open();
    SetProcessFunction(ProcessHandle<Module, &Module::Process>());
    m_core.Open();
  }

  // Any input's change means the outputs run sample by sample; which pin changed does not matter.
  void OnPinStatusChange(WVPin*) override { AnnounceOutputs(ST_RUNNING); }

  bool GetPinProperties(std::int32_t index, WVPinProperties* props) override {
    return WVDescribePin<PINS>(
        index, props, PW_ALL, WVBind<PN_RAMP>(m_ramp_in), WVBind<PN_SHUFFLE>(m_shuffle_in),
        WVBind<PN_GATE_LENGTH>(m_gate_length_in), WVBind<PN_SLIDE>(m_slide_in),
        WVBind<PN_DOUBLE>(m_double_in), WVBind<PN_GATE_OUT>(m_gate_out),
        WVBind<PN_SLIDE_RAMP_OUT>(m_slide_ramp_out));
  }

  // Every call is a block: "Shuffle" and "Gate %" are read at its first frame only, so a call of
  // no frames, which has none, reads and changes nothing; ramp, "Double" and "Slide" are read at
  // every frame. The module never sleeps and never calls the host.
  void Process(std::int32_t buffer_offset, std::int32_t sample_frames) {
    if (sample_frames == 0) {
      return;
    }
    m_core.BeginBlock(m_shuffle_in[buffer_offset], m_gate_length_in[buffer_offset]);
    const float* ramp = m_ramp_in + buffer_offset;
    const float* slide = m_slide_in + buffer_offset;
    const float* double_in = m_double_in + buffer_offset;
    float* gate = m_gate_out + buffer_offset;
    float* slide_ramp = m_slide_ramp_out + buffer_offset;
    m_core.Run(ramp, double_in, slide, gate, slide_ramp, sample_frames);
  }

private:
  // Pin variables; the host keeps them pointing at the pins' block buffers.
  float* m_ramp_in = nullptr;
  float* m_shuffle_in = nullptr;
  float* m_gate_length_in = nullptr;
  float* m_slide_in = nullptr;
  float* m_double_in = nullptr;
  float* m_gate_out = nullptr;
  float* m_slide_ramp_out = nullptr;

  GateCore m_core;
};

static constexpr auto IDENTITY = WVMakeIdentity("VH Gate Maker", "by Varnholt", false, 0);
WV_DELIVERABLE(Module, void, IDENTITY)
