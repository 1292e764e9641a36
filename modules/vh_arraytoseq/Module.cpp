// Array to sequence: holds the numbers of a value-array text arriving on "Array" and, at every
// sample frame, outputs on "Out" the element that the "Index" sample selects.
#include "pins.h"
#include "sequence_core.h"

#include "wv_sdk2/WVEmptyEditor.h"
#include "wv_sdk2/value_array.h"
#include "wv_sdk2/wv_entry.h"

#include <memory>

class Module : public WVTableModule<PINS> {
public:
  using WVTableModule::WVTableModule;

  void Open() override {
    WVModule_base::Open();
    SetProcessFunction(ProcessHandle<Module, &Module::Process>());
    m_values = std::make_unique<float[]>(AS_TABLE_SIZE); // zeros until the first text
    AnnounceOutputs(ST_RUNNING);
  }

  // No default or list texts: those fields stay as the host filled them.
  bool GetPinProperties(std::int32_t index, WVPinProperties* props) override {
    return WVDescribePin<PINS>(index, props, PW_VARIABLE, WVBind<PN_ARRAY>(m_array_text),
                               WVBind<PN_INDEX>(m_index), WVBind<PN_OUT>(m_out));
  }

  // A new text replaces as many entries as it has items (up to 64); a shorter text leaves the
  // tail of a longer earlier one in place, and an empty one changes nothing.
  void OnPinStatusChange(WVPin* pin) override {
    if (pin->GetIndex() == PN_ARRAY) {
      ParseValueArray(m_array_text, AS_TABLE_SIZE, m_values.get());
    }
  }

private:
  // "Out" is written at every frame, whether or not anything changed.
  void Process(std::int32_t buffer_offset, std::int32_t sample_frames) {
    PlaySequence(m_index + buffer_offset, m_out + buffer_offset, sample_frames, m_values.get());
  }

  const char* m_array_text = nullptr; // the host's text; only read
  float* m_index = nullptr;
  float* m_out = nullptr;
  std::unique_ptr<float[]> m_values;
};

// The deliverable carries an editor flag; its editor draws nothing and reacts to nothing.
using GuiModule = WVEmptyEditor;

static constexpr auto IDENTITY = WVMakeIdentity("vh_arraytoseq", "by varnholt", true, MF_EDITOR);
WV_DELIVERABLE(Module, GuiModule, IDENTITY)
