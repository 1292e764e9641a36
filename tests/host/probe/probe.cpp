// A deliverable that records how the host drives it, for the host core's contract tests.
#include "probe_log.h"

#include "wv_sdk2/WVGUI_base.h"
#include "wv_sdk2/wv_entry.h"
#include "wv_sdk2/wv_panel.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Zeroed at load, so every switch starts off. Both the processing class and the editor class write
// here, which puts their entries in one common order.
ProbeLog g_log{};

// Returns the new entry for the caller to fill in. Once count reaches 8191 it stays there, and
// further entries overwrite slot 8191 one after another, so nothing is written past the array.
ProbeEntry& Add(const char* what) {
  ProbeEntry& entry = g_log.entries[std::min<std::int32_t>(g_log.count, 8191)];
  g_log.count = std::min<std::int32_t>(g_log.count + 1, 8191);
  entry = ProbeEntry{};
  std::snprintf(entry.what, sizeof entry.what, "%s", what);
  return entry;
}

// Taking the array by reference keeps its size, so sizeof is 64 and longer text is cut to 63
// characters and a terminator.
void CopyText(char (&to)[64], const std::string& text) {
  std::snprintf(to, sizeof to, "%s", text.c_str());
}

} // namespace

WV_EXPORT ProbeLog* wvprobe_log() {
  return &g_log;
}

// The processing half: it logs each call the host makes and computes outputs simple enough to
// predict. Pins are addressed here by audio-side position, which skips "EdOnly", so "Shared" is 6
// and "Out" is 7.
class Module : public WVModule_base {
public:
  Module(WVAudioMasterCallback callback, void* host_data) : WVModule_base(callback, host_data) {}

  bool GetPinProperties(std::int32_t index, WVPinProperties* props) override {
    struct Row {
      const char* name;
      std::int32_t direction;
      std::int32_t datatype;
      std::int32_t flags;
      const char* default_value;
      const char* list_text;
      void* variable;
    };
    // Rows must stay in the order of ProbePin. The table is built on each call because it holds
    // addresses of this instance's members; the texts are literals and outlast the call.
    const Row rows[PROBE_PIN_TOTAL] = {
        {"In", DR_IN, DT_FSAMPLE, 0, "5", nullptr, &m_in},
        {"Mode", DR_IN, DT_ENUM, 0, "2", "One=1,Two=2,Three=3", &m_mode},
        {"Count", DR_IN, DT_INT, 0, "7", nullptr, &m_count},
        {"Flag", DR_IN, DT_BOOL, 0, "1", nullptr, &m_flag},
        {"Gain", DR_IN, DT_FLOAT, 0, "0.25", nullptr, &m_gain},
        {"Label", DR_IN, DT_TEXT, 0, "hello", nullptr, &m_label},
        {"EdOnly", DR_IN, DT_INT, IO_UI_COMMUNICATION, nullptr, nullptr, nullptr},
        {"Shared", DR_IN, DT_TEXT, IO_UI_COMMUNICATION | IO_UI_SHARED, nullptr, nullptr, &m_shared},
        {"Out", DR_OUT, DT_FSAMPLE, 0, nullptr, nullptr, &m_out},
        {"Report", DR_OUT, DT_INT, IO_PRIVATE | IO_PATCH_STORE, nullptr, nullptr, &m_report},
    };
    if (index < 0 || index >= PROBE_PIN_TOTAL) {
      return false;
    }
    const Row& row = rows[index];
    props->variable_ptr = row.variable;
    props->direction = row.direction;
    props->datatype = row.datatype;
    props->flags = row.flags;
    props->name = row.name;
    props->default_value = row.default_value;
    props->list_text = row.list_text;
    return true;
  }

  void SetSampleRate(float rate) override {
    WVModule_base::SetSampleRate(rate);
    Add("rate").f = rate;
  }
  void SetBlockSize(std::int32_t frames) override {
    WVModule_base::SetBlockSize(frames);
    Add("block").a = frames;
  }

