// `wvhost serve`: a patch played in real time behind a page on the loopback address.
//
// HTTP comes from cpp-httplib (Debian's libcpp-httplib-dev): the page needs a stream from the
// server (panels, values, signals and sound as they change) and sends short edits back. Server-
// sent events carry the stream and ordinary POST requests the edits, both plain HTTP that
// cpp-httplib serves with a thread pool and no hand-made protocol code; a WebSocket library
// (websocketpp, Beast) would bring an event loop of its own for no gain here.
//
// Threads: one render thread owns the session (a patch belongs to the thread that drives it).
// Requests hand it tasks and wait for their answers; what the page is shown is published by the
// render thread into a short history that every stream reads at its own pace, so a slow or
// vanished client never holds up the render.
#include "commands.h"
#include "live.h"
#include "outputs.h"
#include "text.h"
#include "writers.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <ostream>
#include <pthread.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace wvhost::cli {
namespace fs = std::filesystem;
using json = nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr auto PUBLISH_EVERY = std::chrono::milliseconds(30);
// Updates kept for streams that lag; one further behind starts over from the current state.
constexpr std::size_t HISTORY = 256;
constexpr int MAX_STREAMS = 32;
// Real time that the render may fall behind before it gives up catching up.
constexpr double MAX_LAG_SECONDS = 0.25;

std::string Base64(const void* data, std::size_t size) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3) {
    const unsigned v = static_cast<unsigned>(bytes[i]) << 16 |
                       (i + 1 < size ? static_cast<unsigned>(bytes[i + 1]) << 8 : 0u) |
                       (i + 2 < size ? static_cast<unsigned>(bytes[i + 2]) : 0u);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += i + 1 < size ? digits[(v >> 6) & 63] : '=';
    out += i + 2 < size ? digits[v & 63] : '=';
  }
  return out;
}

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

// The value of a recording in effect at `frame`, as one number (sample value or integer).
class LaneReader {
public:
  float At(const WVRecording& r, std::uint64_t frame) {
    if (r.datatype == DT_FSAMPLE) {
      const std::uint64_t i = frame - std::min(frame, r.start_frame);
      return i < r.samples.size() ? r.samples[static_cast<std::size_t>(i)] : 0.0f;
    }
    // Frames are read in rising order, so the change in effect only moves forward.
    while (m_next < r.changes.size() && r.changes[m_next].frame <= frame) {
      const WVValue& v = r.changes[m_next].value;
      m_value = v.datatype == DT_FLOAT ? v.number : static_cast<float>(v.integer);
      ++m_next;
    }
    return m_value;
  }

private:
  std::size_t m_next = 0;
  float m_value = 0.0f;
};

struct Task {
  std::function<json()> run;
  std::promise<json> answer;
};

class Bench {
public:
  Bench(LiveSession& session, fs::path save_dir)
      : m_session(session), m_save_dir(std::move(save_dir)) {
    Reset();
  }

  // The render thread's loop; returns once Stop() was called.
  void Run() {
    auto next_publish = SteadyClock::now();
    while (!m_stopping) {
      RunTasks();
      const auto now = SteadyClock::now();
      if (m_playing) {
        const double rate = m_session.Patch().SampleRate();
        const double elapsed = std::chrono::duration<double>(now - m_base_time).count();
        const auto target = m_base_clock + static_cast<std::uint64_t>(elapsed * rate * m_speed);
        const auto block = static_cast<std::uint64_t>(m_session.Patch().BlockSize());
        if (target >
            m_session.Clock() + static_cast<std::uint64_t>(MAX_LAG_SECONDS * rate * m_speed)) {
          // Slower than real time: count it and go on from here rather than rush to catch up.
          ++m_late;
          Rebase();
        }
        while (m_session.Clock() + block <= target && !m_stopping && !TasksWaiting()) {
          Render();
        }
      }
      if (SteadyClock::now() >= next_publish || m_dirty) {
        Publish();
        next_publish = SteadyClock::now() + PUBLISH_EVERY;
      }
      std::unique_lock lock(m_task_mutex);
      auto wake = next_publish;
      if (m_playing) {
        const double rate = m_session.Patch().SampleRate() * m_speed;
        const auto block_time = std::chrono::duration<double>(m_session.Patch().BlockSize() / rate);
        wake = std::min(wake, SteadyClock::now() +
                                  std::chrono::duration_cast<SteadyClock::duration>(block_time));
      }
      m_task_cv.wait_until(lock, wake, [this] { return m_stopping || !m_tasks.empty(); });
    }
    RunTasks();
  }

