// The bench's HTTP server: cpp-httplib's server (its request parsing, routing and responses) over
// connections read by the rules of the bench rather than the library's, which bounds only the
// pause between two reads:
//   - the whole of a request (line, headers, body) is read within REQUEST_SECONDS of its start,
//     and an idle connection is kept for the keep-alive time only, so that a client sending a
//     header line a second (slow-loris) holds a worker for seconds, not for as long as it likes;
//   - when nearly all workers wait for requests (a crowd of such clients), the rest of the pool is
//     kept for the page: every wait for a request is cut to CROWDED_SECONDS. A browser sends its
//     request in one piece and is not hurt;
//   - a handler may ask for its connection to be closed once its answer is written (a refused
//     body is not read on; a refused stream does not hold its worker with a keep-alive);
//   - every wait looks at the server's stop now and then, so that a stop ends every connection
//     within a fraction of a second.
#pragma once

#include "host/serve/serve_bench.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>

namespace wvhost {

struct WebFile {
  std::string type;
  std::string content;
};
// The page's files by the path they are served at ("/", "/app.js").
using WebFiles = std::map<std::string, WebFile>;

class BenchHttpServer : public httplib::Server {
public:
  static constexpr std::chrono::milliseconds REQUEST_TIME{5000};
  static constexpr std::chrono::milliseconds CROWDED_TIME{500};
  // Workers kept from connections that wait for a request.
  static constexpr int ROOM = 8;

  explicit BenchHttpServer(int workers);

  // For a handler, of the connection it answers: close it once the answer is written (and say so
  // in the answer).
  static void CloseAfterAnswer(httplib::Response& res);
  // For a handler, of the connection it answers: whether the client has closed it meanwhile.
  static ClientGone ClientOfThisRequest();

  // Connections now waiting for a request or reading one.
  int Waiting() const { return m_waiting; }

private:
  class Connection;
  bool process_and_close_socket(socket_t sock) override;
  static thread_local Connection* t_connection; // the one this thread answers

  int m_workers;
  std::atomic<int> m_waiting{0};
};

// The bench's routes and rules on `server`, which listens at `host` ("127.0.0.1:PORT"): the page's
// files (`web`, which outlives the server), the stream of events, edits, transport and save;
// requests from other sites, bodies beyond MAX_BODY_BYTES and headers given twice refused.
void RouteBench(BenchHttpServer& server, Bench& bench, const WebFiles& web,
                const std::string& host);

} // namespace wvhost