  void Open() override {
    WVModule_base::Open();
    Add("open").a = PinCount();
    // Doubling is in force from the start, so the default "Mode" of 2 needs no switch of its own.
    SetProcessFunction(ProcessHandle<Module, &Module::ProcessDouble>());
    GetPin(7)->TransmitStatusChange(SampleClock(), ST_RUNNING);
    // Read once, here, so a test has to set the switch before the module is opened.
    if (g_log.misbehave != 0) {
      wvaudioMaster(nullptr, HC_GET_SAMPLE_CLOCK, 0, 0, nullptr, 0.0f);
      CallHost(99, 1, 2, nullptr, 0.0f);
      CallHost(HC_PIN_STATUS, 50, ST_RUNNING, nullptr, 0.0f); // no such pin
      CallHost(HC_PIN_STATUS, 0, ST_RUNNING, nullptr, 0.0f);  // an input
      CallHost(HC_ADD_EVENT, 0, 0, nullptr, 0.0f);
      CallHost(HC_GET_PIN_BUFFER, -3, 0, nullptr, 0.0f);
    }
  }

  void OnPinStatusChange(WVPin* pin) override {
    const std::int32_t position = pin->GetIndex();
    ProbeEntry& entry = Add("status");
    entry.clock = SampleClock();
    entry.a = position;
    entry.b = pin->GetStatus();
    switch (position) {
    case 0:
      // m_in points at the start of the buffer, so the current frame is found by its distance from
      // the buffer's clock: 1000 against 960 reads m_in[40]. -99 records that no buffer was
      // connected.
      entry.f = m_in != nullptr ? m_in[SampleClock() - BufferClock()] : -99.0f;
      break;
    case 1:
      entry.c = m_mode;
      // Only 3 changes the function. Setting "Mode" back to 1 or 2 leaves tripling in force.
      if (m_mode == 3) {
        SetProcessFunction(ProcessHandle<Module, &Module::ProcessTriple>());
      }
      break;
    case 2:
      entry.c = m_count;
      // The value is stored before it is announced, so whoever reacts to the announcement finds
      // the new one: a count of 7 gives 70.
      m_report = m_count * 10;
      GetPin(8)->TransmitStatusChange(SampleClock(), ST_ONE_CHANGE);
      if (g_log.post_offset > 0) {
        // The event carries the count and comes back through OnTimedData. A change at frame 100
        // with an offset of 30 is stamped 130.
        AddEvent(SampleClock() + static_cast<std::uint32_t>(g_log.post_offset), EV_TIMED_DATA,
                 m_count, 0, 0);
      }
      break;
    case 3:
      entry.c = m_flag;
      break;
    case 4:
      entry.f = m_gain;
      break;
    case 5:
      CopyText(entry.text, m_label != nullptr ? m_label : "(null)");
      break;
    case 6:
      CopyText(entry.text, m_shared != nullptr ? m_shared : "(null)");
      break;
    default:
      break;
    }
    // A change on any pin restarts the count towards sleep in Run.
    g_log.calls_since_status = 0;
  }

  void OnTimedData(std::uint32_t time_stamp, std::int32_t data, std::int16_t) override {
    ProbeEntry& entry = Add("timed");
    // Both the clock at delivery and the requested time stamp are kept, so a test can compare
    // them.
    entry.clock = SampleClock();
    entry.a = data;
    entry.b = static_cast<std::int32_t>(time_stamp);
  }

  void ProcessDouble(std::int32_t offset, std::int32_t frames) { Run(offset, frames, 2.0f, 1); }
  void ProcessTriple(std::int32_t offset, std::int32_t frames) { Run(offset, frames, 3.0f, 2); }

private:
  std::uint32_t BufferClock() {
    return static_cast<std::uint32_t>(CallHost(HC_GET_BUFFER_CLOCK, 0));
  }

