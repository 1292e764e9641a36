#include "cases.h"

#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace wvbench {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// A fixed pseudo-random sequence (xorshift32), so that every run sees the same inputs.
class Noise {
public:
  explicit Noise(std::uint32_t seed) : m_state(seed) {}
  std::uint32_t Next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return m_state;
  }
  // 0 to n - 1.
  std::int32_t Below(std::int32_t n) {
    return static_cast<std::int32_t>(Next() % static_cast<std::uint32_t>(n));
  }
  float Uniform(float low, float high) {
    return low + (high - low) * static_cast<float>(Next() >> 8) / 16777216.0f;
  }
  // Now and then (one frame in 40 on average) a NaN with a random payload and sign, or an
  // infinity of either sign, in place of `x`.
  float Spoil(float x) {
    if (Below(40) != 0) {
      return x;
    }
    switch (Below(3)) {
    case 0:
      return std::bit_cast<float>(0x7FC00000u | (Next() & 0x803FFFFFu));
    case 1:
      return INF;
    default:
      return -INF;
    }
  }

private:
  std::uint32_t m_state;
};

template <class Signal> void Fill(float* buffer, Signal signal) {
  for (std::int32_t k = 0; k < PASS_FRAMES; ++k) {
    buffer[k] = signal(k);
  }
}

// A count 1 to 16 as count / 10, held for `hold` frames, each hold a different count from the
// one before.
void FillRandomSteps(float* buffer, std::int32_t hold, std::uint32_t seed) {
  Noise noise(seed);
  std::int32_t count = 1;
  for (std::int32_t k = 0; k < PASS_FRAMES; ++k) {
    if (k % hold == 0) {
      count = 1 + (count + noise.Below(15)) % 16; // any count but the current one
    }
    buffer[k] = static_cast<float>(count) / 10.0f;
  }
}

void FillIndex(float* buffer, InputSet set, bool spoiled) {
  switch (set) {
  case InputSet::RARE:
    Fill(buffer, [](std::int32_t k) { return static_cast<float>(k / 64 + 1) / 10.0f; });
    return;
  case InputSet::BETWEEN:
    FillRandomSteps(buffer, 8, 0x2545F491u);
    return;
  case InputSet::DENSE:
    FillRandomSteps(buffer, 1, 0x9E3779B9u);
    if (spoiled) {
      Noise noise(0x61C88647u);
      Fill(buffer, [&](std::int32_t k) { return noise.Spoil(buffer[k]); });
    }
    return;
  }
}

// Index samples that all select step 6 (count 6 as 0.6; the step's samples lie from 0.59 to
// below 0.69), changing as often as the set's index does.
void FillSteadyIndex(float* buffer, InputSet set) {
  const std::int32_t hold = set == InputSet::RARE ? 64 : set == InputSet::BETWEEN ? 8 : 1;
  Noise noise(0x7F4A7C15u);
  float x = 0.6f;
  Fill(buffer, [&](std::int32_t k) {
    if (k % hold == 0) {
      float next;
      do {
        next = noise.Uniform(0.595f, 0.685f);
      } while (next == x);
      x = next;
    }
    return x;
  });
}

// The counter's reset: low throughout, or in the dense set never holding still, with a reset
// every 331 frames.
void FillReset(float* buffer, InputSet set) {
  if (set != InputSet::DENSE) {
    Fill(buffer, [](std::int32_t) { return -0.5f; });
    return;
  }
  Noise noise(0x3C6EF372u);
  Fill(buffer, [&](std::int32_t k) {
    return noise.Spoil(k % 331 == 200 ? 0.5f : -0.5f + noise.Uniform(-0.05f, 0.05f));
  });
}

