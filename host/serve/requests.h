// The bench's requests as the server answers them, without the HTTP around them: the body of an
// edit or a transport message in, a status and a JSON answer out. The server and the fuzz target
// of the live messages call the same functions.
#pragma once

#include "host/serve/serve_bench.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace wvhost {

// The largest request body the server reads, as it comes (a Content-Length beyond it is refused
// before the body is read, a chunked body once it grows beyond it).
inline constexpr std::size_t MAX_BODY_BYTES = 1 << 20;

// A message read for the render thread: the body is refused (400, with the place and the reason)
// when it is not JSON, holds a number beyond a double or nests deeper than MAX_JSON_DEPTH, all
// before any JSON value is built of it.
// The text of an answer's body. Errors quote what they read, which may be any bytes: bytes that are
// not UTF-8 are given as U+FFFD.
std::string ReplyText(const Reply& reply);

Reply EditRequest(Bench& bench, std::string_view body, const ClientGone& gone = {});
Reply TransportRequest(Bench& bench, std::string_view body, const ClientGone& gone = {});
Reply WatchRequest(Bench& bench, std::string_view body, const ClientGone& gone = {});

} // namespace wvhost
