// Fuzzes the live bench's messages: the bytes after the first are the body of an edit (first byte
// even) or of a transport message (odd), answered by the functions the server answers them with,
// on a bench over the demo patch whose render thread runs as in `wvhost serve`.
//
// What must hold: every body is answered with a status and JSON, an error with its reason (a body
// that nests deep, a number beyond a double, any bytes at all), never a crash, another exception
// or a sanitizer report; what is applied renders.
#include "host/serve/live.h"
#include "host/serve/requests.h"
#include "host/serve/serve_bench.h"

#include <cstddef>
#include <cstdint>
#include <future>
#include <string_view>
#include <thread>

#ifndef WV_FUZZ_PLUGIN_DIR
#error "WV_FUZZ_PLUGIN_DIR names the folder of the deliverables"
#endif
#ifndef WV_FUZZ_PATCH
#error "WV_FUZZ_PATCH names the patch the bench plays"
#endif

namespace {

// Made once and never ended or destroyed: the render thread runs for the whole of the fuzzer's
// run, and still runs while the process exits (the objects it uses stay reachable from here).
wvhost::LiveSession* g_session = nullptr;
wvhost::Bench* g_bench = nullptr;

wvhost::Bench& TheBench() {
  if (g_bench == nullptr) {
    std::promise<void> made;
    std::thread([&made] {
      g_session =
          new wvhost::LiveSession(WV_FUZZ_PATCH, wvhost::DeliverableFinder{WV_FUZZ_PLUGIN_DIR});
      g_bench = new wvhost::Bench(*g_session, "/nonexistent/wvhost-live-fuzz");
      wvhost::Bench& bench = *g_bench;
      made.set_value();
      bench.Run();
    }).detach();
    made.get_future().wait();
  }
  return *g_bench;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  wvhost::Bench& bench = TheBench();
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const wvhost::Reply reply =
      (data[0] & 1) != 0 ? wvhost::TransportRequest(bench, body) : wvhost::EditRequest(bench, body);
  if (reply.status != 200 && !reply.body.contains("error")) {
    __builtin_trap();
  }
  (void)wvhost::ReplyText(reply);
  // A bench left playing would render in real time beside the fuzzer.
  (void)wvhost::TransportRequest(bench, R"({"transport": "pause"})");
  return 0;
}
