// What the reference comparisons of the signal modules share: poisoned output buffers and
// bit-exact sample comparison, a tally of compared and skipped frames, seeded random input signals
// and stretches, readers of the number texts as the rules read them, random value-array and
// bracketed texts, and the step an "Index" sample selects.
//
// Every written sample is compared bit for bit (any NaN matches any NaN: NaN payloads are not part
// of the rules). Where the rules leave a value open, the frames that depend on it are not compared.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace wvtest::reference {

using Rng = std::mt19937;

inline constexpr float LEVEL = 0.4f; // a trigger or level input counts as high strictly above this
inline constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
inline constexpr float INF_F = std::numeric_limits<float>::infinity();
inline constexpr std::int32_t BLOCK = 512;

inline std::uint32_t BitsOf(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// A quiet NaN with a payload no module produces: marks output samples that must be written, and
// samples outside the stretch that must stay untouched.
inline constexpr std::uint32_t SENTINEL_BITS = 0x7FC5EA11u;
inline void Poison(std::vector<float>& buffer) {
  for (float& v : buffer) {
    std::memcpy(&v, &SENTINEL_BITS, sizeof v);
  }
}
inline bool IsSentinel(const float& v) {
  return BitsOf(v) == SENTINEL_BITS;
}

inline bool SameSample(float expected, float actual) {
  return BitsOf(expected) == BitsOf(actual) || (std::isnan(expected) && std::isnan(actual));
}

inline std::string Show(float v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g (0x%08x)", static_cast<double>(v),
                static_cast<unsigned>(BitsOf(v)));
  return text;
}

inline float Ulps(float v, int n) {
  for (; n > 0; --n) {
    v = std::nextafter(v, INF_F);
  }
  for (; n < 0; ++n) {
    v = std::nextafter(v, -INF_F);
  }
  return v;
}

// Counts compared and skipped frames and reports the first few mismatches of a run in full.
class Tally {
public:
  explicit Tally(std::string run) : m_run(std::move(run)) {}
  void Skip() { ++skipped; }
  // Runs stop after five failures (the loops test `failures`).
  void Check(bool ok, const std::function<std::string()>& describe) {
    ++compared;
    if (!ok && ++failures <= 5) {
      ADD_FAILURE() << m_run << ": " << describe();
    }
  }
  long compared = 0;
  long skipped = 0;
  int failures = 0;

private:
  std::string m_run;
};

// --- Input generation ----------------------------------------------------------------------------

// A piecewise input signal: holds, ramps, per-frame noise and alternations between two values,
// with values drawn from a pool of interesting values or uniformly from a range. Segment lengths
// range from one frame to a few thousand, so that changes fall at every position of a stretch.
class Signal {
public:
  Signal(std::vector<float> pool, float low, float high, std::uint32_t seed,
         double pool_share = 0.6, std::vector<float> rare = {})
      : m_pool(std::move(pool)), m_rare(std::move(rare)), m_low(low), m_high(high), m_rng(seed),
        m_pool_share(pool_share) {}

  float Next() {
    if (m_left == 0) {
      Start();
    }
    --m_left;
    switch (m_kind) {
    case 0:
      return m_value;
    case 1: {
      const float v = m_value;
      m_value += m_step;
      return v;
    }
    case 2:
      return Draw();
    default:
      m_flip = !m_flip;
      return m_flip ? m_value : m_other;
    }
  }

private:
  float Draw() {
    if (!m_rare.empty() && m_rng() % 64 == 0) {
      return m_rare[m_rng() % m_rare.size()];
    }
    if (!m_pool.empty() && std::uniform_real_distribution<double>(0, 1)(m_rng) < m_pool_share) {
      return m_pool[std::uniform_int_distribution<std::size_t>(0, m_pool.size() - 1)(m_rng)];
    }
    return std::uniform_real_distribution<float>(m_low, m_high)(m_rng);
  }
  void Start() {
    static constexpr int LENGTHS[] = {4, 40, 400, 3000};
    m_left = std::uniform_int_distribution<int>(1, LENGTHS[m_rng() % 4])(m_rng);
    const unsigned kind = m_rng() % 10;
    m_kind = kind < 4 ? 0 : kind < 6 ? 1 : kind < 8 ? 2 : 3;
    m_value = Draw();
    m_other = Draw();
    const double span = static_cast<double>(m_high) - static_cast<double>(m_low);
    const double scale = (m_rng() % 2 == 0) ? 1e-2 : 1e-6;
    m_step =
        static_cast<float>(span * scale * std::uniform_real_distribution<double>(-1, 1)(m_rng));
    if (!std::isfinite(m_value)) {
      m_kind = 0;
    }
  }

  std::vector<float> m_pool;
  std::vector<float> m_rare; // drawn seldom: values that upset the state for a long time
  float m_low, m_high;
  Rng m_rng;
  double m_pool_share;
  int m_left = 0;
  int m_kind = 0;
  float m_value = 0.0f, m_other = 0.0f, m_step = 0.0f;
  bool m_flip = false;
};

