#include "host/serve/http_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace wvhost {

namespace {

using Clock = std::chrono::steady_clock;

// The longest a wait goes without looking at the server's stop.
constexpr std::chrono::milliseconds SLICE{100};
// A refused body is drained this long at most after the answer, so that closing the connection
// with unread bytes does not reset it before the client has read the answer.
constexpr std::chrono::milliseconds LINGER{200};
constexpr std::size_t LINGER_BYTES = 1 << 20;

void Address(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
    port = ntohs(in->sin6_port);
  }
  ip = text;
}

} // namespace

class BenchHttpServer::Connection final : public httplib::Stream {
public:
  Connection(BenchHttpServer& server, socket_t sock) : m_server(server), m_sock(sock) {}
  ~Connection() override {
    SetWaiting(false);
    if (m_close) {
      Linger();
    } else {
      ::shutdown(m_sock, SHUT_RDWR);
    }
    ::close(m_sock);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Waits up to `idle` for the next request to begin; from its first byte on it is read within
  // REQUEST_TIME (the first request of a connection: within REQUEST_TIME of its start).
  bool NextRequest(std::chrono::milliseconds idle, bool first) {
    SetWaiting(true);
    m_phase = Clock::now();
    m_deadline = m_phase + idle;
    if (!Readable()) {
      return false;
    }
    if (!first) {
      m_deadline = Clock::now() + REQUEST_TIME;
    }
    return true;
  }

  bool CloseAsked() const { return m_close; }
  void AskClose() { m_close = true; }
  socket_t Socket() const { return m_sock; }

  bool is_readable() const override { return Readable(); }
  bool is_writable() const override { return WaitFor(POLLOUT, WriteDeadline()); }

  ssize_t read(char* ptr, size_t size) override {
    if (m_next == m_end) {
      if (!Readable()) {
        return -1;
      }
      ssize_t got;
      do {
        got = ::recv(m_sock, m_buffer, sizeof m_buffer, 0);
      } while (got < 0 && errno == EINTR);
      if (got <= 0) {
        return got;
      }
      m_next = 0;
      m_end = static_cast<std::size_t>(got);
    }
    const std::size_t n = std::min(size, m_end - m_next);
    std::memcpy(ptr, m_buffer + m_next, n);
    m_next += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    // The answer begins: the request has been read.
    SetWaiting(false);
    const Clock::time_point deadline = WriteDeadline();
    for (;;) {
      if (!WaitFor(POLLOUT, deadline)) {
        return -1;
      }
      const ssize_t sent = ::send(m_sock, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        return sent;
      }
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(m_sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      Address(addr, ip, port);
    }
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(m_sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      Address(addr, ip, port);
    }
  }
  socket_t socket() const override { return m_sock; }

private:
  void SetWaiting(bool waiting) {
    if (waiting != m_waiting) {
      m_waiting = waiting;
      m_server.m_waiting += waiting ? 1 : -1;
    }
  }

  Clock::time_point WriteDeadline() const {
    return Clock::now() + std::chrono::seconds(m_server.write_timeout_sec_) +
           std::chrono::microseconds(m_server.write_timeout_usec_);
  }

  // Bytes to read before the request's time is up.
  bool Readable() const {
    if (m_next < m_end) {
      return true;
    }
    return WaitFor(POLLIN, m_deadline);
  }

  bool WaitFor(short events, Clock::time_point deadline) const {
    for (;;) {
      if (m_server.svr_sock_ == INVALID_SOCKET) {
        return false; // the server stops
      }
      Clock::time_point until = deadline;
      if (m_waiting && m_server.m_waiting > m_server.m_workers - ROOM) {
        until = std::min(until, m_phase + CROWDED_TIME);
      }
      const auto now = Clock::now();
      if (now >= until) {
        return false;
      }
      const auto slice = std::min<Clock::duration>(SLICE, until - now);
      pollfd p{m_sock, events, 0};
      const int ready = ::poll(
          &p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
      if (ready > 0) {
        return true;
      }
      if (ready < 0 && errno != EINTR) {
        return false;
      }
    }
  }

  // Ends the sending side, then reads and drops what the client still sends for a moment.
  void Linger() {
    ::shutdown(m_sock, SHUT_WR);
    const auto until = Clock::now() + LINGER;
    std::size_t dropped = 0;
    while (dropped < LINGER_BYTES && WaitFor(POLLIN, until)) {
      const ssize_t got = ::recv(m_sock, m_buffer, sizeof m_buffer, 0);
      if (got <= 0) {
        break;
      }
      dropped += static_cast<std::size_t>(got);
    }
  }

  BenchHttpServer& m_server;
  socket_t m_sock;
  Clock::time_point m_phase;    // the start of the wait for the request at hand
  Clock::time_point m_deadline; // the request at hand is read by then
  bool m_waiting = false;       // counted in m_server.m_waiting
  bool m_close = false;
  char m_buffer[4096];
  std::size_t m_next = 0;
  std::size_t m_end = 0;
};

thread_local BenchHttpServer::Connection* BenchHttpServer::t_connection = nullptr;

BenchHttpServer::BenchHttpServer(int workers) : m_workers(workers) {
  new_task_queue = [workers] { return new httplib::ThreadPool(static_cast<std::size_t>(workers)); };
}

void BenchHttpServer::CloseAfterAnswer(httplib::Response& res) {
  res.set_header("Connection", "close");
  if (t_connection != nullptr) {
    t_connection->AskClose();
  }
}

ClientGone BenchHttpServer::ClientOfThisRequest() {
  if (t_connection == nullptr) {
    return {};
  }
  // A client that closed its end reads as the end of its stream; bytes of a next request do not.
  return [sock = t_connection->Socket()] {
    pollfd p{sock, POLLIN | POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  };
}

bool BenchHttpServer::process_and_close_socket(socket_t sock) {
  Connection connection(*this, sock);
  t_connection = &connection;
  bool first = true;
  for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
    const auto idle =
        first ? REQUEST_TIME : std::chrono::milliseconds(keep_alive_timeout_sec_ * 1000);
    if (!connection.NextRequest(idle, first)) {
      break;
    }
    first = false;
    bool closed = false;
    if (!process_request(connection, left == 1, closed, nullptr) || closed ||
        connection.CloseAsked()) {
      break;
    }
  }
  t_connection = nullptr;
  return true;
}

} // namespace wvhost
