// Array to sequence: holds the numbers of a value-array text arriving on "Array" and, at every
// sample frame, outputs on "Out" the element that the "Index" sample selects.
//
// Step counts travel as count / 10, so "Index" x selects element x * 10 - 1: counts 1 to 16 play
// elements 0 to 15.
#include "GuiModule.h"
#include "pins.h"

#include "wv_sdk2/value_array.h"
#include "wv_sdk2/wv_entry.h"

#include <algorithm>
#include <memory>

// Number of elements the table holds.
inline constexpr std::int32_t AS_TABLE_SIZE = 64;
// Added to "Index" x 10 before the element is taken: element n is selected from about
// (n + 0.9) / 10 on, so the count n + 1 that selects it never sits on a step boundary.
inline constexpr float AS_INDEX_MARGIN = 0.1f;

// The table element that an "Index" sample selects: t = x * 10 + margin, rounded to single
// precision, and t - 1 truncated toward zero. Samples beyond the table select its nearest entry,
// and a NaN selects entry 0; every conversion stays in range.
inline std::int32_t ElementOf(float index) {
  const double t = static_cast<double>(index) * 10.0 + static_cast<double>(AS_INDEX_MARGIN);
  if (!(t > 1.0)) {
    return 0; // the first step, everything below it, and NaN
  }
  if (t >= AS_TABLE_SIZE + 1.0) {
    return AS_TABLE_SIZE - 1;
  }
  const double k = static_cast<double>(static_cast<float>(t)) - 1.0;
  return std::min(static_cast<std::int32_t>(k), AS_TABLE_SIZE - 1);
}

class Module : public WVModule_base {
public:
  using WVModule_base::WVModule_base;

  void Open() override {
    WVModule_base::Open();
    SetProcessFunction(ProcessHandle<Module, &Module::Process>());
    m_values = std::make_unique<float[]>(AS_TABLE_SIZE); // zeros until the first text
    WVAnnounceStatus(*this, PN_OUT, ST_RUNNING);
  }

  // No default or list texts: those fields stay as the host filled them.
  bool GetPinProperties(std::int32_t index, WVPinProperties* props) override {
    void* const variables[] = {&m_array_text, &m_index, &m_out};
    return WVDescribePin(kPins, variables, index, props, PW_VARIABLE);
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
    if (m_index == nullptr || m_out == nullptr) {
      return; // a host that made fewer pins than described gave no buffer to play into
    }
    const float* index = m_index + buffer_offset;
    float* out = m_out + buffer_offset;
    for (std::int32_t k = 0; k < sample_frames; ++k) {
      out[k] = m_values[ElementOf(index[k])];
    }
  }

  const char* m_array_text = nullptr; // the host's text; only read
  float* m_index = nullptr;
  float* m_out = nullptr;
  std::unique_ptr<float[]> m_values;
};

static constexpr auto kIdentity = WVMakeIdentity("vh_arraytoseq", "by varnholt", true, MF_EDITOR);
WV_DELIVERABLE(Module, GuiModule, kIdentity)
