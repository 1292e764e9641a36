/*
 * Plays the host for a plugin under test: Plugin opens the library, MockHost drives a processing
 * module and MockEditorHost its editor. Each host registers its record with the kit, records
 * incoming calls in AnswerCall, and lets WVAnswerer carry them out, with the On methods supplying
 * the state. For sample processing the order is construct, Open, fill buffers and variables, then
 * Process or DeliverEvent. Sample time is m_clock, which moves only in Process.
 */
#include "mock_host.h"

#include "host/core/platform.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace wvtest {

using wvhost::kit::WVSide;

namespace {

// A call is carried out, and then answered with its fixed answer where the test set one.
wv_intptr FixedOr(const std::map<std::int32_t, wv_intptr>& fixed_answers, std::int32_t opcode,
                  wv_intptr answer) {
  const auto fixed = fixed_answers.find(opcode);
  return fixed != fixed_answers.end() ? fixed->second : answer;
}

} // namespace

std::string PluginPath(const std::string& name) {
  const std::string file = wvhost::platform::LibraryFileName(name);
  const std::string product = std::string(WV_PLUGIN_DIR) + "/" + file;
  const std::string test_only = std::string(WV_TEST_PLUGIN_DIR) + "/" + file;
  // The product folder wins when the file is there, and also when it is in neither folder, so a
  // load error then names the product path.
  return std::filesystem::exists(product) || !std::filesystem::exists(test_only) ? product
                                                                                 : test_only;
}

Plugin::Plugin(const std::string& name_or_path) {
  // A slash or backslash marks a path, which is used as it stands; a bare name is looked up in the
  // plugin folders.
  const std::string path = name_or_path.find_first_of("/\\") == std::string::npos
                               ? PluginPath(name_or_path)
                               : name_or_path;
  wvhost::kit::WVLoadFailure failure;
  m_library = wvhost::kit::WVLibrary::Open(path, failure);
  if (m_library == nullptr) {
    // The opened flag tells a library that loaded without the expected entry points from one that
    // did not load.
    throw std::runtime_error(failure.opened ? path + " lacks the entry points"
                                            : "cannot load " + path + ": " + failure.reason);
  }
  getModuleProperties = m_library->GetModuleProperties();
  makeModule = m_library->MakeModule();
}

Plugin::~Plugin() = default;

void* Plugin::Symbol(const char* name) const {
  return m_library->Symbol(name);
}

// --- MockHost ------------------------------------------------------------------------------------

MockHost::MockHost(Plugin& plugin, void* host_data) : m_plugin(plugin) {
  {
    // The module may call the host from within makeModule, before there is a record to register.
    // This scope names the host for that time, so it must enclose the call and end after it.
    wvhost::kit::WVConstructing constructing(this, WVSide::Processing, true);
    m_record = static_cast<WVModuleRecord*>(
        m_plugin.makeModule(0, 1, &wvhost::kit::ProcessingCallback, host_data));
  }
  if (m_record == nullptr) {
    // The destructor does not run when a constructor throws, so the host is unregistered here.
    wvhost::kit::UnregisterHost(this);
    throw std::runtime_error("makeModule(0, 1) answered null");
  }
  wvhost::kit::Register(m_record, this, WVSide::Processing);
  m_descriptions = Descriptions();
  // Maps each description index to a position counted over audio pins alone, with -1 for the
  // others: audio, non-audio, audio gives 0, -1, 1.
  m_positions.assign(m_descriptions.size(), -1);
  std::int32_t p = 0;
  for (std::size_t i = 0; i < m_descriptions.size(); ++i) {
    if (WVIsAudioPin(m_descriptions[i])) {
      m_positions[i] = p++;
    }
  }
}

MockHost::~MockHost() {
  // Close clears m_record, so a module the test has already closed is not closed twice.
  if (m_record != nullptr) {
    Close();
  }
  wvhost::kit::UnregisterHost(this);
}

wv_intptr MockHost::Dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value, void* ptr,
                             float opt) {
  return m_record->dispatcher(m_record, opcode, index, value, ptr, opt);
}

