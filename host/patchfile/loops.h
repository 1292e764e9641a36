// Feedback loops among a patch's connections. wvhost renders an instance after every instance that
// feeds it, so that each sees its inputs of the same block; a loop has no such order, and feeding
// it the previous block instead would make the patch depend on the block size. Patches with a loop
// are refused, with the loop named.
#pragma once

#include "host/core/host.h"

#include <cstddef>
#include <string>
#include <vector>

namespace wvhost {

// The connections of the first loop found, as indexes into `connections` in the order the signal
// runs round it (an instance feeding itself is a loop of one), or empty when there is none. The
// search follows the connections in their order, so the answer is the same for the same patch.
std::vector<std::size_t> FindFeedbackLoop(const std::vector<WVConnection>& connections);

// "a.Out -> b.In, b.Out -> a.In": the loop as the patch writes its connections.
std::string LoopText(const std::vector<WVConnection>& connections,
                     const std::vector<std::size_t>& loop);

} // namespace wvhost
