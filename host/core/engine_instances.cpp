// The patch engine: making instances and their editors, opening them, their accessors, and mouse
// input and painting on an editor.
#include "host/core/boundary.h"
#include "host/core/engine_impl.h"
#include "host/core/exception_text.h"
#include "host/core/platform.h"
#include "host/core/text_rules.h"
#include "host/core/values.h"

#include <algorithm>

namespace wvhost {

// ProcessBlock refills only unconnected inputs whose uniform flag is down, so raising it here
// spares the buffer from being written again until the constant changes.
void WVEngine::Impl::FillBuffer(PinState& p) {
  std::fill(p.buffer.begin(), p.buffer.end(), p.constant);
  p.uniform = true;
}

// MD_SAMPLE_RATE and MD_BLOCK_SIZE, the variables written, then MD_OPEN.
void WVEngine::Impl::OpenProcessing(State& s) {
  WVModuleRecord* record = s.record;
  // An instance added late starts at the engine's clock, not at 0: added after 4096 frames it
  // counts them as done, and Queue moves any earlier event up to frame 4096.
  s.clock = clock;
  s.done = clock;
  s.block_start = clock;
  record->dispatcher(record, MD_SAMPLE_RATE, 0, 0, nullptr, static_cast<float>(sample_rate));
  record->dispatcher(record, MD_BLOCK_SIZE, 0, block_size, nullptr, 0.0f);
  for (PinState& p : s.pins) {
    if (!p.info.IsAudio()) {
      continue;
    }
    if (p.info.datatype == DT_FSAMPLE) {
      if (p.info.IsInput() && p.source == nullptr) {
        // The value may have been set since DescribePins filled the buffer with the default, so
        // the constant is taken again.
        p.constant = p.value.number;
        FillBuffer(p);
      }
      // A connected input is bound to its own buffer too, because PrepareBlock copies the source's
      // samples into it.
      kit::BindBuffer(p.variable, p.buffer.data());
    } else if (p.info.IsInput()) {
      WriteVariable(s, p, p.value);
    }
  }
  // Set before the call, so that whatever the module asks of the host from within MD_OPEN finds
  // the instance marked as opened.
  s.opened = true;
  record->dispatcher(record, MD_OPEN, 0, 0, nullptr, 0.0f);
  // Read only after MD_OPEN, so a function the module installs while opening is the one called.
  // Without one, the idle flag makes RunBlock hold the outputs instead of calling null.
  s.process = record->process_function;
  s.slow.idle = s.process == nullptr;
}

void WVEngine::Impl::OpenEditor(State& s) {
  if (s.editor == nullptr || s.editor->dispatcher == nullptr) {
    return;
  }
  s.editor_opened = true;
  // What the editor writes while opening takes effect at the engine's clock. The old frame is put
  // back because an instance can be added from a scheduled call, whose action still needs its own.
  const std::uint64_t saved = ui_clock;
  ui_clock = clock;
  s.editor->dispatcher(s.editor, GD_OPEN, s.restored ? 1 : 0, 0, nullptr, 0.0f);
  ui_clock = saved;
}

// Every processing input hears of its first value.
void WVEngine::Impl::FirstEvents(State& s) {
  for (PinState& p : s.pins) {
    if (!p.info.IsAudio() || !p.info.IsInput()) {
      continue;
    }
    if (p.info.datatype == DT_FSAMPLE && p.source != nullptr) {
      const PinState& from = p.source->pins[static_cast<std::size_t>(p.source_pin)];
      // No payload: the samples arrive through the block copy. A source in any state but running
      // is announced as a single change.
      QueueStatus(s, p, from.status == ST_RUNNING ? ST_RUNNING : ST_ONE_CHANGE, clock, nullptr);
    } else {
      // The value travels with the event, and Deliver writes it to the pin's variable before the
      // module hears of it.
      QueueStatus(s, p, ST_ONE_CHANGE, clock, &p.value);
    }
  }
}

// Values of outputs other than audio reach the inputs connected to them.
void WVEngine::Impl::CarryCurrentValues() {
  for (const auto& instance : instances) {
    State& s = instance->HostState();
    for (PinState& p : s.pins) {
      // DT_FSAMPLE outputs are left out because the block walk copies their buffers to the
      // connected inputs in every block.
      if (p.info.IsOutput() && p.info.datatype != DT_FSAMPLE) {
        CarryToDestinations(p, p.value, clock);
      }
    }
  }
}

// Editor-side pins set before the start that an editor's open changed get their set value
// again, as a change the editor hears of.
void WVEngine::Impl::ReapplyUserValues(State& s) {
  for (PinState& p : s.pins) {
    // A pin whose value survived the open is skipped, so its editor hears of no needless change.
    // Set to 0.7 beforehand and changed to 0.2 by GD_OPEN, a pin goes back to 0.7 here.
    if (p.user_set && p.info.IsOnEditor() && !(p.value == p.user_value)) {
      UserSet(s, p, p.user_value, clock);
    }
  }
}

void WVEngine::Impl::SendMouse(State& s, WVMouseAction action, std::int32_t x, std::int32_t y) {
  if (s.editor == nullptr || s.editor->dispatcher == nullptr) {
    return;
  }
  // Any action other than Down and Move is sent as GD_MOUSE_UP.
  const std::int32_t opcode = action == WVMouseAction::Down   ? GD_MOUSE_DOWN
                              : action == WVMouseAction::Move ? GD_MOUSE_MOVE
                                                              : GD_MOUSE_UP;
  s.editor->dispatcher(s.editor, opcode, x, y, &s.window, 0.0f);
  DrainNotices();
}

// --- WVInstance
// -----------------------------------------------------------------------------------

WVInstance::WVInstance(std::unique_ptr<State> state) : m_state(std::move(state)) {}

// Closes the editor before the processing side it belongs to, and unregisters each record only
// after its close call has returned. The state itself is unregistered last, since both records
// were made with its address as their host pointer.
WVInstance::~WVInstance() {
  State& s = *m_state;
  if (s.editor != nullptr) {
    if (s.editor->dispatcher != nullptr) {
      s.editor->dispatcher(s.editor, GD_CLOSE, 0, 0, nullptr, 0.0f);
    }
    kit::Unregister(s.editor);
  }
  if (s.record != nullptr) {
    // Sent even if MD_OPEN never was, as when the patch is destroyed before its start. The
    // dispatcher needs no test, because AddInstance refuses a record without one.
    s.record->dispatcher(s.record, MD_CLOSE, 0, 0, nullptr, 0.0f);
    kit::Unregister(s.record);
  }
  kit::UnregisterHost(&s);
}

const std::string& WVInstance::Name() const {
  return m_state->name;
}
const WVDeliverable& WVInstance::Deliverable() const {
  return *m_state->deliverable;
}
const std::vector<WVPinInfo>& WVInstance::Pins() const {
  return m_state->infos;
}

// Answers null for an unknown name and the first match if a name occurs twice. The pointer leads
// into the instance's own list and must not outlive the instance.
const WVPinInfo* WVInstance::FindPin(std::string_view name) const {
  for (const WVPinInfo& info : m_state->infos) {
    if (info.name == name) {
      return &info;
    }
  }
  return nullptr;
}

const WVPinInfo& WVInstance::Pin(std::string_view name) const {
  // An index into pins also fits infos, because DescribePins appends to both together.
  return m_state->infos[static_cast<std::size_t>(WVEngine::Impl::PinIndex(*m_state, name))];
}

bool WVInstance::HasEditor() const {
  return m_state->editor != nullptr;
}
std::int32_t WVInstance::PanelWidth() const {
  return m_state->window.width;
}
std::int32_t WVInstance::PanelHeight() const {
  return m_state->window.height;
}
// Changes only the host's record of the size and sends the editor nothing: it sees the new size
// with the next mouse or paint call.
void WVInstance::SetPanelSize(std::int32_t width, std::int32_t height) {
  m_state->window.width = width;
  m_state->window.height = height;
}
bool WVInstance::MouseCaptured() const {
  return m_state->captured;
}
bool WVInstance::Sleeping() const {
  return m_state->slow.sleeping;
}
std::uint64_t WVInstance::ProcessCalls() const {
  return m_state->process_calls;
}
std::uint64_t WVInstance::EventsDelivered() const {
  return m_state->events_delivered;
}
std::uint64_t WVInstance::RedrawRequests() const {
  return m_state->redraws;
}

const WVPinCounters& WVInstance::Counters(std::string_view pin) const {
  return m_state->pins[static_cast<std::size_t>(WVEngine::Impl::PinIndex(*m_state, pin))].counters;
}

// A raised flag makes the slow word non-zero, which sends the instance's blocks through
// ProcessBlock, where calls are timed. Switching it off keeps the total gathered so far.
void WVInstance::SetTiming(bool on) {
  m_state->slow.timing = on;
}
std::uint64_t WVInstance::ProcessNanoseconds() const {
  return m_state->process_ns;
}
void WVInstance::SetTracing(bool on) {
  m_state->slow.tracing = on;
}
const std::vector<WVProcessCall>& WVInstance::ProcessTrace() const {
  return m_state->process_trace;
}
const std::vector<WVEventRecord>& WVInstance::EventTrace() const {
  return m_state->event_trace;
}
WVModuleRecord* WVInstance::Record() const {
  return m_state->record;
}
WVGuiRecord* WVInstance::EditorRecord() const {
  return m_state->editor;
}

// The instance's pins as it describes them, each at its default value, with a buffer per
// processing-side DT_FSAMPLE pin.
void WVEngine::Impl::DescribePins(State& s) {
  const WVDeliverable& deliverable = *s.deliverable;
  for (kit::WVPinDescription& description : kit::ReadPinDescriptions(s.record)) {
    PinState p;
    p.info = description.info;
    p.variable = description.props.variable_ptr;
    bool unreadable = false;
    p.value = detail::DefaultValue(p.info, &unreadable);
    // An unreadable default only warns: the pin stays, with the value DefaultValue gave it.
    if (unreadable) {
      Warn("pin " + Quote(p.info.name) + " of " + deliverable.Identity().name +
           " has a default text that does not read as its type: " +
           Quote(p.info.default_text.value_or("")));
    }
    if (p.info.IsAudio()) {
      // Positions count audio pins only. With pins 0 and 2 audio and pin 1 not, by_position
      // becomes {0, 2}, so position 1 means declared index 2.
      s.by_position.push_back(p.info.index);
      if (p.info.datatype == DT_FSAMPLE) {
        p.buffer.assign(static_cast<std::size_t>(block_size), p.value.number);
        p.constant = p.value.number;
        p.uniform = true;
      }
    }
    s.infos.push_back(p.info);
    s.pins.push_back(std::move(p));
  }
  // A second loop, because these pointers lead into s.pins: taken while the vector still grew,
  // they would dangle after a reallocation. For the same reason no pin may be added later. Pins
  // without a buffer, those not on the processing side, stay out.
  for (PinState& p : s.pins) {
    if (p.info.datatype == DT_FSAMPLE && !p.buffer.empty()) {
      s.sample_pins.push_back(&p);
      (p.info.IsOutput() ? s.sample_outputs : s.sample_inputs).push_back(&p);
    }
  }
}

// An editor where makeModule(0, 2) answers a record that has the magic number and a dispatcher.
void WVEngine::Impl::MakeEditor(State& s) {
  {
    // The inner braces end this guard as soon as makeModule returns, before the record is
    // registered.
    kit::WVConstructing constructing(&s, kit::WVSide::Editor, true);
    s.editor =
        static_cast<WVGuiRecord*>(s.deliverable->MakeModule()(0, 2, kit::EditorCallback(), &s));
  }
  // A null answer simply means that there is no editor, and gives no warning.
  if (s.editor != nullptr) {
    kit::Register(s.editor, &s, kit::WVSide::Editor);
    if (s.editor->magic != WV_GUI_MAGIC || s.editor->dispatcher == nullptr) {
      Warn("instance '" + s.name + "': the editor record lacks the magic number or the " +
           "dispatcher; the instance has no editor");
      kit::Unregister(s.editor);
      s.editor = nullptr; // not a record the host can close
    }
  }
}

WVInstance& WVEngine::AddInstance(const std::string& name,
                                  std::shared_ptr<const WVDeliverable> deliverable,
                                  const WVInstanceOptions& options) {
  Impl& impl = *m_impl;
  if (deliverable == nullptr) {
    throw WVHostError("instance '" + name + "' has no deliverable");
  }
  // A full stop separates instance and pin in names such as "osc.freq", so an instance name
  // holding one would be ambiguous.
  if (name.empty() || name.find('.') != std::string::npos) {
    throw WVHostError("instance name '" + name + "' must not be empty or hold a full stop");
  }
  if (FindInstance(name) != nullptr) {
    throw WVHostError("there is already an instance named " + Quote(name));
  }
  auto state = std::make_unique<State>();
  // The reference stays valid after the unique_ptr is moved into the instance below, since the
  // State itself does not move. The module holds its address as well.
  State& s = *state;
  s.patch = &impl;
  s.name = name;
  s.deliverable = deliverable;
  s.window = {options.panel_width, options.panel_height};
  s.restored = options.restored;

  try {
    kit::WVConstructing constructing(&s, kit::WVSide::Processing, true);
    s.record =
        static_cast<WVModuleRecord*>(deliverable->MakeModule()(0, 1, &kit::ProcessingCallback, &s));
  } catch (...) {
    kit::UnregisterHost(&s);
    throw WVHostError("instance '" + name + "': " + deliverable->Path() +
                      ": makeModule(0, 1) threw " + CurrentExceptionText());
  }
  if (s.record == nullptr) {
    throw WVHostError("instance '" + name + "': " + deliverable->Path() +
                      " answers makeModule(0, 1) with null");
  }
  // Refusing a null dispatcher here is what lets OpenProcessing and the destructor call it
  // untested.
  if (s.record->magic != WV_MODULE_MAGIC || s.record->dispatcher == nullptr) {
    kit::Unregister(s.record);
    throw WVHostError("instance '" + name + "': " + deliverable->Path() +
                      " answers makeModule(0, 1) with a record that lacks the magic number or " +
                      "the dispatcher");
  }
  kit::Register(s.record, &s, kit::WVSide::Processing);
  // From here on the instance owns the records and closes them, also when this throws.
  auto instance = std::make_unique<WVInstance>(std::move(state));

  impl.DescribePins(s);
  impl.MakeEditor(s);

  WVInstance& added = *instance;
  impl.instances.push_back(std::move(instance));
  impl.by_name.emplace(added.Name(), &added);
  // The steps made for the old order lack this instance. Render tests the flag after running a
  // block's actions, so an instance added by a scheduled call already takes part in that block.
  impl.order_valid = false;
  // The same sequence as Start, for one instance. Carrying current values is left out because a
  // new instance has no connections yet. The first events come last, so that they hold the values
  // left by the editor's opening.
  if (impl.started) {
    impl.OpenProcessing(s);
    impl.OpenEditor(s);
    impl.ReapplyUserValues(s);
    impl.DrainNotices();
    impl.FirstEvents(s);
  }
  return added;
}

void WVEngine::Mouse(std::string_view instance, WVMouseAction action, std::int32_t x,
                     std::int32_t y) {
  Impl& impl = *m_impl;
  State& s = impl.Find(instance);
  if (s.editor == nullptr) {
    throw WVHostError("instance '" + s.name + "' (" + s.deliverable->Identity().name +
                      ") has no editor");
  }
  Start();
  const std::uint64_t saved = impl.ui_clock;
  // Inside a scheduled call this is the action's frame, not the block's start: for a call at frame
  // 100 in a block from 64, the click takes effect at 100.
  impl.ui_clock = impl.Now();
  impl.SendMouse(s, action, x, y);
  impl.ui_clock = saved;
}

WVImage WVEngine::Paint(std::string_view instance, std::uint32_t background) {
  const WVInstance& target = GetInstance(instance);
  WVImage plain;
  plain.width = target.PanelWidth();
  plain.height = target.PanelHeight();
  // Each side is raised to at least 0 before the cast, as a negative one would become a huge size.
  // Multiplying as size_t keeps 50000 x 50000 from overflowing 32 bits. The mask drops the top
  // byte: 0xFF336699 fills with 0x336699.
  plain.pixels.assign(static_cast<std::size_t>(std::max(plain.width, 0)) *
                          static_cast<std::size_t>(std::max(plain.height, 0)),
                      background & 0x00FFFFFFu);
  return Paint(instance, plain);
}

WVImage WVEngine::Paint(std::string_view instance, const WVImage& background) {
  Impl& impl = *m_impl;
  State& s = impl.Find(instance);
  if (s.editor == nullptr) {
    throw WVHostError("instance '" + s.name + "' (" + s.deliverable->Identity().name +
                      ") has no editor to paint");
  }
  if (background.width != s.window.width || background.height != s.window.height) {
    throw WVHostError("the background for the panel of '" + s.name + "' is " +
                      std::to_string(background.width) + " x " + std::to_string(background.height) +
                      ", the panel " + std::to_string(s.window.width) + " x " +
                      std::to_string(s.window.height));
  }
  // Comes after the checks, so a refused paint does not start the patch.
  Start();
  WVImage image;
  image.width = s.window.width;
  image.height = s.window.height;
  std::string reason;
  const bool painted = platform::PaintSurface(
      s.window.width, s.window.height, background.pixels,
      [&](std::int32_t hdc) {
        // The dispatcher is known to be there, since MakeEditor drops an editor without one.
        // Notices raised by painting are drained before the surface is finished.
        s.editor->dispatcher(s.editor, GD_PAINT, hdc, 0, &s.window, 0.0f);
        impl.DrainNotices();
      },
      image.pixels, reason);
  if (!painted) {
    throw WVHostError("cannot paint the editor of '" + s.name + "': " + reason);
  }
  return image;
}

} // namespace wvhost
