// What the render thread publishes for the page: the layout of a new or restarted session, and
// the updates of values, panels, signals and sound that every stream reads.
#include "host/serve/serve_bench.h"

#include "host/patchfile/text.h"
#include "host/render/outputs.h"
#include "host/render/panels.h"

#include <algorithm>
#include <limits>

namespace wvhost {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Updates kept for streams that lag, at most so many and, beside the last, so many bytes (an
// update carries every text an edit changed, which may be hundreds of kilobytes); a stream further
// behind starts over from the current state.
constexpr std::size_t HISTORY = 256;
constexpr std::size_t HISTORY_BYTES = std::size_t{16} << 20;

// A panel as RGBA bytes for a canvas (the host's pixels are 0x00BBGGRR).
json PanelJson(const WVImage& image) {
  std::vector<std::uint8_t> rgba(image.pixels.size() * 4);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const std::uint32_t p = image.pixels[i];
    rgba[i * 4 + 0] = static_cast<std::uint8_t>(p & 0xFF);
    rgba[i * 4 + 1] = static_cast<std::uint8_t>((p >> 8) & 0xFF);
    rgba[i * 4 + 2] = static_cast<std::uint8_t>((p >> 16) & 0xFF);
    rgba[i * 4 + 3] = 255;
  }
  return {
      {"width", image.width}, {"height", image.height}, {"rgba", Base64(rgba.data(), rgba.size())}};
}

json Choices(const WVPinInfo& pin) {
  json out = json::array();
  for (const std::string& text : ChoiceTexts(pin)) {
    const auto eq = text.rfind('=');
    if (eq == std::string::npos) {
      out.push_back({text, std::stoi(text)});
    } else {
      out.push_back({text.substr(0, eq), std::stoi(text.substr(eq + 1))});
    }
  }
  return out;
}

} // namespace

std::string Base64(const void* data, std::size_t size) {
  static const char* const BASE64_DIGITS =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3) {
    const unsigned v = static_cast<unsigned>(bytes[i]) << 16 |
                       (i + 1 < size ? static_cast<unsigned>(bytes[i + 1]) << 8 : 0u) |
                       (i + 2 < size ? static_cast<unsigned>(bytes[i + 2]) : 0u);
    out += BASE64_DIGITS[(v >> 18) & 63];
    out += BASE64_DIGITS[(v >> 12) & 63];
    out += i + 1 < size ? BASE64_DIGITS[(v >> 6) & 63] : '=';
    out += i + 2 < size ? BASE64_DIGITS[v & 63] : '=';
  }
  return out;
}

void Bench::Reset() {
  ResetRenderState();
  json layout = Layout();
  std::lock_guard lock(m_publish_mutex);
  m_layout = std::move(layout);
  m_panels.clear();
  m_values_json = json::object();
  // Streams that read the restart start over with the new layout.
  m_history.clear();
  m_history_bytes = 0;
  ++m_seq;
  m_dirty = true;
}

void Bench::Relayout() {
  json layout = Layout();
  std::lock_guard lock(m_publish_mutex);
  m_layout = std::move(layout);
  m_history.clear();
  m_history_bytes = 0;
  ++m_seq;
  m_dirty = true;
}

void Bench::ResetRenderState() {
  const LoadedPatch& loaded = m_session.Loaded();
  const double rate = m_session.Patch().SampleRate();
  m_column = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(rate / 100.0));
  m_signal_frame = 0;
  m_audio_frame = 0;
  m_redraws.clear();
  m_values.clear();
  m_playing = false;
  m_late = 0;
  m_voice.reset();
  // Watches of the pins the patch (loaded again) still has start over with the new clock.
  std::erase_if(m_watches, [&](const Watched& w) {
    const WVInstance* instance = m_session.Patch().FindInstance(w.instance);
    const WVPinInfo* pin = instance != nullptr ? instance->FindPin(w.pin) : nullptr;
    return pin == nullptr || !pin->IsOutput() || pin->datatype == DT_TEXT;
  });
  for (Watched& w : m_watches) {
    w.from = m_session.Clock();
    w.values.clear();
  }
  m_cost_ns.clear();
  m_cost_clock = m_session.Clock();
  m_cost = json();
  if (loaded.voice) {
    m_voice.emplace(rate, VoiceSettingsOf(*loaded.voice));
  }
  Rebase();
}

