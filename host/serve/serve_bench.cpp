// The render thread's side of the bench: its loop, the tasks that requests hand it, the edits,
// transport and saves those tasks run, and the streams that read what it published.
#include "host/serve/serve_bench.h"

#include "host/patchfile/edit.h"
#include "host/patchfile/patch_loader.h"
#include "host/render/outputs.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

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

Reply Bench::SubmitReply(std::function<json()> run, const ClientGone& gone) {
  Task task{std::move(run), gone, {}};
  std::future<Reply> answer = task.answer.get_future();
  {
    std::lock_guard lock(m_task_mutex);
    if (m_stopping) {
      return {503, {{"error", "the server is stopping"}}};
    }
    m_tasks.push_back(std::move(task));
  }
  m_task_cv.notify_all();
  return answer.get();
}

Reply Bench::SaveReply(const ClientGone& gone) {
  // Saves would otherwise pile up on the render thread, each writing a whole folder.
  if (m_saving.exchange(true)) {
    return {409, {{"error", "a save is in progress: wait for its answer and save again"}}};
  }
  Reply reply = SubmitReply([this] { return Save(); }, gone);
  m_saving = false;
  return reply;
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
    if (key != "transport" && key != "speed" && key != "seconds") {
      throw LiveError("/" + key, "unknown key '" + key + "'; keys: transport, speed, seconds");
    }
  }
  // A step renders one block, or the blocks that cover `seconds`.
  double step_seconds = 0.0;
  if (message.contains("seconds")) {
    const json& seconds = message["seconds"];
    if (!seconds.is_number() || !(seconds.get<double>() > 0.0) || seconds.get<double>() > 10.0 ||
        message.value("transport", json()) != "step") {
      throw LiveError("/seconds", "a step's length is a number of seconds above 0, at most 10, "
                                  "given with {\"transport\": \"step\"}");
    }
    step_seconds = seconds.get<double>();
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
    const std::uint64_t end =
        m_session.Clock() +
        static_cast<std::uint64_t>(std::llround(step_seconds * m_session.Patch().SampleRate()));
    do {
      Render();
    } while (m_session.Clock() < end && !m_stopping);
  } else if (what == "restart") {
    m_session.Restart();
    Reset();
  }
  m_dirty = true;
  return {{"ok", true}, {"frame", m_session.Clock()}, {"playing", m_playing}, {"speed", m_speed}};
}

namespace {

// The number after the highest of the save folder's "live-N" entries of any kind (a folder, a
// file, a link that leads nowhere): a save never takes the place of anything, nor fills a gap an
// earlier save's folder left when it was removed.
int NextSaveNumber(const fs::path& dir) {
  int next = 1;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 5 && name.size() <= 5 + 9 && name.compare(0, 5, "live-") == 0 &&
        name.find_first_not_of("0123456789", 5) == std::string::npos) {
      next = std::max(next, std::stoi(name.substr(5)) + 1);
    }
  }
  return next;
}

// The folder of one save, made here and removed again (when it is still empty) unless kept.
class SaveFolder {
public:
  explicit SaveFolder(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
      throw OutputError("cannot make the save folder '" + dir.string() + "': " + ec.message());
    }
    for (int n = NextSaveNumber(dir);; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "live-%03d", n);
      m_path = dir / name;
      // Made exclusively: an entry of that name that appeared meanwhile is left alone.
      if (::mkdir(m_path.c_str(), 0777) == 0) {
        return;
      }
      if (errno != EEXIST) {
        throw OutputError("cannot make '" + m_path.string() + "': " + std::strerror(errno));
      }
    }
  }
  ~SaveFolder() {
    if (!m_kept) {
      ::rmdir(m_path.c_str()); // only while empty: this save made it, and nothing else is in it
    }
  }
  SaveFolder(const SaveFolder&) = delete;
  SaveFolder& operator=(const SaveFolder&) = delete;
  const fs::path& Path() const { return m_path; }
  void Keep() { m_kept = true; }

private:
  fs::path m_path;
  bool m_kept = false;
};

} // namespace

