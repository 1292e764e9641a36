/*
 * Runs one module with as little host work as possible around it. A BenchInstance makes a module
 * record from a loaded deliverable, asks it where each pin's variable lies and points the sample
 * pins at buffers taken from a BufferArena. Callers then write values, call Open and Deliver pin
 * events, after which Process may run. Calls from the module come back through Callback to the On
 * handlers, which share the buffer table, the clock and the sleep flag with the rest of the class.
 * The arena has to outlive the instances that use it.
 */
#include "bench_host.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace wvbench {

namespace {

constexpr std::size_t PAGE = 4096;
constexpr std::size_t LINE = 64;
// Page offsets of successive buffers: multiples of five cache lines, all different below 12.
constexpr std::size_t STAGGER = 5 * LINE;

} // namespace

BufferArena::BufferArena(std::size_t frames_per_buffer, std::size_t max_buffers)
    : m_frames(frames_per_buffer), m_max(max_buffers) {
  // Twelve buffers need 12 * 320 = 3840 bytes of offsets and pass; thirteen need 4160 and are
  // refused. The check precedes the allocation because a constructor that throws gets no
  // destructor call to free it.
  if (m_max * STAGGER > PAGE) {
    throw std::invalid_argument("BufferArena: too many buffers for distinct page offsets");
  }
  // The extra page leaves room for the stagger: 1024 frames take 4096 + 4096 = 8192 bytes, and the
  // twelfth buffer, starting 3520 bytes in, ends at 7616.
  const std::size_t bytes = frames_per_buffer * sizeof(float) + PAGE;
  m_stride = (bytes + PAGE - 1) / PAGE * PAGE;
  // Aligned operator new, not aligned_alloc, which the Windows C library does not have.
  m_memory = static_cast<std::byte*>(::operator new (m_stride* m_max, std::align_val_t{PAGE}));
  std::memset(m_memory, 0, m_stride * m_max);
}

BufferArena::~BufferArena() {
  ::operator delete (m_memory, std::align_val_t{PAGE});
}

float* BufferArena::Take() {
  if (m_used == m_max) {
    throw std::length_error("BufferArena: out of buffers");
  }
  std::byte* start = m_memory + m_used * m_stride + (m_used * STAGGER) % PAGE;
  ++m_used;
  return reinterpret_cast<float*>(start);
}

std::shared_ptr<const wvhost::WVDeliverable> LoadDeliverable(const std::string& name) {
  return wvhost::WVDeliverable::Load(std::string(WV_PLUGIN_DIR) + "/" +
                                     wvhost::WVDeliverable::FileName(name));
}

BenchInstance::BenchInstance(std::shared_ptr<const wvhost::WVDeliverable> deliverable,
                             BufferArena& arena)
    : m_deliverable(std::move(deliverable)), m_arena(arena) {
  m_record = static_cast<WVModuleRecord*>(m_deliverable->MakeModule()(0, 1, &Callback, this));
  if (m_record == nullptr) {
    throw std::runtime_error(m_deliverable->Path() + ": makeModule(0, 1) answered 0");
  }
  const std::vector<wvhost::WVPinInfo>& infos = m_deliverable->Pins();
  for (const wvhost::WVPinInfo& info : infos) {
    WVPinProperties props{};
    m_record->dispatcher(m_record, MD_GET_PIN_PROPERTIES, info.index, 0, &props, 0.0f);
    m_pins.push_back({info, props.variable_ptr});
    if (info.IsAudio()) {
      ++m_audio_pins;
    }
  }
  // Audio pins that carry no samples keep a null entry, so that a pin's position indexes the table
  // directly.
  m_buffers.assign(static_cast<std::size_t>(m_audio_pins), nullptr);
  m_texts.reserve(m_pins.size()); // texts handed out stay where they are
  for (Pin& pin : m_pins) {
    if (pin.info.datatype == DT_FSAMPLE && pin.info.IsAudio()) {
      float* buffer = m_arena.Take();
      m_buffers[static_cast<std::size_t>(pin.info.position)] = buffer;
      wvhost::kit::BindBuffer(pin.variable, buffer);
    }
  }
}

