// A deliberately broken deliverable for the validator's tests.
//
// Without faults it is a small, correct module: "Out" copies "In" (negated in "Mode" "Invert"),
// and its editor toggles cells with the mouse and publishes them on "Panel". Each VH_FAULT_*
// switch, set to 1 by the build, breaks one rule of the boundary, so that the validator's check
// for that rule is shown to fail. The faults are the point of this file: do not fix them.
#include "wv_sdk2/WVGUI_base.h"
#include "wv_sdk2/WVModule_base.h"
#include "wv_sdk2/wv_entry.h"
#include "wv_sdk2/wv_panel.h"

#include <cmath>
#include <memory>
#include <vector>

#define VH_FAULT_LIST(X)                                                                           \
  X(IDENTITY)         /* wrong sdk_version, empty about, index 1 served */                         \
  X(FACTORY)          /* makeModule serves index 1, type 3 and type 2 without MF_EDITOR */         \
  X(RECORD)           /* host_data not kept, a reserved word set */                                \
  X(OPCODES)          /* an unknown dispatcher opcode answers 1 */                                 \
  X(PIN_TABLE)        /* a name that changes between asks, and a duplicate name */                 \
  X(DECLARATION)      /* IO_PATCH_STORE on a plain input; IO_REPEATABLE not on the last pin */     \
  X(LIST_TEXT)        /* an enumeration default outside its list; a default that is no number */   \
  X(LEAK)             /* MD_OPEN allocates what MD_CLOSE never frees */                            \
  X(CRASH)            /* crashes when processing at 1234.5678 Hz */                                \
  X(NAN_CRASH)        /* crashes on a NaN input */                                                 \
  X(OVERRUN)          /* writes one frame past the call */                                         \
  X(WRITES_INPUT)     /* writes into its input buffer */                                           \
  X(UNWRITTEN)        /* leaves the last frame of each call unwritten */                           \
  X(ALLOCATES)        /* allocates in every process call */                                        \
  X(HOST_CALL)        /* asks the host for its pin count while processing */                       \
  X(NONDETERMINISTIC) /* output depends on state shared by all instances */                        \
  X(SLEEPY)           /* goes to sleep while its output is announced as running */                 \
  X(EDITOR_OPEN)      /* GD_OPEN answers 5 */                                                      \
  X(EDITOR_PAINT)     /* paints without deleting its brush */                                      \
  X(EDITOR_INPUT)     /* sends an unknown request and keeps the mouse captured */                  \
  X(EDITOR_LEAK)      /* GD_CLOSE leaves what the editor's open allocated */                       \
  X(NO_ENTRY)         /* exports no makeModule */

// The build defines every switch, to 0 or 1.
#define X(name) constexpr bool k##name = VH_FAULT_##name != 0;
VH_FAULT_LIST(X)
#undef X

namespace {

enum Pin { PIN_IN, PIN_MODE, PIN_SEED, PIN_TEXT, PIN_OUT, PIN_PANEL, PIN_COUNT };
// Audio-side positions: "Panel" is a pure editor pin and takes none.
constexpr std::int32_t POS_OUT = 4;

struct PinRow {
  const char* name;
  std::int32_t direction;
  std::int32_t datatype;
  const char* default_value;
  const char* list_text;
  std::int32_t flags;
};

constexpr PinRow kPins[PIN_COUNT] = {
    {"In", DR_IN, DT_FSAMPLE, kLIST_TEXT ? "ten" : "0", nullptr, kDECLARATION ? IO_REPEATABLE : 0},
    {"Mode", DR_IN, DT_ENUM, kLIST_TEXT ? "7" : "0", "Copy=0,Invert=1", 0},
    {"Seed", DR_CONFIG, DT_INT, "1", nullptr, kDECLARATION ? IO_PATCH_STORE : 0},
    {"Text", DR_IN, DT_TEXT, nullptr, nullptr, IO_UI_COMMUNICATION | IO_UI_SHARED},
    {"Out", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
    {kPIN_TABLE ? "In" : "Panel", DR_OUT, DT_TEXT, nullptr, nullptr, IO_UI_COMMUNICATION},
};

// Shared by every instance: what makes the nondeterministic variant's instances differ.
float g_shared = 0.0f;
// Where the leaking variants drop what they allocate.
float* volatile g_leaked = nullptr;

class Module : public WVModule_base {
public:
  Module(WVAudioMasterCallback callback, void* host_data) : WVModule_base(callback, host_data) {
    if constexpr (kRECORD) {
      m_record.host_data = nullptr;
      m_record.reserved2[1] = 7;
    }
  }
  ~Module() override = default;

  void Open() override {
    WVModule_base::Open();
    SetProcessFunction(ProcessHandle<Module, &Module::Process>());
    if constexpr (kLEAK) {
      g_leaked = new float[256](); // never freed
    }
    GetPin(POS_OUT)->TransmitStatusChange(SampleClock(), ST_RUNNING);
  }

  bool GetPinProperties(std::int32_t index, WVPinProperties* props) override {
    if (index < 0 || index >= PIN_COUNT) {
      return false;
    }
    const PinRow& row = kPins[index];
    props->name = row.name;
    if (kPIN_TABLE && index == PIN_MODE && (m_asked++ % 2) == 1) {
      props->name = "Mode 2";
    }
    props->direction = row.direction;
    props->datatype = row.datatype;
    props->default_value = row.default_value;
    props->list_text = row.list_text;
    props->flags = row.flags;
    void* const variables[PIN_COUNT] = {&m_in, &m_mode, &m_seed, &m_text, &m_out, nullptr};
    props->variable_ptr = variables[index];
    return true;
  }

  wv_intptr Dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value, void* ptr,
                     float opt) override {
    if (kOPCODES && opcode == 100) {
      return 1;
    }
    return WVModule_base::Dispatch(opcode, index, value, ptr, opt);
  }

  void Process(std::int32_t offset, std::int32_t frames) {
    if (kCRASH && SampleRate() == 1234.5678f) {
      *static_cast<volatile int*>(m_nowhere) = 1;
    }
    if constexpr (kALLOCATES) {
      std::vector<float> scratch(static_cast<std::size_t>(frames));
      m_sink += static_cast<float>(scratch.size());
    }
    if constexpr (kHOST_CALL) {
      CallHost(HC_GET_PIN_COUNT);
    }
    const std::int32_t last = kUNWRITTEN ? offset + frames - 1 : offset + frames;
    for (std::int32_t i = offset; i < last; ++i) {
      const float x = m_in[i];
      if (kNAN_CRASH && std::isnan(x)) {
        *static_cast<volatile int*>(m_nowhere) = 1;
      }
      float y = m_mode == 1 ? -x : x;
      if constexpr (kNONDETERMINISTIC) {
        g_shared += 1.0f;
        y = g_shared;
      }
      m_out[i] = y;
    }
    if constexpr (kOVERRUN) {
      m_out[offset + frames] = 0.0f;
    }
    if constexpr (kWRITES_INPUT) {
      m_in[offset] = 0.25f;
    }
    if constexpr (kSLEEPY) {
      CallHost(HC_SLEEP);
    }
  }

private:
  float* m_in = nullptr;
  std::int16_t m_mode = 0;
  std::int32_t m_seed = 0;
  const char* m_text = nullptr;
  float* m_out = nullptr;
  int m_asked = 0;
  float m_sink = 0.0f;
  void* m_nowhere = nullptr;
};

// Sixteen on/off cells, toggled by clicks and published on "Panel" as sixteen digits.
class GuiModule : public WVGUI_base {
public:
  using WVGUI_base::WVGUI_base;
  ~GuiModule() override = default;