json Bench::Layout() const {
  WVEngine& patch = m_session.Patch();
  const LoadedPatch& loaded = m_session.Loaded();
  json instances = json::array();
  for (const std::string& name : loaded.instances) {
    const WVInstance& instance = patch.GetInstance(name);
    json pins = json::array();
    for (const WVPinInfo& pin : instance.Pins()) {
      json p = {{"name", pin.name},
                {"direction", DirectionName(pin.direction)},
                {"type", DataTypeName(pin.datatype)},
                {"settable", m_session.Settable(instance, pin)},
                // A pin private to the module and the host (a module's own step report, say):
                // shown, never offered for editing.
                {"private", (pin.flags & IO_PRIVATE) != 0}};
      if (pin.datatype == DT_ENUM) {
        p["choices"] = Choices(pin);
      }
      // The connections at both ends: an input's source, an output's destinations.
      json to = json::array();
      for (const WVConnection& c : patch.Connections()) {
        if (c.to_instance == name && c.to_pin == pin.name) {
          p["from"] = c.from_instance + "." + c.from_pin;
        }
        if (c.from_instance == name && c.from_pin == pin.name) {
          to.push_back(c.to_instance + "." + c.to_pin);
        }
      }
      if (!to.empty()) {
        p["to"] = std::move(to);
      }
      const std::string key = name + "." + pin.name;
      p["recorded"] = std::any_of(loaded.record.begin(), loaded.record.end(),
                                  [&](const PinRef& r) { return r.Text() == key; });
      pins.push_back(std::move(p));
    }
    json entry = {{"name", name},
                  {"deliverable", fs::path(instance.Deliverable().Path()).stem().string()},
                  {"pins", std::move(pins)}};
    if (DrawsPanel(instance)) {
      entry["panel"] = {{"width", instance.PanelWidth()}, {"height", instance.PanelHeight()}};
    }
    instances.push_back(std::move(entry));
  }
  json lanes = json::array();
  auto add_lane = [&](const std::string& instance, const std::string& pin_name, bool watch) {
    const WVPinInfo& pin = patch.GetInstance(instance).Pin(pin_name);
    json lane = {{"name", instance + "." + pin_name}, {"type", DataTypeName(pin.datatype)}};
    // The range the pin table gives, in the lane's values: an enumeration's choices, a bool's
    // 0 and 1. Other lanes take the range their values reach.
    if (pin.datatype == DT_ENUM) {
      lane["choices"] = Choices(pin);
      if (!lane["choices"].empty()) {
        int lo = INT32_MAX;
        int hi = INT32_MIN;
        for (const json& c : lane["choices"]) {
          lo = std::min(lo, c[1].get<int>());
          hi = std::max(hi, c[1].get<int>());
        }
        lane["range"] = {lo, hi};
      }
    } else if (pin.datatype == DT_BOOL) {
      lane["range"] = {0, 1};
    }
    if (watch) {
      lane["watch"] = true;
    }
    lanes.push_back(std::move(lane));
  };
  for (const PinRef& ref : loaded.record) {
    add_lane(ref.instance, ref.pin, false);
  }
  for (const Watched& w : m_watches) {
    add_lane(w.instance, w.pin, true);
    if (w.record) {
      lanes.back()["record"] = true;
    }
  }
  json layout = {{"type", "layout"},
                 {"file", fs::path(loaded.file).filename().string()},
                 {"description", loaded.description},
                 {"sample_rate", patch.SampleRate()},
                 {"block_size", patch.BlockSize()},
                 {"column", m_column},
                 {"instances", std::move(instances)},
                 {"lanes", std::move(lanes)},
                 {"save_dir", fs::absolute(m_save_dir).lexically_normal().string()}};
  if (loaded.voice) {
    layout["voice"] = {{"pitch", loaded.voice->pitch.Text()}, {"gate", loaded.voice->gate.Text()}};
  }
  return layout;
}

