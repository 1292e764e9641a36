/*
 * Turns request bodies into tasks for the bench, and replies into text. Each request parses its
 * body on the calling thread, so an unreadable one is answered there and never queued. A parsed
 * message goes to SubmitReply, which blocks until the render thread has run the bench's method or
 * turned the task away; what that method throws comes back as a Reply as well.
 */
#include "host/serve/requests.h"

#include "host/patchfile/json_depth.h"
#include "host/patchfile/json_scan.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace wvhost {
using json = nlohmann::json;

namespace {

std::string Place(std::string_view body, std::size_t offset) {
  const auto [line, column] = detail::LineAndColumn(body, offset);
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The message, or the refusal of it.
std::optional<Reply> ReadMessage(std::string_view body, json& message) {
  const auto refuse = [](const std::string& why) {
    return Reply{400, {{"error", "the message is not JSON: " + why}}};
  };
  // Checked on the raw text first, so that the parser never builds a value nested too deep.
  if (const std::optional<std::size_t> at = FindTooDeep(body)) {
    return Reply{400, {{"error", Place(body, *at) + ": the message " + TooDeepText()}}};
  }
  try {
    message = json::parse(body);
    return std::nullopt;
  } catch (const json::parse_error& e) {
    // Caught ahead of its base json::exception: its text already gives the line and column.
    return refuse(e.what());
  } catch (const json::exception& e) {
    // A number beyond a double: the reader gives no place, the scan does.
    if (const std::optional<detail::JsonProblem> problem = detail::ScanJson(body);
        problem && problem->number) {
      return Reply{400,
                   {{"error", "line " + std::to_string(problem->line) + ", column " +
                                  std::to_string(problem->column) +
                                  ": the message is not JSON: " + problem->what}}};
    }
    return refuse(e.what());
  }
}

} // namespace

std::string ReplyText(const Reply& reply) {
  // The default handler would throw on bytes that are not UTF-8; -1 keeps the text on one line.
  return reply.body.dump(-1, ' ', false, json::error_handler_t::replace);
}

Reply EditRequest(Bench& bench, std::string_view body, const ClientGone& gone) {
  json message;
  if (std::optional<Reply> refused = ReadMessage(body, message)) {
    return *refused;
  }
  // Capturing the local message by reference works because SubmitReply returns only once the task
  // is answered.
  return bench.SubmitReply([&bench, &message] { return bench.Edit(message); }, gone);
}

Reply TransportRequest(Bench& bench, std::string_view body, const ClientGone& gone) {
  json message;
  if (std::optional<Reply> refused = ReadMessage(body, message)) {
    return *refused;
  }
  return bench.SubmitReply([&bench, &message] { return bench.Transport(message); }, gone);
}

Reply WatchRequest(Bench& bench, std::string_view body, const ClientGone& gone) {
  json message;
  if (std::optional<Reply> refused = ReadMessage(body, message)) {
    return *refused;
  }
  return bench.SubmitReply([&bench, &message] { return bench.Watch(message); }, gone);
}

} // namespace wvhost
