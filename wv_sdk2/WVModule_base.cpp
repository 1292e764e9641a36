#include "wv_sdk2/WVModule_base.h"

#include "wv_sdk2/wv_assert.h"

#include <cstring>

namespace {
[[maybe_unused]] constexpr const char* SOURCE_FILE = "WVModule_base";

// One per loaded library, shared by all its instances; rewritten by every MD_GET_PROCESS_INFO.
WVProcessInfo g_process_info{};
} // namespace

WVProcessInfo* WVLibraryProcessInfo() {
  return &g_process_info;
}

WVModule_base::WVModule_base(WVAudioMasterCallback callback, void* host_data)
    : WVModule_base(callback, host_data, 0) {}

WVModule_base::WVModule_base(WVAudioMasterCallback callback, void* host_data,
                             std::int32_t buffer_pins)
    : wvaudioMaster(callback), m_sample_rate(44100.0f), m_block_size(1024),
      m_process(WV_EMPTY_PROCESS_HANDLE), m_buffer_pins(buffer_pins),
      m_buffers_bound(buffer_pins <= 0) {
  std::memset(&m_record, 0, sizeof m_record);
  m_record.magic = WV_MODULE_MAGIC;
  m_process = {&IdleProcess, 0, 0, 0};
  m_record.process_function = &IdleProcess;
  m_record.event_handler = &EventEntry;
  m_record.dispatcher = &DispatchEntry;
  m_record.host_data = host_data;
  m_record.object = this;
  m_record.version = 1;
}

WVModule_base::~WVModule_base() = default;

void WVModule_base::OnPinStatusChange(WVPin*) {}

void WVModule_base::HandleEvent(WVEvent* e) {
  // The host delivers an event exactly when its clock reaches the time stamp. The check costs a
  // host call, so only debug builds make it.
  WV_ASSERT(e->time_stamp == SampleClock(), SOURCE_FILE);
  switch (e->event_type) {
  case EV_PIN_STATUS: {
    // The pin index travels in ptr_param. An index that names no bound pin is ignored rather
    // than read outside the pin array.
    const wv_intptr index = e->ptr_param;
    WV_ASSERT(m_pins != 0, SOURCE_FILE);
    if (index >= 0 && index < m_pin_count && m_pins[index].GetModule() != nullptr) {
      m_pins[index].OnStatusUpdate(e->int_param1);
    }
    break;
  }
  case EV_TIMED_DATA:
    OnTimedData(e->time_stamp, e->int_param1, static_cast<std::int16_t>(e->int_param2 & 0xFFFF));
    break;
  case EV_RUN_DELAYED:
    // Only the code word travels; the handle is re-formed with this_adjust 0.
    if (e->ptr_param != 0) {
      reinterpret_cast<WVDelayedEntry>(e->ptr_param)(this);
    }
    break;
  default:
    break;
  }
}

wv_intptr WVModule_base::Dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                  void* ptr, float opt) {
  switch (opcode) {
  case MD_OPEN:
    Open();
    return 0;
  case MD_CLOSE:
    Close();
    delete this;
    return 1;
  case MD_SAMPLE_RATE:
    SetSampleRate(opt);
    return 0;
  case MD_BLOCK_SIZE:
    SetBlockSize(value);
    return 0;
  case MD_GET_PIN_PROPERTIES: {
    // The host's record is passed on as it is, not cleared.
    const bool served = GetPinProperties(index, static_cast<WVPinProperties*>(ptr));
    WV_ASSERT_TEXT(ptr == nullptr || WVPinDeclarationIsValid(*static_cast<WVPinProperties*>(ptr)),
                   "(((WVPinProperties*)ptr)->flags & IO_PATCH_STORE) == 0 || "
                   "(((WVPinProperties*)ptr)->flags & IO_PRIVATE) != 0 || "
                   "((WVPinProperties*)ptr)->direction == DR_OUT || "
                   "( ( (WVPinProperties*)ptr)->flags & IO_UI_COMMUNICATION) != 0",
                   SOURCE_FILE);
    return served ? 1 : 0;
  }
  case MD_REFUSED_7:
  case MD_REFUSED_10:
    WV_ASSERT(false, SOURCE_FILE);
    return 0;
  case MD_HOST_NOTICE:
    OnHostNotice();
    if (index > 0) {
      OnHostNoticeValue(index);
    }
    return 0;
  case MD_HOST_REQUEST:
    OnHostRequest(value, index, ptr);
    return 0;
  case MD_GET_PROCESS_INFO:
    g_process_info.version = 1;
    g_process_info.handle_size = static_cast<std::int32_t>(sizeof(WVProcessHandle));
    g_process_info.handle = &m_process;
    g_process_info.reserved = 0;
    return reinterpret_cast<wv_intptr>(&g_process_info);
  default:
    return 0;
  }
}

