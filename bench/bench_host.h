// A minimal host for timing: one processing instance loaded through its exported entry points,
// with its sample buffers placed by the benchmark, answering the host calls with as little work as
// a host can do, and keeping the sleep contract (no process call after HC_SLEEP until the next
// EV_PIN_STATUS). It records nothing but counts, so that the figures are the module's own.
#pragma once

#include "host/core/answerer.h"
#include "host/core/host.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wvbench {

// Sample buffers from one arena. Every buffer is 64-byte aligned and starts at a page offset no
// other buffer of the arena has (4K aliasing between a load and a store makes timings jump).
class BufferArena {
public:
  explicit BufferArena(std::size_t frames_per_buffer, std::size_t max_buffers = 12);
  ~BufferArena();
  BufferArena(const BufferArena&) = delete;
  BufferArena& operator=(const BufferArena&) = delete;

  float* Take(); // zero-filled
  std::size_t Frames() const { return m_frames; }

private:
  std::size_t m_frames;
  std::size_t m_max;
  std::size_t m_used = 0;
  std::size_t m_stride = 0; // bytes between buffer regions, a whole number of pages
  std::byte* m_memory = nullptr;
};

std::shared_ptr<const wvhost::WVDeliverable> LoadDeliverable(const std::string& name);

class BenchInstance final : public wvhost::kit::WVAnswerer {
public:
  BenchInstance(const std::string& deliverable, BufferArena& arena)
      : BenchInstance(LoadDeliverable(deliverable), arena) {}
  BenchInstance(std::shared_ptr<const wvhost::WVDeliverable> deliverable, BufferArena& arena);
  ~BenchInstance();
  BenchInstance(const BenchInstance&) = delete;
  BenchInstance& operator=(const BenchInstance&) = delete;

  // Values written into the bound variables, before Open or before a Deliver of that pin.
  void SetEnum(const std::string& pin, std::int16_t value);
  void SetInt(const std::string& pin, std::int32_t value);
  void SetText(const std::string& pin, const std::string& text);
  const std::vector<wvhost::WVPinInfo>& Pins() const { return m_deliverable->Pins(); }
  // The buffer of a DT_FSAMPLE pin (the arena's frames), bound to its variable.
  float* Buffer(const std::string& pin);
  // Binds an input's variable to another instance's buffer (a connection without copying).
  void Bind(const std::string& pin, float* buffer);

  void Open(float sample_rate, std::int32_t block_size);
  // EV_PIN_STATUS for a pin; wakes a sleeping instance.
  void Deliver(const std::string& pin, std::int32_t status);

  // The current process function, unless the instance sleeps.
  void Process(std::int32_t offset, std::int32_t frames) {
    if (!m_sleeping) {
      ++m_process_calls;
      m_process(m_record->object, offset, frames);
    }
  }

  WVModuleRecord* Record() const { return m_record; }
  std::uint64_t ProcessCalls() const { return m_process_calls; }
  std::uint64_t Sleeps() const { return m_sleeps; }
  std::uint64_t HostCalls() const { return m_host_calls; }
  bool Sleeping() const { return m_sleeping; }
  void SetClock(std::uint32_t clock) { m_clock = clock; }
  // The callback every instance is made with (for a floor that calls the host as a module does).
  static WVAudioMasterCallback HostCallback() { return &Callback; }

private:
  friend class wvhost::kit::WVAnswerer; // calls the handlers below
  struct Pin {
    wvhost::WVPinInfo info;
    void* variable = nullptr;
  };
  static wv_intptr WV_CDECL Callback(WVModuleRecord* record, std::int32_t opcode,
                                     std::int32_t index, std::int32_t value, void* ptr, float opt);
  // The answers: the pins and clock it keeps, the sleep contract; nothing else is served, and
  // pin numbers are not judged (a judgement would be counted as the module's work).
  std::int32_t OnPinCount() override;
  std::uint32_t OnSampleClock() override;
  float* OnPinBuffer(std::int32_t position) override;
  void OnSleep() override;
  void OnProcessFunctionChanged() override;
  Pin& Find(const std::string& name);

  std::shared_ptr<const wvhost::WVDeliverable> m_deliverable;
  BufferArena& m_arena;
  WVModuleRecord* m_record = nullptr;
  WVProcessEntry m_process = nullptr;
  std::vector<Pin> m_pins;
  std::vector<float*> m_buffers; // by audio-side position
  std::vector<std::string> m_texts;
  std::int32_t m_audio_pins = 0;
  std::uint32_t m_clock = 0;
  bool m_sleeping = false;
  std::uint64_t m_process_calls = 0;
  std::uint64_t m_sleeps = 0;
  std::uint64_t m_host_calls = 0;
};

} // namespace wvbench
