// Test deliverable: a module and an editor that record every call the runtime makes into them
// and run runtime operations on command (see testpins_api.h).
#include "testpins_api.h"

#include "wv_sdk2/WVGUI_base.h"
#include "wv_sdk2/wv_entry.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Every module instance answers GetPinProperties from this one list, and testSetPinList replaces
// its contents. Being a function-local static, it is built on first use.
std::vector<WVPinProperties>& PinList() {
  static std::vector<WVPinProperties> list;
  return list;
}

// Modules and editors of all instances write here, so entries stand in the order of the calls
// across instances. An entry does not say which instance made it.
WVTestLog g_log{};

// Keeps the oldest entries when the log is full: the 513th call leaves count at 512 and raises
// dropped to 1. A test that relies on a complete log has to check that dropped is 0.
void Record(std::int32_t kind, std::int32_t a = 0, std::int32_t b = 0, std::int32_t c = 0,
            std::intptr_t p = 0) {
  if (g_log.count >= WV_TEST_LOG_CAPACITY) {
    ++g_log.dropped;
    return;
  }
  g_log.entries[g_log.count++] = WVTestLogEntry{kind, a, b, c, p};
}

class Module : public WVModule_base {
public:
  Module(WVAudioMasterCallback callback, void* host_data) : WVModule_base(callback, host_data) {}
  // The log has static storage, so this entry can still be read after the instance is gone.
  ~Module() override { Record(TL_DESTROY); }

  void Open() override {
    // Recorded first, so that anything the base Open causes to be logged comes after TL_OPEN.
    Record(TL_OPEN);
    WVModule_base::Open();
    // ProcessA is what runs until a test installs another function with TC_SET_PROCESS.
    SetProcessFunction(ProcessHandle<Module, &Module::ProcessA>());
  }
  void Close() override { Record(TL_CLOSE); }

  // Writes only the fields a module needs, never `reserved`, so that a caller's own bytes there
  // stay visible.
  bool GetPinProperties(std::int32_t index, WVPinProperties* props) override {
    const std::vector<WVPinProperties>& list = PinList();
    // With three pins, indexes 0 to 2 are served while -1 and 3 are refused. An empty list refuses
    // every index.
    const bool served = index >= 0 && static_cast<std::size_t>(index) < list.size();
    // Refused asks are logged too, so a test can see at which index the runtime stopped asking.
    Record(TL_GET_PIN_PROPERTIES, index, served ? 1 : 0);
    if (!served) {
      return false;
    }
    const WVPinProperties& d = list[static_cast<std::size_t>(index)];
    // The pointer itself is handed on, so all instances made from one list are given the same
    // variable address.
    props->variable_ptr = d.variable_ptr;
    props->direction = d.direction;
    props->datatype = d.datatype;
    props->name = d.name;
    props->default_value = d.default_value;
    props->list_text = d.list_text;
    props->flags = d.flags;
    return true;
  }

  void OnPinStatusChange(WVPin* pin) override {
    Record(TL_PIN_STATUS_CHANGE, pin->GetIndex(), pin->GetStatus());
  }
  void OnHostNotice() override { Record(TL_HOST_NOTICE); }
  void OnHostNoticeValue(std::int32_t value) override { Record(TL_HOST_NOTICE_VALUE, value); }
  void OnTimedData(std::uint32_t time_stamp, std::int32_t data, std::int16_t extra) override {
    // The log holds signed words, so a time stamp of 3000000000 appears as -1294967296. Casting it
    // back to an unsigned 32-bit value restores it.
    Record(TL_TIMED_DATA, static_cast<std::int32_t>(time_stamp), data, extra);
  }
  void OnHostRequest(std::int32_t value, std::int32_t index, void* ptr) override {
    // Logged before the command runs, so entries that the command itself causes follow this one.
    Record(TL_HOST_REQUEST, value, index, 0, reinterpret_cast<std::intptr_t>(ptr));
    // Any non-null pointer is taken as a WVTestArgs, but Run reads or writes it only when value is
    // a known command.
    if (ptr != nullptr) {
      Run(value, *static_cast<WVTestArgs*>(ptr));
    }
  }

  // Neither process function touches audio. The last word, 1 or 2, shows which one ran and thus
  // whether a TC_SET_PROCESS took effect.
  void ProcessA(std::int32_t offset, std::int32_t frames) { Record(TL_PROCESS, offset, frames, 1); }
  void ProcessB(std::int32_t offset, std::int32_t frames) { Record(TL_PROCESS, offset, frames, 2); }
  void Delayed() { Record(TL_DELAYED); }

private:
  // Takes only the code word of a handle, because the test supplies the other three words itself.
  // TCODE_OTHER also gives null here, so setting it and reading it back yields TCODE_NONE.
  static WVProcessEntry Code(std::int32_t choice) {
    switch (choice) {
    case TCODE_A:
      return ProcessHandle<Module, &Module::ProcessA>().code;
    case TCODE_B:
      return ProcessHandle<Module, &Module::ProcessB>().code;
    case TCODE_IDLE:
      return &IdleProcess;
    default:
      return nullptr;
    }
  }
  // Inverts Code by trying each known choice in turn. This needs the entries for ProcessA,
  // ProcessB and IdleProcess to have different addresses, since the first match wins.
  static std::int32_t Choice(WVProcessEntry code) {
    for (std::int32_t choice : {TCODE_NONE, TCODE_A, TCODE_B, TCODE_IDLE}) {
      if (Code(choice) == code) {
        return choice;
      }
    }
    return TCODE_OTHER;
  }