// The gate maker's ramp: cycling every 256 frames (moving every 8 frames in the between set),
// or in the dense set every 16 frames with a jitter of a fifth of a frame.
void FillRamp(float* buffer, InputSet set) {
  switch (set) {
  case InputSet::RARE:
    Fill(buffer, [](std::int32_t k) { return static_cast<float>(k % 256) / 256.0f; });
    return;
  case InputSet::BETWEEN:
    Fill(buffer, [](std::int32_t k) { return static_cast<float>(k / 8 * 8 % 256) / 256.0f; });
    return;
  case InputSet::DENSE: {
    Noise noise(0xBB67AE85u);
    Fill(buffer, [&](std::int32_t k) {
      return noise.Spoil((static_cast<float>(k % 16) + noise.Uniform(-0.2f, 0.2f)) / 16.0f);
    });
    return;
  }
  }
}

// A level that is high in one cycle of four (cycles of 256 frames, 16 in the dense set, where
// the level also moves at every frame).
void FillCycleLevel(float* buffer, InputSet set, std::int32_t high_cycle, std::uint32_t seed) {
  const std::int32_t cycle = set == InputSet::DENSE ? 16 : 256;
  Noise noise(seed);
  Fill(buffer, [&](std::int32_t k) {
    const float level = k / cycle % 4 == high_cycle ? 0.5f : -0.5f;
    return set == InputSet::DENSE ? level + noise.Uniform(-0.05f, 0.05f) : level;
  });
}

// A constant, moving around it every `hold` frames by up to `wobble` in the between and dense
// sets (at every frame in the dense set).
void FillAround(float* buffer, InputSet set, float value, float wobble, std::uint32_t seed) {
  const std::int32_t hold = set == InputSet::DENSE ? 1 : 8;
  Noise noise(seed);
  float x = value;
  Fill(buffer, [&](std::int32_t k) {
    if (set != InputSet::RARE && k % hold == 0) {
      x = value + noise.Uniform(-wobble, wobble);
    }
    return x;
  });
}

} // namespace

const char* SetName(InputSet set) {
  switch (set) {
  case InputSet::RARE:
    return "rare";
  case InputSet::BETWEEN:
    return "between";
  case InputSet::DENSE:
    return "dense";
  }
  return "?";
}

InputSet ParseSet(const std::string& name) {
  for (InputSet set : INPUT_SETS) {
    if (name == SetName(set)) {
      return set;
    }
  }
  throw std::invalid_argument("no input set '" + name + "' (rare, between, dense)");
}

void FillClock(float* buffer, InputSet set) {
  switch (set) {
  case InputSet::RARE:
    Fill(buffer, [](std::int32_t k) { return k % 256 < 8 ? 0.5f : -0.5f; });
    return;
  case InputSet::BETWEEN:
    Fill(buffer, [](std::int32_t k) { return k / 8 % 2 == 0 ? 0.5f : -0.5f; });
    return;
  case InputSet::DENSE: {
    // Periods of 2 to 5 frames, high at the first, every sample a little off its level.
    Noise noise(0x243F6A88u);
    std::int32_t left = 0;
    Fill(buffer, [&](std::int32_t) {
      const bool edge = left == 0;
      if (edge) {
        left = 2 + noise.Below(4);
      }
      --left;
      return noise.Spoil((edge ? 0.5f : -0.5f) + noise.Uniform(-0.01f, 0.01f));
    });
    return;
  }
  }
}

void FillFiniteIndex(float* buffer, InputSet set) {
  FillIndex(buffer, set, false);
}

