// A processing side built on its pin table (WVTableModule), driven through its record as a host
// drives it: the pin positions its sample buffers need, the calls the process entry lets through,
// and the announcement of every output.
#include "wv_sdk2/WVSleepingModule.h"
#include "wv_sdk2/wv_pins.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace {

enum Pin : std::int32_t { PN_TEXT, PN_PANEL, PN_IN, PN_MODE, PN_OUT, PN_STEP, PN_SEED };

// Positions: "Text" 0, "In" 1, "Mode" 2, "Out" 3, "Step" 4, "Seed" 5; "Panel" has none.
inline constexpr WVPinEntry PINS[] = {
    {"Text", DR_IN, DT_TEXT, nullptr, nullptr, IO_UI_COMMUNICATION | IO_UI_SHARED},
    {"Panel", DR_IN, DT_INT, nullptr, nullptr, IO_UI_COMMUNICATION},
    {"In", DR_IN, DT_FSAMPLE},
    {"Mode", DR_IN, DT_ENUM},
    {"Out", DR_OUT, DT_FSAMPLE},
    {"Step", DR_OUT, DT_INT},
    {"Seed", DR_CONFIG, DT_INT},
};
inline constexpr WVPinEntry VALUE_PINS[] = {{"Seed", DR_CONFIG, DT_INT}, {"Level", DR_OUT, DT_INT}};
inline constexpr WVPinEntry EDITOR_PINS[] = {
    {"Seed", DR_CONFIG, DT_INT, nullptr, nullptr, IO_UI_COMMUNICATION},
    {"Array", DR_OUT, DT_TEXT, nullptr, nullptr, IO_UI_COMMUNICATION},
};

// The buffers need every position up to the last sample pin's; pins after it do not count.
static_assert(WVBufferPins(PINS) == 4);
static_assert(WVBufferPins(VALUE_PINS) == 0);
static_assert(WVBufferPins(EDITOR_PINS) == 0);

// What the host heard, and what it answers.
struct HostCall {
  std::int32_t opcode;
  std::int32_t index;
  std::int32_t value;
  wv_intptr ptr;
};
struct Host {
  std::int32_t pin_count = 0;
  std::uint32_t clock = 0;
  std::vector<HostCall> calls;
};
Host g_host;

wv_intptr WV_CDECL Answer(WVModuleRecord*, std::int32_t opcode, std::int32_t index,
                          std::int32_t value, void* ptr, float) {
  g_host.calls.push_back({opcode, index, value, reinterpret_cast<wv_intptr>(ptr)});
  switch (opcode) {
  case HC_GET_PIN_COUNT:
    return g_host.pin_count;
  case HC_GET_SAMPLE_CLOCK:
    return static_cast<wv_intptr>(g_host.clock);
  default:
    return 0;
  }
}

class BufferModule : public WVTableModule<PINS> {
public:
  using WVTableModule::WVTableModule;

  void Open() override {
    WVModule_base::Open();
    SetProcessFunction(ProcessHandle<BufferModule, &BufferModule::Process>());
  }
  bool GetPinProperties(std::int32_t index, WVPinProperties* props) override {
    return WVDescribePin<PINS>(index, props, PW_ALL, WVBind<PN_TEXT>(m_text), WVBind<PN_IN>(m_in),
                               WVBind<PN_MODE>(m_mode), WVBind<PN_OUT>(m_out),
                               WVBind<PN_STEP>(m_step), WVBind<PN_SEED>(m_seed));
  }

  std::vector<std::pair<std::int32_t, std::int32_t>> reached; // (offset, frames) per call

private:
  void Process(std::int32_t offset, std::int32_t frames) { reached.emplace_back(offset, frames); }

  const char* m_text = nullptr;
  float* m_in = nullptr;
  std::int16_t m_mode = 0;
  float* m_out = nullptr;
  std::int32_t m_step = 0;
  std::int32_t m_seed = 0;
};

// A module opened against a host that makes `pins` pins; closed with MD_CLOSE.
template <class M> class Opened {
public:
  explicit Opened(std::int32_t pins) : m_module(new M(&Answer, nullptr)) {
    g_host = Host{};
    g_host.pin_count = pins;
    Dispatch(MD_OPEN);
    g_host.calls.clear();
  }
  ~Opened() { Dispatch(MD_CLOSE); }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;

  void Dispatch(std::int32_t opcode) {
    WVModuleRecord* record = m_module->GetRecord();
    record->dispatcher(record, opcode, 0, 0, nullptr, 0.0f);
  }
  void Process(std::int32_t offset, std::int32_t frames) {
    const WVModuleRecord* record = m_module->GetRecord();
    record->process_function(record->object, offset, frames);
  }
  M& module() { return *m_module; }

private:
  M* m_module; // freed by MD_CLOSE
};