BenchInstance::~BenchInstance() {
  // Members are destroyed after this body, so the texts, the buffer table and the deliverable
  // still exist while the module handles MD_CLOSE.
  if (m_record != nullptr) {
    m_record->dispatcher(m_record, MD_CLOSE, 0, 0, nullptr, 0.0f);
  }
}

BenchInstance::Pin& BenchInstance::Find(const std::string& name) {
  for (Pin& pin : m_pins) {
    if (pin.info.name == name) {
      return pin;
    }
  }
  throw std::invalid_argument("no pin '" + name + "'");
}

void BenchInstance::SetEnum(const std::string& pin, std::int16_t value) {
  SetInt(pin, value);
}

void BenchInstance::SetInt(const std::string& pin, std::int32_t value) {
  const Pin& p = Find(pin);
  wvhost::WVValue v;
  v.integer = value;
  wvhost::kit::WriteVariable(p.variable, p.info.datatype, v);
}

void BenchInstance::SetText(const std::string& pin, const std::string& text) {
  // Each call uses up a slot, even for a pin set before. Growing past the reserve would move the
  // strings and invalidate the pointers handed out earlier.
  if (m_texts.size() == m_texts.capacity()) {
    throw std::length_error("too many texts");
  }
  const Pin& p = Find(pin);
  m_texts.push_back(text);
  wvhost::kit::WriteVariable(p.variable, p.info.datatype, {}, m_texts.back().c_str());
}

float* BenchInstance::Buffer(const std::string& pin) {
  const Pin& p = Find(pin);
  return m_buffers.at(static_cast<std::size_t>(p.info.position));
}

void BenchInstance::Bind(const std::string& pin, float* buffer) {
  Pin& p = Find(pin);
  // The table and the variable change together, so that OnPinBuffer answers with the buffer that
  // was bound.
  m_buffers.at(static_cast<std::size_t>(p.info.position)) = buffer;
  wvhost::kit::BindBuffer(p.variable, buffer);
}

void BenchInstance::Open(float sample_rate, std::int32_t block_size) {
  m_record->dispatcher(m_record, MD_SAMPLE_RATE, 0, 0, nullptr, sample_rate);
  m_record->dispatcher(m_record, MD_BLOCK_SIZE, 0, block_size, nullptr, 0.0f);
  m_record->dispatcher(m_record, MD_OPEN, 0, 0, nullptr, 0.0f);
  // Read after MD_OPEN, since the module may choose its process function while opening. Process
  // calls this pointer unchecked, so Open has to come first.
  m_process = m_record->process_function;
}

void BenchInstance::Deliver(const std::string& pin, std::int32_t status) {
  WVEvent event{m_clock, EV_PIN_STATUS, status, 0, static_cast<wv_intptr>(Find(pin).info.position),
                nullptr};
  // Cleared before the handler runs: if the module answers the event with HC_SLEEP, OnSleep sets
  // the flag again, and clearing it afterwards would lose that.
  m_sleeping = false;
  m_record->event_handler(m_record->object, &event);
}

wv_intptr WV_CDECL BenchInstance::Callback(WVModuleRecord* record, std::int32_t opcode,
                                           std::int32_t index, std::int32_t value, void* ptr,
                                           float) {
  // The record carries the host data given to makeModule; during construction it may not yet.
  auto* self = static_cast<BenchInstance*>(record != nullptr ? record->host_data : nullptr);
  if (self == nullptr) {
    return 0;
  }
  ++self->m_host_calls;
  // Decoded with this class's handlers called directly: the least a decoded call can cost, so
  // that the figures stay the module's.
  return AnswerHostCall(*self, opcode, index, value, ptr);
}

std::int32_t BenchInstance::OnPinCount() {
  return m_audio_pins;
}

std::uint32_t BenchInstance::OnSampleClock() {
  return m_clock;
}

float* BenchInstance::OnPinBuffer(std::int32_t position) {
  return position >= 0 && position < m_audio_pins ? m_buffers[static_cast<std::size_t>(position)]
                                                  : nullptr;
}

void BenchInstance::OnSleep() {
  ++m_sleeps;
  m_sleeping = true;
}

void BenchInstance::OnProcessFunctionChanged() {
  // Still null while makeModule runs; Open picks up whatever function is set by then.
  if (m_record != nullptr) {
    m_process = m_record->process_function;
  }
}

} // namespace wvbench