  void Stop() {
    {
      std::lock_guard lock(m_task_mutex);
      m_stopping = true;
    }
    m_task_cv.notify_all();
    std::lock_guard lock(m_publish_mutex);
    m_publish_cv.notify_all();
  }
  bool Stopping() const { return m_stopping; }

  // Runs `run` on the render thread and answers its result; a LiveError or PatchError becomes
  // {"error": message}.
  json Submit(std::function<json()> run) {
    Task task{std::move(run), {}};
    std::future<json> answer = task.answer.get_future();
    {
      std::lock_guard lock(m_task_mutex);
      if (m_stopping) {
        return {{"error", "the server is stopping"}};
      }
      m_tasks.push_back(std::move(task));
    }
    m_task_cv.notify_all();
    return answer.get();
  }

  // Render-thread operations behind the requests.
  json Edit(const json& message) {
    m_session.Apply(message);
    m_dirty = true;
    return {{"ok", true}, {"frame", m_session.Clock()}};
  }
  json Transport(const json& message) {
    if (!message.is_object()) {
      throw LiveError("/: a transport message is an object such as {\"transport\": \"play\"}");
    }
    for (const auto& [key, value] : message.items()) {
      if (key != "transport" && key != "speed") {
        throw LiveError("/" + key + ": unknown key '" + key + "'; keys: transport, speed");
      }
    }
    if (message.contains("speed")) {
      const json& speed = message["speed"];
      if (!speed.is_number() || !(speed.get<double>() >= 0.125) || speed.get<double>() > 16.0) {
        throw LiveError("/speed: the speed is a number from 0.125 to 16 (1 is real time)");
      }
    }
    std::string what;
    if (message.contains("transport")) {
      const json& t = message["transport"];
      what = t.is_string() ? t.get<std::string>() : "";
      if (what != "play" && what != "pause" && what != "step" && what != "restart") {
        throw LiveError("/transport: the transport is one of play, pause, step, restart");
      }
    }
    if (message.contains("speed")) {
      m_speed = message["speed"].get<double>();
      Rebase();
    }
    if (what == "play") {
      m_playing = true;
      Rebase();
    } else if (what == "pause") {
      m_playing = false;
    } else if (what == "step") {
      m_playing = false;
      Render();
    } else if (what == "restart") {
      m_session.Restart();
      Reset();
    }
    m_dirty = true;
    return {{"ok", true}, {"frame", m_session.Clock()}, {"playing", m_playing}, {"speed", m_speed}};
  }
  json Save() {
    const json replay = m_session.ReplayPatch();
    const json state = m_session.StatePatch();
    // A new numbered folder inside the save folder the command line named: the page chooses
    // no path.
    fs::create_directories(m_save_dir);
    fs::path folder;
    for (int n = 1;; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "live-%03d", n);
      folder = m_save_dir / name;
      if (!fs::exists(folder)) {
        break;
      }
    }
    OutputFolder out(folder);
    m_session.WriteOutputs(out);
    auto write_json = [&](const std::string& name, const json& j) {
      std::ofstream f(out.Stage(name), std::ios::binary);
      f << j.dump(2) << "\n";
      if (!f) {
        throw OutputError(folder.string() + "/" + name + ": cannot write");
      }
    };
    write_json("live.json", replay);
    write_json("state.json", state);
    out.Commit();
    json files = json::array();
    for (const fs::path& p : out.Written()) {
      files.push_back(p.filename().string());
    }
    return {{"ok", true},
            {"folder", fs::absolute(folder).lexically_normal().string()},
            {"files", files},
            {"frame", m_session.Clock()},
            {"patch", replay}};
  }

  // What a new stream is sent first: the layout and the current picture of everything.
  std::pair<std::uint64_t, std::string> Current() {
    std::lock_guard lock(m_publish_mutex);
    json panels = json::object();
    for (const auto& [name, panel] : m_panels) {
      panels[name] = panel;
    }
    json first = m_layout;
    first["panels"] = std::move(panels);
    first["values"] = m_values_json;
    first["transport"] = m_transport;
    return {m_seq, "event: layout\ndata: " + first.dump() + "\n\n"};
  }

  // The updates after `seq`, waiting up to `wait` for one; false when the stream fell out of the
  // history and must start over.
  bool Next(std::uint64_t& seq, std::string& out, std::chrono::milliseconds wait) {
    std::unique_lock lock(m_publish_mutex);
    m_publish_cv.wait_for(lock, wait, [&] { return m_stopping || m_seq > seq; });
    if (m_seq == seq) {
      return true;
    }
    if (m_history.empty() || m_history.front().first > seq + 1) {
      return false;
    }
    for (const auto& [n, text] : m_history) {
      if (n > seq) {
        out += text;
      }
    }
    seq = m_seq;
    return true;
  }

  std::atomic<int> streams{0};

