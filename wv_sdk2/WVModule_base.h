// Base class of every deliverable's processing-side class `Module`.
//
// It owns the instance's boundary record, keeps the host callback, sample rate, block size, the
// pin array and the current process function, and turns the host's dispatcher opcodes, process
// calls and events into the virtual operations below. Modules never see an opcode.
//
// States: constructed (record complete, IdleProcess installed, no pins; pin descriptions, sample
// rate and block size are served) -> open (after MD_OPEN: pins bound, the module's process
// function installed, process calls and events may arrive) -> closed (MD_CLOSE destroys it).
#pragma once

#include "wv_sdk2/WVPin.h"
#include "wv_sdk2/wv_boundary.h"

#include <memory>

class WVModule_base {
public:
  WVModule_base(WVAudioMasterCallback callback, void* host_data);
  WVModule_base(const WVModule_base&) = delete;
  WVModule_base& operator=(const WVModule_base&) = delete;

  // --- Virtual operations, in table order; a Module overrides what it uses. ---
  // Each carries its call context: [side, when it is called] and what it returns. All of them run
  // inside a call the host makes into the instance, never two at once.

  // [audio side, MD_CLOSE, after Close] Frees the pins; the module's own destructor runs first.
  virtual ~WVModule_base();
  // [audio side, after MD_OPEN, from an EV_PIN_STATUS event for a bound pin] An input pin's status
  // or value changed; the pin tells which (GetIndex). Does nothing by default.
  virtual void OnPinStatusChange(WVPin* pin);
  // [audio side, after MD_OPEN, from EventEntry when the host's clock reaches the event's time
  // stamp] Delivers the event by its type; other types are ignored.
  virtual void HandleEvent(WVEvent* e);
  // [audio side, any state, from DispatchEntry] The opcode handling; returns the opcode's answer
  // (MD_*). Unknown opcodes return 0 and change nothing.
  virtual wv_intptr Dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value, void* ptr,
                             float opt);
  // [audio side, MD_OPEN, once] Builds the pin array from the descriptions against the host's pin
  // count. An override calls this first, then installs its process function, then sets up its
  // state.
  virtual void Open();
  // [audio side, MD_CLOSE, before destruction] Does nothing by default.
  virtual void Close();
  // [never called by the runtime] Does nothing.
  virtual void ReservedPair(std::int32_t, std::int32_t);
  // [audio side, MD_SAMPLE_RATE, any state] Stores the rate.
  virtual void SetSampleRate(float rate);
  // [audio side, MD_BLOCK_SIZE, any state] Stores the block size.
  virtual void SetBlockSize(std::int32_t frames);
  // [audio side, any state, asked by modules] Returns the last MD_SAMPLE_RATE, 44100 before one.
  virtual float SampleRate();
  // [audio side, any state, asked by modules] Returns the last MD_BLOCK_SIZE, 1024 before one.
  virtual std::int32_t BlockSize();
  // [audio side, any state: MD_GET_PIN_PROPERTIES from construction on, and Open] Fills `props`
  // for description position `index` and returns true, or returns false (negative indexes
  // included). Must answer alike every time. The base has no pins: false.
  virtual bool GetPinProperties(std::int32_t index, WVPinProperties* props);
  // [never called by the runtime] Returns false.
  virtual bool ReservedQueryA(std::int32_t);
  // [never called by the runtime] Returns false.
  virtual bool ReservedQueryB(std::int32_t);
  // [audio side, MD_HOST_NOTICE, any state] Does nothing by default.
  virtual void OnHostNotice();
  // [audio side, MD_HOST_NOTICE with an index above 0, after OnHostNotice] `value` is that index.
  // Does nothing by default.
  virtual void OnHostNoticeValue(std::int32_t value);
  // [audio side, after MD_OPEN, from an EV_TIMED_DATA event] Does nothing by default.
  virtual void OnTimedData(std::uint32_t time_stamp, std::int32_t data, std::int16_t extra);
  // [audio side, MD_HOST_REQUEST, any state] Does nothing by default.
  virtual void OnHostRequest(std::int32_t value, std::int32_t index, void* ptr);

  // --- Operations for modules and the runtime. ---

  // Every host call goes through here; without a callback every call answers 0. Defined here, so
  // that a call a module makes on its per-frame path costs the host's callback and nothing more.
  wv_intptr CallHost(std::int32_t opcode, std::int32_t index = 0, std::int32_t value = 0,
                     void* ptr = nullptr, float opt = 0.0f) {
    if (wvaudioMaster == nullptr) {
      return 0;
    }
    return wvaudioMaster(&m_record, opcode, index, value, ptr, opt);
  }
  // The host's callback (null when the host gave none); it does not change after construction.
  WVAudioMasterCallback HostCallback() const { return wvaudioMaster; }
  // The pin at audio-side position `index` [after MD_OPEN]; no range check.
  WVPin* GetPin(std::int32_t index);
  // Clears all of `props`, then asks GetPinProperties.
  bool ClearAndGetPinProperties(std::int32_t index, WVPinProperties* props);
  WVModuleRecord* GetRecord() { return &m_record; }
  // Number of pins in the pin array (the host's count at open; 0 before open).
  std::int32_t PinCount() const { return m_pin_count; }

  // The host's sample clock; never cached.
  std::uint32_t SampleClock() { return static_cast<std::uint32_t>(CallHost(HC_GET_SAMPLE_CLOCK)); }
  // Installs a process function; tells the host (HC_PROCESS_FUNCTION_CHANGED) only when it
  // differs from the current one, so modules may call it on every input change.
  void SetProcessFunction(WVProcessHandle handle);
  WVProcessHandle GetProcessFunction() const { return m_process; }
  // Posts an event to this instance through the host; the time must not lie in the past.
  void AddEvent(std::uint32_t p_time_stamp, std::int32_t event_type, std::int32_t int_param1,
                std::int32_t int_param2, wv_intptr ptr_param);
  // Posts a call of a member operation taking no arguments (see WV_DELAYED_CALL).
  void RunDelayed(std::uint32_t time_stamp, WVDelayedEntry code);

  // Entries the record holds.
  static wv_intptr WV_CDECL DispatchEntry(WVModuleRecord* record, std::int32_t opcode,
                                          std::int32_t index, std::int32_t value, void* ptr,
                                          float opt) noexcept;
  static void WV_CDECL EventEntry(void* object, WVEvent* event) noexcept;
  static void WV_CDECL IdleProcess(void* object, std::int32_t buffer_offset,
                                   std::int32_t sample_frames) noexcept;

  // Turns a member process function of a Module into a handle: the host calls the C entry with
  // the record's object, which is this base, and the thunk calls the member on the Module. The
  // entry refuses only what the member could not serve safely: a negative offset or frame count,
  // and any call of an instance whose host made too few pins to hand it all its sample buffers
  // (their variables are then null). A call of no frames reaches the member, which reads and
  // writes nothing then; a sleeping function still asks to sleep.
  template <class M, void (M::*F)(std::int32_t, std::int32_t)>
  static WVProcessHandle ProcessHandle() {
    return {&ProcessThunk<M, F>, 0, 0, 0};
  }
  // Turns a member operation without arguments into an entry for RunDelayed.
  template <class M, void (M::*F)()> static WVDelayedEntry DelayedEntry() {
    return &DelayedThunk<M, F>;
  }

