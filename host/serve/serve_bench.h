// The bench behind `wvhost serve`: the render thread that owns a live session, the tasks that
// requests hand it, and the short history of updates that every page's stream reads.
//
// Threads: one render thread owns the session (a patch belongs to the thread that drives it).
// Requests hand it tasks and wait for their answers; what the page is shown is published by the
// render thread into a short history that every stream reads at its own pace, so a slow or
// vanished client never holds up the render.
#pragma once

#include "host/render/writers.h"
#include "host/serve/live.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wvhost {

using SteadyClock = std::chrono::steady_clock;

// The most pages streaming at once.
constexpr int MAX_STREAMS = 32;

std::string Base64(const void* data, std::size_t size);

// An event's JSON as the stream sends it: texts a module made, which may be any bytes, with bytes
// that are not UTF-8 given as U+FFFD.
inline std::string EventText(const nlohmann::json& event) {
  return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A request's answer: an HTTP status and a JSON body ({"error": why} for any status but 200).
struct Reply {
  int status = 200;
  nlohmann::json body;
};

// Whether the client of a request has gone (closed its connection) while the request waited: its
// task is then not run at all. Empty: the client is always there.
using ClientGone = std::function<bool()>;

class Bench {
public:
  using json = nlohmann::json;

  Bench(LiveSession& session, std::filesystem::path save_dir);

  // The render thread's loop; returns once Stop() was called.
  void Run();
  void Stop();
  bool Stopping() const { return m_stopping; }

  // Runs `run` on the render thread and answers its result; a LiveError becomes {"error": what(),
  // "message": its words, "place": its place}, a PatchError or OutputError {"error": what()}
  // (status 400). Once the bench stops, tasks still queued
  // are answered "the server is stopping" (status 503) without running, and so is any task handed
  // in after; a task whose client has gone by its turn is not run either.
  Reply SubmitReply(std::function<json()> run, const ClientGone& gone = {});
  json Submit(std::function<json()> run, const ClientGone& gone = {}) {
    return SubmitReply(std::move(run), gone).body;
  }

  // The save request: one save at a time, another one asked for meanwhile is answered "a save is
  // in progress" (status 409) at once, without waiting.
  Reply SaveReply(const ClientGone& gone = {});

  // Render-thread operations behind the requests.
  json Edit(const json& message);
  json Transport(const json& message);
  json Save();
  // {"watch": "instance.pin"} adds a lane for an output pin that the patch does not record,
  // sampled at the end of every block; {"unwatch": "instance.pin"} takes it away. A watch
  // changes neither the patch nor, unless asked, what a save writes: {"watch": "instance.pin",
  // "record": true} (for a new watch or one there is) has a save record the pin as the patch's
  // own recorded signals are, in live.json's "record" and in the saved signals.
  json Watch(const json& message);

  // What a new stream is sent first: the layout and the current picture of everything.
  std::pair<std::uint64_t, std::string> Current();

  // The updates after `seq`, waiting up to `wait` for one; false when the stream fell out of the
  // history and must start over.
  bool Next(std::uint64_t& seq, std::string& out, std::chrono::milliseconds wait);
  // Bytes of the updates held for streams that lag: at most 16 MB beside the last update.
  std::uint64_t HistoryBytes();
  const LiveSession& Session() const { return m_session; }

  std::atomic<int> streams{0};

private:
  struct Task {
    std::function<json()> run;
    ClientGone gone;
    std::promise<Reply> answer;
  };

  json SaveRun();
  bool TasksWaiting();
  void RunTasks();
  void Render();
  void Rebase();

  // A new or restarted session: the layout, and every stream told to start over.
  void Reset();
  // The layout again for the same session (a watch came or went): every stream starts over.
  void Relayout();
  void ResetRenderState();
  json Layout() const;

  // Everything that changed since the last update, as one event for every stream.
  void Publish();
  json ChangedValues();
  json ChangedPanels();
  json NewSignals(std::uint64_t clock);
  json NewAudio(std::uint64_t clock);
  json Costs(std::uint64_t clock);
  void SampleWatches(std::uint64_t from, std::uint64_t to);

  LiveSession& m_session;
  std::filesystem::path m_save_dir;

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
  std::vector<float> m_frames; // one lane's or voice pin's values read from the session's tail
  std::vector<float> m_gates;
  std::optional<Voice> m_voice;
  std::map<std::string, std::uint64_t> m_redraws;
  std::map<std::string, WVValue> m_values;
  // A watched pin's value at the end of each block, held for every frame of the block from
  // `from` on; frames before the watch began are NaN.
  struct Watched {
    std::string instance;
    std::string pin;
    std::uint64_t from = 0;
    std::vector<float> values;
    bool record = false; // a save records the pin
  };
  std::vector<Watched> m_watches;
  // Each instance's process time at the last cost figure, and the clock then.
  std::map<std::string, std::uint64_t> m_cost_ns;
  std::uint64_t m_cost_clock = 0;

  std::mutex m_task_mutex;
  std::condition_variable m_task_cv;
  std::deque<Task> m_tasks;
  std::atomic<bool> m_stopping{false};
  std::atomic<bool> m_saving{false}; // a save was asked for and has not been answered

  std::mutex m_publish_mutex;
  std::condition_variable m_publish_cv;
  json m_layout;
  json m_transport;
  json m_cost; // the last cost figure: ns per frame of each instance and of the whole patch
  std::map<std::string, json> m_panels;
  json m_values_json = json::object();
  std::uint64_t m_seq = 0;
  std::deque<std::pair<std::uint64_t, std::string>> m_history;
  std::uint64_t m_history_bytes = 0; // of the texts m_history holds
};

} // namespace wvhost
