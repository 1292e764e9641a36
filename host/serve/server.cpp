// `wvhost serve`: a patch played in real time behind a page on the loopback address.
//
// HTTP comes from cpp-httplib (Debian's libcpp-httplib-dev): the page needs a stream from the
// server (panels, values, signals and sound as they change) and sends short edits back. Server-
// sent events carry the stream and ordinary POST requests the edits, both plain HTTP that
// cpp-httplib serves with a thread pool and no hand-made protocol code; a WebSocket library
// (websocketpp, Beast) would bring an event loop of its own for no gain here.
//
// The bench itself (render thread, tasks, published updates) is in serve_bench.h; this file holds
// the HTTP side: the page's files, the routes, and the start and stop of the threads.
#include "host/render/palette.h"
#include "host/serve/serve.h"

#include "host/serve/http_server.h"
#include "host/serve/requests.h"
#include "host/serve/serve_bench.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <ostream>
#include <pthread.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace wvhost {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The page's files, a fixed list read once: no request names a path on disk.
WebFiles ReadWebFiles(const fs::path& dir) {
  const std::pair<const char*, const char*> files[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"style.css", "text/css; charset=utf-8"},
      // The page's ES modules.
      {"main.js", "text/javascript; charset=utf-8"},
      {"state.js", "text/javascript; charset=utf-8"},
      {"panels.js", "text/javascript; charset=utf-8"},
      {"pins.js", "text/javascript; charset=utf-8"},
      {"cards.js", "text/javascript; charset=utf-8"},
      {"lanes.js", "text/javascript; charset=utf-8"},
      {"transport.js", "text/javascript; charset=utf-8"},
      {"sound.js", "text/javascript; charset=utf-8"},
  };
  WebFiles out;
  for (const auto& [name, type] : files) {
    std::ifstream in(dir / name, std::ios::binary);
    if (!in) {
      throw OutputError((dir / name).string() + ": the page's file is missing");
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string path = "/";
    path += name;
    out[path] = {type, text.str()};
  }
  out["/"] = out["/index.html"];
  // The colours of the scope are the plot's, from the one palette both draw with.
  out["/palette.css"] = {"text/css; charset=utf-8", PlotPaletteCss()};
  return out;
}

void Answer(httplib::Response& res, const Reply& reply) {
  res.status = reply.status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(ReplyText(reply), "application/json");
}

void Refuse(httplib::Response& res, int status, const std::string& why) {
  Answer(res, {status, {{"error", why}}});
}

// The media type of a Content-Type, without its parameters and in lower case.
std::string MediaType(const std::string& content_type) {
  std::string type = content_type.substr(0, content_type.find(';'));
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  type.erase(type.begin(), std::find_if_not(type.begin(), type.end(), blank));
  type.erase(std::find_if_not(type.rbegin(), type.rend(), blank).base(), type.end());
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return type;
}

// Signals are taken by one thread that stops the server; every other thread blocks them, from
// construction until destruction.
class StopSignals {
public:
  StopSignals() {
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &m_signals, &m_previous);
  }
  ~StopSignals() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  const sigset_t& Set() const { return m_signals; }

private:
  sigset_t m_signals;
  sigset_t m_previous;
};

// The session is made, and lives, on the render thread: editors keep per-thread state (their
// random generator), so everything that drives them runs on one thread, as in a render.
class RenderThread {
public:
  explicit RenderThread(const ServeOptions& options)
      : m_served_future(m_served.get_future().share()),
        m_thread([this, &options] { Body(options); }) {}

  // Empty once the bench runs; otherwise why the patch could not start, and the thread ended.
  std::string Started() { return m_loaded.get_future().get(); }
  Bench& GetBench() { return *m_bench; }
  // Lets the thread drop the patch once the server answered its last request, and joins it.
  void Finish() {
    m_served.set_value();
    m_thread.join();
  }

private:
  void Body(const ServeOptions& options) {
    try {
      DeliverableFinder finder{options.plugin_dir.empty() ? DefaultPluginDir()
                                                          : options.plugin_dir};
      m_session.emplace(options.patch, finder);
      m_bench.emplace(*m_session,
                      options.save_dir.empty() ? fs::path("out/serve") : options.save_dir);
    } catch (const PatchError& e) {
      m_loaded.set_value(e.what());
      return;
    } catch (const std::exception& e) {
      m_loaded.set_value(options.patch.string() + ": " + e.what());
      return;
    }
    m_loaded.set_value("");
    m_bench->Run();
    m_served_future.wait();
    // The patch goes with the thread that drove it.
    m_bench.reset();
    m_session.reset();
  }

  std::optional<LiveSession> m_session;
  std::optional<Bench> m_bench;
  std::promise<std::string> m_loaded;
  std::promise<void> m_served; // the server has answered its last request
  std::shared_future<void> m_served_future;
  // Last: the thread starts once everything it uses exists.
  std::thread m_thread;
};