private:
  bool TasksWaiting() {
    std::lock_guard lock(m_task_mutex);
    return !m_tasks.empty();
  }

  void RunTasks() {
    std::deque<Task> tasks;
    {
      std::lock_guard lock(m_task_mutex);
      tasks.swap(m_tasks);
    }
    for (Task& task : tasks) {
      try {
        task.answer.set_value(task.run());
      } catch (const LiveError& e) {
        task.answer.set_value({{"error", e.what()}});
      } catch (const PatchError& e) {
        task.answer.set_value({{"error", e.what()}});
      } catch (const OutputError& e) {
        task.answer.set_value({{"error", e.what()}});
      } catch (const std::exception& e) {
        task.answer.set_value({{"error", std::string("the host refused: ") + e.what()}});
      }
    }
  }

  void Render() {
    m_session.RenderBlock();
    m_dirty = true;
  }

  void Rebase() {
    m_base_clock = m_session.Clock();
    m_base_time = SteadyClock::now();
  }

  // A new or restarted session: the layout, and every stream told to start over.
  void Reset() {
    WVPatch& patch = m_session.Patch();
    const LoadedPatch& loaded = m_session.Loaded();
    const double rate = patch.SampleRate();
    m_column = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(rate / 100.0));
    m_signal_frame = 0;
    m_audio_frame = 0;
    m_redraws.clear();
    m_values.clear();
    m_playing = false;
    m_late = 0;
    m_lanes.assign(loaded.record_numbers.size(), LaneReader());
    m_voice_lanes.assign(2, LaneReader());
    m_voice.reset();
    if (loaded.voice) {
      m_voice.emplace(rate, VoiceSettingsOf(*loaded.voice));
    }
    Rebase();

    json instances = json::array();
    for (const std::string& name : loaded.instances) {
      const WVInstance& instance = patch.GetInstance(name);
      json pins = json::array();
      for (const WVPinInfo& pin : instance.Pins()) {
        json p = {{"name", pin.name},
                  {"direction", DirectionName(pin.direction)},
                  {"type", DataTypeName(pin.datatype)},
                  {"settable", m_session.Settable(instance, pin)}};
        if (pin.datatype == DT_ENUM) {
          p["choices"] = Choices(pin);
        }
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
    for (const PinRef& ref : loaded.record) {
      const WVPinInfo& pin = patch.GetInstance(ref.instance).Pin(ref.pin);
      json lane = {{"name", ref.Text()}, {"type", DataTypeName(pin.datatype)}};
      if (pin.datatype == DT_ENUM) {
        lane["choices"] = Choices(pin);
      }
      lanes.push_back(std::move(lane));
    }
    json layout = {{"type", "layout"},
                   {"file", fs::path(loaded.file).filename().string()},
                   {"description", loaded.description},
                   {"sample_rate", rate},
                   {"block_size", patch.BlockSize()},
                   {"column", m_column},
                   {"instances", std::move(instances)},
                   {"lanes", std::move(lanes)},
                   {"save_dir", fs::absolute(m_save_dir).lexically_normal().string()}};
    if (loaded.voice) {
      layout["voice"] = {{"pitch", loaded.voice->pitch.Text()},
                         {"gate", loaded.voice->gate.Text()}};
    }
    std::lock_guard lock(m_publish_mutex);
    m_layout = std::move(layout);
    m_panels.clear();
    m_values_json = json::object();
    // Streams that read the restart start over with the new layout.
    m_history.clear();
    ++m_seq;
    m_dirty = true;
  }

  static json Choices(const WVPinInfo& pin) {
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

  // Everything that changed since the last update, as one event for every stream.
  void Publish() {
    m_dirty = false;
    WVPatch& patch = m_session.Patch();
    const LoadedPatch& loaded = m_session.Loaded();
    const std::uint64_t clock = m_session.Clock();
    json update = {{"clock", clock}};
    const json transport = {{"playing", m_playing},
                            {"speed", m_speed},
                            {"frame", clock},
                            {"late", m_late},
                            {"warnings", patch.Warnings().size()}};
    update["transport"] = transport;

    json values = json::object();
    for (const std::string& name : loaded.instances) {
      const WVInstance& instance = patch.GetInstance(name);
      for (const WVPinInfo& pin : instance.Pins()) {
        if (!m_session.Settable(instance, pin)) {
          continue;
        }
        const std::string key = name + "." + pin.name;
        WVValue v = patch.PinValue(name, pin.name);
        auto found = m_values.find(key);
        if (found == m_values.end() || !(found->second == v)) {
          values[key] = m_session.ValueJson(v);
          m_values[key] = std::move(v);
        }
      }
    }
    if (!values.empty()) {
      update["values"] = values;
    }

    json panels = json::object();
    for (const std::string& name : loaded.instances) {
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
    if (!panels.empty()) {
      update["panels"] = panels;
    }

    // Signals in columns of m_column frames, each column its lowest and highest value.
    if (clock >= m_signal_frame + m_column && !loaded.record_numbers.empty()) {
      const std::uint64_t columns = (clock - m_signal_frame) / m_column;
      json lanes = json::array();
      for (std::size_t l = 0; l < loaded.record_numbers.size(); ++l) {
        const WVRecording& r = patch.Recording(loaded.record_numbers[l]);
        json lo = json::array();
        json hi = json::array();
        for (std::uint64_t c = 0; c < columns; ++c) {
          float a = 0.0f;
          float b = 0.0f;
          for (std::uint64_t f = 0; f < m_column; ++f) {
            const float v = m_lanes[l].At(r, m_signal_frame + c * m_column + f);
            a = f == 0 ? v : std::min(a, v);
            b = f == 0 ? v : std::max(b, v);
          }
          lo.push_back(a);
          hi.push_back(b);
        }
        lanes.push_back({std::move(lo), std::move(hi)});
      }
      update["signals"] = {{"from", m_signal_frame}, {"columns", columns}, {"lanes", lanes}};
      m_signal_frame += columns * m_column;
    }

    if (m_voice && clock > m_audio_frame) {
      const WVRecording& pitch = patch.Recording(loaded.voice_pitch);
      const WVRecording& gate = patch.Recording(loaded.voice_gate);
      std::vector<float> sound;
      for (std::uint64_t f = m_audio_frame; f < clock; ++f) {
        sound.push_back(m_voice->Next(m_voice_lanes[0].At(pitch, f), m_voice_lanes[1].At(gate, f)));
      }
      update["audio"] = {{"from", m_audio_frame},
                         {"samples", Base64(sound.data(), sound.size() * sizeof(float))}};
      m_audio_frame = clock;
    }

    std::lock_guard lock(m_publish_mutex);
    m_transport = transport;
    for (const auto& [name, panel] : panels.items()) {
      m_panels[name] = panel;
    }
    for (const auto& [key, value] : values.items()) {
      m_values_json[key] = value;
    }
    ++m_seq;
    m_history.push_back({m_seq, "event: update\ndata: " + update.dump() + "\n\n"});
    while (m_history.size() > HISTORY) {
      m_history.pop_front();
    }
    m_publish_cv.notify_all();
  }

  LiveSession& m_session;
  fs::path m_save_dir;

  // Render thread only.
  bool m_playing = false;
  double m_speed = 1.0;
  std::uint64_t m_late = 0;
  std::uint64_t m_base_clock = 0;
  SteadyClock::time_point m_base_time;
  bool m_dirty = true;
  std::uint64_t m_column = 441;
  std::uint64_t m_signal_frame = 0;
  std::uint64_t m_audio_frame = 0;
  std::vector<LaneReader> m_lanes;
  std::vector<LaneReader> m_voice_lanes;
  std::optional<Voice> m_voice;
  std::map<std::string, std::uint64_t> m_redraws;
  std::map<std::string, WVValue> m_values;

  std::mutex m_task_mutex;
  std::condition_variable m_task_cv;
  std::deque<Task> m_tasks;
  std::atomic<bool> m_stopping{false};

  std::mutex m_publish_mutex;
  std::condition_variable m_publish_cv;
  json m_layout;
  json m_transport;
  std::map<std::string, json> m_panels;
  json m_values_json = json::object();
  std::uint64_t m_seq = 0;
  std::deque<std::pair<std::uint64_t, std::string>> m_history;
};

struct WebFile {
  std::string type;
  std::string content;
};

// The page's files, a fixed list read once: no request names a path on disk.
std::map<std::string, WebFile> ReadWebFiles(const fs::path& dir) {
  const std::pair<const char*, const char*> files[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"app.js", "text/javascript; charset=utf-8"},
      {"style.css", "text/css; charset=utf-8"},
  };
  std::map<std::string, WebFile> out;
  for (const auto& [name, type] : files) {
    std::ifstream in(dir / name, std::ios::binary);
    if (!in) {
      throw OutputError((dir / name).string() + ": the page's file is missing");
    }
    std::ostringstream text;
    text << in.rdbuf();
    out["/" + std::string(name)] = {type, text.str()};
  }
  out["/"] = out["/index.html"];
  return out;
}

void Answer(httplib::Response& res, const json& answer) {
  res.status = answer.contains("error") ? 400 : 200;
  res.set_header("Cache-Control", "no-store");
  res.set_content(answer.dump(), "application/json");
}

} // namespace

