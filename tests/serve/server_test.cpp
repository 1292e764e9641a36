// The HTTP side of `wvhost serve` against hostile and crowding clients: bodies that nest deep,
// numbers beyond a double, chunked bodies past the limit, headers given twice, a slow-loris set,
// a crowd of pages, saves that pile up, and stops that must not wait.
#include "cli_test_support.h"
#include "host/serve/http_server.h"
#include "host/serve/live.h"
#include "host/serve/requests.h"
#include "host/serve/serve_bench.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace {
namespace fs = std::filesystem;
using json = nlohmann::json;
using clitest::ScratchFolder;
using Clock = std::chrono::steady_clock;

const fs::path DEMO = fs::path(WV_SOURCE_DIR) / "patches" / "demo.json";
const wvhost::DeliverableFinder FINDER{WV_PLUGIN_DIR};

// The bench behind a server on a free port, its session made and driven on a render thread.
class LiveServer {
public:
  explicit LiveServer(const fs::path& save_dir) : m_server(wvhost::MAX_STREAMS + 16) {
    std::promise<void> ready;
    m_render = std::thread([this, &ready, save_dir] {
      wvhost::LiveSession session(DEMO, FINDER);
      wvhost::Bench bench(session, save_dir);
      m_bench = &bench;
      ready.set_value();
      bench.Run();
      m_done.get_future().wait();
    });
    ready.get_future().wait();
    m_port = m_server.bind_to_any_port("127.0.0.1");
    wvhost::RouteBench(m_server, *m_bench, m_web, Host());
    m_listen = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~LiveServer() {
    m_bench->Stop();
    m_server.stop();
    m_listen.join();
    m_done.set_value();
    m_render.join();
  }

  int Port() const { return m_port; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }
  wvhost::Bench& Bench() { return *m_bench; }

  // Holds the render thread in a task until the answer is released, so that what is handed in
  // meanwhile waits in the queue.
  std::promise<void> HoldRenderThread() {
    std::promise<void> release;
    std::promise<void> held;
    std::thread([this, f = release.get_future().share(), &held] {
      m_bench->Submit([&held, f] {
        held.set_value();
        f.wait();
        return json();
      });
    }).detach();
    held.get_future().wait();
    return release;
  }

private:
  const wvhost::WebFiles m_web{{"/", {"text/html", "<p>the page</p>"}}};
  wvhost::BenchHttpServer m_server;
  wvhost::Bench* m_bench = nullptr;
  std::promise<void> m_done;
  std::thread m_render;
  std::thread m_listen;
  int m_port = 0;
};

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

struct Answer {
  int status = 0; // 0: none came
  std::string body;
};

// Reads one answer with a Content-Length, waiting up to `wait` in all.
Answer ReadAnswer(int fd, std::chrono::milliseconds wait = std::chrono::milliseconds(10000)) {
  const auto until = Clock::now() + wait;
  std::string text;
  char buffer[65536];
  for (;;) {
    const std::size_t head_end = text.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      const std::size_t at = text.find("Content-Length: ");
      const std::size_t length = at < head_end ? std::stoul(text.substr(at + 16)) : 0;
      if (text.size() >= head_end + 4 + length) {
        return {std::stoi(text.substr(9, 3)), text.substr(head_end + 4, length)};
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      return {};
    }
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      return {};
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string Post(const std::string& host, const std::string& path, const std::string& body,
                 const std::string& headers = "Content-Type: application/json\r\n") {
  return "POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

Answer Exchange(int port, const std::string& request) {
  const int fd = Connect(port);
  if (fd < 0 || !SendAll(fd, request)) {
    return {};
  }
  Answer a = ReadAnswer(fd);
  ::close(fd);
  return a;
}

std::string Repeat(const std::string& piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) {
    out += piece;
  }
  return out;
}

struct HostileCase {
  const char* name;
  std::function<std::string(const std::string& host)> request;
  int status;
  const char* error; // a part of the answer's error
};
void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.name;
}

class HostileRequests : public testing::TestWithParam<HostileCase> {};

// Each is refused with a reason, and the server goes on answering.
TEST_P(HostileRequests, AreRefusedWithAReasonAndTheServerGoesOn) {
  ScratchFolder scratch;
  LiveServer server(scratch / "saves");
  const HostileCase& c = GetParam();
  const Answer a = Exchange(server.Port(), c.request(server.Host()));
  EXPECT_EQ(a.status, c.status) << a.body;
  ASSERT_FALSE(a.body.empty());
  EXPECT_NE(json::parse(a.body).value("error", "").find(c.error), std::string::npos) << a.body;
  const Answer step =
      Exchange(server.Port(), Post(server.Host(), "/api/transport", R"({"transport": "step"})"));
  EXPECT_EQ(step.status, 200) << step.body;
}

INSTANTIATE_TEST_SUITE_P(
    Server, HostileRequests,
    testing::Values(
        // 400 KB of arrays used to overflow the stack of the worker that copied them.
        HostileCase{
            "DeepArraysAsAnEdit",
            [](const std::string& h) { return Post(h, "/api/edit", std::string(200000, '[')); },
            400, "line 1, column 65: the message nests arrays and objects deeper than 64"},
        HostileCase{"DeepObjectsAsTransport",
                    [](const std::string& h) {
                      return Post(h, "/api/transport", Repeat("{\"a\":", 100000));
                    },
                    400, "deeper than 64 levels"},
        HostileCase{"DepthInStringsDoesNotCount",
                    [](const std::string& h) {
                      return Post(h, "/api/edit",
                                  R"({"set": "clock.Tempo", "value": ")" + std::string(1000, '[') +
                                      "\"}");
                    },
                    400, "/value: "},
        HostileCase{"ValueBeyondADouble",
                    [](const std::string& h) {
                      return Post(h, "/api/edit", R"({"set": "clock.Tempo", "value": 1e999})");
                    },
                    400, "column 33: the message is not JSON: the number 1e999 is out of range"},
        HostileCase{
            "SpeedBeyondADouble",
            [](const std::string& h) { return Post(h, "/api/transport", R"({"speed": 1e999})"); },
            400, "the number 1e999 is out of range"},
        // The reader's error quotes the byte it stopped at, which is no UTF-8 (found by live_fuzz).
        HostileCase{"NoUtf8InTheErrorItQuotes",
                    [](const std::string& h) {
                      return Post(h, "/api/transport", "{\"transport\": \"restart\"\xe8}");
                    },
                    400, "the message is not JSON: "},
        HostileCase{"ChunkedBodyPastTheLimit",
                    [](const std::string& h) {
                      const std::string chunk = "100000\r\n" + std::string(0x100000, ' ') + "\r\n";
                      return "POST /api/edit HTTP/1.1\r\nHost: " + h +
                             "\r\nContent-Type: application/json\r\nTransfer-Encoding: "
                             "chunked\r\n\r\n" +
                             Repeat(chunk, 3) + "0\r\n\r\n";
                    },
                    413, "longer than 1 MB"},
        // A length that is no number used to be read as a huge one: 413 "longer than 1 MB".
        HostileCase{"NegativeLength",
                    [](const std::string& h) {
                      return "POST /api/edit HTTP/1.1\r\nHost: " + h +
                             "\r\nContent-Type: application/json\r\nContent-Length: -1\r\n\r\n{}";
                    },
                    400, "Content-Length is not a number of bytes"},
        HostileCase{"LengthThatIsNoNumber",
                    [](const std::string& h) {
                      return "POST /api/edit HTTP/1.1\r\nHost: " + h +
                             "\r\nContent-Type: application/json\r\nContent-Length: 2x\r\n\r\n{}";
                    },
                    400, "Content-Length is not a number of bytes"},
        // A body with a length and chunks could be read two ways (by a proxy one way, here the
        // other): it used to be read as chunks.
        HostileCase{"LengthAndChunks",
                    [](const std::string& h) {
                      return "POST /api/transport HTTP/1.1\r\nHost: " + h +
                             "\r\nContent-Type: application/json\r\nContent-Length: 4\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n"
                             "15\r\n{\"transport\": \"step\"}\r\n0\r\n\r\n";
                    },
                    400, "either Content-Length or Transfer-Encoding, not both"},
        HostileCase{"MediaTypeThatOnlyBeginsLikeJson",
                    [](const std::string& h) {
                      return Post(h, "/api/edit", "{}", "Content-Type: application/jsonfoo\r\n");
                    },
                    403, "sent as application/json"},
        HostileCase{"TwoHosts",
                    [](const std::string& h) {
                      return Post(h, "/api/edit", "{}",
                                  "Host: evil.example\r\nContent-Type: application/json\r\n");
                    },
                    403, "the header Host is given more than once"}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// 100 edits of a 600 KB "shape" text used to take the server to 314 MB and 200 to 512 MB: the
// session kept every text for the saved replay, and the page's update history held 256 updates
// each carrying its text. What a server holds of edits is bounded now, however many come: the
// session keeps at most LIVE_EDIT_BYTES_IN_MEMORY of each edit (longer ones lie in a temporary
// file), the history at most 16 MB beside its last update.
TEST(Server, LongEditsKeepWhatTheServerHoldsWithinItsBound) {
  ScratchFolder scratch;
  LiveServer server(scratch / "saves");
  constexpr std::size_t EDITS = 200;
  constexpr std::size_t TEXT = 600000;
  ASSERT_EQ(
      Exchange(server.Port(), Post(server.Host(), "/api/transport", R"({"transport": "step"})"))
          .status,
      200);
  for (std::size_t i = 0; i < EDITS; ++i) {
    const std::string body = R"({"set": "lengths.shape", "value": "()" + std::to_string(i) + "," +
                             std::string(TEXT, '5') + ",0.25)\"}";
    const Answer a = Exchange(server.Port(), Post(server.Host(), "/api/edit", body));
    ASSERT_EQ(a.status, 200) << i << ": " << a.body;
  }
  const json held = server.Bench().Submit([&server] {
    const wvhost::LiveSession& session = server.Bench().Session();
    return json{{"edits", session.Edits()}, {"in_memory", session.EditBytesInMemory()}};
  });
  EXPECT_EQ(held["edits"], EDITS);
  EXPECT_LE(held["in_memory"].get<std::uint64_t>(), EDITS * wvhost::LIVE_EDIT_BYTES_IN_MEMORY);
  EXPECT_LE(server.Bench().HistoryBytes(), (std::uint64_t{16} << 20) + 2 * TEXT);
}

// A media type with parameters and in capitals is still application/json.
TEST(Server, JsonWithACharsetIsAccepted) {
  ScratchFolder scratch;
  LiveServer server(scratch / "saves");
  const Answer a =
      Exchange(server.Port(), Post(server.Host(), "/api/transport", R"({"transport": "step"})",
                                   "Content-Type: Application/JSON; charset=utf-8\r\n"));
  EXPECT_EQ(a.status, 200) << a.body;
}

// More clients than workers, each sending a header line now and then and never ending its
// request: the page is still answered while they go on, since each has a bounded time to send
// its request and a crowd of them is cut short.
TEST(Server, ASlowLorisSetDoesNotLockThePageOut) {
  ScratchFolder scratch;
  LiveServer server(scratch / "saves");
  constexpr int LORIS = 64;
  std::atomic<bool> done{false};
  std::atomic<int> reconnects{0};
  std::vector<std::thread> loris;
  for (int i = 0; i < LORIS; ++i) {
    loris.emplace_back([&] {
      while (!done) {
        const int fd = Connect(server.Port());
        if (fd < 0) {
          continue;
        }
        SendAll(fd, "GET / HTTP/1.1\r\nHost: " + server.Host() + "\r\n");
        while (!done && SendAll(fd, "X-Slow: 1\r\n")) {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ::close(fd);
        ++reconnects;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const Answer page =
      Exchange(server.Port(), "GET / HTTP/1.1\r\nHost: " + server.Host() + "\r\n\r\n");
  const Answer step =
      Exchange(server.Port(), Post(server.Host(), "/api/transport", R"({"transport": "step"})"));
  done = true;
  for (std::thread& t : loris) {
    t.join();
  }
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<p>the page</p>");
  EXPECT_EQ(step.status, 200) << step.body;
  EXPECT_GT(reconnects.load(), 0) << "no slow client was cut off";
}

// A crowd of pages: the streams beyond the most are told "too many pages" and closed at once,
// and edits are answered meanwhile.
TEST(Server, TooManyPagesAreToldSoAndEditsAreAnswered) {
  ScratchFolder scratch;
  LiveServer server(scratch / "saves");
  std::vector<int> streams;
  int refused = 0;
  for (int i = 0; i < wvhost::MAX_STREAMS + 8; ++i) {
    const int fd = Connect(server.Port());
    ASSERT_GE(fd, 0);
    SendAll(fd, "GET /api/events HTTP/1.1\r\nHost: " + server.Host() + "\r\n\r\n");
    char first[12] = {};
    pollfd p{fd, POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 10000), 0) << "stream " << i << " got no answer";
    ASSERT_EQ(::recv(fd, first, sizeof first, MSG_PEEK), static_cast<ssize_t>(sizeof first));
    if (std::string(first, sizeof first) == "HTTP/1.1 503") {
      const Answer a = ReadAnswer(fd);
      EXPECT_NE(a.body.find("too many pages"), std::string::npos) << a.body;
      ++refused;
      // Closed by the server: the connection ends once the answer is read.
      char more;
      EXPECT_GT(::poll(&p, 1, 2000), 0);
      EXPECT_EQ(::recv(fd, &more, 1, 0), 0);
      ::close(fd);
    } else {
      streams.push_back(fd);
    }
  }
  EXPECT_EQ(static_cast<int>(streams.size()), wvhost::MAX_STREAMS);
  EXPECT_EQ(refused, 8);
  const Answer edit = Exchange(
      server.Port(), Post(server.Host(), "/api/edit", R"({"set": "clock.Tempo", "value": 100})"));
  EXPECT_EQ(edit.status, 200) << edit.body;
  for (const int fd : streams) {
    ::close(fd);
  }
}

// One save at a time: while one waits for the render thread, another is told at once, and a save
// whose client has gone by its turn writes nothing.
TEST(Server, SavesDoNotPileUp) {
  ScratchFolder scratch;
  LiveServer server(scratch / "saves");
  ASSERT_EQ(
      Exchange(server.Port(), Post(server.Host(), "/api/transport", R"({"transport": "step"})"))
          .status,
      200);
  std::promise<void> release = server.HoldRenderThread();
  // The first save waits in the queue; its client leaves.
  const int gone = Connect(server.Port());
  SendAll(gone, Post(server.Host(), "/api/save", "{}"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const Answer second = Exchange(server.Port(), Post(server.Host(), "/api/save", "{}"));
  EXPECT_EQ(second.status, 409);
  EXPECT_NE(second.body.find("a save is in progress"), std::string::npos) << second.body;
  ::close(gone);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  release.set_value();
  // The next save is the first one written (once the request that left has been answered).
  Answer third;
  for (int i = 0; i < 100 && third.status != 200; ++i) {
    third = Exchange(server.Port(), Post(server.Host(), "/api/save", "{}"));
    if (third.status == 409) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_EQ(third.status, 200) << third.body;
  EXPECT_EQ(json::parse(third.body)["folder"],
            fs::absolute(scratch / "saves" / "live-001").lexically_normal().string());
  EXPECT_EQ(clitest::Entries(scratch / "saves"), (std::vector<std::string>{"live-001"}));
}

// A stop answers the work still queued without running it.
TEST(Server, StopDropsQueuedWork) {
  ScratchFolder scratch;
  std::optional<LiveServer> server(std::in_place, scratch / "saves");
  ASSERT_EQ(
      Exchange(server->Port(), Post(server->Host(), "/api/transport", R"({"transport": "step"})"))
          .status,
      200);
  std::promise<void> release = server->HoldRenderThread();
  std::future<Answer> save = std::async(std::launch::async, [&] {
    return Exchange(server->Port(), Post(server->Host(), "/api/save", "{}"));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  server->Bench().Stop();
  release.set_value();
  const Answer a = save.get();
  EXPECT_EQ(a.status, 503);
  EXPECT_NE(a.body.find("the server is stopping"), std::string::npos) << a.body;
  server.reset();
  EXPECT_TRUE(clitest::Entries(scratch / "saves").empty());
}

// Saves number their folders above every live-N entry there, of any kind: a gap is not filled,
// and a link that leads nowhere is neither used nor removed.
TEST(Server, SaveNumbersAreAlwaysNewAndHigher) {
  ScratchFolder scratch;
  const fs::path saves = scratch / "saves";
  fs::create_directories(saves / "live-002");
  fs::create_symlink(scratch / "nowhere", saves / "live-004");
  LiveServer server(saves);
  ASSERT_EQ(
      Exchange(server.Port(), Post(server.Host(), "/api/transport", R"({"transport": "step"})"))
          .status,
      200);
  const Answer a = Exchange(server.Port(), Post(server.Host(), "/api/save", "{}"));
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(json::parse(a.body)["folder"],
            fs::absolute(saves / "live-005").lexically_normal().string());
  EXPECT_TRUE(fs::is_symlink(saves / "live-004"));
  EXPECT_EQ(clitest::Entries(saves),
            (std::vector<std::string>{"live-002", "live-004", "live-005"}));
}

// A save that cannot be made says so in its own words.
TEST(Server, SaveFailuresSayWhatFailed) {
  ScratchFolder scratch;
  const fs::path saves = scratch.Write("saves", "a file");
  LiveServer server(saves);
  ASSERT_EQ(
      Exchange(server.Port(), Post(server.Host(), "/api/transport", R"({"transport": "step"})"))
          .status,
      200);
  const Answer a = Exchange(server.Port(), Post(server.Host(), "/api/save", "{}"));
  EXPECT_EQ(a.status, 400);
  const std::string error = json::parse(a.body)["error"];
  EXPECT_EQ(error.rfind("cannot save: cannot make the save folder '" + saves.string() + "'", 0), 0u)
      << error;
}

// --- the real program ---------------------------------------------------------------------------

struct Child {
  pid_t pid = -1;
  int out = -1; // its stdout
};

Child StartServe(const fs::path& patch, const fs::path& saves) {
  const std::string program = (fs::path(WV_PLUGIN_DIR) / ".." / "bin" / "wvhost").string();
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    ::close(pipe_fds[0]);
    std::freopen("/dev/null", "w", stderr);
    execl(program.c_str(), program.c_str(), "serve", patch.c_str(), "--port", "0", "--save-dir",
          saves.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(pipe_fds[1]);
  return {pid, pipe_fds[0]};
}

// The port the server printed, or 0.
int PortOf(const Child& child) {
  std::string text;
  char c;
  pollfd p{child.out, POLLIN, 0};
  while (text.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0 &&
         ::read(child.out, &c, 1) == 1) {
    text += c;
  }
  const std::size_t at = text.find("127.0.0.1:");
  return at == std::string::npos ? 0 : std::stoi(text.substr(at + 10));
}

// Waits up to `wait` for the child to end; its exit code, or -1 (then it is killed).
int WaitExit(pid_t pid, std::chrono::milliseconds wait) {
  const auto until = Clock::now() + wait;
  int status = 0;
  while (Clock::now() < until) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

// SIGTERM ends a server within seconds though a page streams, a slow client sends a header line
// now and then and saves wait on the render thread.
TEST(ServeProgram, SigtermEndsItWithinSeconds) {
  ScratchFolder scratch;
  Child child = StartServe(DEMO, scratch / "saves");
  ASSERT_GT(child.pid, 0);
  const int port = PortOf(child);
  ASSERT_GT(port, 0);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  ASSERT_EQ(
      Exchange(port, Post(host, "/api/transport", R"({"transport": "play", "speed": 16})")).status,
      200);
  const int stream = Connect(port);
  SendAll(stream, "GET /api/events HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
  const int slow = Connect(port);
  SendAll(slow, "GET / HTTP/1.1\r\nHost: " + host + "\r\n");
  std::vector<int> saves;
  for (int i = 0; i < 4; ++i) {
    saves.push_back(Connect(port));
    SendAll(saves.back(), Post(host, "/api/save", "{}"));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(child.pid, SIGTERM);
  // Well above the second or so it takes, well below the minutes it could take before.
  EXPECT_EQ(WaitExit(child.pid, std::chrono::milliseconds(15000)), 0);
  for (const int fd : saves) {
    ::close(fd);
  }
  ::close(stream);
  ::close(slow);
  ::close(child.out);
}

// A patch that is a pipe nobody writes: SIGINT ends the load at once.
TEST(ServeProgram, SigintDuringTheLoadDoesNotWaitForIt) {
  ScratchFolder scratch;
  const fs::path fifo = scratch / "patch.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Child child = StartServe(fifo, scratch / "saves");
  ASSERT_GT(child.pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::kill(child.pid, SIGINT);
  EXPECT_EQ(WaitExit(child.pid, std::chrono::milliseconds(10000)), 130);
  ::close(child.out);
}

} // namespace