// Values at and around the level 0.4, usual levels and the special values.
inline std::vector<float> LevelPool(int low_weight) {
  std::vector<float> pool = {LEVEL,  Ulps(LEVEL, 1), Ulps(LEVEL, -1), Ulps(LEVEL, 2), 0.5f,  0.6f,
                             5.0f,   1.0f,           0.41f,           NAN_F,          INF_F, -INF_F,
                             1e-45f, -20.0f,         0.4000001f,      0.39999998f};
  for (int i = 0; i < low_weight; ++i) {
    pool.insert(pool.end(), {-5.0f, 0.0f, -0.0f, -0.5f, 0.2f});
  }
  return pool;
}

// Index samples at the step values and within a few ulps of each step boundary of the mapping
// x * 10 + 0.1, for the steps first..last.
inline std::vector<float> IndexPool(int first, int last) {
  std::vector<float> pool = {NAN_F, INF_F, -INF_F, 1e10f, -1e10f, -0.0f, 0.0f, 0.1f, 0.29f};
  for (int n = first; n <= last; ++n) {
    pool.push_back(static_cast<float>(n / 10.0));
    const float edge = static_cast<float>((n + 0.9) / 10.0);
    for (int u = -3; u <= 3; ++u) {
      pool.push_back(Ulps(edge, u));
    }
  }
  return pool;
}

inline std::int16_t PickEnum(Rng& rng, std::int16_t first, std::int16_t last) {
  static constexpr std::int16_t ODD[] = {-1, -2, 11, 5, 17, 100, -32768, 32767};
  if (rng() % 8 == 0) {
    return ODD[rng() % 8];
  }
  return static_cast<std::int16_t>(std::uniform_int_distribution<int>(first, last)(rng));
}

// Offset and length of the next stretch within a block buffer of BLOCK frames.
inline std::pair<std::int32_t, std::int32_t> PickStretch(Rng& rng) {
  static constexpr int LIMITS[] = {1, 8, 64, BLOCK};
  const int frames = std::uniform_int_distribution<int>(1, LIMITS[rng() % 4])(rng);
  const int offset = std::uniform_int_distribution<int>(0, BLOCK - frames)(rng);
  return {offset, frames};
}

// Fills an input buffer: the stretch gets the signal, the rest a value that would trigger, so
// that reading outside the stretch shows.
inline void FillInput(std::vector<float>& buffer, Signal& signal, std::int32_t offset,
                      std::int32_t frames) {
  std::fill(buffer.begin(), buffer.end(), 7.0f);
  for (std::int32_t n = 0; n < frames; ++n) {
    buffer[static_cast<std::size_t>(offset + n)] = signal.Next();
  }
}

// Outside the stretch the output buffers keep the sentinel.
inline void CheckUntouched(Tally& tally, const std::vector<float>& buffer, std::int32_t offset,
                           std::int32_t frames, const char* pin) {
  for (std::int32_t i = 0; i < BLOCK; ++i) {
    if (i >= offset && i < offset + frames) {
      continue;
    }
    if (!IsSentinel(buffer[static_cast<std::size_t>(i)])) {
      tally.Check(false, [&] {
        return std::string(pin) + " written at element " + std::to_string(i) + " outside the " +
               "stretch " + std::to_string(offset) + "+" + std::to_string(frames);
      });
      return;
    }
  }
}

// --- Number texts --------------------------------------------------------------------------------

// Powers of ten of the first significant digit of the decimal number in [first, last) (digits,
// an optional point, an optional exponent): positive when its magnitude is at least 1.
inline long DecimalMagnitude(const char* first, const char* last) {
  long magnitude = 0;
  bool significant = false;
  bool after_point = false;
  const char* p = first;
  for (; p < last && ((*p >= '0' && *p <= '9') || *p == '.'); ++p) {
    if (*p == '.') {
      after_point = true;
      continue;
    }
    significant = significant || *p != '0';
    if (!after_point && significant) {
      ++magnitude; // a digit of the whole part
    } else if (after_point && !significant) {
      --magnitude; // a leading zero of the fraction
    }
  }
  if (p < last && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool negative = p < last && *p == '-';
    p += p < last && (*p == '-' || *p == '+') ? 1 : 0;
    long exponent = 0;
    for (; p < last && *p >= '0' && *p <= '9'; ++p) {
      exponent = std::min(exponent * 10 + (*p - '0'), 100000L);
    }
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude;
}

// The longest prefix forming a decimal number, read as strtod reads it in the C locale (white
// space, a sign, digits with an optional point and exponent; too large is infinite, too small
// zero, no digits +0) without consulting any locale, so that the process's locale cannot change the
// reference.
inline double ReadDecimal(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
    ++i;
  }
  const bool negative = i < text.size() && text[i] == '-';
  i += i < text.size() && (text[i] == '-' || text[i] == '+') ? 1 : 0;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  double value = 0.0;
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    value = DecimalMagnitude(first, end) > 0 ? HUGE_VAL : 0.0;
  } else if (error != std::errc()) {
    return 0.0; // no number at all: a plain zero, whatever sign came before
  }
  return negative ? -value : value;
}

