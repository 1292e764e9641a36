// Sample-exact comparison of the five signal deliverables (counter, clock, gate maker,
// multi-slider, array to sequence) with small reference models of their rules, over many seeded
// random input sequences: random stretch lengths and offsets, holds, ramps, noise, values at and
// around the 0.4 level and the step boundaries, NaN and infinities, out-of-range choices, and new
// texts between stretches. Every written sample is compared bit for bit (any NaN matches any NaN:
// NaN payloads are not part of the rules). Where the rules leave a value open (a count before the
// first edge, a table entry before the first text, a step outside the table, a phase that no
// 32-bit integer can truncate), the frames that depend on it are not compared.
#include "mock_host.h"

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
#include <vector>

namespace {

using Rng = std::mt19937;

constexpr float LEVEL = 0.4f; // a trigger or level input counts as high strictly above this
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
constexpr float INF_F = std::numeric_limits<float>::infinity();
constexpr std::int32_t BLOCK = 512;

std::uint32_t BitsOf(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// A quiet NaN with a payload no module produces: marks output samples that must be written, and
// samples outside the stretch that must stay untouched.
constexpr std::uint32_t SENTINEL_BITS = 0x7FC5EA11u;
void Poison(std::vector<float>& buffer) {
  for (float& v : buffer) {
    std::memcpy(&v, &SENTINEL_BITS, sizeof v);
  }
}
bool IsSentinel(const float& v) {
  return BitsOf(v) == SENTINEL_BITS;
}

bool SameSample(float expected, float actual) {
  return BitsOf(expected) == BitsOf(actual) || (std::isnan(expected) && std::isnan(actual));
}

std::string Show(float v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g (0x%08x)", static_cast<double>(v),
                static_cast<unsigned>(BitsOf(v)));
  return text;
}

float Ulps(float v, int n) {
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
std::vector<float> LevelPool(int low_weight) {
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
std::vector<float> IndexPool(int first, int last) {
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

std::int16_t PickEnum(Rng& rng, std::int16_t first, std::int16_t last) {
  static constexpr std::int16_t ODD[] = {-1, -2, 11, 5, 17, 100, -32768, 32767};
  if (rng() % 8 == 0) {
    return ODD[rng() % 8];
  }
  return static_cast<std::int16_t>(std::uniform_int_distribution<int>(first, last)(rng));
}

// Offset and length of the next stretch within a block buffer of BLOCK frames.
std::pair<std::int32_t, std::int32_t> PickStretch(Rng& rng) {
  static constexpr int LIMITS[] = {1, 8, 64, BLOCK};
  const int frames = std::uniform_int_distribution<int>(1, LIMITS[rng() % 4])(rng);
  const int offset = std::uniform_int_distribution<int>(0, BLOCK - frames)(rng);
  return {offset, frames};
}

// Fills an input buffer: the stretch gets the signal, the rest a value that would trigger, so
// that reading outside the stretch shows.
void FillInput(std::vector<float>& buffer, Signal& signal, std::int32_t offset,
               std::int32_t frames) {
  std::fill(buffer.begin(), buffer.end(), 7.0f);
  for (std::int32_t n = 0; n < frames; ++n) {
    buffer[static_cast<std::size_t>(offset + n)] = signal.Next();
  }
}

// Outside the stretch the output buffers keep the sentinel.
void CheckUntouched(Tally& tally, const std::vector<float>& buffer, std::int32_t offset,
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
long DecimalMagnitude(const char* first, const char* last) {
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
double ReadDecimal(const std::string& text) {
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
bool AmbiguousItem(const std::string& item) {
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

std::string RandomItem(Rng& rng) {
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
void ReadValueArray(const std::string& text, ReferenceTable<64>& table) {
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
void ReadBracketed(const std::string& text, ReferenceTable<64>& table) {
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

std::string RandomValueArray(Rng& rng) {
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

std::string RandomBracketed(Rng& rng) {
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

// --- Counter -------------------------------------------------------------------------------------

bool Triggers(float now, float before) {
  return now != before && now > LEVEL;
}

struct CounterReference {
  std::int32_t next = 0, current = 0, direction = 1, edges = 0;
  bool next_known = false, current_known = false, direction_known = true;
  float previous_clock = -20.0f, previous_reset = -20.0f;
  bool table_filled = false;
  std::int32_t table_seed = 0;
  std::array<float, 512> table{};

  void Open(std::int32_t mode, std::int32_t start, std::int32_t end) {
    next_known = mode >= 0 && mode <= 3;
    next = mode == 1 || mode == 3 ? start : mode == 2 ? end : 0;
    current_known = false;
    previous_clock = previous_reset = -20.0f;
    direction = 1;
    direction_known = true;
    edges = 0;
    table_filled = false;
  }

  void Fill(std::int32_t seed) {
    std::uint32_t state = static_cast<std::uint32_t>(seed);
    for (float& entry : table) {
      state = state * 214013u + 2531011u;
      const std::uint32_t drawn = (state >> 16) & 0x7FFFu;
      entry = static_cast<float>(drawn / 32767.0);
    }
  }

  void Frame(float clock, float reset, std::int32_t mode, std::int32_t start, std::int32_t end,
             std::int32_t seed) {
    if (!table_filled || seed != table_seed) {
      Fill(seed);
      table_filled = true;
      table_seed = seed;
    }
    if (Triggers(reset, previous_reset)) {
      switch (mode) {
      case 0:
        next = 0;
        next_known = true;
        break;
      case 1:
        current = start;
        next = start + 1;
        current_known = next_known = true;
        break;
      case 2:
        current = end;
        next = end - 1;
        current_known = next_known = true;
        break;
      case 3:
        next = direction == 1 ? start : end;
        next_known = direction_known;
        break;
      default:
        break;
      }
    } else if (Triggers(clock, previous_clock)) {
      current = next;
      current_known = next_known;
      ++edges;
      switch (mode) {
      case 0:
        next = 0;
        next_known = true;
        break;
      case 1:
        next += 1;
        if (next > end) {
          next = start;
        }
        break;
      case 2:
        next -= 1;
        if (next == start - 1) {
          next = end;
        }
        break;
      case 3:
        if (!next_known) {
          direction_known = false;
          break;
        }
        if (next == start) {
          direction = 1;
          direction_known = true;
        } else if (next == end) {
          direction = 0;
          direction_known = true;
        }
        next += direction == 1 ? 1 : -1;
        next_known = direction_known;
        break;
      case 4:
        if (start == end) {
          next = start;
        } else {
          const float product = static_cast<float>(end + 1 - start) * table[edges & 511];
          next = start + static_cast<std::int32_t>(product);
        }
        next_known = true;
        break;
      default:
        break;
      }
    }
    previous_reset = reset;
    previous_clock = clock;
  }
};

TEST(ReferenceCompare, CounterMatchesItsRulesAtEveryFrame) {
  wvtest::Plugin plugin("vh_counter");
  long compared = 0, skipped = 0; // frames over all runs
  for (std::uint32_t seed = 1; seed <= 48; ++seed) {
    Tally tally("counter seed " + std::to_string(seed));
    Rng rng(seed);
    wvtest::MockHost host(plugin);
    std::int32_t mode = PickEnum(rng, 0, 4);
    auto pick_bound = [&rng]() -> std::int32_t {
      const unsigned kind = rng() % 16;
      if (kind == 0) {
        return rng() % 2 ? 32767 : -32768;
      }
      return kind < 4 ? std::uniform_int_distribution<int>(-3, 20)(rng)
                      : std::uniform_int_distribution<int>(1, 16)(rng);
    };
    std::int32_t start = pick_bound(), end = pick_bound();
    std::int32_t random_seed = static_cast<std::int32_t>(rng());
    host.SetEnum("Mode", static_cast<std::int16_t>(mode));
    host.SetEnum("Start", static_cast<std::int16_t>(start));
    host.SetEnum("End", static_cast<std::int16_t>(end));
    host.SetInt("Random Seed", random_seed);
    host.Open(44100.0f, BLOCK);
    CounterReference ref;
    ref.Open(mode, start, end);

    Signal clock(LevelPool(2), -1.0f, 2.0f, rng());
    Signal reset(LevelPool(12), -1.0f, 1.0f, rng(), 0.9);
    std::vector<float>& clock_in = host.Buffer("Clock");
    std::vector<float>& reset_in = host.Buffer("Reset");
    std::vector<float>& count_out = host.Buffer("Count");
    std::vector<float>& next_out = host.Buffer("NextCount");
    long frame_total = 0;
    for (int call = 0; frame_total < 20000 && tally.failures < 5; ++call) {
      if (rng() % 10 == 0) {
        switch (rng() % 4) {
        case 0:
          mode = PickEnum(rng, 0, 4);
          host.SetEnum("Mode", static_cast<std::int16_t>(mode));
          break;
        case 1:
          start = pick_bound();
          host.SetEnum("Start", static_cast<std::int16_t>(start));
          break;
        case 2:
          end = rng() % 4 == 0 ? start : pick_bound();
          host.SetEnum("End", static_cast<std::int16_t>(end));
          break;
        default:
          random_seed = rng() % 2 ? static_cast<std::int32_t>(rng()) : random_seed + 1;
          host.SetInt("Random Seed", random_seed);
          break;
        }
        host.DeliverStatus("Mode", ST_ONE_CHANGE);
      }
      const auto [offset, frames] = PickStretch(rng);
      FillInput(clock_in, clock, offset, frames);
      FillInput(reset_in, reset, offset, frames);
      Poison(count_out);
      Poison(next_out);
      host.Process(offset, frames);
      for (std::int32_t n = 0; n < frames && tally.failures < 5; ++n) {
        const auto i = static_cast<std::size_t>(offset + n);
        ref.Frame(clock_in[i], reset_in[i], mode, start, end, random_seed);
        const auto describe = [&](const char* pin, std::int32_t expected, float actual) {
          return std::string(pin) + " at call " + std::to_string(call) + " frame " +
                 std::to_string(n) + " (frame " + std::to_string(frame_total + n) +
                 " since open): clock " + Show(clock_in[i]) + ", reset " + Show(reset_in[i]) +
                 ", mode " + std::to_string(mode) + ", start " + std::to_string(start) + ", end " +
                 std::to_string(end) + ", edges " + std::to_string(ref.edges) +
                 "; expected count " + std::to_string(expected) + " = " +
                 Show(static_cast<float>(expected / 10.0)) + ", got " + Show(actual);
        };
        tally.Check(!IsSentinel(count_out[i]) && !IsSentinel(next_out[i]),
                    [&] { return describe("an output left unwritten", 0, count_out[i]); });
        if (ref.current_known) {
          tally.Check(SameSample(static_cast<float>(ref.current / 10.0), count_out[i]),
                      [&] { return describe("Count", ref.current, count_out[i]); });
        } else {
          tally.Skip();
        }
        if (ref.next_known) {
          tally.Check(SameSample(static_cast<float>(ref.next / 10.0), next_out[i]),
                      [&] { return describe("NextCount", ref.next, next_out[i]); });
        } else {
          tally.Skip();
        }
      }
      CheckUntouched(tally, count_out, offset, frames, "Count");
      CheckUntouched(tally, next_out, offset, frames, "NextCount");
      frame_total += frames;
    }
    EXPECT_TRUE(host.CallsWith(HC_SLEEP).empty());
    compared += tally.compared;
    skipped += tally.skipped;
  }
  // Frames left open by the rules must stay the exception, or the comparison proves little.
  EXPECT_GT(compared, 4 * skipped);
}

// --- Clock ---------------------------------------------------------------------------------------

constexpr float DIVISION_FACTORS[11] = {0.25f, 0.5f, 0.6666f, 1.0f, 1.5f, 2.0f,
                                        3.0f,  4.0f, 6.0f,    8.0f, 16.0f};

struct ClockReference {
  double phase = 0.0, increment = 0.0, period = 0.0;
  double window_start = 0.0, window_end = 0.0;
  float last_rate = -20.0f, last_sync = -20.0f, factor = 0.0f;
  bool phase_known = true;
  double reduced = 0.0; // the phase of the latest frame

  // The sample period is "1 divided by the sample rate" that the base holds as a float; whether
  // that division is done in float or in double is not fixed, so both models run.
  void Open(float sample_rate, bool float_period) {
    period = float_period ? static_cast<double>(1.0f / sample_rate)
                          : 1.0 / static_cast<double>(sample_rate);
    phase = 0.0;
    phase_known = true;
    last_rate = last_sync = -20.0f;
  }

  void Block(float tempo, float shuffle, float sync, std::int32_t division) {
    const float beat = static_cast<float>(static_cast<double>(tempo) / 60.0 / 2.0);
    if (division >= 0 && division <= 10) {
      factor = DIVISION_FACTORS[division];
    }
    const float rate = static_cast<float>(static_cast<double>(factor) * beat);
    const double offset = static_cast<double>(shuffle) / 10.0 * 0.2;
    window_start = 0.5 + offset;
    window_end = window_start + 0.03;
    if (rate != last_rate) {
      last_rate = rate;
      increment = static_cast<double>(rate) * 10.0 * period;
    }
    if (sync != last_sync && sync >= LEVEL) {
      phase = 0.0;
      phase_known = true;
    }
    last_sync = sync;
  }

  // Clock and ramp of the next frame; nothing while the phase has left the range that a 32-bit
  // integer truncation is defined for (until a sync restarts it).
  std::optional<std::pair<float, float>> Frame() {
    if (!(phase_known && phase > -2147483649.0 && phase < 2147483648.0)) {
      phase_known = false;
      phase += increment;
      return std::nullopt;
    }
    phase -= static_cast<double>(static_cast<std::int32_t>(phase));
    reduced = phase;
    const bool high = phase <= 0.03 || (phase >= window_start && phase < window_end);
    const std::pair<float, float> out{high ? 0.5f : -0.5f, static_cast<float>(phase)};
    phase += increment;
    return out;
  }
};

// A shuffle sample that puts the start or the end of the second pulse window within a step of
// the shuffle's float resolution of a phase that one of the stretch's frames will have, so that
// the precision of the shuffle offset decides that frame's clock value.
float EdgeShuffle(Rng& rng, ClockReference probe, float tempo, float sync, std::int32_t division,
                  std::int32_t frames) {
  probe.Block(tempo, 0.0f, sync, division);
  const std::int32_t target_frame = std::uniform_int_distribution<std::int32_t>(0, frames - 1)(rng);
  for (std::int32_t n = 0; n <= target_frame; ++n) {
    if (!probe.Frame()) {
      return 0.0f;
    }
  }
  const double target = probe.reduced - (rng() % 2 == 0 ? 0.0 : 0.03);
  const float guess = static_cast<float>((target - 0.5) * 50.0);
  float best = guess;
  double best_distance = INFINITY;
  for (int u = -64; u <= 64; ++u) {
    const float candidate = Ulps(guess, u);
    const double start = 0.5 + static_cast<double>(candidate) / 10.0 * 0.2;
    if (std::fabs(start - target) < best_distance) {
      best_distance = std::fabs(start - target);
      best = candidate;
    }
  }
  return Ulps(best, std::uniform_int_distribution<int>(-1, 1)(rng));
}

TEST(ReferenceCompare, ClockMatchesItsRulesAtEveryFrame) {
  wvtest::Plugin plugin("vh_clock");
  long compared = 0, skipped = 0; // frames over all runs
  // Power-of-two rates have the same period in both readings; the others tell them apart.
  static constexpr float RATES[] = {32768.0f, 65536.0f, 8192.0f,  131072.0f,
                                    44100.0f, 48000.0f, 96000.0f, 22050.0f};
  const std::vector<float> tempo_pool = {120.0f, 30.0f,   200.0f, 60.0f, 12.0f,
                                         0.0f,   -120.0f, 1e5f,   90.5f, 133.3f};
  const std::vector<float> tempo_rare = {NAN_F, INF_F, -INF_F, 1e30f};
  const std::vector<float> shuffle_pool = {0.0f,  10.0f,  5.0f,  25.0f, 24.9f, -10.0f,
                                           50.0f, 100.0f, NAN_F, INF_F, 1e-30f};
  for (std::uint32_t seed = 1; seed <= 48; ++seed) {
    Rng rng(seed);
    const float rate = RATES[seed % 8];
    Tally tally("clock seed " + std::to_string(seed) + " rate " + std::to_string(rate));
    wvtest::MockHost host(plugin);
    std::int32_t division = static_cast<std::int32_t>(rng() % 11);
    host.SetEnum("Division", static_cast<std::int16_t>(division));
    host.Open(rate, BLOCK);
    ClockReference refs[2];
    refs[0].Open(rate, false);
    refs[1].Open(rate, true);
    const bool same_period = refs[0].period == refs[1].period;
    // Runs through the frames with both models; a model that missed once is dropped.
    bool alive[2] = {true, true};
    std::string first_miss[2];

    Signal tempo(tempo_pool, 30.0f, 200.0f, rng(), 0.5, tempo_rare);
    Signal shuffle(shuffle_pool, 0.0f, 100.0f, rng(), 0.5);
    Signal sync(LevelPool(20), -1.0f, 1.0f, rng(), 0.95);
    std::vector<float>& tempo_in = host.Buffer("Tempo");
    std::vector<float>& shuffle_in = host.Buffer("Shuffle");
    std::vector<float>& sync_in = host.Buffer("Sync");
    std::vector<float>& clock_out = host.Buffer("Clock");
    std::vector<float>& ramp_out = host.Buffer("Gate Ramp");
    long frame_total = 0;
    for (int call = 0; frame_total < 30000 && (alive[0] || alive[1]); ++call) {
      if (call > 0 && rng() % 16 == 0) {
        division = PickEnum(rng, 0, 10);
        host.SetEnum("Division", static_cast<std::int16_t>(division));
        host.DeliverStatus("Division", ST_ONE_CHANGE);
      }
      const auto [offset, frames] = PickStretch(rng);
      FillInput(tempo_in, tempo, offset, frames);
      FillInput(shuffle_in, shuffle, offset, frames);
      FillInput(sync_in, sync, offset, frames);
      const auto first = static_cast<std::size_t>(offset);
      if (rng() % 3 == 0) {
        shuffle_in[first] =
            EdgeShuffle(rng, refs[0], tempo_in[first], sync_in[first], division, frames);
      }
      Poison(clock_out);
      Poison(ramp_out);
      host.Process(offset, frames);
      for (int r = 0; r < 2; ++r) {
        refs[r].Block(tempo_in[first], shuffle_in[first], sync_in[first], division);
        for (std::int32_t n = 0; n < frames; ++n) {
          const auto i = static_cast<std::size_t>(offset + n);
          const auto expected = refs[r].Frame();
          if (r == 0) {
            tally.Check(!IsSentinel(clock_out[i]) && !IsSentinel(ramp_out[i]),
                        [&] { return "output left unwritten at frame " + std::to_string(n); });
          }
          if (!expected) {
            tally.Skip();
            continue;
          }
          const bool ok = SameSample(expected->first, clock_out[i]) &&
                          SameSample(expected->second, ramp_out[i]);
          tally.compared += 1;
          if (!ok && alive[r]) {
            alive[r] = false;
            first_miss[r] = "call " + std::to_string(call) + " frame " + std::to_string(n) +
                            " (frame " + std::to_string(frame_total + n) + " since open): tempo " +
                            Show(tempo_in[first]) + ", shuffle " + Show(shuffle_in[first]) +
                            ", sync " + Show(sync_in[first]) + ", division " +
                            std::to_string(division) + "; expected clock " + Show(expected->first) +
                            " ramp " + Show(expected->second) + ", got clock " +
                            Show(clock_out[i]) + " ramp " + Show(ramp_out[i]);
          }
        }
      }
      CheckUntouched(tally, clock_out, offset, frames, "Clock");
      CheckUntouched(tally, ramp_out, offset, frames, "Gate Ramp");
      frame_total += frames;
    }
    EXPECT_TRUE(alive[0] || alive[1]) << "clock seed " << seed << " rate " << rate
                                      << "\n  period 1.0/rate in double: " << first_miss[0]
                                      << "\n  period 1.0f/rate in float: " << first_miss[1];
    if (same_period) {
      EXPECT_TRUE(alive[0] && alive[1]);
    }
    EXPECT_TRUE(host.CallsWith(HC_SLEEP).empty());
    compared += tally.compared;
    skipped += tally.skipped;
  }
  // Frames left open by the rules must stay the exception, or the comparison proves little.
  EXPECT_GT(compared, 4 * skipped);
}

// --- Gate maker ----------------------------------------------------------------------------------

struct GateBlock {
  float s, g, b, h, m;
};

GateBlock GateSetUp(float shuffle, float gate_length) {
  GateBlock k;
  k.s = static_cast<float>(static_cast<double>(shuffle) / 10.0 * static_cast<double>(0.2f));
  k.g = static_cast<float>(static_cast<double>(gate_length) / 10.0);
  k.b = static_cast<float>(static_cast<double>(k.s) + 0.5);
  k.h = static_cast<float>((0.5 - static_cast<double>(k.s)) / 2.0);
  k.m = static_cast<float>(static_cast<double>(k.b) * 0.5);
  return k;
}

// One frame of the gate maker with the per-frame bounds and the slide ramp evaluated in Real:
// the block values are stored as floats, the arithmetic on them per frame is not fixed.
template <typename Real>
std::pair<float, float> GateFrame(const GateBlock& k, float f, float d, float l) {
  const Real b = k.b, h = k.h, g = k.g, s = k.s, m = k.m, x = f;
  bool high;
  if (d > LEVEL) {
    high = x < Real(0.125) || (x >= Real(0.25) && x < Real(0.375)) ||
           (x >= b && x < b + h / Real(2)) || (x >= b + h && x < b + h + h / Real(2));
  } else {
    high = x < b * g || (x >= b && x < b + (Real(0.5) - s) * g) || l > LEVEL;
  }
  float slide = 0.0f;
  if (l > LEVEL) {
    if (x >= m && x <= b) {
      slide = static_cast<float>((x - m) / m);
    } else if (x >= b + h && x <= Real(1)) {
      slide = static_cast<float>((x - (b + h)) / h);
    }
  }
  return {high ? 0.5f : -0.5f, slide};
}

// Ramp values at and next to the block's bounds in both readings.
float NearBound(Rng& rng, const GateBlock& k) {
  const double b = k.b, h = k.h, g = k.g, s = k.s;
  const float bounds[] = {static_cast<float>(b * g),
                          k.b * k.g,
                          k.b,
                          k.m,
                          static_cast<float>(b + h / 2),
                          k.b + k.h / 2,
                          static_cast<float>(b + h),
                          k.b + k.h,
                          static_cast<float>(b + h + h / 2),
                          k.b + k.h + k.h / 2,
                          static_cast<float>(b + (0.5 - s) * g),
                          k.b + (0.5f - k.s) * k.g,
                          0.125f,
                          0.25f,
                          0.375f,
                          1.0f};
  const float bound = bounds[rng() % (sizeof bounds / sizeof bounds[0])];
  return Ulps(bound, std::uniform_int_distribution<int>(-2, 2)(rng));
}

TEST(ReferenceCompare, GateMakerMatchesItsRulesWhereBothArithmeticsAgree) {
  wvtest::Plugin plugin("vh_gatemaker");
  const std::vector<float> shuffle_pool = {0.0f,  10.0f, 5.0f, 25.0f, 24.9f, -10.0f, 50.0f,
                                           NAN_F, INF_F, 1.0f, 3.3f,  7.7f,  12.5f};
  const std::vector<float> gate_pool = {5.0f,  0.0f,  10.0f, 2.5f,  7.5f,  12.0f,
                                        -1.0f, 3.33f, 1.0f,  NAN_F, INF_F, 9.99f};
  const std::vector<float> ramp_pool = {0.0f,  1.0f,  0.5f,   0.125f, 0.25f, 0.375f, -0.0f,
                                        NAN_F, INF_F, -INF_F, 1.5f,   -0.5f, 0.75f,  0.875f};
  long disagreements = 0, frames_seen = 0;
  for (std::uint32_t seed = 1; seed <= 48; ++seed) {
    Tally tally("gate maker seed " + std::to_string(seed));
    Rng rng(seed);
    wvtest::MockHost host(plugin);
    host.Open(44100.0f, BLOCK);
    Signal shuffle(shuffle_pool, -5.0f, 30.0f, rng(), 0.5);
    Signal gate_length(gate_pool, -1.0f, 11.0f, rng(), 0.5);
    Signal ramp(ramp_pool, -0.05f, 1.05f, rng(), 0.3);
    Signal slide(LevelPool(6), -1.0f, 1.0f, rng(), 0.9);
    Signal twice(LevelPool(6), -1.0f, 1.0f, rng(), 0.9);
    std::vector<float>& ramp_in = host.Buffer("Gate Ramp");
    std::vector<float>& shuffle_in = host.Buffer("Shuffle");
    std::vector<float>& gate_in = host.Buffer("Gate %");
    std::vector<float>& slide_in = host.Buffer("Slide");
    std::vector<float>& double_in = host.Buffer("Double");
    std::vector<float>& gate_out = host.Buffer("Gate");
    std::vector<float>& slide_out = host.Buffer("Slide Ramp");
    long frame_total = 0;
    for (int call = 0; frame_total < 20000 && tally.failures < 5; ++call) {
      const auto [offset, frames] = PickStretch(rng);
      FillInput(shuffle_in, shuffle, offset, frames);
      FillInput(gate_in, gate_length, offset, frames);
      FillInput(slide_in, slide, offset, frames);
      FillInput(double_in, twice, offset, frames);
      FillInput(ramp_in, ramp, offset, frames);
      const auto first = static_cast<std::size_t>(offset);
      const GateBlock k = GateSetUp(shuffle_in[first], gate_in[first]);
      for (std::int32_t n = 0; n < frames; ++n) {
        if (rng() % 4 == 0) {
          ramp_in[static_cast<std::size_t>(offset + n)] = NearBound(rng, k);
        }
      }
      Poison(gate_out);
      Poison(slide_out);
      host.Process(offset, frames);
      for (std::int32_t n = 0; n < frames && tally.failures < 5; ++n) {
        const auto i = static_cast<std::size_t>(offset + n);
        const auto in_double = GateFrame<double>(k, ramp_in[i], double_in[i], slide_in[i]);
        const auto in_float = GateFrame<float>(k, ramp_in[i], double_in[i], slide_in[i]);
        const auto describe = [&](const char* pin, float expected, float actual) {
          return std::string(pin) + " at call " + std::to_string(call) + " frame " +
                 std::to_string(n) + ": ramp " + Show(ramp_in[i]) + ", shuffle " +
                 Show(shuffle_in[first]) + ", gate % " + Show(gate_in[first]) + ", slide " +
                 Show(slide_in[i]) + ", double " + Show(double_in[i]) + "; expected " +
                 Show(expected) + ", got " + Show(actual);
        };
        tally.Check(!IsSentinel(gate_out[i]) && !IsSentinel(slide_out[i]),
                    [&] { return describe("an output left unwritten", 0, gate_out[i]); });
        ++frames_seen;
        const bool gate_agrees = SameSample(in_double.first, in_float.first);
        const bool slide_agrees = SameSample(in_double.second, in_float.second);
        disagreements += (gate_agrees && slide_agrees) ? 0 : 1;
        if (gate_agrees) {
          tally.Check(SameSample(in_double.first, gate_out[i]),
                      [&] { return describe("Gate", in_double.first, gate_out[i]); });
        } else {
          tally.Skip();
        }
        if (slide_agrees) {
          tally.Check(SameSample(in_double.second, slide_out[i]),
                      [&] { return describe("Slide Ramp", in_double.second, slide_out[i]); });
        } else {
          tally.Skip();
        }
      }
      CheckUntouched(tally, gate_out, offset, frames, "Gate");
      CheckUntouched(tally, slide_out, offset, frames, "Slide Ramp");
      frame_total += frames;
    }
    EXPECT_TRUE(host.CallsWith(HC_SLEEP).empty());
  }
  // The two readings part only at a few ramp values right at a bound; the comparison must still
  // cover nearly every frame.
  EXPECT_LT(disagreements * 20, frames_seen);
}

// --- Step mapping shared by the multi-slider and the array to sequence ---------------------------

// Step selected by an "Index" sample: x * 10 + 0.1f in double, rounded to float, minus 1 in
// double, truncated toward zero; nullopt outside 0 .. steps - 1 (and for NaN).
std::optional<std::int32_t> StepOf(float x, std::int32_t steps) {
  const float t = static_cast<float>(static_cast<double>(x) * 10.0 + static_cast<double>(0.1f));
  const double k = static_cast<double>(t) - 1.0;
  if (!(k > -1.0 && k < static_cast<double>(steps))) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(k);
}

// --- Multi-slider --------------------------------------------------------------------------------

// What one stretch must report on "gui_com_pin": a step for sure, a step that may or may not be
// reported (the first frame after a step outside the sliders, whose report the module chooses),
// or anything (frames outside the sliders).
struct Report {
  enum Kind { EXACT, MAYBE, ANY } kind;
  std::int32_t step;
};

bool MatchReports(const std::vector<Report>& pattern, const std::vector<std::int32_t>& reports) {
  const std::size_t tn = pattern.size(), rn = reports.size();
  std::vector<char> dp((tn + 1) * (rn + 1), 0);
  auto at = [&](std::size_t t, std::size_t r) -> char& { return dp[t * (rn + 1) + r]; };
  at(tn, rn) = 1;
  for (std::size_t t = tn; t-- > 0;) {
    for (std::size_t r = rn + 1; r-- > 0;) {
      const bool step_matches = r < rn && reports[r] == pattern[t].step;
      switch (pattern[t].kind) {
      case Report::EXACT:
        at(t, r) = step_matches && at(t + 1, r + 1);
        break;
      case Report::MAYBE:
        at(t, r) = at(t + 1, r) || (step_matches && at(t + 1, r + 1));
        break;
      case Report::ANY:
        at(t, r) = at(t + 1, r) || (r < rn && at(t, r + 1));
        break;
      }
    }
  }
  return at(0, 0) != 0;
}

TEST(ReferenceCompare, MultiSliderMatchesItsRulesAtEveryFrame) {
  wvtest::Plugin plugin("vh_multislider");
  long compared = 0, skipped = 0; // frames over all runs
  const std::vector<float> level_pool = {10.0f,  0.0f,  2.0f,  5.0f,   -10.0f, 1e30f,
                                         -1e30f, NAN_F, INF_F, 1e-40f, 0.1f,   -0.0f};
  for (std::uint32_t seed = 1; seed <= 48; ++seed) {
    Tally tally("multi-slider seed " + std::to_string(seed));
    Rng rng(seed);
    wvtest::MockHost host(plugin);
    const auto* step_variable =
        static_cast<const std::int32_t*>(host.Descriptions()[1].variable_ptr);
    ASSERT_NE(step_variable, nullptr);
    host.Open(44100.0f, BLOCK);
    host.DeliverStatus("Index", ST_RUNNING);
    ReferenceTable<64> table;
    bool last_known = true; // the step of the previous frame is fixed
    std::int32_t last_step = 20;
    std::vector<std::int32_t> reports;
    std::uint32_t call_clock = 0;
    host.on_call = [&](const wvtest::HostCall& c) {
      if (c.opcode == HC_PIN_STATUS && c.index == 1) {
        reports.push_back(*step_variable);
        tally.Check(c.value == ST_ONE_CHANGE && c.ptr == static_cast<wv_intptr>(call_clock),
                    [&] { return "step report with status " + std::to_string(c.value); });
      }
    };

    Signal index(IndexPool(-2, 17), -0.05f, 1.75f, rng(), 0.6);
    Signal high(level_pool, -20.0f, 20.0f, rng(), 0.3);
    Signal low(level_pool, -20.0f, 20.0f, rng(), 0.3);
    std::vector<float>& index_in = host.Buffer("Index");
    std::vector<float>& high_in = host.Buffer("High Value");
    std::vector<float>& low_in = host.Buffer("Low Value");
    std::vector<float>& out = host.Buffer("Output");
    long frame_total = 0;
    for (int call = 0; frame_total < 20000 && tally.failures < 5; ++call) {
      if (rng() % 6 == 0) {
        const std::string text = RandomBracketed(rng);
        host.SetText("shape", text);
        host.DeliverStatus("shape", ST_ONE_CHANGE);
        ReadBracketed(text, table);
      }
      const auto [offset, frames] = PickStretch(rng);
      FillInput(index_in, index, offset, frames);
      FillInput(high_in, high, offset, frames);
      FillInput(low_in, low, offset, frames);
      Poison(out);
      reports.clear();
      call_clock = host.clock();
      host.Process(offset, frames);
      std::vector<Report> pattern;
      for (std::int32_t n = 0; n < frames && tally.failures < 5; ++n) {
        const auto i = static_cast<std::size_t>(offset + n);
        const std::optional<std::int32_t> k = StepOf(index_in[i], 16);
        tally.Check(!IsSentinel(out[i]),
                    [&] { return "Output unwritten at " + std::to_string(n); });
        if (!k) {
          if (pattern.empty() || pattern.back().kind != Report::ANY) {
            pattern.push_back({Report::ANY, 0});
          }
          last_known = false;
          tally.Skip();
          continue;
        }
        if (!last_known) {
          pattern.push_back({Report::MAYBE, *k});
        } else if (*k != last_step) {
          pattern.push_back({Report::EXACT, *k});
        }
        last_step = *k;
        last_known = true;
        const auto slot = static_cast<std::size_t>(*k);
        if (!table.known[slot]) {
          tally.Skip();
          continue;
        }
        const float u = static_cast<float>(1.0 - static_cast<double>(table.values[slot]));
        const float expected =
            static_cast<float>((static_cast<double>(high_in[i]) - static_cast<double>(low_in[i])) *
                               static_cast<double>(u));
        tally.Check(SameSample(expected, out[i]), [&] {
          return "Output at call " + std::to_string(call) + " frame " + std::to_string(n) +
                 ": index " + Show(index_in[i]) + " (step " + std::to_string(*k) + ", slider " +
                 Show(table.values[slot]) + "), high " + Show(high_in[i]) + ", low " +
                 Show(low_in[i]) + "; expected " + Show(expected) + ", got " + Show(out[i]);
        });
      }
      tally.Check(MatchReports(pattern, reports), [&] {
        std::string text = "step reports of call " + std::to_string(call) + ":";
        for (std::int32_t r : reports) {
          text += ' ';
          text += std::to_string(r);
        }
        text += "; expected";
        for (const Report& r : pattern) {
          text += ' ';
          text += r.kind == Report::ANY ? std::string("*") : std::to_string(r.step);
          text += r.kind == Report::MAYBE ? "?" : "";
        }
        return text;
      });
      CheckUntouched(tally, out, offset, frames, "Output");
      frame_total += frames;
    }
    host.on_call = nullptr;
    compared += tally.compared;
    skipped += tally.skipped;
  }
  // Frames left open by the rules must stay the exception, or the comparison proves little.
  EXPECT_GT(compared, 4 * skipped);
}

// --- Array to sequence ---------------------------------------------------------------------------

TEST(ReferenceCompare, ArrayToSeqMatchesItsRulesAtEveryFrame) {
  wvtest::Plugin plugin("vh_arraytoseq");
  for (std::uint32_t seed = 1; seed <= 48; ++seed) {
    Tally tally("array to sequence seed " + std::to_string(seed));
    Rng rng(seed);
    wvtest::MockHost host(plugin);
    host.Open(44100.0f, BLOCK);
    ReferenceTable<64> table;
    Signal index(IndexPool(-2, 66), -0.05f, 6.6f, rng(), 0.6);
    std::vector<float>& index_in = host.Buffer("Index");
    std::vector<float>& out = host.Buffer("Out");
    long frame_total = 0;
    for (int call = 0; frame_total < 20000 && tally.failures < 5; ++call) {
      if (rng() % 5 == 0) {
        const std::string text = RandomValueArray(rng);
        host.SetText("Array", text);
        host.DeliverStatus("Array", ST_ONE_CHANGE);
        ReadValueArray(text, table);
      }
      const auto [offset, frames] = PickStretch(rng);
      FillInput(index_in, index, offset, frames);
      Poison(out);
      host.Process(offset, frames);
      for (std::int32_t n = 0; n < frames && tally.failures < 5; ++n) {
        const auto i = static_cast<std::size_t>(offset + n);
        tally.Check(!IsSentinel(out[i]), [&] { return "Out unwritten at " + std::to_string(n); });
        const std::optional<std::int32_t> k = StepOf(index_in[i], 64);
        if (!k || !table.known[static_cast<std::size_t>(*k)]) {
          tally.Skip();
          continue;
        }
        const float expected = table.values[static_cast<std::size_t>(*k)];
        tally.Check(SameSample(expected, out[i]), [&] {
          return "Out at call " + std::to_string(call) + " frame " + std::to_string(n) +
                 ": index " + Show(index_in[i]) + " (element " + std::to_string(*k) +
                 "); expected " + Show(expected) + ", got " + Show(out[i]);
        });
      }
      CheckUntouched(tally, out, offset, frames, "Out");
      frame_total += frames;
    }
    EXPECT_TRUE(host.CallsWith(HC_SLEEP).empty());
    EXPECT_GT(tally.compared, 0) << "seed " << seed;
  }
}

} // namespace
