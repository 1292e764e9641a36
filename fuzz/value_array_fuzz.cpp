// Fuzzes the value-array reader with arbitrary texts and the writers with arbitrary values, and
// checks the rules every caller relies on: the reader takes at most `capacity` items and touches
// nothing past them; the writers keep their limits and their texts read back.
#include "wv_sdk2/value_array.h"

#include "wv_sdk2/wv_assert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr int32_t MAX_CAPACITY = 64;
constexpr uint32_t SENTINEL_BITS = 0x7FC0BEEFu; // a NaN no reader produces

void Check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void FuzzReader(const std::string& text) {
  const std::size_t commas = static_cast<std::size_t>(
      std::count(text.c_str(), text.c_str() + std::strlen(text.c_str()), ','));
  for (const int32_t capacity : {0, 1, 16, MAX_CAPACITY}) {
    std::array<float, MAX_CAPACITY + 1> values;
    float sentinel;
    std::memcpy(&sentinel, &SENTINEL_BITS, sizeof sentinel);
    values.fill(sentinel);
    const int32_t count = ParseValueArray(text.c_str(), capacity, values.data());
    Check(count >= 0 && count <= capacity);
    Check(static_cast<std::size_t>(count) <= commas + 1);
    for (int32_t i = 0; i <= MAX_CAPACITY; ++i) {
      const bool taken = i < count;
      Check(taken != (Bits(values[static_cast<std::size_t>(i)]) == SENTINEL_BITS));
    }
  }
}

// The writer's items, each with its comma; checks both limits on the way.
std::array<std::string, 16> SplitWithinLimits(const std::string& text) {
  Check(text.size() < static_cast<std::size_t>(VA_TEXT_LIMIT));
  std::array<std::string, 16> items;
  std::size_t start = 0;
  for (std::string& item : items) {
    const std::size_t comma = text.find(',', start);
    Check(comma != std::string::npos);
    item = text.substr(start, comma + 1 - start);
    Check(item.size() >= 2 && item.size() <= static_cast<std::size_t>(VA_ITEM_MAX_LENGTH));
    start = comma + 1;
  }
  Check(start == text.size());
  return items;
}

void FuzzFloatWriter(std::array<float, 16> values) {
  if (WV_ASSERTIONS_ENABLED) {
    // Debug builds stop on purpose when the text would reach 280 characters; only values of
    // magnitude 1e8 or more can get there.
    for (float& v : values) {
      v = std::fabs(v) < 1e8f ? v : std::fmod(v, 1e8f);
      v = std::isnan(v) ? 0.0f : v;
    }
  }
  const std::string text = FormatValueArray(values);
  const std::array<std::string, 16> items = SplitWithinLimits(text);
  std::array<float, 16> read{};
  Check(ParseValueArray(text.c_str(), 16, read.data()) == 16);
  for (std::size_t i = 0; i < 16; ++i) {
    const float v = values[i];
    if (!std::isfinite(v)) {
      continue; // "inf," and "nan," are not decimal numbers and read as 0
    }
    const bool fixed =
        items[i].find('.') != std::string::npos && items[i].find('e') == std::string::npos;
    if (fixed) {
      Check(items[i].size() - 1 - items[i].find('.') == 7); // six decimals and the comma
      // Half a unit in the sixth decimal, plus the rounding back to float.
      Check(std::fabs(static_cast<double>(read[i]) - v) <= 1e-6 + std::fabs(v) * 0x1p-22);
    } else {
      Check(Bits(read[i]) == Bits(v) || (read[i] == 0.0f && v == 0.0f));
    }
  }
}

void FuzzIntegerWriter(const std::array<int32_t, 16>& values) {
  const std::string text = FormatValueArray(values);
  Check(text.size() <= 192);
  SplitWithinLimits(text);
  std::array<float, 16> read{};
  Check(ParseValueArray(text.c_str(), 16, read.data()) == 16);
  for (std::size_t i = 0; i < 16; ++i) {
    // The decimal text of an int32 is exact in double, so reading rounds only once, to float.
    Check(Bits(read[i]) == Bits(static_cast<float>(values[i])));
    Check(TruncateToInt32(read[i]) == TruncateToInt32(static_cast<float>(values[i])));
  }
}

void FuzzTruncate(float value) {
  const int32_t truncated = TruncateToInt32(value);
  if (std::isnan(value)) {
    Check(truncated == 0);
  } else if (std::fabs(value) < 0x1p31f) {
    Check(static_cast<double>(truncated) == std::trunc(static_cast<double>(value)));
  } else {
    Check(truncated == (value > 0 ? INT32_MAX : INT32_MIN));
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzReader(std::string(reinterpret_cast<const char*>(data), size));
  if (size >= 64) {
    std::array<float, 16> floats;
    std::array<int32_t, 16> integers;
    std::memcpy(floats.data(), data, 64);
    std::memcpy(integers.data(), data, 64);
    FuzzFloatWriter(floats);
    FuzzIntegerWriter(integers);
    for (const float v : floats) {
      FuzzTruncate(v);
    }
  }
  return 0;
}