// Items whose reading differs between "the C library's strtod" and "the longest prefix forming a
// decimal number": infinity and NaN words and hexadecimal numbers. Their entries are not compared.
inline bool AmbiguousItem(const std::string& item) {
  std::size_t i = 0;
  while (i < item.size() && (item[i] == ' ' || (item[i] >= '\t' && item[i] <= '\r'))) {
    ++i;
  }
  if (i < item.size() && (item[i] == '+' || item[i] == '-')) {
    ++i;
  }
  const std::string rest = item.substr(i, 3);
  std::string lower;
  for (char c : rest) {
    lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return lower.rfind("inf", 0) == 0 || lower.rfind("nan", 0) == 0 || lower.rfind("0x", 0) == 0;
}

inline std::string RandomItem(Rng& rng) {
  static const char* const WORDS[] = {
      "0",   "1",         "-3",    "11",      " 0.5",   "\t0.25", "+0.75",    "-0",      ".5",
      "5.",  "1e-3",      "2E1",   "1e",      "1e+",    "3x",     "abc",      "",        "-",
      "+",   ".",         "1e400", "-1e400",  "1e-400", "1e39",   "1e-40",    "00012",   "0.1e1x",
      "inf", "-Infinity", "nan",   "NaN(12)", "0x1p-2", " 0X10",  "0.083333", "16777217"};
  char text[48];
  switch (rng() % 4) {
  case 0: {
    const float v = std::uniform_real_distribution<float>(-0.5f, 1.5f)(rng);
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
  }
  case 1: {
    const float v = std::uniform_real_distribution<float>(-100.0f, 100.0f)(rng);
    const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 6).ptr;
    return std::string(text, end);
  }
  default:
    return WORDS[rng() % (sizeof WORDS / sizeof WORDS[0])];
  }
}

// A table of values read from texts, with a flag per entry for values the rules fix.
template <std::size_t N> struct ReferenceTable {
  std::array<float, N> values{};
  std::array<bool, N> known{};
  void Set(std::size_t i, const std::string& item) {
    known[i] = !AmbiguousItem(item);
    values[i] = static_cast<float>(ReadDecimal(item));
  }
};

// Value-array text: items each ending in a comma; entries past the last item keep their values.
inline void ReadValueArray(const std::string& text, ReferenceTable<64>& table) {
  std::size_t i = 0;
  std::size_t pos = 0;
  while (pos < text.size() && i < 64) {
    const std::size_t comma = text.find(',', pos);
    if (comma == std::string::npos) {
      table.known[i] = false; // a last item without its comma may be taken or ignored
      return;
    }
    table.Set(i, text.substr(pos, comma - pos));
    ++i;
    pos = comma + 1;
  }
}

// Bracketed value text: up to sixteen "(number)" items.
inline void ReadBracketed(const std::string& text, ReferenceTable<64>& table) {
  std::size_t i = 0;
  std::string rest = text;
  while (!rest.empty() && i < 16) {
    const std::size_t a = rest.find('(');
    const std::size_t b = rest.find(')');
    if (b == std::string::npos || b == 0) {
      return;
    }
    const std::size_t start = a == std::string::npos ? 0 : a + 1;
    table.Set(i, rest.substr(start, b - 1)); // at most b - 1 characters
    ++i;
    rest = rest.substr(b + 1);
  }
}

inline std::string RandomValueArray(Rng& rng) {
  if (rng() % 10 == 0) {
    return std::string();
  }
  static constexpr int COUNTS[] = {3, 16, 64, 70};
  const int count = std::uniform_int_distribution<int>(1, COUNTS[rng() % 4])(rng);
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += RandomItem(rng) + ",";
  }
  if (rng() % 8 == 0) {
    text.pop_back(); // last item without its comma
  }
  return text;
}

inline std::string RandomBracketed(Rng& rng) {
  const int count = std::uniform_int_distribution<int>(0, 20)(rng);
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += '(';
    text += RandomItem(rng);
    text += ')';
  }
  switch (rng() % 12) {
  case 0:
    return text.insert(0, 1, ')'); // first ")" at position 0: nothing is read
  case 1:
    return text.substr(0, text.size() / 2); // cut inside an item
  case 2: {
    std::string no_open = text; // items without "(" are read from the start of the rest
    no_open.erase(std::remove(no_open.begin(), no_open.end(), '('), no_open.end());
    return no_open;
  }
  case 3:
    return text.insert(0, 1, 'x').append("y(");
  default:
    return text;
  }
}

// --- Step mapping shared by the multi-slider and the array to sequence ---------------------------

// Step selected by an "Index" sample: x * 10 + 0.1f in double, rounded to float, minus 1 in
// double, truncated toward zero; nullopt outside 0 .. steps - 1 (and for NaN).
inline std::optional<std::int32_t> StepOf(float x, std::int32_t steps) {
  const float t = static_cast<float>(static_cast<double>(x) * 10.0 + static_cast<double>(0.1f));
  const double k = static_cast<double>(t) - 1.0;
  if (!(k > -1.0 && k < static_cast<double>(steps))) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(k);
}

} // namespace wvtest::reference