std::vector<WVPinProperties> MockHost::Descriptions() {
  std::vector<WVPinProperties> result;
  for (const wvhost::kit::WVPinDescription& pin : wvhost::kit::ReadPinDescriptions(m_record)) {
    result.push_back(pin.props);
  }
  return result;
}

void MockHost::Open(float sample_rate, std::int32_t block_size) {
  m_block_size = block_size;
  // Sample rate and block size go first, so the module knows both when MD_OPEN arrives.
  Dispatch(MD_SAMPLE_RATE, 0, 0, nullptr, sample_rate);
  Dispatch(MD_BLOCK_SIZE, 0, block_size);
  // Buffers and variables are ready before the module looks at them.
  for (std::size_t i = 0; i < m_descriptions.size(); ++i) {
    const WVPinProperties& d = m_descriptions[i];
    // Only the pins the host made get buffers and bound variables.
    if (m_positions[i] < 0 || (m_pin_count >= 0 && m_positions[i] >= m_pin_count)) {
      continue;
    }
    if (d.datatype == DT_FSAMPLE) {
      std::vector<float>& buffer = m_buffers[m_positions[i]];
      // The module's variable points into this vector, so resizing it later would leave that
      // pointer stale. Opening again with another block size is fine, as the buffer is bound anew.
      buffer.assign(static_cast<std::size_t>(block_size), 0.0f);
      wvhost::kit::BindBuffer(d.variable_ptr, buffer.data());
    }
  }
  Dispatch(MD_OPEN);
}

void MockHost::Close() {
  // The record is still valid here; nothing touches it after MD_CLOSE.
  wvhost::kit::Unregister(m_record);
  Dispatch(MD_CLOSE);
  m_record = nullptr;
}

// Answers -1 both for an unknown name and for a pin that is not an audio pin. If names repeat, the
// first one counts.
std::int32_t MockHost::Position(const std::string& pin_name) {
  for (std::size_t i = 0; i < m_descriptions.size(); ++i) {
    if (m_descriptions[i].name != nullptr && pin_name == m_descriptions[i].name) {
      return m_positions[i];
    }
  }
  return -1;
}

const WVPinProperties* MockHost::Description(const std::string& pin_name) {
  for (const WVPinProperties& d : m_descriptions) {
    if (d.name != nullptr && pin_name == d.name) {
      // Points into m_descriptions, so it is valid only as long as that vector is left unchanged.
      return &d;
    }
  }
  throw std::runtime_error("no pin named " + pin_name);
}

std::vector<float>& MockHost::Buffer(std::int32_t position) {
  const auto found = m_buffers.find(position);
  // Buffers are made in Open, for DT_FSAMPLE pins the host made; other positions, or a call before
  // Open, end here.
  if (found == m_buffers.end()) {
    throw std::runtime_error("no sample buffer at position " + std::to_string(position));
  }
  return found->second;
}

void MockHost::Fill(const std::string& pin_name, float value) {
  std::vector<float>& buffer = Buffer(pin_name);
  std::fill(buffer.begin(), buffer.end(), value);
}

void MockHost::SetEnum(const std::string& pin_name, std::int16_t value) {
  SetInt(pin_name, value);
}

void MockHost::SetInt(const std::string& pin_name, std::int32_t value) {
  const WVPinProperties* d = Description(pin_name);
  wvhost::WVValue v;
  v.integer = value;
  wvhost::kit::WriteVariable(d->variable_ptr, d->datatype, v);
}

void MockHost::SetText(const std::string& pin_name, const std::string& text) {
  const WVPinProperties* d = Description(pin_name);
  // The variable is given a pointer to characters, so the text is kept in a member that outlives
  // this call. Setting the same pin again replaces the copy and then rewrites the variable.
  m_texts[pin_name] = text;
  wvhost::kit::WriteVariable(d->variable_ptr, d->datatype, {}, m_texts[pin_name].c_str());
}

void MockHost::Process(std::int32_t offset, std::int32_t frames) {
  m_record->process_function(m_record->object, offset, frames);
  // The clock moves after the call, so a module asking for it during processing gets the start of
  // the block: with the clock at 64 and 32 frames it reads 64, and 96 afterwards.
  m_clock += static_cast<std::uint32_t>(frames);
}