using Calls = std::vector<std::pair<std::int32_t, std::int32_t>>;
constexpr std::int32_t INT_LOWEST = std::numeric_limits<std::int32_t>::min();

// Only a negative offset or count is refused: a call of no frames reaches the module, at the
// block's start or end alike.
TEST(ProcessEntry, RefusesOnlyANegativeOffsetOrCount) {
  Opened<BufferModule> opened(6);
  for (const auto& [offset, frames] : Calls{
           {0, 0}, {64, 0}, {3, 5}, {-1, 4}, {0, -1}, {-1, 0}, {INT_LOWEST, 1}, {2, INT_LOWEST}}) {
    opened.Process(offset, frames);
  }
  EXPECT_EQ(opened.module().reached, (Calls{{0, 0}, {64, 0}, {3, 5}}));
  EXPECT_TRUE(g_host.calls.empty());
}

// The host must have made every position up to the last sample buffer's; pins after it ("Step",
// "Seed") hold no buffer, so their absence does not matter.
TEST(ProcessEntry, RefusesEveryCallUntilTheHostMadeTheBufferPins) {
  for (const std::int32_t pins : {-1, 0, 1, 3, 4, 6}) {
    SCOPED_TRACE(pins);
    Opened<BufferModule> opened(pins);
    opened.Process(0, 8);
    opened.Process(8, 0);
    EXPECT_EQ(opened.module().reached.size(), pins >= 4 ? 2u : 0u);
  }
}

// A second MD_OPEN decides again, against the new pin count.
TEST(ProcessEntry, SecondOpenDecidesAgain) {
  Opened<BufferModule> opened(6);
  g_host.pin_count = 3;
  opened.Dispatch(MD_OPEN);
  opened.Process(0, 8);
  EXPECT_TRUE(opened.module().reached.empty());
  g_host.pin_count = 4;
  opened.Dispatch(MD_OPEN);
  opened.Process(0, 8);
  EXPECT_EQ(opened.module().reached, (Calls{{0, 8}}));
}

// The sleeping processing side has no buffers: it is called with no pins at all, and every call
// it is given, one of no frames included, asks to sleep.
TEST(ProcessEntry, SleeperAsksToSleepOnEveryCallItIsGiven) {
  Opened<WVSleepingModule<EDITOR_PINS, PW_BASIC>> opened(0);
  opened.Process(0, 0);
  opened.Process(0, 64);
  opened.Process(64, 0);
  opened.Process(0, -1);
  opened.Process(-1, 0);
  ASSERT_EQ(g_host.calls.size(), 3u);
  for (const HostCall& call : g_host.calls) {
    EXPECT_EQ(call.opcode, HC_SLEEP);
  }
}

// Every output on the processing side, in table order, each at the clock asked for it; an output
// the host did not make is skipped without asking the clock.
TEST(AnnounceOutputs, SendsTheStatusForEveryOutputTheHostMade) {
  struct Case {
    std::int32_t pins;
    std::vector<std::int32_t> announced; // positions
  };
  for (const Case& c : {Case{6, {3, 4}}, Case{4, {3}}, Case{3, {}}}) {
    SCOPED_TRACE(c.pins);
    Opened<BufferModule> opened(c.pins);
    g_host.clock = 77;
    opened.module().AnnounceOutputs(ST_RUNNING);
    ASSERT_EQ(g_host.calls.size(), 2 * c.announced.size());
    for (std::size_t i = 0; i < c.announced.size(); ++i) {
      EXPECT_EQ(g_host.calls[2 * i].opcode, HC_GET_SAMPLE_CLOCK);
      const HostCall& status = g_host.calls[2 * i + 1];
      EXPECT_EQ(status.opcode, HC_PIN_STATUS);
      EXPECT_EQ(status.index, c.announced[i]);
      EXPECT_EQ(status.value, ST_RUNNING);
      EXPECT_EQ(status.ptr, 77);
    }
  }
}

} // namespace