  // Answers go back through the caller's own args. A command leaves the fields it does not set as
  // they were, and an unknown command changes nothing.
  void Run(std::int32_t command, WVTestArgs& args) {
    switch (command) {
    case TC_PIN_COUNT:
      args.result = PinCount();
      break;
    case TC_INSPECT_PIN:
      // For a pin out of range no field is written, so a test should preset the results to tell
      // this case from a real answer.
      if (args.pin >= 0 && args.pin < PinCount()) {
        WVPin* pin = GetPin(args.pin);
        args.bound = pin->GetModule() == this ? 1 : 0;
        args.index = pin->GetIndex();
        args.status = pin->GetStatus();
        args.datatype = pin->GetDataType();
        args.variable = pin->GetVariablePtr();
      }
      break;
    case TC_GET_PIN:
      args.result = reinterpret_cast<std::intptr_t>(GetPin(args.pin));
      break;
    case TC_TRANSMIT_STATUS:
      args.result = GetPin(args.pin)->TransmitStatusChange(args.time, args.status);
      break;
    case TC_TRANSMIT_TIMED:
      args.result = GetPin(args.pin)->TransmitTimedData(args.time, args.i1);
      break;
    case TC_QUERY_HOST_FLAG:
      args.result = GetPin(args.pin)->QueryHostFlag() ? 1 : 0;
      break;
    case TC_CURRENT_SAMPLE:
      args.result_float = GetPin(args.pin)->CurrentSample();
      break;
    case TC_SAMPLE_CLOCK:
      args.result = static_cast<std::intptr_t>(SampleClock());
      break;
    case TC_SETTINGS:
      args.result = BlockSize();
      args.result_float = SampleRate();
      break;
    case TC_SET_PROCESS:
      // The four words are passed on without a check, which lets a test install a null function or
      // unusual offsets.
      SetProcessFunction(
          {Code(args.code_choice), args.this_adjust, args.base_offset, args.table_index});
      break;
    case TC_GET_PROCESS: {
      // The answer overwrites the same fields TC_SET_PROCESS reads, so args can be passed straight
      // back to restore the handle, unless the choice came out as TCODE_OTHER.
      const WVProcessHandle handle = GetProcessFunction();
      args.code_choice = Choice(handle.code);
      args.this_adjust = handle.this_adjust;
      args.base_offset = handle.base_offset;
      args.table_index = handle.table_index;
      args.p = reinterpret_cast<std::intptr_t>(&m_process);
      break;
    }
    case TC_ADD_EVENT:
      AddEvent(args.time, args.type, args.i1, args.i2, args.p);
      break;
    case TC_RUN_DELAYED:
      RunDelayed(args.time, DelayedEntry<Module, &Module::Delayed>());
      break;
    case TC_DELAYED_ENTRY:
      // Uses the same template arguments as TC_RUN_DELAYED, so the value can be compared with the
      // entry the host received.
      args.result = reinterpret_cast<std::intptr_t>(DelayedEntry<Module, &Module::Delayed>());
      break;
    default:
      break;
    }
  }
};

// The editor shares the module's log. Its kinds start at 100, so they cannot be confused with the
// module's, and its commands arrive through OnOpcode6.
class GuiModule : public WVGUI_base {
public:
  GuiModule(WVGuiCallback callback, void* host_data) : WVGUI_base(callback, host_data) {}
  ~GuiModule() override { Record(TL_GUI_DESTROY); }

