// The one answerer of the calls a module makes to its host. Every host call of a processing
// instance (HC_*) and every request of an editor (GH_*) is decoded here, once, into a call of one
// virtual function with typed arguments whose default body gives the harmless answer; what the
// module got wrong in a call's form goes to one policy hook, OnMisbehaviour. A host derives from
// WVAnswerer and overrides only what it does differently: the patch engine serves pins and warns,
// the validator audits every call, the tests' mock records them, the benchmark host answers with
// as little work as it can. No host decodes an opcode itself.
//
// Using it:
//   class MyHost final : public kit::WVAnswerer {
//     std::uint32_t OnSampleClock() override { return m_clock; }
//     void OnSleep() override { m_sleeping = true; }
//     std::int32_t PinRange(kit::WVSide) override { return m_pin_count; }
//     void OnMisbehaviour(const kit::WVMisbehaviour& m) override { Log(m); }
//   };
// Hand makeModule a callback that reaches the object: ProcessingCallback / EditorCallback() with
// the record registered for the host (Register, WVConstructing; boundary.h), or a callback of the
// host's own that finds the object and calls AnswerCall.
//
// How AnswerCall decodes a raw call (side, opcode, index, value, ptr, opt):
//  1. An opcode that is none of the side's calls: OnMisbehaviour(UnknownOpcode), answered 0.
//  2. The editor requests with nothing to answer (GH_INIT_3, GH_INIT_4, GH_INIT_11, GH_OPCODE_8;
//     see IsIgnoredEditorRequest): answered 0; no handler hears of them.
//  3. A call that names a pin in `index` (HC_PIN_STATUS, HC_QUERY_PIN, HC_TIMED_DATA,
//     HC_GET_PIN_BUFFER, HC_GET_BUFFER_CLOCK; the GH_*_PIN_* requests): where PinRange(side)
//     answers n >= 0, a pin outside [0, n) is OnMisbehaviour(NoSuchPin), answered 0. PinRange
//     answers -1 by default: the host then judges the pin numbers in its handlers (or not at all).
//  4. A call without a pointer it needs (HC_ADD_EVENT's event, GH_WRITE_PIN_TEXT's text,
//     GH_READ_PIN_VALUE's slot, GH_READ_PIN_WIDE_TEXT's buffer when a length is given):
//     OnMisbehaviour(NullArgument), answered 0.
//  5. Otherwise the call's handler runs, and its result is converted into the opcode's answer.
// A call that reaches OnMisbehaviour reaches no handler. Decoding a host call allocates nothing
// (they come from process calls); on the editor side only the texts of GH_READ_PIN_TEXT and
// GH_READ_PIN_WIDE_TEXT are copied.
//
// A host that must see the raw call as well (to log it, to check the phase it comes in, to
// replace an answer in a test) overrides AnswerCall and calls WVAnswerer::AnswerCall from it.
//
// The host calls come from process calls, where a call's cost is counted against the module. A
// `final` host may have them decoded by AnswerHostCall(*this, ...): the same steps, written once
// below, with its own handlers (and the defaults it keeps) called directly instead of through the
// virtual table, which on 32-bit targets halves what a host call costs. Such a host befriends
// WVAnswerer, which calls its handlers.
//
// Threads: an answerer answers on the thread that drives its records; it keeps no state but the
// text GH_READ_PIN_TEXT handed out last, and is not shared between threads.
#pragma once

#include "host/core/boundary.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace wvhost::kit {

// What was wrong with a call, as the answerer could tell from the call alone.
enum class WVMisbehaviourKind {
  UnknownOpcode, // no host call (processing side) or editor request (editor side) has the opcode
  NoSuchPin,     // the pin named is outside [0, PinRange(side))
  NullArgument,  // a pointer the call needs is null
};

struct WVMisbehaviour {
  WVSide side = WVSide::Processing;
  WVMisbehaviourKind kind = WVMisbehaviourKind::UnknownOpcode;
  std::int32_t opcode = 0;
  std::int32_t index = 0; // as the module sent it: the pin, for the calls that name one
  std::int32_t value = 0; // as the module sent it
  std::int32_t pins = 0;  // NoSuchPin: the range the pin was judged by
  // NullArgument: what is missing, for a message: "an event", "a text", "a slot", "a buffer".
  const char* argument = "";