std::uint64_t Bench::HistoryBytes() {
  std::lock_guard lock(m_publish_mutex);
  return m_history_bytes;
}

void Bench::Publish() {
  m_dirty = false;
  const std::uint64_t clock = m_session.Clock();
  json update = {{"clock", clock}};
  const json transport = {{"playing", m_playing},
                          {"speed", m_speed},
                          {"frame", clock},
                          {"late", m_late},
                          {"warnings", m_session.Patch().Warnings().size()},
                          {"spool", m_session.SpoolBytes()},
                          {"spool_limit", m_session.SpoolLimit()}};
  update["transport"] = transport;
  const json values = ChangedValues();
  if (!values.empty()) {
    update["values"] = values;
  }
  const json panels = ChangedPanels();
  if (!panels.empty()) {
    update["panels"] = panels;
  }
  if (json signals = NewSignals(clock); !signals.is_null()) {
    update["signals"] = std::move(signals);
  }
  if (json audio = NewAudio(clock); !audio.is_null()) {
    update["audio"] = std::move(audio);
  }
  if (json cost = Costs(clock); !cost.is_null()) {
    update["cost"] = std::move(cost);
  }

  std::lock_guard lock(m_publish_mutex);
  m_transport = transport;
  if (update.contains("cost")) {
    m_cost = update["cost"];
  }
  for (const auto& [name, panel] : panels.items()) {
    m_panels[name] = panel;
  }
  for (const auto& [key, value] : values.items()) {
    m_values_json[key] = value;
  }
  ++m_seq;
  m_history.push_back({m_seq, "event: update\ndata: " + EventText(update) + "\n\n"});
  m_history_bytes += m_history.back().second.size();
  while (
      m_history.size() > HISTORY ||
      (m_history.size() > 1 && m_history_bytes - m_history.back().second.size() > HISTORY_BYTES)) {
    m_history_bytes -= m_history.front().second.size();
    m_history.pop_front();
  }
  m_publish_cv.notify_all();
}

json Bench::ChangedValues() {
  WVEngine& patch = m_session.Patch();
  json values = json::object();
  for (const std::string& name : m_session.Loaded().instances) {
    const WVInstance& instance = patch.GetInstance(name);
    // Every pin: the page shows the controls' values and the live value of the others.
    for (const WVPinInfo& pin : instance.Pins()) {
      const std::string key = name + "." + pin.name;
      WVValue v = patch.PinValue(name, pin.name);
      auto found = m_values.find(key);
      if (found == m_values.end() || !(found->second == v)) {
        values[key] = m_session.ValueJson(v);
        m_values[key] = std::move(v);
      }
    }
  }
  return values;
}

json Bench::ChangedPanels() {
  WVEngine& patch = m_session.Patch();
  json panels = json::object();
  for (const std::string& name : m_session.Loaded().instances) {
    const WVInstance& instance = patch.GetInstance(name);
    if (!DrawsPanel(instance)) {
      continue;
    }
    // A panel is sent when its editor asked to be redrawn (and once at the start).
    const std::uint64_t redraws = instance.RedrawRequests();
    auto seen = m_redraws.find(name);
    if (seen == m_redraws.end() || seen->second != redraws) {
      m_redraws[name] = redraws;
      panels[name] = PanelJson(PaintPanel(patch, name).image);
    }
  }
  return panels;
}