// A page of another site must not drive the bench: a request names this address and port as
// its host (a name that resolves here by a trick is refused too), and a browser's request
// comes from the page's own origin.
void RefuseOtherSites(httplib::Server& server, const std::string& host) {
  server.set_pre_routing_handler(
      [host, origin = "http://" + host](const httplib::Request& req, httplib::Response& res) {
        // A body whose length cannot be read, or can be read two ways (a length and chunks: a
        // proxy could take one, this server the other), is malformed: 400, and not read.
        const std::string malformed = [&]() -> std::string {
          if (!req.has_header("Content-Length")) {
            return "";
          }
          if (req.has_header("Transfer-Encoding")) {
            return "refused: a message gives either Content-Length or Transfer-Encoding, not both";
          }
          const std::string length = req.get_header_value("Content-Length");
          if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos) {
            return "refused: Content-Length is not a number of bytes";
          }
          return "";
        }();
        if (!malformed.empty()) {
          BenchHttpServer::CloseAfterAnswer(res);
          Refuse(res, 400, malformed);
          return httplib::Server::HandlerResponse::Handled;
        }
        const std::string refusal = [&]() -> std::string {
          // A header given twice is refused outright: the two could be read differently by a
          // proxy, the browser and this server.
          for (const char* name : {"Host", "Origin", "Content-Type", "Content-Length"}) {
            if (req.get_header_value_count(name) > 1) {
              return std::string("refused: the header ") + name + " is given more than once";
            }
          }
          if (req.get_header_value("Host") != host) {
            return "refused: the Host is not " + host;
          }
          if (req.has_header("Origin") && req.get_header_value("Origin") != origin) {
            return "refused: requests come only from the page at " + origin;
          }
          if (req.method == "POST" &&
              MediaType(req.get_header_value("Content-Type")) != "application/json") {
            return "refused: edits are sent as application/json";
          }
          return "";
        }();
        if (refusal.empty()) {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        BenchHttpServer::CloseAfterAnswer(res); // its body, if any, is not read
        Refuse(res, 403, refusal);
        return httplib::Server::HandlerResponse::Handled;
      });
}

void ServePage(httplib::Server& server, const WebFiles& web) {
  for (const auto& [path, file] : web) {
    server.Get(path, [&web, key = path](const httplib::Request&, httplib::Response& res) {
      const WebFile& f = web.at(key);
      res.set_header("Cache-Control", "no-store");
      res.set_content(f.content, f.type.c_str());
    });
  }
}

