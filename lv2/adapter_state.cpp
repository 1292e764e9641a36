// The editor side of an LV2 instance: the worker's jobs, values carried between the modules of
// a plug-in and to the processing sides, the parameters the host reads, and the plug-in's state.
#include "adapter.h"

#include "host/core/values.h"

#include <lv2/state/state.h>

#include <cstring>

namespace wvlv2 {

using wvhost::WVValue;

namespace {

// The key of a patch-stored pin that no parameter carries.
std::string StoredPinUri(const PluginLayout& layout, int unit, const wvhost::WVPinInfo& pin) {
  // Save and Restore both build their keys here, so a change to the format makes values stored
  // under the old key impossible to find. A unit named "osc" with a pin whose Symbol is "seed"
  // gives the layout's uri followed by "#stored_osc_seed".
  return layout.uri + "#stored_" + layout.units[static_cast<std::size_t>(unit)].name + "_" +
         Symbol(pin.name);
}

// Save and Restore ask this so that a pin with a parameter is stored under the parameter's key
// only, not a second time as a stored pin.
bool HasParam(const PluginLayout& layout, int unit, std::int32_t declared) {
  for (const ParamLayout& param : layout.params) {
    if (param.unit == unit && param.pin->index == declared) {
      return true;
    }
  }
  return false;
}

} // namespace

// A job is a Message, followed by text bytes if it has any. Jobs that concern the whole instance
// are handled first, those for one unit after the unit number has been checked. HostGets comes
// after that check, so its message needs a valid unit even though the answer covers all
// parameters.
void Instance::Work(const void* data, std::uint32_t size) {
  if (size < sizeof(Message)) {
    return;
  }
  // The bytes are copied out because data carries no promise of being aligned for a Message.
  Message message;
  std::memcpy(&message, data, sizeof message);
  // The text's length follows from the job's size, not from a terminator; a job of exactly sizeof
  // message gives an empty text.
  const std::string text(static_cast<const char*>(data) + sizeof message, size - sizeof message);
  const bool known_unit =
      message.unit >= 0 && static_cast<std::size_t>(message.unit) < m_units.size();
  if (message.kind == Message::Free) {
    FreeChain(message.text);
    return;
  }
  // This runs before every kind of job except Free. For Resend it is the whole job.
  SendUnsent();
  if (message.kind == Message::Resend) {
    return;
  }
  if (message.kind == Message::TooLong) {
    // For this kind, integer holds the length in bytes of the text that was refused, which goes
    // into the log line.
    if (message.param >= 0 && static_cast<std::size_t>(message.param) < m_layout.params.size()) {
      const ParamLayout& param = m_layout.params[static_cast<std::size_t>(message.param)];
      RefuseText(param.uri, static_cast<std::size_t>(message.integer));
      // The host shows what it set: it hears the value kept.
      NotifyParam(param.unit, param.pin->index,
                  m_units[static_cast<std::size_t>(param.unit)]
                      ->Values()[static_cast<std::size_t>(param.pin->index)]);
    }
    return;
  }
  if (message.kind == Message::OpenEditors) {
    // Each editor learns here whether it opens on restored state, so a Restore has to come before
    // this job to count.
    for (auto& unit : m_units) {
      unit->OpenEditor(m_restored);
    }
    return;
  }
  if (!known_unit) {
    return;
  }
  Unit& unit = *m_units[static_cast<std::size_t>(message.unit)];
  const auto& pins = unit.Deliverable().Pins();
  switch (message.kind) {
  case Message::HostSetsPin: {
    if (message.pin < 0 || static_cast<std::size_t>(message.pin) >= pins.size()) {
      return;
    }
    WVValue value;
    value.datatype = message.datatype;
    value.integer = message.integer;
    value.number = message.number;
    value.text = text;
    value =
        wvhost::detail::ConvertValue(value, pins[static_cast<std::size_t>(message.pin)].datatype);
    // Arrive is left to the other branch: calling it here would send the value back through
    // ToAudio to the side it came from.
    if (message.audio_done != 0) {
      // The processing side has it already, from its control port: the editor side and the
      // parameters follow.
      unit.Values()[static_cast<std::size_t>(message.pin)] = value;
      NotifyParam(message.unit, message.pin, value);
    } else {
      HostSets(message.unit, message.pin, value);
    }
    break;
  }
  case Message::HostGets:
    for (const ParamLayout& param : m_layout.params) {
      NotifyParam(param.unit, param.pin->index,
                  m_units[static_cast<std::size_t>(param.unit)]
                      ->Values()[static_cast<std::size_t>(param.pin->index)]);
    }
    break;
  case Message::Mouse:
    unit.MouseEvent(message.integer, message.x, message.y);
    break;
  case Message::DspReport:
    // A report names no pin. Its integer goes to each pin of the unit that hears reports, and from
    // there on to the editor and over links like any arriving value.
    for (const wvhost::WVPinInfo& pin : pins) {
      if (pin.HearsReports()) {
        WVValue value;
        value.datatype = pin.datatype;
        value.integer = message.integer;
        Arrive(message.unit, pin.index, value);
      }
    }
    break;
  default:
    break;
  }
}

// This only writes to the log, and does nothing without one. Keeping the old value is up to the
// callers, which return without storing the text.
void Instance::RefuseText(const std::string& uri, std::size_t size) {
  if (m_log != nullptr) {
    m_log->printf(m_log->handle, m_uris.log_warning,
                  "%s: a text of %zu bytes refused, longer than the %zu a text may have; the "
                  "value stays as it was\n",
                  uri.c_str(), size, MAX_TEXT);
  }
}

// Arrive does not tell the host about the pin it is called for, so callers with a parameter to
// update add NotifyParam themselves, as here and in Carry.
void Instance::HostSets(int unit, std::int32_t declared, const WVValue& value) {
  Arrive(unit, declared, value);
  NotifyParam(unit, declared, value);
}

// Brings a value to a pin from outside its own editor. The value is stored before anyone is told,
// because an editor that hears of the change may read the pin back at once. The index is not
// checked here, so callers must pass a valid one.
void Instance::Arrive(int unit, std::int32_t declared, const WVValue& value) {
  Unit& u = *m_units[static_cast<std::size_t>(unit)];
  const wvhost::WVPinInfo& pin = u.Deliverable().Pins()[static_cast<std::size_t>(declared)];
  const WVValue converted = wvhost::detail::ConvertValue(value, pin.datatype);
  u.Values()[static_cast<std::size_t>(declared)] = converted;
  if (pin.IsAudio()) {
    ToAudio(unit, declared, converted);
  }
  if (pin.IsOnEditor()) {
    u.PinChanged(declared);
  }
  // The editor may have rewritten the pin during PinChanged, but converted is a copy, so the links
  // still carry the value that arrived. Carry calls Arrive on the far pin, which lets a value
  // travel through a chain of units.
  if (pin.IsOutput()) {
    Carry(unit, declared, converted);
  }
}

// Handles a write by the unit's own editor. Unit::EditorWrites has already stored the value, so
// unlike Arrive this neither stores nor converts it.
void Instance::EditorWrote(int unit, std::int32_t declared, const WVValue& value) {
  Unit& u = *m_units[static_cast<std::size_t>(unit)];
  const wvhost::WVPinInfo& pin = u.Deliverable().Pins()[static_cast<std::size_t>(declared)];
  // An editor hears of its own write, as it does in the host application (a gate row seeds its
  // random generator from the "SEED" it gives itself); a chain of such echoes is cut short.
  if (m_echo_depth < 8) {
    // The depth counts nested writes. If an editor answers every change with another write, the
    // first eight are echoed and the ninth is not, which ends the nesting. That ninth write still
    // reaches the processing side, the links and the parameters.
    ++m_echo_depth;
    u.PinChanged(declared);
    --m_echo_depth;
  }
  if (pin.IsAudio()) {
    ToAudio(unit, declared, value);
  }
  if (pin.IsOutput()) {
    Carry(unit, declared, value);
  }
  NotifyParam(unit, declared, value);
}

// Links are matched by unit and pin name, and one output may feed several of them. The value goes
// out in the sender's type, and Arrive converts it to the type of each receiving pin.
void Instance::Carry(int unit, std::int32_t declared, const WVValue& value) {
  const std::string& unit_name = m_layout.units[static_cast<std::size_t>(unit)].name;
  const std::string& pin_name = m_units[static_cast<std::size_t>(unit)]
                                    ->Deliverable()
                                    .Pins()[static_cast<std::size_t>(declared)]
                                    .name;
  for (const LinkDef& link : m_layout.links) {
    if (link.from_unit != unit_name || link.from_pin != pin_name) {
      continue;
    }
    const int to = UnitIndex(link.to_unit);
    // A link whose target unit or pin does not exist leaves pin null and is passed over silently.
    const wvhost::WVPinInfo* pin =
        to < 0 ? nullptr
               : m_units[static_cast<std::size_t>(to)]->Deliverable().FindPin(link.to_pin);
    if (pin != nullptr) {
      Arrive(to, pin->index, value);
      NotifyParam(to, pin->index, value);
    }
  }
}

void Instance::ToAudio(int unit, std::int32_t declared, const WVValue& value) {
  const wvhost::WVPinInfo& pin = m_units[static_cast<std::size_t>(unit)]
                                     ->Deliverable()
                                     .Pins()[static_cast<std::size_t>(declared)];
  if (pin.datatype == DT_FSAMPLE) {
    return; // sample pins are the ports' business
  }
  Message message;
  message.kind = Message::AudioSet;
  message.unit = unit;
  // The processing side numbers its pins by position, not by declared index. With an editor-only
  // pin declared first (position -1), the pin declared at index 1 may have position 0, and 0 is
  // what must be sent.
  message.pin = pin.position;
  message.datatype = pin.datatype;
  message.integer = value.integer;
  message.number = value.number;
  if (pin.datatype == DT_TEXT) {
    // A Message is copied as plain bytes, so it carries a pointer to the text instead of a string.
    // Work's Free job is where such pointers are handed to FreeChain.
    message.text = NewText(value.text);
  }
  Respond(message);
}

// Sends the host one message for each parameter bound to this pin, and nothing if there is none.
// Only the integer and, for text parameters, the text are sent; value.number is not.
void Instance::NotifyParam(int unit, std::int32_t declared, const WVValue& value) {
  for (std::size_t i = 0; i < m_layout.params.size(); ++i) {
    const ParamLayout& param = m_layout.params[i];
    if (param.unit != unit || param.pin->index != declared) {
      continue;
    }
    Message message;
    message.kind = Message::Notify;
    message.param = static_cast<std::int32_t>(i);
    message.integer = value.integer;
    if (param.text) {
      message.text = NewText(value.text);
    }
    Respond(message);
  }
}

bool Instance::Save(LV2_State_Store_Function store, LV2_State_Handle handle) {
  if (m_map == nullptr) {
    return false;
  }
  // Restore takes the same lock, so saving and restoring cannot interleave.
  std::lock_guard<std::recursive_mutex> lock(m_editor_side);
  const std::uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
  bool ok = true;
  for (std::size_t i = 0; i < m_layout.params.size(); ++i) {
    const ParamLayout& param = m_layout.params[i];
    const WVValue& value = m_units[static_cast<std::size_t>(param.unit)]
                               ->Values()[static_cast<std::size_t>(param.pin->index)];
    if (param.text) {
      // The store call stands before "&& ok" on purpose: the other way round, one failure would
      // skip storing everything after it. The size counts the terminating zero, so "abc" is stored
      // as 4 bytes.
      ok = store(handle, m_param_urids[i], value.text.c_str(), value.text.size() + 1,
                 m_uris.atom_string, flags) == LV2_STATE_SUCCESS &&
           ok;
    } else {
      const std::int32_t integer = value.integer;
      ok = store(handle, m_param_urids[i], &integer, sizeof integer, m_uris.atom_int, flags) ==
               LV2_STATE_SUCCESS &&
           ok;
    }
  }
  // Patch-stored pins that no parameter carries.
  for (std::size_t u = 0; u < m_units.size(); ++u) {
    for (const wvhost::WVPinInfo& pin : m_units[u]->Deliverable().Pins()) {
      // Only integers are written below, so text, sample and float pins are left out. Restore
      // repeats this test, and the two must be changed together.
      if ((pin.flags & IO_PATCH_STORE) == 0 || HasParam(m_layout, static_cast<int>(u), pin.index) ||
          pin.datatype == DT_TEXT || pin.datatype == DT_FSAMPLE || pin.datatype == DT_FLOAT) {
        continue;
      }
      const std::int32_t integer =
          m_units[u]->Values()[static_cast<std::size_t>(pin.index)].integer;
      const std::string key = StoredPinUri(m_layout, static_cast<int>(u), pin);
      ok = store(handle, m_map->map(m_map->handle, key.c_str()), &integer, sizeof integer,
                 m_uris.atom_int, flags) == LV2_STATE_SUCCESS &&
           ok;
    }
  }
  return ok;
}

// A key that is absent or has the wrong type leaves its pin as it is and is not an error: the
// result is false only when there is no URID map.
bool Instance::Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
  if (m_map == nullptr) {
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(m_editor_side);
  // The earlier setting is kept and put back at the end, so a Restore that starts with it already
  // on does not switch it off.
  const bool direct = m_direct;
  m_direct = true; // the host does not run the instance while it restores it
  // Returns true only when value has been filled from data of the expected type; on false the
  // caller must not use it. The uri serves only to name a refused text in the log.
  const auto read = [&](LV2_URID key, bool text, WVValue& value, const std::string* uri) {
    std::size_t size = 0;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    const void* data = retrieve(handle, key, &size, &type, &flags);
    if (data == nullptr) {
      return false;
    }
    // A state that holds a value makes the editors open as restored ones (a host may restore
    // an empty state before anything else happens).
    m_restored = m_restored || !m_opened;
    if (text && type == m_uris.atom_string) {
      // The length is bounded by size, so a text stored without a terminator is read no further
      // than its data. A text of exactly MAX_TEXT bytes is accepted.
      const std::size_t length = strnlen(static_cast<const char*>(data), size);
      if (length > MAX_TEXT) {
        RefuseText(*uri, length);
        return false;
      }
      value.datatype = DT_TEXT;
      value.text.assign(static_cast<const char*>(data),
                        strnlen(static_cast<const char*>(data), size));
      return true;
    }
    if (!text && type == m_uris.atom_int && size == sizeof(std::int32_t)) {
      value.datatype = DT_INT;
      std::memcpy(&value.integer, data, sizeof value.integer);
      return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < m_layout.params.size(); ++i) {
    const ParamLayout& param = m_layout.params[i];
    WVValue value;
    if (read(m_param_urids[i], param.text, value, &param.uri)) {
      HostSets(param.unit, param.pin->index, value);
    }
  }
  for (std::size_t u = 0; u < m_units.size(); ++u) {
    for (const wvhost::WVPinInfo& pin : m_units[u]->Deliverable().Pins()) {
      // This is Save's test with one addition: an output that is not editor-only is skipped, so a
      // value stored for it is not applied.
      if ((pin.flags & IO_PATCH_STORE) == 0 || HasParam(m_layout, static_cast<int>(u), pin.index) ||
          pin.datatype == DT_TEXT || pin.datatype == DT_FSAMPLE || pin.datatype == DT_FLOAT ||
          (pin.IsOutput() && !pin.IsEditorOnly())) {
        continue;
      }
      const std::string key = StoredPinUri(m_layout, static_cast<int>(u), pin);
      WVValue value;
      // Arrive is enough here, without HostSets, since the test above leaves only pins that have
      // no parameter to notify.
      if (read(m_map->map(m_map->handle, key.c_str()), false, value, &key)) {
        Arrive(static_cast<int>(u), pin.index, value);
      }
    }
  }
  m_direct = direct;
  return true;
}

} // namespace wvlv2