  // Shared body of both process functions; the function number goes into the log to tell which one
  // ran. Only the frames from offset up to offset + frames are touched: 40 and 24 cover 40 to 63.
  void Run(std::int32_t offset, std::int32_t frames, float factor, std::int32_t function) {
    ProbeEntry& entry = Add("process");
    entry.clock = SampleClock();
    entry.a = offset;
    entry.b = frames;
    entry.c = function;
    entry.f = m_in[offset];
    for (std::int32_t i = offset; i < offset + frames; ++i) {
      m_out[i] = m_in[i] * factor;
    }
    ++g_log.calls_since_status;
    // Zero turns sleeping off. With 2, the second call since the last status change asks for
    // sleep, and so does each call after it until a status change resets the count.
    if (g_log.sleep_after_calls > 0 && g_log.calls_since_status >= g_log.sleep_after_calls) {
      CallHost(HC_SLEEP);
    }
  }

  // Apart from m_report, no code in this class sets these members; they are filled through the
  // addresses given out in GetPinProperties. Each type must therefore fit its row's datatype, such
  // as 16 bits for the enum and 8 for the bool.
  float* m_in = nullptr;
  std::int16_t m_mode = 0;
  std::int32_t m_count = 0;
  std::uint8_t m_flag = 0;
  float m_gain = 0.0f;
  const char* m_label = nullptr;
  const char* m_shared = nullptr;
  float* m_out = nullptr;
  std::int32_t m_report = 0;
};

// The editor half. Pins are addressed here by declared index, the ProbePin values, so "Shared" is
// 7 and not 6 as on the audio side.
class GuiModule : public WVGUI_base {
public:
  GuiModule(WVGuiCallback callback, void* host_data) : WVGUI_base(callback, host_data) {
    CallHost(GH_INIT_11);
  }

  void Open(bool flag) override { Add("gopen").a = flag ? 1 : 0; }

  void PinChanged(WVGuiPin* pin) override {
    ProbeEntry& entry = Add("pinchg");
    entry.a = pin->GetIndex();
    entry.c = GetPin(pin->GetIndex())->GetValueInt();
    CopyText(entry.text, GetPin(pin->GetIndex())->GetValueText());
  }

  // A press writes "x,y" to "Shared" and x to "EdOnly".
  void MouseDown(WVWindowInfo* window, std::uint32_t, WVPoint point) override {
    CaptureMouse(window);
    const std::string text = std::to_string(point.x) + "," + std::to_string(point.y);
    // The two marks bracket the write. A "pinchg" entry between them shows that the host reported
    // the change back before SetValueText returned.
    Add("wbegin").a = PROBE_SHARED;
    GetPin(PROBE_SHARED)->SetValueText(text.c_str());
    Add("wend").a = PROBE_SHARED;
    GetPin(PROBE_EDONLY)->SetValueInt(point.x);
  }

  void MouseUp(WVWindowInfo* window, std::uint32_t, WVPoint) override {
    if (IsMouseCaptured(window)) {
      ReleaseMouse(window);
    }
    const std::u16string wide = GetPin(PROBE_LABEL)->GetValueWideText();
    ProbeEntry& entry = Add("wide");
    // Each UTF-16 unit is narrowed to one char, which preserves ASCII text such as the default
    // "hello".
    CopyText(entry.text, std::string(wide.begin(), wide.end()));
    // A request for a pin the probe does not have.
    GetPin(40)->SetValueInt(1);
  }

  // Fills the top left 10 x 10 pixels with the colour held in "EdOnly".
  void Paint(std::int32_t hdc, WVWindowInfo*) override {
    // The colour follows the last press: x 15 leaves 15 in "EdOnly", a very dark red.
    const WVBrush brush(static_cast<std::uint32_t>(GetPin(PROBE_EDONLY)->GetValueInt()));
    brush.Fill(hdc, 0, 0, 10, 10);
  }
};

static constexpr WVIdentity kIdentity{"Host Probe", "Host Probe", "records the host", true,
                                      MF_EDITOR | MF_EDITOR_DRAWS};
WV_DELIVERABLE(Module, GuiModule, kIdentity)
