// The audio side of an instance: ports read and written block by block, each by what its kind
// asks (the table below), messages from the host's control port, notifications on the notify
// port. The LV2 entry points that reach it are in entry_points.cpp.
#include "adapter.h"

#include "host/core/values.h"

#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <mutex>

namespace wvlv2 {

void Uris::Map(LV2_URID_Map* map) {
  const auto m = [map](const std::string& uri) { return map->map(map->handle, uri.c_str()); };
  atom_string = m(LV2_ATOM__String);
  atom_int = m(LV2_ATOM__Int);
  atom_object = m(LV2_ATOM__Object);
  atom_sequence = m(LV2_ATOM__Sequence);
  atom_urid = m(LV2_ATOM__URID);
  atom_event_transfer = m(LV2_ATOM__eventTransfer);
  patch_set = m(LV2_PATCH__Set);
  patch_get = m(LV2_PATCH__Get);
  patch_property = m(LV2_PATCH__property);
  patch_value = m(LV2_PATCH__value);
  patch_subject = m(LV2_PATCH__subject);
  mouse = m(panel::MOUSE_URI);
  mouse_action = m(panel::MOUSE_ACTION_URI);
  mouse_x = m(panel::MOUSE_X_URI);
  mouse_y = m(panel::MOUSE_Y_URI);
  panel_changed = m(panel::CHANGED_URI);
  log_warning = m(LV2_LOG__Warning);
}

Instance::Instance(const PluginLayout& layout, double rate, const LV2_Feature* const* features)
    : m_layout(layout) {
  for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) {
      m_map = static_cast<LV2_URID_Map*>(features[i]->data);
    } else if (std::strcmp(features[i]->URI, LV2_WORKER__schedule) == 0) {
      m_schedule = static_cast<LV2_Worker_Schedule*>(features[i]->data);
    } else if (std::strcmp(features[i]->URI, LV2_LOG__log) == 0) {
      m_log = static_cast<LV2_Log_Log*>(features[i]->data);
    }
  }
  // Without urid:map (a host that only plays audio through the plug-in) there are no messages:
  // the ports work, the parameters and the state do not.
  if (m_map != nullptr) {
    m_uris.Map(m_map);
    for (const ParamLayout& param : layout.params) {
      m_param_urids.push_back(m_map->map(m_map->handle, param.uri.c_str()));
    }
    lv2_atom_forge_init(&m_forge, m_map);
  }
  m_ports.assign(layout.ports.size(), nullptr);
  m_pending.reserve(layout.params.size());
  m_pending_at.assign(layout.params.size(), -1);
  m_scratch.resize(sizeof(Message) + MAX_TEXT);
  for (std::size_t u = 0; u < layout.units.size(); ++u) {
    m_units.push_back(std::make_unique<Unit>(*this, static_cast<int>(u), layout.deliverables[u]));
  }
  m_rate = rate;
  m_ready = true;
}