  void Open(bool flag) override { Record(TL_GUI_OPEN, flag ? 1 : 0); }
  void Close() override { Record(TL_GUI_CLOSE); }
  void Paint(std::int32_t hdc, WVWindowInfo* window) override {
    Record(TL_PAINT, hdc, 0, 0, reinterpret_cast<std::intptr_t>(window));
  }
  void MouseDown(WVWindowInfo* window, std::uint32_t flags, WVPoint point) override {
    Mouse(TL_MOUSE_DOWN, window, flags, point);
  }
  void MouseUp(WVWindowInfo* window, std::uint32_t flags, WVPoint point) override {
    Mouse(TL_MOUSE_UP, window, flags, point);
  }
  void MouseMove(WVWindowInfo* window, std::uint32_t flags, WVPoint point) override {
    Mouse(TL_MOUSE_MOVE, window, flags, point);
  }
  void OnOpcode8(void* ptr) override {
    Record(TL_OPCODE_8, 0, 0, 0, reinterpret_cast<std::intptr_t>(ptr));
  }
  void OnOpcode9(void* ptr) override {
    Record(TL_OPCODE_9, 0, 0, 0, reinterpret_cast<std::intptr_t>(ptr));
  }
  // OnOpcode10 keeps the base behaviour on purpose.
  void OnOpcode11(std::int32_t value) override { Record(TL_OPCODE_11, value); }
  void OnOpcode12(std::int32_t value) override { Record(TL_OPCODE_12, value); }
  void OnOpcode6(std::int32_t value, std::int32_t index, void* ptr) override {
    Record(TL_OPCODE_6, value, index, 0, reinterpret_cast<std::intptr_t>(ptr));
    if (ptr != nullptr) {
      Run(value, *static_cast<WVTestArgs*>(ptr));
    }
  }
  void PinChanged(WVGuiPin* pin) override {
    // The index must be read before GetPin, which may re-aim the very object pin points to. For
    // pin 2, a shared accessor logs 2, 1002 and 1, while a separate object logs 2, 2 and 0.
    const std::int32_t on_entry = pin->GetIndex();
    WVGuiPin* shared = GetPin(on_entry + 1000);
    Record(TL_PIN_CHANGED, on_entry, pin->GetIndex(), pin == shared ? 1 : 0,
           reinterpret_cast<std::intptr_t>(pin));
  }

private:
  static void Mouse(std::int32_t kind, WVWindowInfo* window, std::uint32_t flags, WVPoint point) {
    Record(kind, point.x, point.y, static_cast<std::int32_t>(flags),
           reinterpret_cast<std::intptr_t>(window));
  }

  // No command checks the pin number, so the test is responsible for the index it passes.
  void Run(std::int32_t command, WVTestArgs& args) {
    switch (command) {
    case TG_GET_PIN_TWICE: {
      WVGuiPin* first = GetPin(args.pin);
      WVGuiPin* second = GetPin(args.i1);
      args.result = reinterpret_cast<std::intptr_t>(first);
      args.p = reinterpret_cast<std::intptr_t>(second);
      // Read after both calls. When result and p are equal, both calls gave one accessor, and the
      // first pointer now stands for pin i1 as well.
      args.index = second->GetIndex();
      break;
    }
    case TG_GET_INT:
      args.result = GetPin(args.pin)->GetValueInt();
      break;
    case TG_GET_FLOAT:
      args.result_float = GetPin(args.pin)->GetValueFloat();
      break;
    case TG_SET_INT:
      GetPin(args.pin)->SetValueInt(args.i1);
      break;
    case TG_SET_FLOAT:
      GetPin(args.pin)->SetValueFloat(args.f);
      break;
    case TG_GET_TEXT: {
      const std::string text = GetPin(args.pin)->GetValueText();
      // One byte is kept for the terminator: of a 100-character text, 63 are copied and
      // text_out[63] becomes 0.
      const std::size_t n = std::min(text.size(), sizeof args.text_out - 1);
      std::memcpy(args.text_out, text.data(), n);
      args.text_out[n] = 0;
      break;
    }
    case TG_SET_TEXT:
      GetPin(args.pin)->SetValueText(args.text);
      break;
    case TG_GET_WIDE: {
      const std::u16string text = GetPin(args.pin)->GetValueWideText();
      // Counts char16_t units, not bytes. A 100-unit text is cut to 63, but result still says 100,
      // so the test can notice the cut.
      const std::size_t n = std::min(text.size(), std::size(args.wide_out) - 1);
      std::copy_n(text.begin(), n, args.wide_out);
      args.wide_out[n] = 0;
      args.result = static_cast<std::intptr_t>(text.size());
      break;
    }
    case TG_REDRAW:
      Redraw();
      break;
    case TG_CAPTURE:
      CaptureMouse(args.window);
      break;
    case TG_RELEASE:
      ReleaseMouse(args.window);
      break;
    case TG_IS_CAPTURED:
      args.result = IsMouseCaptured(args.window) ? 1 : 0;
      break;
    case TG_OPCODE_8:
      // Here pin is only the first number of the call and no accessor is fetched. p goes back to
      // being a pointer.
      args.result = CallHostOpcode8(args.pin, args.i1, reinterpret_cast<void*>(args.p));
      break;
    default:
      break;
    }
  }
};

constexpr WVIdentity kIdentity{"vh_testpins", "vh_testpins", "runtime test module", true,
                               MF_EDITOR};

} // namespace

WV_DELIVERABLE(Module, GuiModule, kIdentity)

WV_EXPORT void testSetPinList(const WVPinProperties* list, std::int32_t count) {
  // A null list or a count of zero or less gives an empty range, which clears the list.
  PinList().assign(list, list + (list != nullptr && count > 0 ? count : 0));
  // Resetting the count is enough to clear the log. Old entries stay in the array, so readers must
  // stop at count.
  g_log.count = 0;
  g_log.dropped = 0;
}

WV_EXPORT WVTestLog* testLog() {
  // This is the live log, not a copy: later calls add to it, and testSetPinList empties it under
  // the same pointer.
  return &g_log;
}