json Bench::Save() {
  try {
    return SaveRun();
  } catch (const LiveError&) {
    throw;
  } catch (const std::exception& e) {
    throw OutputError(std::string("cannot save: ") + e.what());
  }
}

json Bench::SaveRun() {
  json replay = m_session.ReplayPatch();
  // Watches asked to be recorded join the patch's recorded signals; the spool never held them, so
  // the signals are then rendered again from the saved patch, as replaying it gives them.
  bool render_again = false;
  for (const Watched& w : m_watches) {
    if (w.record) {
      if (!replay.contains("record")) {
        replay["record"] = json::array();
      }
      replay["record"].push_back(w.instance + "." + w.pin);
      render_again = true;
    }
  }
  const json state = m_session.StatePatch();
  // A new numbered folder inside the save folder the command line named: the page chooses
  // no path.
  SaveFolder made(m_save_dir);
  const fs::path& folder = made.Path();
  // The patch files and the panels first, the signals in a folder object of their own: signals
  // that cannot be written leave the patch files saved, and the answer says what is missing.
  OutputFolder out(folder);
  auto write_json = [&](const std::string& name, const json& j) {
    std::ofstream f(out.Stage(name), std::ios::binary);
    f << j.dump(2) << "\n";
    if (!f) {
      throw OutputError(folder.string() + "/" + name + ": cannot write");
    }
  };
  write_json("live.json", replay);
  write_json("state.json", state);
  try {
    m_session.WritePanels(out);
  } catch (const WriteError& e) {
    throw out.Failure(e);
  }
  std::optional<OutputFolder> signals;
  std::string missing;
  const auto lost = [&](const std::exception& e) {
    if (m_stopping) {
      throw OutputError("the server is stopping: the save was abandoned");
    }
    signals.reset();
    missing = std::string("the recorded signals were not saved: ") + e.what();
  };
  try {
    signals.emplace(folder, OutputMode::Add); // joins the patch files, committed first
    const auto keep_going = [this] { return !m_stopping.load(); };
    try {
      if (render_again) {
        m_session.WriteRenderedSignals(replay, *signals, keep_going);
      } else {
        missing = m_session.WriteSignals(*signals, keep_going);
      }
    } catch (const WriteError& e) {
      throw signals->Failure(e);
    }
  } catch (const std::exception& e) {
    lost(e);
  }
  out.Commit();
  made.Keep();
  if (signals) {
    try {
      signals->Commit();
    } catch (const std::exception& e) {
      lost(e);
    }
  }
  json files = json::array();
  for (const fs::path& p : out.Written()) {
    files.push_back(p.filename().string());
  }
  if (signals) {
    for (const fs::path& p : signals->Written()) {
      files.push_back(p.filename().string());
    }
  }
  json answer = {{"ok", true},
                 {"folder", fs::absolute(folder).lexically_normal().string()},
                 {"files", files},
                 {"frame", m_session.Clock()}};
  answer["patch"] = std::move(replay); // moved: its texts may be large
  if (!missing.empty()) {
    answer["warning"] = missing;
  }
  return answer;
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
  if (!m_cost.is_null()) {
    first["cost"] = m_cost;
  }
  return {m_seq, "event: layout\ndata: " + EventText(first) + "\n\n"};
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
    // Work queued when the server stops is dropped, so that it stops at once.
    if (m_stopping) {
      task.answer.set_value({503, {{"error", "the server is stopping"}}});
      continue;
    }
    if (task.gone && task.gone()) {
      task.answer.set_value({400, {{"error", "the page that asked has gone"}}});
      continue;
    }
    try {
      task.answer.set_value({200, task.run()});
    } catch (const LiveError& e) {
      // The page shows the words beside the control that sent the edit, without the place.
      task.answer.set_value(
          {400, {{"error", e.what()}, {"message", e.Message()}, {"place", e.Place()}}});
    } catch (const PatchError& e) {
      task.answer.set_value({400, {{"error", e.what()}}});
    } catch (const OutputError& e) {
      task.answer.set_value({400, {{"error", e.what()}}});
    } catch (const std::exception& e) {
      task.answer.set_value({400, {{"error", std::string("the host refused: ") + e.what()}}});
    }
  }
}