// Signals in columns of m_column frames, each column its lowest and highest value; null when no
// whole column passed. The session holds the last few seconds only: a bench that fell further
// behind goes on from the first whole column held, and "from" tells the page where.
json Bench::NewSignals(std::uint64_t clock) {
  const LoadedPatch& loaded = m_session.Loaded();
  if (loaded.record_numbers.empty() && m_watches.empty()) {
    return json();
  }
  const std::uint64_t held = m_session.TailFrom();
  if (m_signal_frame < held) {
    m_signal_frame += (held - m_signal_frame + m_column - 1) / m_column * m_column;
  }
  if (clock < m_signal_frame + m_column) {
    return json();
  }
  const std::uint64_t columns = (clock - m_signal_frame) / m_column;
  const auto frames = static_cast<std::size_t>(columns * m_column);
  m_frames.resize(frames);
  json lanes = json::array();
  // Per column its lowest, highest, first and last value: the page draws them as the plot of
  // `wvhost run` does, joined from one column's last value to the next one's first, so that a
  // step shows at the column it happens in.
  auto add_lane = [&] {
    json lo = json::array();
    json hi = json::array();
    json first = json::array();
    json last = json::array();
    for (std::size_t c = 0; c < columns; ++c) {
      const float* column = m_frames.data() + c * m_column;
      float a = column[0];
      float b = column[0];
      for (std::size_t f = 1; f < m_column; ++f) {
        a = std::min(a, column[f]);
        b = std::max(b, column[f]);
      }
      lo.push_back(a);
      hi.push_back(b);
      first.push_back(column[0]);
      last.push_back(column[m_column - 1]);
    }
    lanes.push_back({std::move(lo), std::move(hi), std::move(first), std::move(last)});
  };
  for (const std::size_t recording : loaded.record_numbers) {
    m_session.ReadTail(recording, m_signal_frame, frames, m_frames.data());
    add_lane();
  }
  const std::uint64_t end = m_signal_frame + columns * m_column;
  for (Watched& w : m_watches) {
    // Frames before the watch began are NaN, which the page leaves blank.
    for (std::size_t f = 0; f < frames; ++f) {
      const std::uint64_t frame = m_signal_frame + f;
      m_frames[f] = frame >= w.from && frame - w.from < w.values.size()
                        ? w.values[static_cast<std::size_t>(frame - w.from)]
                        : std::numeric_limits<float>::quiet_NaN();
    }
    add_lane();
    if (end > w.from) {
      const auto used =
          static_cast<std::size_t>(std::min<std::uint64_t>(end - w.from, w.values.size()));
      w.values.erase(w.values.begin(), w.values.begin() + static_cast<std::ptrdiff_t>(used));
      w.from += used;
    }
  }
  json signals = {{"from", m_signal_frame}, {"columns", columns}, {"lanes", lanes}};
  m_signal_frame = end;
  return signals;
}

// The voice's sound since the last update (from the first frame held when the bench fell behind
// the session's tail; "from" tells the page where it joins); null without a voice or new frames.
json Bench::NewAudio(std::uint64_t clock) {
  m_audio_frame = std::max(m_audio_frame, m_session.TailFrom());
  if (!m_voice || clock <= m_audio_frame) {
    return json();
  }
  const LoadedPatch& loaded = m_session.Loaded();
  const auto frames = static_cast<std::size_t>(clock - m_audio_frame);
  m_frames.resize(frames);
  m_gates.resize(frames);
  m_session.ReadTail(loaded.voice_pitch, m_audio_frame, frames, m_frames.data());
  m_session.ReadTail(loaded.voice_gate, m_audio_frame, frames, m_gates.data());
  std::vector<float> sound(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    sound[f] = m_voice->Next(m_frames[f], m_gates[f]);
  }
  json audio = {{"from", m_audio_frame},
                {"samples", Base64(sound.data(), sound.size() * sizeof(float))}};
  m_audio_frame = clock;
  return audio;
}

// What each instance's process calls took per frame since the last figure, and the whole
// patch's; null until a tenth of a second has played since then, so the figure is steady.
json Bench::Costs(std::uint64_t clock) {
  if (clock < m_cost_clock ||
      static_cast<double>(clock - m_cost_clock) < 0.1 * m_session.Patch().SampleRate()) {
    return json();
  }
  const auto frames = static_cast<double>(clock - m_cost_clock);
  json instances = json::object();
  std::uint64_t total = 0;
  for (const std::string& name : m_session.Loaded().instances) {
    const std::uint64_t ns = m_session.Patch().GetInstance(name).ProcessNanoseconds();
    const std::uint64_t spent = ns - m_cost_ns[name];
    m_cost_ns[name] = ns;
    total += spent;
    instances[name] = static_cast<double>(spent) / frames;
  }
  m_cost_clock = clock;
  return {{"instances", std::move(instances)}, {"total", static_cast<double>(total) / frames}};
}

} // namespace wvhost
