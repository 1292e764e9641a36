// Built with vectorisation switched off (see CMakeLists.txt): the floor is the scalar loop. The
// compare selects the level through a mask, without a branch, so that the floor costs the same
// on inputs whose compare flips at every frame as on inputs that never flip: a branch would be
// mispredicted on the former and make the floor slower than the least work it stands for. (The
// compiler turns a select written in plain C++ back into a branch, hence the scalar SSE forms.)
#include "floors.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wvbench {

void FloorCProcess(void* object, std::int32_t offset, std::int32_t frames) {
  const auto& f = *static_cast<const FloorC*>(object);
  const float* in = f.in + offset;
  float* a = f.out_a + offset;
  float* b = f.out_b + offset;
#if defined(__SSE2__)
  const __m128 level = _mm_set_ss(0.4f);
  const __m128 high = _mm_set_ss(0.5f);
  const __m128 low = _mm_set_ss(-0.5f);
  for (std::int32_t k = 0; k < frames; ++k) {
    const __m128 x = _mm_load_ss(in + k);
    const __m128 above = _mm_cmpgt_ss(x, level);
    _mm_store_ss(a + k, _mm_or_ps(_mm_and_ps(above, high), _mm_andnot_ps(above, low)));
    _mm_store_ss(b + k, x);
  }
#else
  for (std::int32_t k = 0; k < frames; ++k) {
    const float x = in[k];
    a[k] = x > 0.4f ? 0.5f : -0.5f;
    b[k] = x;
  }
#endif
}

} // namespace wvbench