void Bench::Render() {
  const std::uint64_t from = m_session.Clock();
  m_session.RenderBlock();
  SampleWatches(from, m_session.Clock());
  m_dirty = true;
}

json Bench::Watch(const json& message) {
  const bool with_record = message.is_object() && message.contains("record");
  const bool on =
      message.is_object() && message.size() == (with_record ? 2u : 1u) && message.contains("watch");
  if (!on && !(message.is_object() && message.size() == 1 && message.contains("unwatch"))) {
    throw LiveError("", "a watch is {\"watch\": \"instance.pin\"} (with \"record\": true to "
                        "record it when saved) or {\"unwatch\": \"instance.pin\"}");
  }
  if (with_record && !message["record"].is_boolean()) {
    throw LiveError("/record", "record is true or false");
  }
  const bool record_it = with_record && message["record"].get<bool>();
  const std::string key = on ? "watch" : "unwatch";
  const json& target = message[key];
  if (!target.is_string()) {
    throw LiveError("/" + key, "the pin is a text \"instance.pin\"");
  }
  const std::string text = target.get<std::string>();
  const auto known = std::find_if(m_watches.begin(), m_watches.end(), [&](const Watched& w) {
    return w.instance + "." + w.pin == text;
  });
  if (!on) {
    if (known == m_watches.end()) {
      throw LiveError("/unwatch", text + " is not watched");
    }
    m_watches.erase(known);
    Relayout();
    return {{"ok", true}};
  }
  std::pair<WVInstance*, const WVPinInfo*> endpoint;
  try {
    endpoint = EditEndpoint(m_session.Patch(), text);
  } catch (const EditError& e) {
    throw LiveError("/watch", e.what());
  }
  const auto& [instance, pin] = endpoint;
  // A saved patch must load again: its recorded signals stay within the loader's bound.
  std::size_t recorded = m_session.Loaded().record.size();
  for (auto w = m_watches.begin(); w != m_watches.end(); ++w) {
    recorded += w->record && w != known ? 1 : 0;
  }
  if (record_it && recorded >= detail::MAX_RECORDED) {
    throw LiveError("/record",
                    "at most " + std::to_string(detail::MAX_RECORDED) + " signals can be recorded");
  }
  // Asked again with "record", a watch keeps its lane and changes only what a save writes.
  if (known != m_watches.end() && with_record) {
    known->record = record_it;
    Relayout();
    return {{"ok", true}};
  }
  const std::string name = instance->Name() + "." + pin->name;
  if (!pin->IsOutput()) {
    throw LiveError("/watch", name + " is an input: a watch is on an output pin");
  }
  if (pin->datatype == DT_TEXT) {
    throw LiveError("/watch", name + " is a text pin: only pins that carry numbers are drawn");
  }
  const auto& record = m_session.Loaded().record;
  if (known != m_watches.end() || std::any_of(record.begin(), record.end(),
                                              [&](const PinRef& r) { return r.Text() == name; })) {
    throw LiveError("/watch", name + " has a lane already");
  }
  m_watches.push_back({instance->Name(), pin->name, m_session.Clock(), {}, record_it});
  Relayout();
  return {{"ok", true}};
}

void Bench::SampleWatches(std::uint64_t from, std::uint64_t to) {
  for (Watched& w : m_watches) {
    const WVValue v = m_session.Patch().PinValue(w.instance, w.pin);
    const float sample = v.datatype == DT_FSAMPLE || v.datatype == DT_FLOAT
                             ? v.number
                             : static_cast<float>(v.integer);
    w.values.insert(w.values.end(), static_cast<std::size_t>(to - from), sample);
  }
}

void Bench::Rebase() {
  m_base_clock = m_session.Clock();
  m_base_time = SteadyClock::now();
}

} // namespace wvhost