// The modules open once the host has set the control ports (at activate, or at the first run of a
// host that skips it), with those values in place. The editors open in the worker, at the first
// run, so that every editor call of a running instance comes from one thread (the editors' random
// generators keep one state per thread); the values of editor-side pins that the host set follow
// them there and win over the first values the editors give them.
// An activate after a deactivate starts the processing sides anew, as a new instance would
// (the counter at its start, the clock at its first beat); the editors keep their values.
void Instance::Activate() {
  if (m_active) {
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(m_editor_side);
  m_active = true;
  if (m_opened) {
    const bool direct = m_direct;
    m_direct = true;
    m_clock = 0;
    EachPort(&PortSteps::open);
    for (auto& unit : m_units) {
      unit->ResetProcessing(m_rate);
    }
    m_direct = direct;
    return;
  }
  m_opened = true;
  const bool direct = m_direct;
  m_direct = true;
  EachPort(&PortSteps::open);
  for (auto& unit : m_units) {
    unit->Open(m_rate);
  }
  // Values that outputs hold reach the inputs linked to them.
  for (const LinkDef& link : m_layout.links) {
    const int from = UnitIndex(link.from_unit);
    const wvhost::WVPinInfo* pin =
        from < 0 ? nullptr
                 : m_layout.deliverables[static_cast<std::size_t>(from)]->FindPin(link.from_pin);
    if (pin != nullptr) {
      Carry(
          from, pin->index,
          m_units[static_cast<std::size_t>(from)]->Values()[static_cast<std::size_t>(pin->index)]);
    }
  }
  m_direct = direct;
}

wvhost::WVValue Instance::PortValue(const PortLayout& port, float value) {
  wvhost::WVValue v;
  v.datatype = port.pin->datatype;
  v.number = value;
  v.integer = port.pin->datatype == DT_BOOL ? (value > 0.5f ? 1 : 0)
              : std::isnan(value)           ? 0 // (a cast of a NaN is undefined)
                                            : static_cast<std::int32_t>(std::clamp<double>(
                                        std::nearbyint(value), -2147483648.0, 2147483647.0));
  return v;
}

// Every text still made is freed here, wherever it was: held by a processing pin, waiting for
// the notify port or the worker, or in a job or an answer that the host dropped.
Instance::~Instance() {
  m_units.clear();
  for (const OwnedText text : m_texts) {
    delete text;
  }
}

int Instance::UnitIndex(const std::string& name) const {
  for (std::size_t u = 0; u < m_layout.units.size(); ++u) {
    if (m_layout.units[u].name == name) {
      return static_cast<int>(u);
    }
  }
  return -1;
}

void Instance::Connect(std::uint32_t port, void* data) {
  if (port < m_ports.size()) {
    m_ports[port] = data;
  }
}

int Instance::ParamOf(LV2_URID key) const {
  for (std::size_t i = 0; i < m_param_urids.size(); ++i) {
    if (m_param_urids[i] == key) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// --- Messages to the worker ------------------------------------------------------------------

bool Instance::Schedule(const Message& message, std::string_view text) {
  if (text.size() > MAX_TEXT) {
    return false; // does not fit the message; the value is dropped
  }
  std::memcpy(m_scratch.data(), &message, sizeof message);
  if (!text.empty()) {
    std::memcpy(m_scratch.data() + sizeof message, text.data(), text.size());
  }
  const auto size = static_cast<std::uint32_t>(sizeof message + text.size());
  if (m_schedule != nullptr) {
    return m_schedule->schedule_work(m_schedule->handle, size, m_scratch.data()) ==
           LV2_WORKER_SUCCESS;
  }
  // No worker: the editor side runs here, on the caller's thread.
  std::lock_guard<std::recursive_mutex> lock(m_editor_side);
  const bool direct = m_direct;
  m_direct = true;
  Work(m_scratch.data(), size);
  m_direct = direct;
  return true;
}

void Instance::Respond(const Message& message) {
  if (m_direct || respond == nullptr) {
    Response(message);
    return;
  }
  SendUnsent();
  if (!m_unsent.empty() ||
      respond(respond_handle, sizeof message, &message) != LV2_WORKER_SUCCESS) {
    m_unsent.push_back(message); // the host's queue is full: again at a later job
    m_resend = true;
  }
}

void Instance::SendUnsent() {
  std::size_t sent = 0;
  for (; sent < m_unsent.size(); ++sent) {
    if (respond == nullptr ||
        respond(respond_handle, sizeof(Message), &m_unsent[sent]) != LV2_WORKER_SUCCESS) {
      break;
    }
  }
  m_unsent.erase(m_unsent.begin(), m_unsent.begin() + static_cast<std::ptrdiff_t>(sent));
  if (!m_unsent.empty()) {
    m_resend = true;
  }
}

void Instance::Discard(OwnedText text) {
  if (text != nullptr) {
    text->next = m_garbage;
    m_garbage = text;
  }
}

OwnedText Instance::NewText(const std::string& value) {
  auto text = std::make_unique<Text>(Text{value, nullptr});
  std::lock_guard<std::mutex> lock(m_texts_lock);
  m_texts.insert(text.get());
  return text.release();
}

void Instance::FreeChain(OwnedText text) {
  std::lock_guard<std::mutex> lock(m_texts_lock);
  while (text != nullptr) {
    const OwnedText next = text->next;
    m_texts.erase(text);
    delete text;
    text = next;
  }
}

void Instance::Response(const Message& message) {
  if (message.kind == Message::AudioSet) {
    if (message.unit < 0 || static_cast<std::size_t>(message.unit) >= m_units.size()) {
      Discard(message.text);
      return;
    }
    Unit& unit = *m_units[static_cast<std::size_t>(message.unit)];
    Unit::Slot* slot = unit.AtPosition(message.pin);
    if (slot == nullptr) {
      Discard(message.text);
      return;
    }
    if (slot->info->datatype == DT_TEXT) {
      Discard(slot->text);
      slot->text = message.text;
    }
    unit.SetAudioValue(*slot, message, m_clock);
    return;
  }
  if (message.kind == Message::Notify) {
    if (message.param < 0 || static_cast<std::size_t>(message.param) >= m_pending_at.size()) {
      Discard(message.text);
      return;
    }
    // A newer value of a parameter replaces the one still waiting: the host hears the last.
    std::int32_t& at = m_pending_at[static_cast<std::size_t>(message.param)];
    if (at >= 0) {
      Discard(m_pending[static_cast<std::size_t>(at)].text);
      m_pending[static_cast<std::size_t>(at)] = message;
    } else {
      at = static_cast<std::int32_t>(m_pending.size());
      m_pending.push_back(message);
    }
    return;
  }
}

void Instance::ProcessingReported(int unit, Unit::Slot& slot) {
  // The multi-slider reports its playing step on an audio-side output; its editor hears it on
  // its editor-only input.
  if (!slot.info->ReportsToEditor() || slot.variable == nullptr) {
    return;
  }
  Message message;
  message.kind = Message::DspReport;
  message.unit = unit;
  std::memcpy(&message.integer, slot.variable, sizeof message.integer);
  Schedule(message);
}

// --- The audio side --------------------------------------------------------------------------

void Instance::ReadControl(const LV2_Atom_Sequence* sequence) {
  LV2_ATOM_SEQUENCE_FOREACH(sequence, ev) {
    if (ev->body.type != m_uris.atom_object) {
      continue;
    }
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
    if (object->body.otype == m_uris.patch_set) {
      const LV2_Atom* property = nullptr;
      const LV2_Atom* value = nullptr;
      lv2_atom_object_get(object, m_uris.patch_property, &property, m_uris.patch_value, &value, 0);
      if (property == nullptr || value == nullptr || property->type != m_uris.atom_urid) {
        continue;
      }
      const int param = ParamOf(reinterpret_cast<const LV2_Atom_URID*>(property)->body);
      if (param < 0 || !m_layout.params[static_cast<std::size_t>(param)].writable) {
        continue;
      }
      const ParamLayout& layout = m_layout.params[static_cast<std::size_t>(param)];
      Message message;
      message.kind = Message::HostSetsPin;
      message.unit = layout.unit;
      message.pin = layout.pin->index;
      message.datatype = layout.pin->datatype;
      if (layout.text && value->type == m_uris.atom_string) {
        const char* text = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
        const std::size_t size = strnlen(text, value->size);
        if (size > MAX_TEXT) {
          message.kind = Message::TooLong;
          message.param = param;
          message.integer = static_cast<std::int32_t>(std::min<std::size_t>(size, INT32_MAX));
          Schedule(message);
          continue;
        }
        Schedule(message, std::string_view(text, size));
      } else if (!layout.text && value->type == m_uris.atom_int) {
        message.integer = reinterpret_cast<const LV2_Atom_Int*>(value)->body;
        Schedule(message);
      }
    } else if (object->body.otype == m_uris.patch_get) {
      Message message;
      message.kind = Message::HostGets;
      Schedule(message);
    } else if (object->body.otype == m_uris.mouse && m_layout.panel_unit >= 0) {
      const LV2_Atom* action = nullptr;
      const LV2_Atom* x = nullptr;
      const LV2_Atom* y = nullptr;
      lv2_atom_object_get(object, m_uris.mouse_action, &action, m_uris.mouse_x, &x, m_uris.mouse_y,
                          &y, 0);
      if (action == nullptr || x == nullptr || y == nullptr || action->type != m_uris.atom_int ||
          x->type != m_uris.atom_int || y->type != m_uris.atom_int) {
        continue;
      }
      Message message;
      message.kind = Message::Mouse;
      message.unit = m_layout.panel_unit;
      message.integer = reinterpret_cast<const LV2_Atom_Int*>(action)->body;
      message.x = reinterpret_cast<const LV2_Atom_Int*>(x)->body;
      message.y = reinterpret_cast<const LV2_Atom_Int*>(y)->body;
      Schedule(message);
    }
  }
}

namespace {

// The bytes an event of the notify sequence takes, as the forge writes it: its time and atom
// header, an object's header, and a property (key, context, atom header) per key with its body
// padded to 8.
constexpr std::uint32_t Padded(std::uint32_t size) {
  return (size + 7u) & ~7u;
}
constexpr std::uint32_t EVENT_HEAD = sizeof(std::int64_t) + sizeof(LV2_Atom_Object);
constexpr std::uint32_t PROPERTY_HEAD = sizeof(LV2_Atom_Property_Body);
constexpr std::uint32_t PANEL_EVENT_SIZE = EVENT_HEAD;

std::uint32_t SetEventSize(bool text, std::size_t text_size) {
  const std::uint32_t value =
      text ? Padded(static_cast<std::uint32_t>(text_size) + 1u) : Padded(sizeof(std::int32_t));
  return EVENT_HEAD + PROPERTY_HEAD + Padded(sizeof(LV2_URID)) + PROPERTY_HEAD + value;
}

} // namespace

// Only whole events go into the notify sequence, and nothing past the buffer the host gave:
// an event that does not fit waits for the next block, one that could not fit even into an
// empty sequence of this buffer is dropped so that the later ones still reach the host.
void Instance::WriteNotifications() {
  auto* notify = m_layout.notify_port
                     ? static_cast<LV2_Atom_Sequence*>(m_ports[*m_layout.notify_port])
                     : nullptr;
  if (m_redraw.exchange(false)) {
    m_panel_changed = true;
  }
  if (notify == nullptr) {
    return;
  }
  const std::uint32_t capacity = notify->atom.size;
  if (capacity < sizeof(LV2_Atom_Sequence)) {
    // No room for a sequence: an atom of nothing where there is room for its header.
    if (capacity >= sizeof(LV2_Atom)) {
      notify->atom.type = 0;
      notify->atom.size = 0;
    }
    return;
  }
  lv2_atom_forge_set_buffer(&m_forge, reinterpret_cast<std::uint8_t*>(notify), capacity);
  LV2_Atom_Forge_Frame sequence;
  lv2_atom_forge_sequence_head(&m_forge, &sequence, 0);
  const std::uint32_t room = capacity - static_cast<std::uint32_t>(sizeof(LV2_Atom_Sequence));
  std::size_t taken = 0;
  for (; taken < m_pending.size(); ++taken) {
    const Message& message = m_pending[taken];
    const ParamLayout& param = m_layout.params[static_cast<std::size_t>(message.param)];
    const std::string* text =
        param.text && message.text != nullptr ? &message.text->value : nullptr;
    const std::uint32_t size = SetEventSize(param.text, text != nullptr ? text->size() : 0);
    if (size > room) {
      Discard(message.text); // never fits this host's buffer
      continue;
    }
    if (m_forge.offset + size > capacity) {
      break;
    }
    [[maybe_unused]] const std::uint32_t before = m_forge.offset;
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_frame_time(&m_forge, 0);
    lv2_atom_forge_object(&m_forge, &frame, 0, m_uris.patch_set);
    lv2_atom_forge_key(&m_forge, m_uris.patch_property);
    lv2_atom_forge_urid(&m_forge, m_param_urids[static_cast<std::size_t>(message.param)]);
    lv2_atom_forge_key(&m_forge, m_uris.patch_value);
    if (param.text) {
      lv2_atom_forge_string(&m_forge, text != nullptr ? text->c_str() : "",
                            text != nullptr ? static_cast<std::uint32_t>(text->size()) : 0u);
    } else {
      lv2_atom_forge_int(&m_forge, message.integer);
    }
    lv2_atom_forge_pop(&m_forge, &frame);
    assert(m_forge.offset - before == size && "a notify event's size as the forge writes it");
    Discard(message.text);
  }
  // What did not fit waits for the next block.
  m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(taken));
  std::fill(m_pending_at.begin(), m_pending_at.end(), -1);
  for (std::size_t i = 0; i < m_pending.size(); ++i) {
    m_pending_at[static_cast<std::size_t>(m_pending[i].param)] = static_cast<std::int32_t>(i);
  }
  if (m_panel_changed && m_forge.offset + PANEL_EVENT_SIZE <= capacity) {
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_frame_time(&m_forge, 0);
    lv2_atom_forge_object(&m_forge, &frame, 0, m_uris.panel_changed);
    lv2_atom_forge_pop(&m_forge, &frame);
    m_panel_changed = false;
  }
  lv2_atom_forge_pop(&m_forge, &sequence);
}

// --- Ports, by kind ---------------------------------------------------------------------------

// What the audio side does with each kind of port. The message ports are read and written once a
// block, as its first and last steps (ReadMessages, WriteNotifications); no module has a control
// output yet, and the host would read nothing from one.
const std::array<Instance::PortSteps, Instance::PORT_KINDS> Instance::PORT_STEPS = {{
    /* SampleIn   */ {.read = &Instance::ReadSamples},
    /* SampleOut  */ {.write = &Instance::WriteSamples},
    /* ControlIn  */ {.open = &Instance::OpenControl, .block = &Instance::ReadControlPort},
    /* ControlOut */ {},
    /* MessageIn  */ {},
    /* MessageOut */ {},
}};

Instance::PortKind Instance::KindOf(const PortLayout& port) {
  if (port.type == PortType::CV || port.type == PortType::Audio) {
    return port.output ? PortKind::SampleOut : PortKind::SampleIn;
  }
  if (port.type == PortType::Control) {
    return port.output ? PortKind::ControlOut : PortKind::ControlIn;
  }
  return port.output ? PortKind::MessageOut : PortKind::MessageIn;
}

template <typename Step, typename... Args>
void Instance::EachPort(Step PortSteps::*step, Args... args) {
  for (const PortLayout& port : m_layout.ports) {
    if (const Step handler = PORT_STEPS[static_cast<std::size_t>(KindOf(port))].*step) {
      (this->*handler)(port, args...);
    }
  }
}

// A control input's value at activate is the first value of a processing pin, in place before
// its module opens. Editor-side pins hear of theirs once the editors are open (ReadControlPort).
void Instance::OpenControl(const PortLayout& port) {
  if (m_ports[port.index] == nullptr || !port.pin->IsAudio()) {
    return;
  }
  Unit& unit = *m_units[static_cast<std::size_t>(port.unit)];
  const float value = *static_cast<const float*>(m_ports[port.index]);
  if (std::isnan(value)) {
    return; // no value: the pin keeps its default
  }
  unit.Values()[static_cast<std::size_t>(port.pin->index)] = PortValue(port, value);
  unit.Port(port.pin->index) = {value, true};
}

// A control input's change takes effect at the block's first frame.
void Instance::ReadControlPort(const PortLayout& port) {
  if (m_ports[port.index] == nullptr) {
    return;
  }
  Unit& unit = *m_units[static_cast<std::size_t>(port.unit)];
  const float value = *static_cast<const float*>(m_ports[port.index]);
  Unit::PortState& state = unit.Port(port.pin->index);
  // A NaN is no value: the pin keeps the last one (and a NaN, unequal to itself, would be a
  // change at every block).
  if (std::isnan(value) || (state.seen && value == state.value)) {
    return;
  }
  // The first value a host gives a pin that an editor sets up is left to the editor when it
  // is only the port's default, and to the state when one was restored. A toggle of an editor
  // ("Randomise") acts on changes only: a session that stored it at 1 does not draw anew when
  // it is loaded, before or after the host restores the state.
  const bool first = !state.seen;
  const bool keep =
      first && (m_restored || port.toggled || (port.default_value && value == *port.default_value));
  state.seen = true;
  state.value = value;
  Message message;
  message.datatype = port.pin->datatype;
  message.pin = port.pin->index;
  message.unit = port.unit;
  const wvhost::WVValue v = PortValue(port, value);
  message.number = v.number;
  message.integer = v.integer;
  if (Unit::Slot* slot = unit.AtPosition(port.pin->position)) {
    unit.SetAudioValue(*slot, message, m_clock);
    message.kind = Message::HostSetsPin;
    message.audio_done = 1;
    Schedule(message);
  } else if (port.pin->IsOnEditor() && !keep) {
    message.kind = Message::HostSetsPin;
    Schedule(message);
  }
}

// A sample input's frames [offset, offset + frames) into its module's buffer; an unconnected one
// holds its last sample.
void Instance::ReadSamples(const PortLayout& port, std::uint32_t offset, std::int32_t frames) {
  const std::uint64_t t0 = m_clock;
  Unit::Slot* slot = m_units[static_cast<std::size_t>(port.unit)]->AtPosition(port.pin->position);
  const auto* in = static_cast<const float*>(m_ports[port.index]);
  if (slot == nullptr) {
    return;
  }
  float* buffer = slot->buffer.data();
  if (in == nullptr) {
    std::fill_n(buffer, frames, slot->previous);
  } else {
    std::memcpy(buffer, in + offset, static_cast<std::size_t>(frames) * sizeof(float));
  }
  // The input's status, from this block compared with the one before: one change is a change
  // at its frame, more are a running stream from the first, none after a running stream is
  // a stream that stands still again.
  std::int32_t first = -1;
  std::int32_t changes = 0;
  float previous = slot->previous;
  for (std::int32_t i = 0; i < frames; ++i) {
    if (!(buffer[i] == previous) || std::memcmp(&buffer[i], &previous, sizeof previous) != 0) {
      if (first < 0) {
        first = i;
      }
      if (++changes > 1) {
        break;
      }
    }
    previous = buffer[i];
  }
  slot->previous = buffer[frames - 1];
  Unit& unit = *m_units[static_cast<std::size_t>(port.unit)];
  const std::uint64_t at = t0 + static_cast<std::uint64_t>(std::max(first, 0));
  if (changes == 1) {
    unit.QueueStatus(*slot, ST_ONE_CHANGE, at);
  } else if (changes > 1 && slot->status != ST_RUNNING) {
    unit.QueueStatus(*slot, ST_RUNNING, at);
  } else if (changes == 0 && slot->status == ST_RUNNING) {
    unit.QueueStatus(*slot, ST_STATIC, t0);
  }
}

// A sample output's frames of the chunk just processed, to the port.
void Instance::WriteSamples(const PortLayout& port, std::uint32_t offset, std::int32_t frames) {
  auto* out = static_cast<float*>(m_ports[port.index]);
  Unit::Slot* slot = m_units[static_cast<std::size_t>(port.unit)]->AtPosition(port.pin->position);
  if (out != nullptr && slot != nullptr) {
    std::memcpy(out + offset, slot->buffer.data(),
                static_cast<std::size_t>(frames) * sizeof(float));
  }
}

// --- A host block ------------------------------------------------------------------------------

void Instance::Run(std::uint32_t frames) {
  StartOnFirstRun();
  ReturnFinishedTexts();
  if (m_resend.exchange(false)) {
    Message message;
    message.kind = Message::Resend;
    if (!Schedule(message)) {
      m_resend = true; // the host's queue is full: again at the next block
    }
  }
  ReadMessages();
  EachPort(&PortSteps::block);
  ProcessInChunks(frames);
  if (m_map != nullptr) {
    WriteNotifications();
  }
}

void Instance::StartOnFirstRun() {
  if (!m_opened) {
    Activate(); // a host that never activates
  }
  if (!m_editors_opening) {
    Message message;
    message.kind = Message::OpenEditors;
    m_editors_opening = Schedule(message); // a full queue: again at the next block
  }
}

// Texts the audio side is done with go back to the worker to be freed, all in one chain; when
// the host's queue does not take it, it waits for the next block.
void Instance::ReturnFinishedTexts() {
  if (m_garbage == nullptr) {
    return;
  }
  if (m_schedule == nullptr) {
    FreeChain(m_garbage); // no worker: everything runs here anyway
    m_garbage = nullptr;
    return;
  }
  Message message;
  message.kind = Message::Free;
  message.text = m_garbage;
  if (m_schedule->schedule_work(m_schedule->handle, sizeof message, &message) ==
      LV2_WORKER_SUCCESS) {
    m_garbage = nullptr;
  }
}

void Instance::ReadMessages() {
  if (m_map != nullptr && m_layout.control_port && m_ports[*m_layout.control_port] != nullptr) {
    ReadControl(static_cast<const LV2_Atom_Sequence*>(m_ports[*m_layout.control_port]));
  }
}

// The block in stretches of at most MAX_CHUNK frames: the sample inputs read, every module
// processed, the sample outputs written.
void Instance::ProcessInChunks(std::uint32_t frames) {
  for (std::uint32_t done = 0; done < frames;) {
    const auto n = static_cast<std::int32_t>(std::min<std::uint32_t>(frames - done, MAX_CHUNK));
    EachPort(&PortSteps::read, done, n);
    for (auto& unit : m_units) {
      unit->Process(m_clock, n);
    }
    EachPort(&PortSteps::write, done, n);
    m_clock += static_cast<std::uint64_t>(n);
    done += static_cast<std::uint32_t>(n);
  }
}

// Both sizes are 0 when the plug-in has no panel.
void Instance::PanelSize(std::int32_t& width, std::int32_t& height) {
  width = 0;
  height = 0;
  if (m_layout.panel_unit >= 0) {
    const Unit& unit = *m_units[static_cast<std::size_t>(m_layout.panel_unit)];
    width = unit.PanelWidth();
    height = unit.PanelHeight();
  }
}

bool Instance::PaintPanel(std::int32_t width, std::int32_t height, std::uint32_t* pixels) {
  if (m_layout.panel_unit < 0) {
    return false;
  }
  // Painting comes from the UI's thread, and the lock keeps it from meeting a worker call in the
  // same editor.
  std::lock_guard<std::recursive_mutex> lock(m_editor_side);
  return m_units[static_cast<std::size_t>(m_layout.panel_unit)]->Paint(width, height, pixels);
}

} // namespace wvlv2
