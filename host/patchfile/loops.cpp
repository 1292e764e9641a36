#include "host/patchfile/loops.h"

#include <algorithm>
#include <map>

namespace wvhost {

std::vector<std::size_t> FindFeedbackLoop(const std::vector<WVConnection>& connections) {
  // Outgoing connections of each instance, in file order.
  std::map<std::string, std::vector<std::size_t>> out;
  std::vector<std::string> instances;
  for (std::size_t i = 0; i < connections.size(); ++i) {
    const WVConnection& c = connections[i];
    if (out.find(c.from_instance) == out.end()) {
      instances.push_back(c.from_instance);
    }
    out[c.from_instance].push_back(i);
  }
  enum class Mark { New, OnPath, Done };
  std::map<std::string, Mark> mark;
  std::vector<std::size_t> path; // connections from the search's start to the current instance
  std::vector<std::size_t> loop;

  // Depth first, without recursion: a frame is an instance and the next of its connections.
  struct Frame {
    std::string instance;
    std::size_t next = 0;
  };
  for (const std::string& start : instances) {
    if (mark[start] != Mark::New) {
      continue;
    }
    std::vector<Frame> stack{{start, 0}};
    mark[start] = Mark::OnPath;
    while (!stack.empty() && loop.empty()) {
      Frame& frame = stack.back();
      const std::vector<std::size_t>& edges = out[frame.instance];
      if (frame.next == edges.size()) {
        mark[frame.instance] = Mark::Done;
        stack.pop_back();
        if (!path.empty()) {
          path.pop_back();
        }
        continue;
      }
      const std::size_t edge = edges[frame.next++];
      const std::string& to = connections[edge].to_instance;
      const Mark m = mark[to];
      if (m == Mark::OnPath) {
        // The loop is the part of the path from `to` on, closed by this connection.
        auto first = std::find_if(path.begin(), path.end(), [&](std::size_t e) {
          return connections[e].from_instance == to;
        });
        loop.assign(first, path.end());
        loop.push_back(edge);
      } else if (m == Mark::New) {
        mark[to] = Mark::OnPath;
        path.push_back(edge);
        stack.push_back({to, 0});
      }
    }
    if (!loop.empty()) {
      break;
    }
  }
  return loop;
}

std::string LoopText(const std::vector<WVConnection>& connections,
                     const std::vector<std::size_t>& loop) {
  std::string text;
  for (const std::size_t i : loop) {
    const WVConnection& c = connections[i];
    text += (text.empty() ? "" : ", ") + c.from_instance + "." + c.from_pin + " -> " +
            c.to_instance + "." + c.to_pin;
  }
  return text;
}

} // namespace wvhost