  wv_intptr Dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value, void* ptr,
                     float opt) override {
    const wv_intptr result = WVGUI_base::Dispatch(opcode, index, value, ptr, opt);
    return kEDITOR_OPEN && opcode == GD_OPEN ? 5 : result;
  }

  void Open(bool) override {
    m_cells = std::make_unique<bool[]>(16);
    if constexpr (kEDITOR_LEAK) {
      g_leaked = new float[64](); // never freed
    }
  }

  void Paint(std::int32_t hdc, WVWindowInfo* window) override {
    if (!m_cells) {
      return;
    }
    const WVBrush brush(0x0000FF);
    const std::int32_t c = window->width / 16;
    for (std::int32_t i = 0; i < 16; ++i) {
      if (m_cells[static_cast<std::size_t>(i)]) {
        brush.Fill(hdc, i * c, 0, (i + 1) * c, window->height);
      }
    }
    if constexpr (kEDITOR_PAINT) {
      CreateSolidBrush(0x0000FF); // one brush per paint that is never deleted
    }
  }

  void MouseDown(WVWindowInfo* window, std::uint32_t, WVPoint point) override {
    CaptureMouse(window);
    if constexpr (kEDITOR_INPUT) {
      CallHost(30, 1, 2);
    }
    const std::int32_t c = window->width / 16;
    if (m_cells && c > 0 && point.x >= 0 && point.x < 16 * c) {
      m_cells[static_cast<std::size_t>(point.x / c)] ^= true;
      char text[17];
      for (std::size_t i = 0; i < 16; ++i) {
        text[i] = m_cells[i] ? '1' : '0';
      }
      text[16] = '\0';
      GetPin(PIN_PANEL)->SetValueText(text);
      Redraw();
    }
  }

  void MouseUp(WVWindowInfo* window, std::uint32_t, WVPoint) override {
    if (!kEDITOR_INPUT && IsMouseCaptured(window)) {
      ReleaseMouse(window);
    }
  }

  void PinChanged(WVGuiPin* pin) override {
    if (pin->GetIndex() == PIN_TEXT) {
      m_last_text = GetPin(PIN_TEXT)->GetValueText();
    }
  }

private:
  std::unique_ptr<bool[]> m_cells;
  std::string m_last_text;
};

constexpr WVIdentity kIdentity{"vh_broken", "vh_broken", kIDENTITY ? "" : "by the validator tests",
                               !kFACTORY, MF_EDITOR | MF_EDITOR_DRAWS};

} // namespace

WV_EXPORT std::int32_t WV_CDECL getModuleProperties(std::int32_t index, WVModuleProperties* props) {
  if constexpr (kIDENTITY) {
    props->sdk_version = 2229;
    props->name = kIdentity.name;
    props->id = kIdentity.id;
    props->about = kIdentity.about;
    props->flags = kIdentity.flags;
    return index == 0 || index == 1 ? 1 : 0;
  }
  return wv::GetModuleProperties(kIdentity, index, props);
}

#if !VH_FAULT_NO_ENTRY
WV_EXPORT void* WV_CDECL makeModule(std::int32_t index, std::int32_t type,
                                    WVAudioMasterCallback callback, void* host_data) {
  if constexpr (kFACTORY) {
    if (type == 1 || type == 3) {
      return (new Module(callback, host_data))->GetRecord();
    }
    if (type == 2) {
      return (new GuiModule(reinterpret_cast<WVGuiCallback>(callback), host_data))->GetRecord();
    }
    return nullptr;
  }
  return wv::MakeModule<Module, GuiModule>(index, type, callback, host_data);
}
#endif
