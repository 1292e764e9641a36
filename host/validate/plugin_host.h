// The validator's processing-side host: loads a deliverable and drives instances over the
// boundary with more control than a normal host gives. Every buffer has guard zones and a shadow
// copy; outputs are filled with a sentinel before each call; every host call is checked against
// the calls the runtime sends in the current phase; allocations inside process calls are counted.
// What it finds goes into a WVAudit, by kind, for the checks to report.
#pragma once

#include "scenario.h"

#include "host/core/answerer.h"
#include "host/core/text_rules.h"

#include "wv_sdk2/wv_boundary.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wvhost::validate {

// A deliverable opened with the host's loader. It stays loaded for the life of the process
// (each check runs in a child process of its own, and an instance a module failed to close may
// still need its code).
class WVLoadedPlugin {
public:
  using GetPropertiesFn = kit::GetModulePropertiesFn;
  using MakeModuleFn = kit::MakeModuleFn;

  WVLoadedPlugin() = default;
  WVLoadedPlugin(const WVLoadedPlugin&) = delete;
  WVLoadedPlugin& operator=(const WVLoadedPlugin&) = delete;

  // Loads the library and finds both entry points; on failure `error` tells why.
  bool Load(const std::string& path, std::string& error);
  // The identity answered for index 0 (flags 0 before the call); true when it answered 1.
  bool Identity(WVModuleProperties& props) const;
  bool HasEditor() const;

  GetPropertiesFn get_properties = nullptr;
  MakeModuleFn make_module = nullptr;

private:
  std::unique_ptr<kit::WVLibrary> m_library;
};

inline constexpr std::int32_t VL_MAX_PINS = kit::MAX_PIN_DESCRIPTIONS;

// The pin descriptions through the kit, each request named as the step under way (at most
// VL_MAX_PINS; `too_many` tells whether the module answered them all).
std::vector<WVPinDescription> ReadDescriptions(WVModuleRecord* record, bool* too_many = nullptr);
std::string QuotedName(const WVPinDescription& pin); // "Name", or (unnamed), for messages

enum class WVAuditKind {
  coverage,
  guards,
  allocation,
  host_calls,
  sleep,
  editor_requests, // editor side: requests and answers at the boundary
  brushes,         // editor side: brushes left undeleted by a paint
  capture,         // editor side: the mouse left captured
  count_
};

// Findings by kind: how many, and the first few in words.
class WVAudit {
public:
  // `topic` tells findings of different kinds apart: the report gives the first finding of each
  // of the first few topics.
  void Note(WVAuditKind kind, const std::string& message, const std::string& topic = {});
  bool Clean(WVAuditKind kind) const { return m_entries[Index(kind)].count == 0; }
  // Past the first few hundred findings of a kind only the count goes on, unless the finding
  // opens a new topic: false (after counting the finding) when it need not be put into words.
  bool Wants(WVAuditKind kind, const std::string& topic = {});
  // The first finding of each topic, and how many there were in all.
  std::string Report(WVAuditKind kind) const;
  std::uint64_t Count(WVAuditKind kind) const { return m_entries[Index(kind)].count; }
  const std::string& Last(WVAuditKind kind) const { return m_entries[Index(kind)].last; }

private:
  static std::size_t Index(WVAuditKind kind) { return static_cast<std::size_t>(kind); }
  struct Entry {
    std::uint64_t count = 0;
    std::vector<std::pair<std::string, std::string>> firsts; // topic, first message
    std::string last;
  };
  Entry m_entries[static_cast<std::size_t>(WVAuditKind::count_)];
};

enum class WVPhase { none, construct, describe, configure, open, process, event, close, other };

// One host call as logged for comparing two instances.
struct WVLoggedCall {
  std::int32_t opcode, index, value;
  wv_intptr ptr; // kept for HC_PIN_STATUS (the sample clock) only
  bool operator==(const WVLoggedCall&) const = default;
};

// One processing instance and the host around it.
class WVProcInstance final : public kit::WVAnswerer {
public:
  WVProcInstance(WVLoadedPlugin& plugin, WVAudit& audit);
  ~WVProcInstance(); // closes the instance if it is still alive
  WVProcInstance(const WVProcInstance&) = delete;
  WVProcInstance& operator=(const WVProcInstance&) = delete;

  // makeModule(0, 1) with this host's callback; false when it answered null. Reads the pins.
  bool Create(void* host_data = nullptr);
  WVModuleRecord* record() const { return m_record; }
  const std::vector<WVPinDescription>& pins() const { return m_pins; }

  // Any dispatcher call, audited as a call outside processing.
  wv_intptr Dispatch(std::int32_t opcode, std::int32_t index = 0, std::int32_t value = 0,
                     void* ptr = nullptr, float opt = 0.0f);
  // Makes the buffers, gives every input its default, then MD_SAMPLE_RATE and MD_BLOCK_SIZE.
  // `extra_pins` more pins are presented when the last description is a repeatable audio pin.
  void Configure(float sample_rate, std::int32_t block_size, std::int32_t extra_pins = 0);
  // MD_OPEN; answers the module's result.
  wv_intptr Open();
  // MD_CLOSE; true when it answered 1. The instance is gone afterwards either way.
  bool Close();

  // The audio-side pins the host presents, by position.
  std::vector<WVSlotInfo> Slots() const;
  // Runs one block: the buffers and values of the plan, the events at their frames, one process
  // call per stretch between events and splits (none while asleep, outputs held).
  void RunBlock(const WVBlockPlan& plan);

