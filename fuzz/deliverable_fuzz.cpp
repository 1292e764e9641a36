// Drives one deliverable (WV_FUZZ_DELIVERABLE, built once per deliverable) through the host core
// with a program read from the fuzzer's bytes: a sample rate, a block size and a panel size, then
// a sequence of steps (render a stretch, set a pin now or at a later frame, a burst of changes on
// every frame of a block, mouse input, a new panel size, a paint, raw dispatcher and editor
// opcodes). Values come from a table of hostile ones (NaN, infinities, denormals, the float
// limits, huge integers, long and malformed texts) or straight from the bytes.
//
// What must hold: nothing crashes and no sanitizer reports; the host refuses what it refuses with
// WVHostError and nothing else; every recorded sample of an output is a float the host kept.
#include "host/core/host.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#ifndef WV_FUZZ_DELIVERABLE
#error "WV_FUZZ_DELIVERABLE names the deliverable's file"
#endif

namespace {

using wvhost::WVHostError;

std::shared_ptr<const wvhost::WVDeliverable> g_deliverable;

// Reads the program; past the end every read answers 0, so every input is a whole program.
class Bytes {
public:
  Bytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  bool Done() const { return m_at >= m_size; }
  std::uint8_t U8() { return m_at < m_size ? m_data[m_at++] : 0; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | (U8() << 8)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(U16()) | (std::uint32_t{U16()} << 16); }
  std::string Text(std::size_t length) {
    std::string text;
    while (text.size() < length && !Done()) {
      text.push_back(static_cast<char>(U8()));
    }
    return text;
  }

private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
};

constexpr std::uint64_t FRAME_BUDGET = 2048; // frames per input, so that runs stay fast
constexpr std::int32_t PANEL_LIMIT = 512;    // larger panels only cost time here

float HostileFloat(Bytes& in) {
  static const float table[] = {
      0.0f,
      -0.0f,
      0.5f,
      -0.5f,
      0.41f,
      1.0f,
      1.6f,
      -1.0f,
      std::numeric_limits<float>::quiet_NaN(),
      -std::numeric_limits<float>::quiet_NaN(),
      std::numeric_limits<float>::infinity(),
      -std::numeric_limits<float>::infinity(),
      std::numeric_limits<float>::denorm_min(),
      -1e-40f,
      FLT_MIN,
      FLT_MAX,
      -FLT_MAX,
      1e10f,
      -1e10f,
      2147483648.0f,
      1e30f,
  };
  const std::uint8_t pick = in.U8();
  if (pick < std::size(table)) {
    return table[pick];
  }
  const std::uint32_t bits = in.U32();
  float raw;
  std::memcpy(&raw, &bits, sizeof raw);
  return raw;
}

std::int32_t HostileInteger(Bytes& in) {
  static const std::int32_t table[] = {0,  1,  2,  3,  4,  5,       15,        16,       17,
                                       -1, -2, 99, 64, 65, 1 << 20, INT32_MAX, INT32_MIN};
  const std::uint8_t pick = in.U8();
  if (pick < std::size(table)) {
    return table[pick];
  }
  return static_cast<std::int32_t>(in.U32());
}

std::string HostileText(Bytes& in) {
  switch (in.U8() % 8) {
  case 0:
    return "";
  case 1:
    return std::string(1 << 14, static_cast<char>(in.U8())); // one long run of one character
  case 2: {
    std::string items; // many items, more than any reader keeps
    const int count = in.U8();
    for (int i = 0; i < count; ++i) {
      items += std::to_string(static_cast<std::int32_t>(in.U32())) + ",";
    }
    return items;
  }
  case 3:
    return "nan,inf,-inf,1e999,-1e999,1e-320,0x10,,  7x,";
  case 4: {
    std::string bracketed; // the multi-slider's shape form
    for (int i = 0; i < 20; ++i) {
      bracketed += "(" + std::to_string(HostileFloat(in)) + ")";
    }
    return bracketed;
  }
  default:
    return in.Text(in.U8());
  }
}

wvhost::WVValue HostileValue(const wvhost::WVPinInfo& pin, Bytes& in) {
  wvhost::WVValue value;
  value.datatype = pin.datatype;
  switch (pin.datatype) {
  case DT_FSAMPLE:
  case DT_FLOAT:
    value.number = HostileFloat(in);
    break;
  case DT_TEXT:
    value.text = HostileText(in);
    break;
  case DT_BOOL:
    value.integer = in.U8() & 1;
    break;
  default:
    value.integer = HostileInteger(in);
    break;
  }
  return value;
}

// A pin the host lets a caller set: an input without a connection or an editor-side output.
const wvhost::WVPinInfo& PickPin(const wvhost::WVInstance& instance, Bytes& in) {
  const auto& pins = instance.Pins();
  return pins[in.U8() % pins.size()];
}

void RawDispatcher(wvhost::WVInstance& instance, Bytes& in) {
  // Only opcodes whose arguments the host alone decides: the life-cycle opcodes belong to the
  // patch, and a block size the host then breaks would be the host's fault, not the module's.
  static const std::int32_t opcodes[] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 99, -1};
  WVModuleRecord* record = instance.Record();
  const std::int32_t opcode = opcodes[in.U8() % std::size(opcodes)];
  const auto index = static_cast<std::int32_t>(in.U32());
  const auto value = static_cast<std::int32_t>(in.U32());
  WVPinProperties properties{};
  void* ptr = opcode == MD_GET_PIN_PROPERTIES ? &properties : nullptr;
  record->dispatcher(record, opcode, index, value, ptr, HostileFloat(in));
}