void WVModule_base::Open() {
  const wv_intptr reported = CallHost(HC_GET_PIN_COUNT);
  const std::int32_t n = static_cast<std::int32_t>(reported);
  // A second MD_OPEN must not lose the first pin array: the pins are rebuilt in place of the old
  // ones (which are freed), so the instance always holds exactly one array.
  m_pins.reset();
  m_pin_count = 0;
  if (n > 0) {
    m_pins = std::make_unique<WVPin[]>(static_cast<std::size_t>(n));
    m_pin_count = n;
  }

  WVPinProperties d;
  std::int32_t i = 0; // description position
  std::int32_t p = 0; // pin position: only audio pins take one
  for (;;) {
    if (!ClearAndGetPinProperties(i, &d)) {
      break;
    }
    if (p >= n) {
      break; // the description just fetched is not bound
    }
    if (WVIsAudioPin(d)) {
      m_pins[p].Init(this, p, d.datatype, d.variable_ptr);
      ++p;
    }
    ++i;
  }
  // Surplus host pins copy the last description when it is a repeatable audio pin. For an empty
  // list this asks for -1 and d stays all zero.
  ClearAndGetPinProperties(i - 1, &d);
  if (WVIsAudioPin(d) && (d.flags & IO_REPEATABLE) != 0) {
    for (; p < n; ++p) {
      m_pins[p].Init(this, p, d.datatype, nullptr);
    }
  }
  // Positions 0 to n - 1 are bound, so every sample buffer is there exactly when n reaches the
  // positions they need; the process entry then tests this once per call.
  m_buffers_bound = m_pin_count >= m_buffer_pins;
}

void WVModule_base::Close() {}
void WVModule_base::ReservedPair(std::int32_t, std::int32_t) {}
void WVModule_base::SetSampleRate(float rate) {
  m_sample_rate = rate;
}
void WVModule_base::SetBlockSize(std::int32_t frames) {
  m_block_size = frames;
}
float WVModule_base::SampleRate() {
  return m_sample_rate;
}
std::int32_t WVModule_base::BlockSize() {
  return m_block_size;
}
bool WVModule_base::GetPinProperties(std::int32_t, WVPinProperties*) {
  return false;
}
bool WVModule_base::ReservedQueryA(std::int32_t) {
  return false;
}
bool WVModule_base::ReservedQueryB(std::int32_t) {
  return false;
}
void WVModule_base::OnHostNotice() {}
void WVModule_base::OnHostNoticeValue(std::int32_t) {}
void WVModule_base::OnTimedData(std::uint32_t, std::int32_t, std::int16_t) {}
void WVModule_base::OnHostRequest(std::int32_t, std::int32_t, void*) {}

WVPin* WVModule_base::GetPin(std::int32_t index) {
  WV_ASSERT(m_pins != 0, SOURCE_FILE);
  return &m_pins[index];
}

bool WVModule_base::ClearAndGetPinProperties(std::int32_t index, WVPinProperties* props) {
  std::memset(props, 0, sizeof *props);
  return GetPinProperties(index, props);
}

void WVModule_base::SetProcessFunction(WVProcessHandle handle) {
  // Two handles differ when their code differs, or, for a non-empty current code, when any other
  // word differs. Two handles with code 0 never differ.
  const bool differs = handle.code != m_process.code ||
                       (m_process.code != nullptr && (handle.this_adjust != m_process.this_adjust ||
                                                      handle.base_offset != m_process.base_offset ||
                                                      handle.table_index != m_process.table_index));
  if (!differs) {
    return;
  }
  m_process = handle;
  m_record.process_function = handle.code;
  CallHost(HC_PROCESS_FUNCTION_CHANGED);
}

void WVModule_base::AddEvent(std::uint32_t p_time_stamp, std::int32_t event_type,
                             std::int32_t int_param1, std::int32_t int_param2,
                             wv_intptr ptr_param) {
  WV_ASSERT(p_time_stamp >= SampleClock(), SOURCE_FILE);
  WVEvent event{p_time_stamp, event_type, int_param1, int_param2, ptr_param, nullptr};
  CallHost(HC_ADD_EVENT, 0, 0, &event, 0.0f);
}

void WVModule_base::RunDelayed(std::uint32_t time_stamp, WVDelayedEntry code) {
  AddEvent(time_stamp, EV_RUN_DELAYED, 0, 0, reinterpret_cast<wv_intptr>(code));
}

wv_intptr WV_CDECL WVModule_base::DispatchEntry(WVModuleRecord* record, std::int32_t opcode,
                                                std::int32_t index, std::int32_t value, void* ptr,
                                                float opt) noexcept {
  return static_cast<WVModule_base*>(record->object)->Dispatch(opcode, index, value, ptr, opt);
}

void WV_CDECL WVModule_base::EventEntry(void* object, WVEvent* event) noexcept {
  static_cast<WVModule_base*>(object)->HandleEvent(event);
}

void WV_CDECL WVModule_base::IdleProcess(void*, std::int32_t, std::int32_t) noexcept {}