std::unique_ptr<ModuleCase> MakeModuleCase(const std::string& name, InputSet set) {
  auto c = std::make_unique<ModuleCase>();
  if (name == "counter") {
    c->instance = std::make_unique<BenchInstance>("vh_counter", c->arena);
    BenchInstance& i = *c->instance;
    i.SetEnum("Mode", 1); // "Forward"
    i.SetEnum("Start", 1);
    i.SetEnum("End", 16);
    FillClock(i.Buffer("Clock"), set);
    FillReset(i.Buffer("Reset"), set);
    i.Open(RATE, PASS_FRAMES);
    i.Deliver("Clock", ST_RUNNING);
  } else if (name == "clock") {
    c->instance = std::make_unique<BenchInstance>("vh_clock", c->arena);
    BenchInstance& i = *c->instance;
    i.SetEnum("Division", 7);                                      // "1/16"
    FillAround(i.Buffer("Tempo"), set, 12.0f, 0.05f, 0x510E527Fu); // 120 beats a minute
    FillAround(i.Buffer("Shuffle"), set, 0.0f, 0.5f, 0x9B05688Cu);
    // Sync low, in the dense set moving at every frame and high every 700 frames.
    Noise noise(0x1F83D9ABu);
    float* sync = i.Buffer("Sync");
    float* shuffle = i.Buffer("Shuffle");
    for (std::int32_t k = 0; k < PASS_FRAMES && set == InputSet::DENSE; ++k) {
      sync[k] = noise.Spoil(k % 700 == 350 ? 0.5f : noise.Uniform(-0.1f, 0.1f));
      shuffle[k] = noise.Spoil(shuffle[k]);
    }
    i.Open(RATE, PASS_FRAMES);
    i.Deliver("Tempo", set == InputSet::RARE ? ST_ONE_CHANGE : ST_RUNNING);
  } else if (name == "gatemaker") {
    c->instance = std::make_unique<BenchInstance>("vh_gatemaker", c->arena);
    BenchInstance& i = *c->instance;
    FillRamp(i.Buffer("Gate Ramp"), set);
    FillAround(i.Buffer("Shuffle"), set, 1.0f, 0.1f, 0x5BE0CD19u); // a swing of 0.02 of the cycle
    FillAround(i.Buffer("Gate %"), set, 5.0f, 0.5f, 0xCBBB9D5Du);  // 50 %
    // A slide in one cycle of four, double gates in another.
    FillCycleLevel(i.Buffer("Slide"), set, 3, 0x629A292Au);
    FillCycleLevel(i.Buffer("Double"), set, 1, 0x9159015Au);
    i.Open(RATE, PASS_FRAMES);
    i.Deliver("Gate Ramp", ST_RUNNING);
  } else if (name == "multislider" || name == "multislider-steady") {
    c->instance = std::make_unique<BenchInstance>("vh_multislider", c->arena);
    BenchInstance& i = *c->instance;
    i.SetText("shape", "(0.0625)(0.125)(0.1875)(0.25)(0.3125)(0.375)(0.4375)(0.5)(0.5625)"
                       "(0.625)(0.6875)(0.75)(0.8125)(0.875)(0.9375)(1)");
    if (name == "multislider") {
      FillIndex(i.Buffer("Index"), set, true);
    } else {
      FillSteadyIndex(i.Buffer("Index"), set);
    }
    Fill(i.Buffer("High Value"), [](std::int32_t) { return 0.8f; });
    Fill(i.Buffer("Low Value"), [](std::int32_t) { return 0.0f; });
    i.Open(RATE, PASS_FRAMES);
    i.Deliver("shape", ST_ONE_CHANGE);
    i.Deliver("Index", ST_RUNNING);
  } else if (name == "arraytoseq") {
    c->instance = std::make_unique<BenchInstance>("vh_arraytoseq", c->arena);
    BenchInstance& i = *c->instance;
    i.SetText("Array", "0.083333,0.166667,0.25,0.333333,0.416667,0.5,0.583333,0.666667,0.75,"
                       "0.833333,0.916667,1,1.083333,1.166667,1.25,1.333333,");
    FillIndex(i.Buffer("Index"), set, true);
    i.Open(RATE, PASS_FRAMES);
    i.Deliver("Array", ST_ONE_CHANGE);
    i.Deliver("Index", ST_RUNNING);
  } else {
    throw std::invalid_argument("no module case '" + name + "'");
  }
  return c;
}

} // namespace wvbench