void MockHost::DeliverStatus(std::int32_t position, std::int32_t status) {
  // A status change wakes the module; the flag is cleared first, so a sleep request made while
  // handling the event still stands afterwards.
  sleeping = false;
  WVEvent event{m_clock, EV_PIN_STATUS, status, 0, position, nullptr};
  DeliverEvent(event);
}

void MockHost::DeliverEvent(WVEvent event) {
  m_record->event_handler(m_record->object, &event);
  // Posted events due now follow the event that posted them.
  for (std::size_t i = 0; i < posted.size();) {
    if (posted[i].time_stamp == m_clock) {
      // Copied and removed before delivery, since the handler may append to posted and move its
      // elements. The index stays put, as the next event has slid into this place.
      WVEvent due = posted[i];
      posted.erase(posted.begin() + static_cast<std::ptrdiff_t>(i));
      m_record->event_handler(m_record->object, &due);
    } else {
      ++i;
    }
  }
}

std::vector<HostCall> MockHost::CallsWith(std::int32_t opcode) const {
  std::vector<HostCall> result;
  for (const HostCall& call : calls) {
    if (call.opcode == opcode) {
      result.push_back(call);
    }
  }
  return result;
}

wv_intptr MockHost::AnswerCall(WVSide side, std::int32_t opcode, std::int32_t index,
                               std::int32_t value, void* ptr, float opt) {
  HostCall call{opcode, index, value, reinterpret_cast<wv_intptr>(ptr), opt, {}};
  if (opcode == HC_ADD_EVENT && ptr != nullptr) {
    // The event is copied because the pointer belongs to the caller and may not outlast the call.
    std::memcpy(&call.event, ptr, sizeof(WVEvent));
  }
  calls.push_back(call);
  // Runs after the call is recorded but before it is answered, so the hook can still set a fixed
  // answer for this very call.
  if (on_call) {
    on_call(call);
  }
  // The base class runs even when a fixed answer is set, so effects such as queueing an event
  // still happen; only the returned number is replaced.
  return FixedOr(fixed_answers, opcode,
                 WVAnswerer::AnswerCall(side, opcode, index, value, ptr, opt));
}

void MockHost::OnMisbehaviour(const wvhost::kit::WVMisbehaviour& misbehaviour) {
  misbehaviours.push_back(misbehaviour);
}

std::int32_t MockHost::OnPinCount() {
  // A count of zero or more overrides the number of audio pins found in the descriptions.
  if (m_pin_count >= 0) {
    return m_pin_count;
  }
  std::int32_t audio = 0;
  for (std::int32_t p : m_positions) {
    audio += p >= 0 ? 1 : 0;
  }
  return audio;
}

float* MockHost::OnPinBuffer(std::int32_t position) {
  const auto found = m_buffers.find(position);
  // Null for positions without a sample buffer, where Buffer would throw.
  return found != m_buffers.end() ? found->second.data() : nullptr;
}

std::uint32_t MockHost::OnSampleClock() {
  return m_clock;
}

void MockHost::OnSleep() {
  sleeping = true;
}

wv_intptr MockHost::OnQueryPin(std::int32_t) {
  return query_answer;
}

std::uint32_t MockHost::OnBufferClock(std::int32_t) {
  return static_cast<std::uint32_t>(buffer_clock);
}

void MockHost::OnAddEvent(const WVEvent& event) {
  // Only queued here; DeliverEvent hands it out when its time stamp equals the clock.
  posted.push_back(event);
}

// --- MockEditorHost ------------------------------------------------------------------------------

MockEditorHost::MockEditorHost(Plugin& plugin, void* host_data) {
  {
    wvhost::kit::WVConstructing constructing(this, WVSide::Editor, true);
    m_record = static_cast<WVGuiRecord*>(
        plugin.makeModule(0, 2, wvhost::kit::EditorCallback(), host_data));
  }
  // Unlike in MockHost, a null answer does not throw: m_record stays null and the destructor skips
  // Close. Dispatch needs a record.
  if (m_record != nullptr) {
    wvhost::kit::Register(m_record, this, WVSide::Editor);
  }
}

