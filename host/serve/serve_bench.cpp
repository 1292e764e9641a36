// The render thread's side of the bench: its loop, the tasks that requests hand it, the edits,
// transport and saves those tasks run, and the streams that read what it published.
#include "host/serve/serve_bench.h"

#include "host/render/outputs.h"

#include <cstdio>
#include <fstream>

namespace wvhost {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr auto PUBLISH_EVERY = std::chrono::milliseconds(30);
// Real time that the render may fall behind before it gives up catching up.
constexpr double MAX_LAG_SECONDS = 0.25;

} // namespace

Bench::Bench(LiveSession& session, fs::path save_dir)
    : m_session(session), m_save_dir(std::move(save_dir)) {
  Reset();
}

void Bench::Run() {
  auto next_publish = SteadyClock::now();
  while (!m_stopping) {
    RunTasks();
    const auto now = SteadyClock::now();
    if (m_playing) {
      const double rate = m_session.Patch().SampleRate();
      const double elapsed = std::chrono::duration<double>(now - m_base_time).count();
      auto target = m_base_clock + static_cast<std::uint64_t>(elapsed * rate * m_speed);
      const auto block = static_cast<std::uint64_t>(m_session.Patch().BlockSize());
      if (target >
          m_session.Clock() + static_cast<std::uint64_t>(MAX_LAG_SECONDS * rate * m_speed)) {
        // Slower than real time: count it and go on from here rather than rush to catch up, so
        // the frames of the gap are not rendered at all.
        ++m_late;
        Rebase();
        target = m_session.Clock();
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

void Bench::Stop() {
  {
    std::lock_guard lock(m_task_mutex);
    m_stopping = true;
  }
  m_task_cv.notify_all();
  std::lock_guard lock(m_publish_mutex);
  m_publish_cv.notify_all();
}

json Bench::Submit(std::function<json()> run) {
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

json Bench::Edit(const json& message) {
  m_session.Apply(message);
  m_dirty = true;
  return {{"ok", true}, {"frame", m_session.Clock()}};
}

json Bench::Transport(const json& message) {
  if (!message.is_object()) {
    throw LiveError("", "a transport message is an object such as {\"transport\": \"play\"}");
  }
  for (const auto& [key, value] : message.items()) {
    if (key != "transport" && key != "speed") {
      throw LiveError("/" + key, "unknown key '" + key + "'; keys: transport, speed");
    }
  }
  if (message.contains("speed")) {
    const json& speed = message["speed"];
    if (!speed.is_number() || !(speed.get<double>() >= 0.125) || speed.get<double>() > 16.0) {
      throw LiveError("/speed", "the speed is a number from 0.125 to 16 (1 is real time)");
    }
  }
  std::string what;
  if (message.contains("transport")) {
    const json& t = message["transport"];
    what = t.is_string() ? t.get<std::string>() : "";
    if (what != "play" && what != "pause" && what != "step" && what != "restart") {
      throw LiveError("/transport", "the transport is one of play, pause, step, restart");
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

json Bench::Save() {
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

std::pair<std::uint64_t, std::string> Bench::Current() {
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

bool Bench::Next(std::uint64_t& seq, std::string& out, std::chrono::milliseconds wait) {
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

bool Bench::TasksWaiting() {
  std::lock_guard lock(m_task_mutex);
  return !m_tasks.empty();
}

void Bench::RunTasks() {
  std::deque<Task> tasks;
  {
    std::lock_guard lock(m_task_mutex);
    tasks.swap(m_tasks);
  }
  for (Task& task : tasks) {
    try {
      task.answer.set_value(task.run());
    } catch (const LiveError& e) {
      // The page shows the words beside the control that sent the edit, without the place.
      task.answer.set_value({{"error", e.what()}, {"message", e.Message()}, {"place", e.Place()}});
    } catch (const PatchError& e) {
      task.answer.set_value({{"error", e.what()}});
    } catch (const OutputError& e) {
      task.answer.set_value({{"error", e.what()}});
    } catch (const std::exception& e) {
      task.answer.set_value({{"error", std::string("the host refused: ") + e.what()}});
    }
  }
}

void Bench::Render() {
  m_session.RenderBlock();
  m_dirty = true;
}

void Bench::Rebase() {
  m_base_clock = m_session.Clock();
  m_base_time = SteadyClock::now();
}

} // namespace wvhost
