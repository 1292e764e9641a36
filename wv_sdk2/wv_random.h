// The linear congruential generator shared by the counter's random table and the random editors.
//
// A 32-bit unsigned state; seeding sets the state to the seed's 32 bits; each draw sets the state
// to state * 214013 + 2531011 (mod 2^32) and yields bits 16 to 30 of the new state, 0 to 32767.
#pragma once

#include <cstdint>

struct WVRandom {
  static constexpr std::uint32_t MAX_VALUE = 0x7FFF;

  std::uint32_t state = 1; // a generator that was never seeded starts from 1

  void Seed(std::int32_t seed) { state = static_cast<std::uint32_t>(seed); }
  std::uint32_t Draw() {
    state = state * 214013u + 2531011u;
    return (state >> 16) & MAX_VALUE;
  }
};

// The editors' generator: one state per thread, shared by all editors of the deliverable on that
// thread.
WVRandom& WVEditorRandom();