MockEditorHost::~MockEditorHost() {
  if (m_record != nullptr) {
    Close();
  }
  wvhost::kit::UnregisterHost(this);
}

void MockEditorHost::Close() {
  // The record stays registered while the editor handles GD_CLOSE and is unregistered afterwards,
  // the reverse of MockHost.
  Dispatch(GD_CLOSE);
  wvhost::kit::Unregister(m_record);
  m_record = nullptr;
}

wv_intptr MockEditorHost::Dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                   void* ptr, float opt) {
  return m_record->dispatcher(m_record, opcode, index, value, ptr, opt);
}

void MockEditorHost::SetValue(std::int32_t pin, std::int32_t value, bool report) {
  // Stored before the report, so an editor that reads the pin back while being told gets the new
  // value. Without a report the value changes silently.
  m_values[pin] = value;
  if (report) {
    PinChanged(pin);
  }
}

void MockEditorHost::SetText(std::int32_t pin, const std::string& text, bool report) {
  m_texts[pin] = text;
  if (report) {
    PinChanged(pin);
  }
}

std::int32_t MockEditorHost::Value(std::int32_t pin) const {
  const auto found = m_values.find(pin);
  // A pin that was never set or written reads as 0.
  return found != m_values.end() ? found->second : 0;
}

std::string MockEditorHost::Text(std::int32_t pin) const {
  const auto found = m_texts.find(pin);
  return found != m_texts.end() ? found->second : std::string();
}

std::vector<GuiCall> MockEditorHost::CallsWith(std::int32_t opcode) const {
  std::vector<GuiCall> result;
  for (const GuiCall& call : calls) {
    if (call.opcode == opcode) {
      result.push_back(call);
    }
  }
  return result;
}

wv_intptr MockEditorHost::AnswerCall(WVSide side, std::int32_t opcode, std::int32_t index,
                                     std::int32_t value, void* ptr, float opt) {
  GuiCall call{opcode, index, value, reinterpret_cast<wv_intptr>(ptr), opt, {}};
  if (opcode == GH_WRITE_PIN_TEXT && ptr != nullptr) {
    // The text is copied, as the stored ptr number may no longer lead to it once the call is over.
    call.text = static_cast<const char*>(ptr);
  }
  calls.push_back(call);
  return FixedOr(fixed_answers, opcode,
                 WVAnswerer::AnswerCall(side, opcode, index, value, ptr, opt));
}

void MockEditorHost::OnMisbehaviour(const wvhost::kit::WVMisbehaviour& misbehaviour) {
  misbehaviours.push_back(misbehaviour);
}

void MockEditorHost::OnWritePinText(std::int32_t pin, const char* text) {
  m_texts[pin] = text;
  if (echo_writes) {
    PinChanged(pin); // reported back before the write returns, as a real host may
  }
}

std::string MockEditorHost::OnReadPinText(std::int32_t pin) {
  return Text(pin);
}

wvhost::kit::WVValueWord MockEditorHost::OnReadPinValue(std::int32_t pin) {
  // Values are held as integers, so the answer is an integer word whatever the pin's type.
  return wvhost::kit::WVValueWord::Integer(Value(pin));
}

void MockEditorHost::OnWritePinValue(std::int32_t pin, std::int32_t integer, float) {
  // Only the integer is kept; the float argument is dropped. As with texts, the value is stored
  // before it is echoed.
  m_values[pin] = integer;
  if (echo_writes) {
    PinChanged(pin);
  }
}

void MockEditorHost::OnCaptureMouse(const WVWindowInfo*) {
  // One flag serves all windows: the window argument is ignored here, on release and in the query.
  captured = true;
}

void MockEditorHost::OnReleaseMouse(const WVWindowInfo*) {
  captured = false;
}

bool MockEditorHost::OnIsMouseCaptured(const WVWindowInfo*) {
  return captured;
}

} // namespace wvtest