protected:
  // For a processing side whose sample-buffer pins lie among positions 0 to buffer_pins - 1
  // (WVTableModule, from its pin table): its process function is called only once the host has
  // made at least that many pins.
  WVModule_base(WVAudioMasterCallback callback, void* host_data, std::int32_t buffer_pins);

  WVAudioMasterCallback wvaudioMaster;
  WVModuleRecord m_record;
  float m_sample_rate;
  std::int32_t m_block_size;
  std::unique_ptr<WVPin[]> m_pins;
  WVProcessHandle m_process;

private:
  template <class M, void (M::*F)(std::int32_t, std::int32_t)>
  static void WV_CDECL ProcessThunk(void* object, std::int32_t buffer_offset,
                                    std::int32_t sample_frames) noexcept {
    auto* const base = static_cast<WVModule_base*>(object);
    // One test for both signs, one for the buffers: the flag was set when the pins were bound.
    if ((buffer_offset | sample_frames) < 0 || !base->m_buffers_bound) [[unlikely]] {
      return;
    }
    (static_cast<M*>(base)->*F)(buffer_offset, sample_frames);
  }
  template <class M, void (M::*F)()> static void WV_CDECL DelayedThunk(void* object) noexcept {
    (static_cast<M*>(static_cast<WVModule_base*>(object))->*F)();
  }

  std::int32_t m_pin_count = 0;
  // Pin positions the module's sample buffers need (0: it has none).
  std::int32_t m_buffer_pins = 0;
  // Whether the host made all of them; decided when the pins are bound (Open).
  bool m_buffers_bound = true;
};

// The library's single process-info record (one per deliverable).
WVProcessInfo* WVLibraryProcessInfo();
