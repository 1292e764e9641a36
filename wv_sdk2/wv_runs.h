// Runs of unchanged input frames. A module whose output at a frame is a function of the bits of
// that frame's inputs (and of state that only changes when an input does) may write the previous
// frame's output for every frame of such a run instead of computing it again: the result is the
// same to the bit. Comparing bits, not values, keeps +0 and -0 apart and lets a NaN repeat.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Number of frames from `from` on (at least 1 is needed before `from`: every frame is compared
// with the one before it) up to `end` at which every input holds the same bits as at the frame
// before. Scans in blocks of eight frames, compared side by side where the target has SSE2.
template <std::size_t N>
inline std::int32_t WVUnchangedRun(const float* const (&inputs)[N], std::int32_t from,
                                   std::int32_t end) {
  constexpr std::int32_t CHUNK = 8;
  std::int32_t k = from;
#if defined(__SSE2__)
  while (end - k >= CHUNK) {
    __m128i same = _mm_set1_epi32(-1);
    for (std::size_t i = 0; i < N; ++i) {
      const float* in = inputs[i] + k;
      const auto load = [](const float* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      };
      same = _mm_and_si128(same, _mm_cmpeq_epi32(load(in), load(in - 1)));
      same = _mm_and_si128(same, _mm_cmpeq_epi32(load(in + 4), load(in + 3)));
    }
    if (_mm_movemask_epi8(same) != 0xFFFF) {
      break;
    }
    k += CHUNK;
  }
#else
  while (end - k >= CHUNK) {
    std::uint32_t changed = 0;
    for (std::size_t i = 0; i < N; ++i) {
      const float* in = inputs[i] + k;
      for (std::int32_t j = 0; j < CHUNK; ++j) {
        changed |= std::bit_cast<std::uint32_t>(in[j]) ^ std::bit_cast<std::uint32_t>(in[j - 1]);
      }
    }
    if (changed != 0) {
      break;
    }
    k += CHUNK;
  }
#endif
  for (; k < end; ++k) {
    std::uint32_t changed = 0;
    for (std::size_t i = 0; i < N; ++i) {
      changed |= std::bit_cast<std::uint32_t>(inputs[i][k]) ^
                 std::bit_cast<std::uint32_t>(inputs[i][k - 1]);
    }
    if (changed != 0) {
      break;
    }
  }
  return k - from;
}

// Asks for a function (a loop's lambda) to be inlined where it is called, or never to be.
#if defined(__GNUC__)
#define WV_INLINE __attribute__((always_inline))
#define WV_NOINLINE __attribute__((noinline))
#else
#define WV_INLINE
#define WV_NOINLINE
#endif

// Frames a chunk holds for WVChunkChanges.
inline constexpr std::int32_t WV_RUN_CHUNK = 8;

// Which inputs change within the WV_RUN_CHUNK frames from `at` on (at least 1 is needed before
// `at`): bit i is set when some frame of the chunk holds, in input i, other bits than the frame
// before it. One test per chunk, for loops that go through their frames a chunk at a time and
// compute only what changes.
template <std::size_t N>
inline std::uint32_t WVChunkChanges(const float* const (&inputs)[N], std::int32_t at) {
  static_assert(N <= 32);
  std::uint32_t changes = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const float* in = inputs[i] + at;
#if defined(__SSE2__)
    const auto load = [](const float* p) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(load(in), load(in - 1)),
                                       _mm_cmpeq_epi32(load(in + 4), load(in + 3)));
    changes |= static_cast<std::uint32_t>(_mm_movemask_epi8(same) != 0xFFFF) << i;
#else
    std::uint32_t changed = 0;
    for (std::int32_t j = 0; j < WV_RUN_CHUNK; ++j) {
      changed |= std::bit_cast<std::uint32_t>(in[j]) ^ std::bit_cast<std::uint32_t>(in[j - 1]);
    }
    changes |= static_cast<std::uint32_t>(changed != 0) << i;
#endif
  }
  return changes;
}

// Which inputs change within the WV_RUN_CHUNK frames from `at` on, against the chunk's own first
// frame: bit i is set when some frame of the chunk holds, in input i, other bits than frame `at`
// (for a call's first chunk, which has no frame before it).
template <std::size_t N>
inline std::uint32_t WVChunkChangesWithin(const float* const (&inputs)[N], std::int32_t at) {
  static_assert(N <= 32);
  std::uint32_t changes = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const float* in = inputs[i] + at;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi32(static_cast<int>(std::bit_cast<std::uint32_t>(in[0])));
    const auto load = [](const float* p) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    const __m128i same =
        _mm_and_si128(_mm_cmpeq_epi32(load(in), first), _mm_cmpeq_epi32(load(in + 4), first));
    changes |= static_cast<std::uint32_t>(_mm_movemask_epi8(same) != 0xFFFF) << i;
#else
    std::uint32_t changed = 0;
    for (std::int32_t j = 1; j < WV_RUN_CHUNK; ++j) {
      changed |= std::bit_cast<std::uint32_t>(in[j]) ^ std::bit_cast<std::uint32_t>(in[0]);
    }
    changes |= static_cast<std::uint32_t>(changed != 0) << i;
#endif
  }
  return changes;
}

// Whether no input changes within the chunk from `at` on (see WVChunkChanges).
template <std::size_t N>
inline bool WVUnchangedChunk(const float* const (&inputs)[N], std::int32_t at) {
  return WVChunkChanges(inputs, at) == 0;
}

// Writes `value` to the WV_RUN_CHUNK frames from `out` on.
inline void WVFillChunk(float* out, float value) {
#if defined(__SSE2__)
  const __m128 v = _mm_set1_ps(value);
  _mm_storeu_ps(out, v);
  _mm_storeu_ps(out + 4, v);
#else
  for (std::int32_t j = 0; j < WV_RUN_CHUNK; ++j) {
    out[j] = value;
  }
#endif
}

// Whether two samples hold the same bits.
inline bool WVSameBits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