fs::path DefaultWebDir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path beside = exe.parent_path().parent_path() / "web";
    if (fs::exists(beside / "index.html")) {
      return beside;
    }
  }
#ifdef WVHOST_SOURCE_WEB_DIR
  return WVHOST_SOURCE_WEB_DIR;
#else
  return "web";
#endif
}

int RunServe(const ServeOptions& options, std::ostream& out, std::ostream& err) {
  // Signals are taken by one thread that stops the server; every other thread blocks them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &signals, &previous);
  struct RestoreMask {
    sigset_t mask;
    ~RestoreMask() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{previous};

  std::map<std::string, WebFile> web;
  try {
    web = ReadWebFiles(options.web_dir.empty() ? DefaultWebDir() : options.web_dir);
  } catch (const std::exception& e) {
    err << "wvhost serve: " << e.what() << "\n";
    return 1;
  }

  // The session is made, and lives, on the render thread: editors keep per-thread state (their
  // random generator), so everything that drives them runs on one thread, as in a render.
  std::optional<LiveSession> session;
  std::optional<Bench> bench_holder;
  std::promise<std::string> loaded;
  std::promise<void> served; // the server has answered its last request
  std::shared_future<void> served_future = served.get_future().share();
  std::thread render([&] {
    try {
      DeliverableFinder finder{options.plugin_dir.empty() ? DefaultPluginDir()
                                                          : options.plugin_dir};
      session.emplace(options.patch, finder);
      bench_holder.emplace(*session,
                           options.save_dir.empty() ? fs::path("out/serve") : options.save_dir);
    } catch (const PatchError& e) {
      loaded.set_value(e.what());
      return;
    } catch (const std::exception& e) {
      loaded.set_value(options.patch.string() + ": " + e.what());
      return;
    }
    loaded.set_value("");
    bench_holder->Run();
    served_future.wait();
    // The patch goes with the thread that drove it.
    bench_holder.reset();
    session.reset();
  });
  const std::string failure = loaded.get_future().get();
  if (!failure.empty()) {
    render.join();
    err << "wvhost serve: " << failure << "\n";
    return 1;
  }
  Bench& bench = *bench_holder;

  httplib::Server server;
  // Every stream holds a thread of the pool: leave room for the edits beside the most streams.
  server.new_task_queue = [] { return new httplib::ThreadPool(MAX_STREAMS + 16); };
  server.set_keep_alive_timeout(2);
  server.set_payload_max_length(1 << 20);

  const std::string address = "127.0.0.1";
  const int port = options.port == 0
                       ? server.bind_to_any_port(address)
                       : (server.bind_to_port(address, options.port) ? options.port : -1);
  if (port <= 0) {
    bench.Stop();
    served.set_value();
    render.join();
    err << "wvhost serve: cannot listen on " << address << ":" << options.port << "\n";
    return 1;
  }
  const std::string host = address + ":" + std::to_string(port);
  const std::string origin = "http://" + host;

  // A page of another site must not drive the bench: a request names this address and port as
  // its host (a name that resolves here by a trick is refused too), and a browser's request
  // comes from the page's own origin.
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    const std::string req_host = req.get_header_value("Host");
    const bool has_origin = req.has_header("Origin");
    std::string refusal;
    if (req_host != host) {
      refusal = "refused: the Host is not " + host;
    } else if (has_origin && req.get_header_value("Origin") != origin) {
      refusal = "refused: requests come only from the page at " + origin;
    } else if (req.method == "POST" &&
               req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
      refusal = "refused: edits are sent as application/json";
    }
    if (refusal.empty()) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    res.status = 403;
    res.set_content(json{{"error", refusal}}.dump(), "application/json");
    return httplib::Server::HandlerResponse::Handled;
  });

  for (const auto& [path, file] : web) {
    server.Get(path, [&web, key = path](const httplib::Request&, httplib::Response& res) {
      const WebFile& f = web.at(key);
      res.set_header("Cache-Control", "no-store");
      res.set_content(f.content, f.type.c_str());
    });
  }

  server.Get("/api/events", [&bench](const httplib::Request&, httplib::Response& res) {
    if (bench.streams.fetch_add(1) >= MAX_STREAMS) {
      bench.streams.fetch_sub(1);
      res.status = 503;
      res.set_content(json{{"error", "too many pages are open on this bench"}}.dump(),
                      "application/json");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    auto seq = std::make_shared<std::optional<std::uint64_t>>();
    res.set_chunked_content_provider(
        "text/event-stream",
        [&bench, seq](std::size_t, httplib::DataSink& sink) {
          std::string text;
          if (!seq->has_value()) {
            auto [n, first] = bench.Current();
            *seq = n;
            text = std::move(first);
          } else {
            std::uint64_t n = **seq;
            if (!bench.Next(n, text, std::chrono::milliseconds(1000))) {
              auto [now, first] = bench.Current();
              n = now;
              text = std::move(first);
            }
            *seq = n;
            if (text.empty()) {
              text = ": waiting\n\n"; // finds a vanished client out
            }
          }
          if (bench.Stopping() || !sink.is_writable() || !sink.write(text.data(), text.size())) {
            sink.done();
            return false;
          }
          return true;
        },
        [&bench](bool) { bench.streams.fetch_sub(1); });
  });

  auto json_body = [](const httplib::Request& req, json& body, httplib::Response& res) {
    try {
      body = json::parse(req.body);
      return true;
    } catch (const json::parse_error& e) {
      Answer(res, {{"error", std::string("the message is not JSON: ") + e.what()}});
      return false;
    }
  };
  server.Post("/api/edit", [&](const httplib::Request& req, httplib::Response& res) {
    json body;
    if (json_body(req, body, res)) {
      Answer(res, bench.Submit([&bench, body] { return bench.Edit(body); }));
    }
  });
  server.Post("/api/transport", [&](const httplib::Request& req, httplib::Response& res) {
    json body;
    if (json_body(req, body, res)) {
      Answer(res, bench.Submit([&bench, body] { return bench.Transport(body); }));
    }
  });
  server.Post("/api/save", [&](const httplib::Request&, httplib::Response& res) {
    Answer(res, bench.Submit([&bench] { return bench.Save(); }));
  });

  std::thread signal_waiter([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    if (!bench.Stopping()) {
      bench.Stop();
      server.stop();
    }
  });
  out << "wvhost serve: " << options.patch.string() << " on http://" << host << "/\n" << std::flush;
  const bool listened = server.listen_after_bind();
  bench.Stop();
  server.stop();
  served.set_value();
  render.join();
  // Wakes the signal thread when the server ended for another reason.
  pthread_kill(signal_waiter.native_handle(), SIGTERM);
  signal_waiter.join();
  out << "wvhost serve: stopped\n";
  return listened ? 0 : 1;
}

} // namespace wvhost::cli