  // The opcode's symbol ("HC_PIN_STATUS", "GH_WRITE_PIN_TEXT"), or null for an unknown opcode.
  const char* Name() const;
};

// The four bytes GH_READ_PIN_VALUE writes into the editor's slot: an integer (DT_BOOL true is 1),
// or a float's bits for a float pin.
struct WVValueWord {
  std::uint32_t bits = 0;

  static WVValueWord Integer(std::int32_t value);
  static WVValueWord Float(float value);
};

class WVAnswerer : public WVCallHost {
public:
  // Decodes one call of either side and answers it (steps 1 to 5 above).
  wv_intptr AnswerCall(WVSide side, std::int32_t opcode, std::int32_t index, std::int32_t value,
                       void* ptr, float opt) override;
  // Decodes one host call (processing side) for `host`, whose handlers are called as members of
  // Host: directly where Host is final.
  template <class Host>
  static wv_intptr AnswerHostCall(Host& host, std::int32_t opcode, std::int32_t index,
                                  std::int32_t value, void* ptr);

protected:
  WVAnswerer() = default;
  ~WVAnswerer() = default;

  // --- The policy ------------------------------------------------------------------------------

  // Hears of every call the answerer refused (answered 0 without a handler). Default: nothing.
  virtual void OnMisbehaviour(const WVMisbehaviour&) {}
  // How many pins the calls of `side` may name: audio-side positions on the processing side,
  // declared indexes on the editor side. -1 (the default): pins are not checked here.
  virtual std::int32_t PinRange(WVSide) { return -1; }

  // --- Processing side: the host calls ---------------------------------------------------------
  // Positions are audio-side pin positions; clocks are the module's 32-bit sample clocks.

  // HC_PIN_STATUS: an output announces its status (ST_*) from sample clock `clock` on.
  virtual void OnPinStatus(std::int32_t /*position*/, std::int32_t /*status*/,
                           std::uint32_t /*clock*/) {}
  // HC_QUERY_PIN: the host's flag of a pin (the engine: it is connected); nonzero for true, handed
  // to the module as it is. Default 0.
  virtual wv_intptr OnQueryPin(std::int32_t /*position*/) { return 0; }
  // HC_GET_SAMPLE_CLOCK: the current sample clock. Default 0.
  virtual std::uint32_t OnSampleClock() { return 0; }
  // HC_TIMED_DATA: a datum an output sends at sample clock `clock`.
  virtual void OnTimedData(std::int32_t /*position*/, std::int32_t /*datum*/,
                           std::uint32_t /*clock*/) {}
  // HC_GET_PIN_BUFFER: the float buffer of a DT_FSAMPLE pin (a pin bound without a variable).
  // Default null.
  virtual float* OnPinBuffer(std::int32_t /*position*/) { return nullptr; }
  // HC_GET_BUFFER_CLOCK: the sample clock of element 0 of the pin's buffer. Default 0.
  virtual std::uint32_t OnBufferClock(std::int32_t /*position*/) { return 0; }
  // HC_SLEEP: nothing to do until the next EV_PIN_STATUS.
  virtual void OnSleep() {}
  // HC_GET_PIN_COUNT: how many audio-side pins the host made. Default 0.
  virtual std::int32_t OnPinCount() { return 0; }
  // HC_ADD_EVENT: an event to deliver at its time stamp; `event` is the answerer's copy (the
  // module's lives on its stack).
  virtual void OnAddEvent(const WVEvent& /*event*/) {}
  // HC_PROCESS_FUNCTION_CHANGED: the record's process_function is to be read again.
  virtual void OnProcessFunctionChanged() {}

  // --- Editor side: the requests ---------------------------------------------------------------
  // Pins are declared indexes. The answers of the requests marked "not used" are 0 whatever the
  // handler does.

