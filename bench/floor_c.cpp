// Built with vectorisation switched off (see CMakeLists.txt): the floor is the scalar loop.
#include "floors.h"

namespace wvbench {

void FloorCProcess(void* object, std::int32_t offset, std::int32_t frames) {
  const auto& f = *static_cast<const FloorC*>(object);
  const float* in = f.in + offset;
  float* a = f.out_a + offset;
  float* b = f.out_b + offset;
  for (std::int32_t k = 0; k < frames; ++k) {
    const float x = in[k];
    a[k] = x > 0.4f ? 0.5f : -0.5f;
    b[k] = x;
  }
}

} // namespace wvbench