  // Where findings go from now on.
  void set_audit(WVAudit& audit) { m_audit = &audit; }
  // Whether HC_SLEEP stops process calls until the next EV_PIN_STATUS (it does by default).
  void set_honour_sleep(bool honour) { m_honour_sleep = honour; }
  bool sleeping() const { return m_sleeping; }
  std::uint64_t sleeps() const { return m_sleeps; }
  std::uint64_t wakes() const { return m_wakes; }
  std::uint64_t calls_after_wake() const { return m_calls_after_wake; }
  std::uint32_t clock() const { return m_clock; }
  void set_clock(std::uint32_t clock) { m_clock = clock; }
  std::int32_t pin_count() const { return static_cast<std::int32_t>(m_slots.size()); }

  // The current buffer of a sample pin, block_size frames.
  const float* Samples(std::int32_t position) const;
  // The value a module keeps in a non-sample output's variable, read as every host reads it, as
  // text for comparison (32-bit integers and floats by their bits).
  std::string OutputVariable(std::int32_t position) const;
  // Host calls logged since the last ClearLog.
  const std::vector<WVLoggedCall>& log() const { return m_log; }
  void ClearLog() { m_log.clear(); }

  static wv_intptr WV_CDECL Callback(WVModuleRecord* record, std::int32_t opcode,
                                     std::int32_t index, std::int32_t value, void* ptr, float opt);
  // Checks every host call against the phase it comes in and logs it, then answers it.
  wv_intptr AnswerCall(kit::WVSide side, std::int32_t opcode, std::int32_t index,
                       std::int32_t value, void* ptr, float opt) override;

private:
  // The answers to the host calls (plugin_host_calls.cpp), each checked.
  void OnMisbehaviour(const kit::WVMisbehaviour& misbehaviour) override;
  std::int32_t PinRange(kit::WVSide side) override;
  void OnPinStatus(std::int32_t position, std::int32_t status, std::uint32_t clock) override;
  std::uint32_t OnSampleClock() override;
  void OnSleep() override;
  std::int32_t OnPinCount() override;
  float* OnPinBuffer(std::int32_t position) override;
  void OnProcessFunctionChanged() override;
  void OnAddEvent(const WVEvent& event) override;
  // A host call with a record no instance answers for, while the host calls into one.
  static void OnStrayCall(std::int32_t opcode);
  struct Buffer {
    std::vector<float> data;   // guard, frames, guard
    std::vector<float> shadow; // what data must hold outside the frames a call may write
    float* Base() { return data.data() + VL_GUARD; }
    const float* Base() const { return data.data() + VL_GUARD; }
  };
  struct Slot {
    WVSlotInfo info;
    void* variable = nullptr;
    Buffer buffers[2];
    int current = 0;
    std::int32_t announced = ST_STATIC;    // outputs: the last status sent with HC_PIN_STATUS
    float held = 0.0f;                     // outputs: the last frame written, held while asleep
    std::vector<char> text, text_expected; // text inputs: the host's text with a guard tail
  };
  static constexpr std::size_t VL_GUARD = 64;

  // The host is calling into the instance in `phase` / no longer.
  void Enter(WVPhase phase);
  void Leave();
  // A host call during this instance's call that named another record.
  void StrayCall(std::int32_t opcode);
  // The block walk's hooks (block_walk.h), over one block plan (plugin_host.cpp).
  struct Walk;
  // One process call at buffer element `offset`, its outputs preset with the sentinel and its
  // allocations counted; AuditCall then checks what it did.
  void Call(std::int32_t offset, std::int32_t frames);
  void AuditCall(std::int32_t offset, std::int32_t frames);
  // Frames the instance is not called for: its outputs keep their last value.
  void Hold(std::int32_t offset, std::int32_t frames);
  // The event handler hears `event`; `planned` tells the messages whether it is one of the plan's
  // events or one the module posted.
  void Handle(WVEvent& event);
  void AuditDelivery(bool planned);
  void WriteValue(Slot& slot, const WVValue& value);
  // Compares every buffer with its shadow; during a call, the call's output frames are allowed
  // and must no longer hold the sentinel.
  void AuditBuffers(bool in_call, std::int32_t offset, std::int32_t frames, const char* during);
  void NoteOverwrite(std::size_t position, int buffer, std::size_t first, bool in_call,
                     std::int32_t offset, std::int32_t frames, const char* during);
  // The record must not change except in process_function, and only with the host told.
  void AuditRecord(const char* during);
  std::string Where() const;
  const char* PhaseText() const;

  WVLoadedPlugin& m_plugin;
  WVAudit* m_audit;
  WVModuleRecord* m_record = nullptr;
  WVModuleRecord m_record_copy{};
  WVProcessEntry m_known_process = nullptr;
  std::vector<WVPinDescription> m_pins;
  std::vector<Slot> m_slots;
  WVPhase m_phase = WVPhase::none;
  float m_rate = 44100.0f;
  std::int32_t m_block = 1024;
  std::uint32_t m_clock = 0;
  std::uint32_t m_sentinel;
  bool m_honour_sleep = true;
  bool m_sleeping = false;
  bool m_woken = false;
  bool m_call_after_wake = false;       // the call under audit is the first after a wake
  std::uint64_t m_call_allocations = 0; // what the call under audit allocated
  std::uint64_t m_sleeps = 0, m_wakes = 0, m_calls_after_wake = 0;
  std::vector<WVLoggedCall> m_log;
  std::vector<WVEvent> m_posted;
};

} // namespace wvhost::validate
