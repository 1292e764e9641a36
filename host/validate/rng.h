// The validator's own seeded generator, so that a seed reproduces a run on every platform and
// standard library (the distributions of <random> differ between implementations).
#pragma once

#include <cstdint>
#include <string_view>

namespace wvhost::validate {

// One step of splitmix64: spreads any 64-bit value over all bits.
constexpr std::uint64_t MixBits(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// FNV-1a over a text, for deriving one seed per deliverable and check from the run's seed.
constexpr std::uint64_t HashText(std::string_view text,
                                 std::uint64_t hash = 0xCBF29CE484222325ull) {
  for (const char c : text) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  }
  return hash;
}

// xoshiro256**.
class WVRng {
public:
  explicit WVRng(std::uint64_t seed) {
    for (std::uint64_t& word : m_state) {
      seed = MixBits(seed);
      word = seed;
    }
  }

  std::uint64_t Next() {
    const std::uint64_t result = Rotate(m_state[1] * 5, 7) * 9;
    const std::uint64_t t = m_state[1] << 17;
    m_state[2] ^= m_state[0];
    m_state[3] ^= m_state[1];
    m_state[1] ^= m_state[2];
    m_state[0] ^= m_state[3];
    m_state[2] ^= t;
    m_state[3] = Rotate(m_state[3], 45);
    return result;
  }
  std::uint32_t Bits32() { return static_cast<std::uint32_t>(Next() >> 32); }
  // Uniform in 0 to n - 1; 0 when n is 0.
  std::uint64_t Below(std::uint64_t n) { return n == 0 ? 0 : Next() % n; }
  // Uniform in lo to hi, both included.
  std::int64_t Range(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(Below(static_cast<std::uint64_t>(hi - lo) + 1));
  }
  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  bool Chance(double p) { return Unit() < p; }
  template <class T, std::size_t N> const T& Pick(const T (&items)[N]) { return items[Below(N)]; }

private:
  static constexpr std::uint64_t Rotate(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
  }
  std::uint64_t m_state[4];
};

} // namespace wvhost::validate