void RawEditor(wvhost::WVInstance& instance, Bytes& in) {
  WVGuiRecord* record = instance.EditorRecord();
  if (record == nullptr) {
    return;
  }
  static const std::int32_t opcodes[] = {
      GD_OPCODE_6,  GD_PIN_CHANGED, GD_OPCODE_8, GD_OPCODE_9, GD_OPCODE_10,
      GD_OPCODE_11, GD_OPCODE_12,   13,          99,          -1};
  const std::int32_t opcode = opcodes[in.U8() % std::size(opcodes)];
  // Pin numbers the editor did not declare are part of the test: the host answers 0 for them.
  const std::int32_t index = opcode == GD_PIN_CHANGED ? static_cast<std::int8_t>(in.U8())
                                                      : static_cast<std::int32_t>(in.U32());
  record->dispatcher(record, opcode, index, static_cast<std::int32_t>(in.U32()), nullptr, 0.0f);
}

void Step(wvhost::WVEngine& patch, wvhost::WVInstance& instance, std::uint64_t& rendered,
          Bytes& in) {
  const std::string& name = instance.Name();
  switch (in.U8() % 10) {
  case 0:
  case 1: {
    const std::uint64_t frames = 1 + in.U16() % 512;
    if (rendered + frames <= FRAME_BUDGET) {
      patch.Render(frames);
      rendered += frames;
    }
    break;
  }
  case 2: {
    const wvhost::WVPinInfo& pin = PickPin(instance, in);
    patch.SetPinValue(name, pin.name, HostileValue(pin, in));
    break;
  }
  case 3: {
    const wvhost::WVPinInfo& pin = PickPin(instance, in);
    const std::uint64_t frame = patch.Clock() + in.U16() % 512;
    patch.ScheduleSetPinValue(frame, name, pin.name, HostileValue(pin, in));
    break;
  }
  case 4: {
    // A change on every frame of one block (of its first 256 frames).
    const wvhost::WVPinInfo& pin = PickPin(instance, in);
    const std::uint64_t block = std::min<std::uint64_t>(patch.BlockSize(), 256);
    if (rendered + block > FRAME_BUDGET) {
      break;
    }
    for (std::uint64_t k = 0; k < block; ++k) {
      patch.ScheduleSetPinValue(patch.Clock() + k, name, pin.name, HostileValue(pin, in));
    }
    patch.Render(block);
    rendered += block;
    break;
  }
  case 5:
    if (instance.HasEditor()) {
      const auto action = static_cast<wvhost::WVMouseAction>(in.U8() % 3);
      const auto x = static_cast<std::int16_t>(in.U16());
      const auto y = static_cast<std::int16_t>(in.U16());
      patch.Mouse(name, action, x, y);
    }
    break;
  case 6:
    instance.SetPanelSize(in.U16() % (PANEL_LIMIT + 1), in.U16() % (PANEL_LIMIT + 1));
    break;
  case 7:
    if (instance.HasEditor()) {
      patch.Paint(name, in.U32());
    }
    break;
  case 8:
    RawDispatcher(instance, in);
    break;
  default:
    RawEditor(instance, in);
    break;
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Loaded once, before fuzzing starts, so that the fuzzer sees the library's coverage.
  g_deliverable = wvhost::WVDeliverable::Load(WV_FUZZ_DELIVERABLE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  static const double rates[] = {44100.0, 48000.0, 1234.5678, 8000.0, 96000.0, 1.0, 192000.0};
  static const std::int32_t blocks[] = {1, 2, 7, 10, 17, 64, 256, 1024, 2027, 4096};
  const double rate = rates[in.U8() % std::size(rates)];
  const std::uint8_t block_pick = in.U8();
  const std::int32_t block = block_pick < 200 ? blocks[block_pick % std::size(blocks)]
                                              : 1 + static_cast<std::int32_t>(in.U16() % 8192);
  wvhost::WVInstanceOptions options;
  options.panel_width = in.U16() % (PANEL_LIMIT + 1);
  options.panel_height = in.U16() % (PANEL_LIMIT + 1);
  options.restored = (in.U8() & 1) != 0;

  wvhost::WVEngine patch(rate, block);
  patch.SetReportEditorWrites((in.U8() & 1) != 0);
  wvhost::WVInstance& instance = patch.AddInstance("m", g_deliverable, options);
  std::vector<std::size_t> recordings;
  for (const wvhost::WVPinInfo& pin : instance.Pins()) {
    if (pin.IsOutput()) {
      recordings.push_back(patch.Record("m", pin.name));
    }
  }
  std::uint64_t rendered = 0;
  for (int steps = 0; steps < 64 && !in.Done(); ++steps) {
    try {
      Step(patch, instance, rendered, in);
    } catch (const WVHostError&) {
      // refused as the host documents; the patch carries on
    }
  }
  patch.Render(1 + rendered % 64);
  for (const std::size_t number : recordings) {
    const wvhost::WVRecording& recording = patch.Recording(number);
    if (recording.datatype == DT_FSAMPLE && recording.samples.size() != patch.Clock()) {
      __builtin_trap(); // every frame rendered is recorded once
    }
  }
  return 0;
}