  // GH_REDRAW: the panel is to be painted again (GD_PAINT later).
  virtual void OnRedraw();
  // GH_WRITE_PIN_TEXT: the editor writes a pin's text (never null here). The text is the editor's:
  // copy it before returning. The host may report the write back (GD_PIN_CHANGED) meanwhile.
  virtual void OnWritePinText(std::int32_t pin, const char* text);
  // GH_READ_PIN_TEXT and GH_READ_PIN_WIDE_TEXT: the pin's text as the editor reads it. The
  // answerer hands out its own copy (valid until the editor's next request), or that copy
  // widened one byte to one 16-bit unit. Default "".
  virtual std::string OnReadPinText(std::int32_t pin);
  // GH_READ_PIN_VALUE: the four bytes of the pin's value. Default 0.
  virtual WVValueWord OnReadPinValue(std::int32_t pin);
  // GH_WRITE_PIN_VALUE: the editor writes a pin's value, `integer` for the integer types and
  // `number` for float pins (the request carries both; the host takes the one its pin's type
  // wants). The host may report the write back meanwhile.
  virtual void OnWritePinValue(std::int32_t pin, std::int32_t integer, float number);
  // GH_CAPTURE_MOUSE, GH_RELEASE_MOUSE, GH_IS_MOUSE_CAPTURED, sent from inside a mouse opcode with
  // the window record the host passed (as the editor hands it back; may be any pointer).
  virtual void OnCaptureMouse(const WVWindowInfo* window);
  virtual void OnReleaseMouse(const WVWindowInfo* window);
  virtual bool OnIsMouseCaptured(const WVWindowInfo* window); // default false

private:
  wv_intptr AnswerEditor(std::int32_t opcode, std::int32_t index, std::int32_t value, void* ptr,
                         float opt);
  // Step 3: false (after OnMisbehaviour) when the pin is outside the side's range.
  template <class Host>
  static bool PinInRange(Host& host, WVSide side, std::int32_t opcode, std::int32_t index,
                         std::int32_t value) {
    const std::int32_t pins = host.PinRange(side);
    if (pins < 0 || (index >= 0 && index < pins)) {
      return true;
    }
    host.Refuse(side, WVMisbehaviourKind::NoSuchPin, opcode, index, value, pins);
    return false;
  }
  // Tells the policy of a call the answerer refuses; answers 0.
  wv_intptr Refuse(WVSide side, WVMisbehaviourKind kind, std::int32_t opcode, std::int32_t index,
                   std::int32_t value, std::int32_t pins = 0, const char* argument = "");

  std::string m_read_text; // what the last GH_READ_PIN_TEXT handed out
};

template <class Host>
wv_intptr WVAnswerer::AnswerHostCall(Host& host, std::int32_t opcode, std::int32_t index,
                                     std::int32_t value, void* ptr) {
  constexpr WVSide SIDE = WVSide::Processing;
  // HC_PIN_STATUS and HC_TIMED_DATA carry the module's sample clock in the pointer argument.
  const auto clock = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(ptr));
  const auto in_range = [&] { return PinInRange(host, SIDE, opcode, index, value); };
  switch (opcode) {
  case HC_PIN_STATUS:
    if (in_range()) {
      host.OnPinStatus(index, value, clock);
    }
    return 0;
  case HC_QUERY_PIN:
    return in_range() ? host.OnQueryPin(index) : 0;
  case HC_GET_SAMPLE_CLOCK:
    return static_cast<wv_intptr>(host.OnSampleClock());
  case HC_TIMED_DATA:
    if (in_range()) {
      host.OnTimedData(index, value, clock);
    }
    return 0;
  case HC_GET_PIN_BUFFER:
    return in_range() ? reinterpret_cast<wv_intptr>(host.OnPinBuffer(index)) : 0;
  case HC_GET_BUFFER_CLOCK:
    return in_range() ? static_cast<wv_intptr>(host.OnBufferClock(index)) : 0;
  case HC_SLEEP:
    host.OnSleep();
    return 0;
  case HC_GET_PIN_COUNT:
    return static_cast<wv_intptr>(host.OnPinCount());
  case HC_ADD_EVENT: {
    if (ptr == nullptr) {
      return host.Refuse(SIDE, WVMisbehaviourKind::NullArgument, opcode, index, value, 0,
                         "an event");
    }
    WVEvent event;
    std::memcpy(&event, ptr, sizeof event); // before returning: the module's copy is on its stack
    host.OnAddEvent(event);
    return 0;
  }
  case HC_PROCESS_FUNCTION_CHANGED:
    host.OnProcessFunctionChanged();
    return 0;
  default:
    return host.Refuse(SIDE, WVMisbehaviourKind::UnknownOpcode, opcode, index, value);
  }
}

} // namespace wvhost::kit
