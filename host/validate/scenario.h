// Random material for driving deliverables: sample values, integers, texts, and block plans
// (block length, buffer offset, call splits, events and the input samples that go with them).
#pragma once

#include "rng.h"

#include "host/core/boundary.h"

#include "wv_sdk2/wv_boundary.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wvhost::validate {

// Pin descriptions as the host's boundary kit reads them.
using kit::WVPinDescription;

// A sample value: ordinary ones, and NaN, infinities, huge, tiny and subnormal ones.
float RandomSample(WVRng& rng);
// A 32-bit integer: small ones, the extremes, colours, any bits.
std::int32_t RandomInt(WVRng& rng);
// A pin text: empty, huge, garbage bytes, long numbers, value arrays, bracketed values.
std::string RandomText(WVRng& rng);

struct WVPlannedEvent {
  std::int32_t frame = 0; // within the block
  std::int32_t type = EV_PIN_STATUS;
  std::int32_t position = 0; // EV_PIN_STATUS: audio-side pin position
  std::int32_t status = ST_STATIC;
  bool has_value = false;      // a value written into the pin's variable before the delivery
  WVValue value;               // of the pin's type (DT_ENUM uses 16 bits of the integer)
  std::int32_t int_param1 = 0; // other event types
  std::int32_t int_param2 = 0;
  wv_intptr ptr_param = 0;
};

struct WVBlockPlan {
  std::int32_t offset = 0; // buffer element of the block's first frame
  std::int32_t frames = 0;
  std::vector<std::int32_t> splits;        // frames, ascending, within (0, frames), where calls end
  std::vector<WVPlannedEvent> events;      // ascending by frame
  std::vector<std::vector<float>> samples; // per position: the frames of a sample input
  std::vector<std::uint8_t> use_second;    // per position: 1 to hand a bound buffer's other copy
};

// What one audio-side pin position is, as the host sees it.
struct WVSlotInfo {
  std::int32_t datatype = DT_FSAMPLE;
  std::int32_t direction = DR_IN;
  bool bound = false;                    // has a variable the host writes
  const WVPinDescription* pin = nullptr; // the description, or the repeated last one
  bool IsInput() const { return direction != DR_OUT; }
};

// False for a range text without its comma, which the list reader refuses (a debug build stops).
using kit::ReadableList;

// The first value the host gives a pin: its default text read as wvhost reads it (volts for a
// sample pin: "10.0" is the sample value 1.0).
WVValue DefaultValue(const WVPinDescription& pin);

// Plans blocks for one instance. Steady plans keep every input at its default and deliver no
// events; random plans change statuses and values at random frames, with signals that follow
// the statuses (a static input holds one value; a running one changes every frame).
class WVBlockPlanner {
public:
  WVBlockPlanner(std::vector<WVSlotInfo> slots, std::int32_t block_size, bool random, WVRng& rng);

  WVBlockPlan Next();
  std::int32_t block_size() const { return m_block; }
  // Random plans only: an EV_PIN_STATUS on every frame of every block instead of a few a block.
  void set_events_every_frame(bool every) { m_every_frame = every; }

private:
  struct Signal {
    std::int32_t status = ST_STATIC;
    std::int32_t kind = -1; // -1 holds `level`
    float level = 0.0f;
    double phase = 0.0;
    double rate = 0.01;
    std::int32_t period = 64;
    std::int32_t countdown = 0;
  };
  float Sample(Signal& s);
  void Change(Signal& s, std::int32_t status);
  WVValue RandomValue(const WVSlotInfo& slot);
  void FillSamples(WVBlockPlan& plan);

  std::vector<WVPinDescription>
      m_pins; // copies: the planner may outlive the instance it was made for
  std::vector<WVSlotInfo> m_slots;
  std::vector<Signal> m_signals;
  std::vector<std::int32_t> m_inputs; // positions of input pins
  std::int32_t m_block;
  bool m_random;
  bool m_first = true;
  bool m_every_frame = false;
  WVRng& m_rng;
};

} // namespace wvhost::validate