// One stream of server-sent events: the layout first, then the updates as they are published.
void ServeEvents(httplib::Server& server, Bench& bench) {
  server.Get("/api/events", [&bench](const httplib::Request&, httplib::Response& res) {
    if (bench.streams.fetch_add(1) >= MAX_STREAMS) {
      bench.streams.fetch_sub(1);
      // Closed at once, so that a crowd of refused pages does not hold the workers the edits need.
      BenchHttpServer::CloseAfterAnswer(res);
      Refuse(res, 503,
             "too many pages are open on this bench (at most " + std::to_string(MAX_STREAMS) +
                 "): close one and reload");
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
}

// The body as it comes, up to MAX_BODY_BYTES: a longer one, chunked or not, is refused once it
// passes the limit, and the connection is closed rather than read on.
bool ReadBody(const httplib::ContentReader& reader, std::string& body, httplib::Response& res) {
  bool too_long = false;
  const bool read = reader([&](const char* data, std::size_t size) {
    if (size > MAX_BODY_BYTES - body.size()) {
      too_long = true;
      return false;
    }
    body.append(data, size);
    return true;
  });
  if (read) {
    return true;
  }
  BenchHttpServer::CloseAfterAnswer(res);
  if (too_long || res.status == 413) {
    Refuse(res, 413, "the message is longer than " + std::to_string(MAX_BODY_BYTES >> 20) + " MB");
  } else {
    Refuse(res, 400, "the message could not be read whole");
  }
  return false;
}

void ServeEdits(httplib::Server& server, Bench& bench) {
  server.Post("/api/edit", [&bench](const httplib::Request&, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
    std::string body;
    if (ReadBody(reader, body, res)) {
      Answer(res, EditRequest(bench, body, BenchHttpServer::ClientOfThisRequest()));
    }
  });
  server.Post("/api/transport", [&bench](const httplib::Request&, httplib::Response& res,
                                         const httplib::ContentReader& reader) {
    std::string body;
    if (ReadBody(reader, body, res)) {
      Answer(res, TransportRequest(bench, body, BenchHttpServer::ClientOfThisRequest()));
    }
  });
  server.Post("/api/watch", [&bench](const httplib::Request&, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
    std::string body;
    if (ReadBody(reader, body, res)) {
      Answer(res, WatchRequest(bench, body, BenchHttpServer::ClientOfThisRequest()));
    }
  });
  server.Post("/api/save", [&bench](const httplib::Request&, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
    std::string body;
    if (ReadBody(reader, body, res)) {
      Answer(res, bench.SaveReply(BenchHttpServer::ClientOfThisRequest()));
    }
  });
}

// Why the port cannot be listened on, asked again of a socket of our own: the library answers
// only that it failed.
std::string ListenFailure(const std::string& address, int port) {
  const std::string where = address + ":" + std::to_string(port);
  int reason = 0;
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) {
    reason = errno;
  } else {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    if (bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      reason = errno;
    }
    close(sock);
  }
  if (reason == EADDRINUSE) {
    return where + " is in use; choose another with --port, or --port 0 for a free one";
  }
  return "cannot listen on " + where +
         (reason != 0 ? ": " + std::string(std::strerror(reason)) : "");
}

} // namespace

void RouteBench(BenchHttpServer& server, Bench& bench, const WebFiles& web,
                const std::string& host) {
  server.set_keep_alive_timeout(2);
  server.set_write_timeout(2);
  server.set_payload_max_length(MAX_BODY_BYTES);
  // Whatever escapes a handler is answered with what it says, never with an empty 500.
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr failure) {
        std::string what = "unknown failure";
        try {
          std::rethrow_exception(failure);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        Refuse(res, 500, "the server failed: " + what);
      });
  RefuseOtherSites(server, host);
  ServePage(server, web);
  ServeEvents(server, bench);
  ServeEdits(server, bench);
}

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
  const StopSignals signals;
  WebFiles web;
  try {
    web = ReadWebFiles(options.web_dir.empty() ? DefaultWebDir() : options.web_dir);
  } catch (const std::exception& e) {
    err << "wvhost serve: " << e.what() << "\n";
    return 1;
  }

  // A signal stops the server once it runs; while the patch loads (a file that never ends, a
  // pipe nobody writes) nothing waits for the load: the process ends at once, as it has nothing
  // to keep yet.
  std::mutex stop_mutex;
  std::function<void()> stop; // set once the server can be stopped
  bool stop_asked = false;
  bool finished = false;
  std::thread signal_waiter([&] {
    int sig = 0;
    sigwait(&signals.Set(), &sig);
    std::lock_guard lock(stop_mutex);
    if (finished) {
      return;
    }
    if (!stop) {
      err << "wvhost serve: interrupted by " << (sig == SIGINT ? "SIGINT" : "SIGTERM")
          << " while loading " << options.patch.string() << "\n"
          << std::flush;
      out << std::flush;
      std::_Exit(128 + sig);
    }
    stop_asked = true;
    stop();
  });
  const auto end_waiter = [&] {
    {
      std::lock_guard lock(stop_mutex);
      finished = true;
    }
    // Wakes the signal thread when the server ended for another reason.
    pthread_kill(signal_waiter.native_handle(), SIGTERM);
    signal_waiter.join();
  };

  // Every stream holds a worker: leave room for the edits beside the most streams.
  BenchHttpServer server(MAX_STREAMS + 16);
  // The port is this server's alone: no SO_REUSEPORT (the library's default), which would let a
  // second server listen on it too and take the page's requests at random. SO_REUSEADDR still
  // lets a stopped server's port be taken again at once.
  server.set_socket_options([](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Bound before the patch loads: a port in use is refused before anything starts.
  const std::string address = "127.0.0.1";
  const int port = options.port == 0
                       ? server.bind_to_any_port(address)
                       : (server.bind_to_port(address, options.port) ? options.port : -1);
  if (port <= 0) {
    end_waiter();
    err << "wvhost serve: " << ListenFailure(address, options.port) << "\n";
    return 1;
  }

  RenderThread render(options);
  const std::string failure = render.Started();
  if (!failure.empty()) {
    render.Finish();
    end_waiter();
    err << "wvhost serve: " << failure << "\n";
    return 1;
  }
  Bench& bench = render.GetBench();

  const std::string host = address + ":" + std::to_string(port);
  RouteBench(server, bench, web, host);

  std::atomic<bool> listening_ended{false};
  {
    std::lock_guard lock(stop_mutex);
    stop = [&] {
      bench.Stop();
      // The server can be stopped only once it listens.
      while (!server.is_running() && !listening_ended) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      server.stop();
    };
  }
  out << "wvhost serve: " << options.patch.string() << " on http://" << host << "/\n" << std::flush;
  const bool listened = server.listen_after_bind();
  listening_ended = true;
  bench.Stop();
  server.stop();
  render.Finish();
  end_waiter();
  out << "wvhost serve: stopped\n";
  return listened || stop_asked ? 0 : 1;
}

} // namespace wvhost
