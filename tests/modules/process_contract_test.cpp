// What every deliverable does with the host's process calls, over every product deliverable the
// build makes (the build's own list): a block split at any frames gives the bits of the whole
// block, a call of no frames reads, writes and changes nothing, a call with a negative offset or
// count is refused before the module, and a processing side without pins of its own sleeps on
// every call.
#include "mock_host.h"
#include "wv_deliverable_list.h"

#include "wv_sdk2/it_enum_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using wvtest::MockHost;
using wvtest::Plugin;

constexpr std::int32_t BLOCK = 64;
constexpr std::int32_t BLOCKS = 12;
constexpr std::size_t FRAMES = static_cast<std::size_t>(BLOCK) * BLOCKS;
// Settings rounds: each sets the choice and integer pins differently.
constexpr int ROUNDS = 4;

// Sixteen numbers in a text that both of the runtime's text readers read alike: a value-array
// reader takes each item up to its comma ("0.1(0.1)" reads as 0.1), a bracketed reader each number
// between the brackets.
std::string NumbersText() {
  std::string text;
  for (int i = 0; i < 16; ++i) {
    const std::string item = std::to_string((i * 7 % 16) / 10.0);
    text += item + "(" + item + "),";
  }
  return text;
}

// Levels the sample inputs take: steady stretches of them cross every module's trigger level
// (0.4) and cover ramps, step indexes and tempos.
constexpr float LEVELS[] = {-1.0f, 0.0f, 0.25f, 0.4f, 0.45f, 0.9f, 1.0f, 2.5f, 7.0f, 30.0f, 120.0f};

// Where a host splits each block, 1 to 63 frames in; a few blocks are split twice.
std::vector<std::int32_t> Cuts(std::int32_t block) {
  std::vector<std::int32_t> cuts{1 + (block * 13 + 5) % (BLOCK - 1)};
  if (block % 3 == 0) {
    cuts.push_back(std::min(BLOCK - 1, cuts[0] + 1 + block % 7));
  }
  return cuts;
}

// A processing instance of a deliverable whose pins get the values of settings round `round` as a
// host gives them: choice pins an entry of their lists, integer pins a number, text pins
// NumbersText(), and sample inputs stretches of LEVELS. Two instances of one deliverable and round
// are given the same.
class Instance {
public:
  Instance(Plugin& plugin, int round) : host(plugin) {
    std::mt19937 rng(static_cast<std::uint32_t>(round));
    int salt = 0;
    for (const WVPinProperties& pin : host.Descriptions()) {
      const std::int32_t position = host.Position(pin.name);
      if (position < 0) {
        continue;
      }
      if (pin.direction == DR_OUT) {
        if (pin.datatype == DT_FSAMPLE) {
          outputs.emplace_back(pin.name);
        }
        continue;
      }
      ++salt;
      inputs.push_back(position);
      switch (pin.datatype) {
      case DT_FSAMPLE:
        m_signals.emplace_back(pin.name, Signal(rng));
        break;
      case DT_ENUM: {
        it_enum_list list(WidenListText(pin.list_text));
        if (list.Size() > 0 && list.FindIndex((round * 3 + salt * 5) % list.Size())) {
          host.SetEnum(pin.name, static_cast<std::int16_t>(list.CurrentItem().value));
        }
        break;
      }
      case DT_INT:
        host.SetInt(pin.name, 1 + round * 7 + salt);
        break;
      case DT_TEXT:
        host.SetText(pin.name, NumbersText());
        m_texts.push_back(position);
        break;
      default:
        break;
      }
    }
    host.Open(44100.0f, BLOCK);
    for (const std::int32_t position : m_texts) {
      host.DeliverStatus(position, ST_ONE_CHANGE);
    }
  }

  // Loads block `block` of the sample inputs.
  void Load(std::int32_t block) {
    for (const auto& [name, signal] : m_signals) {
      std::copy_n(signal.begin() + block * BLOCK, BLOCK, host.Buffer(name).begin());
    }
  }
  // Appends block `block` of every sample output to `out`.
  void Append(std::vector<std::vector<float>>& out) {
    out.resize(outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      const std::vector<float>& buffer = host.Buffer(outputs[i]);
      out[i].insert(out[i].end(), buffer.begin(), buffer.end());
    }
  }
  void FillOutputs(float value) {
    for (const std::string& name : outputs) {
      host.Fill(name, value);
    }
  }
  bool OutputsHold(float value) {
    for (const std::string& name : outputs) {
      const std::vector<float>& buffer = host.Buffer(name);
      if (!std::all_of(buffer.begin(), buffer.end(), [&](float v) { return v == value; })) {
        return false;
      }
    }
    return true;
  }
  // At every frame at which a host splits a block, each input holds the bits of the block's first
  // frame: a module may take a call's first frame as its block's value ("Tempo", "Shuffle"), and
  // the two runs must be given the same. The frame before a cut may differ, so that a change can
  // lie on a cut.
  void HoldAtCuts() {
    for (auto& [name, signal] : m_signals) {
      for (std::int32_t block = 0; block < BLOCKS; ++block) {
        for (const std::int32_t cut : Cuts(block)) {
          const auto first = static_cast<std::size_t>(block * BLOCK);
          signal[first + static_cast<std::size_t>(cut)] = signal[first];
        }
      }
    }
  }

  MockHost host;
  std::vector<std::string> outputs; // sample outputs, by name
  std::vector<std::int32_t> inputs; // positions of the processing side's inputs

private:
  static std::vector<float> Signal(std::mt19937& rng) {
    std::vector<float> signal;
    while (signal.size() < FRAMES) {
      const float level = LEVELS[rng() % std::size(LEVELS)];
      signal.insert(signal.end(), 1 + rng() % 12, level);
    }
    signal.resize(FRAMES);
    return signal;
  }

  std::vector<std::pair<std::string, std::vector<float>>> m_signals;
  std::vector<std::int32_t> m_texts;
};

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

class ProcessContract : public testing::TestWithParam<const char*> {
protected:
  Plugin plugin{GetParam()};
};

// A host splits a block where an event falls and delivers the event between the two calls; with
// the inputs steady across the cut, the outputs are those of the block played in one call, to the
// bit. The events name each input in turn and change no value.
TEST_P(ProcessContract, BlockSplitAtAnyFramesGivesTheWholeBlocksBits) {
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE("settings round " + std::to_string(round));
    Instance whole(plugin, round);
    Instance split(plugin, round);
    if (whole.outputs.empty()) {
      GTEST_SKIP() << GetParam() << " has no sample output";
    }
    whole.HoldAtCuts();
    split.HoldAtCuts();
    std::vector<std::vector<float>> expected;
    std::vector<std::vector<float>> got;
    for (std::int32_t block = 0; block < BLOCKS; ++block) {
      whole.Load(block);
      whole.host.ProcessBlock();
      whole.Append(expected);

      split.Load(block);
      std::int32_t at = 0;
      for (const std::int32_t cut : Cuts(block)) {
        split.host.Process(at, cut - at);
        if (!split.inputs.empty()) {
          const std::size_t input = static_cast<std::size_t>(block) % split.inputs.size();
          split.host.DeliverStatus(split.inputs[input],
                                   block % 2 == 0 ? ST_RUNNING : ST_ONE_CHANGE);
        }
        at = cut;
      }
      split.host.Process(at, BLOCK - at);
      split.Append(got);
    }
    for (std::size_t i = 0; i < whole.outputs.size(); ++i) {
      EXPECT_TRUE(SameBits(got[i], expected[i])) << whole.outputs[i];
    }
  }
}

// A call of no frames reaches the module (a sleeping one asks to sleep) but has nothing to read or
// write, whether it comes at the start, inside or at the end of the block: no buffer changes, the
// host hears nothing else, and the next block plays as it would have without the call.
TEST_P(ProcessContract, CallOfNoFramesReadsWritesAndChangesNothing) {
  Instance with(plugin, 1);
  Instance without(plugin, 1);
  std::vector<std::vector<float>> expected;
  std::vector<std::vector<float>> got;
  for (std::int32_t block = 0; block < 3; ++block) {
    with.Load(block);
    with.host.ProcessBlock();
    without.Load(block);
    without.host.ProcessBlock();
    constexpr float MARK = 1234.5f;
    with.FillOutputs(MARK);
    with.host.ClearCalls();
    for (const std::int32_t offset : {0, 17, BLOCK}) {
      with.host.Process(offset, 0);
    }
    EXPECT_TRUE(with.OutputsHold(MARK));
    for (const wvtest::HostCall& call : with.host.calls) {
      EXPECT_EQ(call.opcode, HC_SLEEP);
    }
    with.Load(block + 1);
    with.host.ProcessBlock();
    with.Append(got);
    without.Load(block + 1);
    without.host.ProcessBlock();
    without.Append(expected);
  }
  for (std::size_t i = 0; i < with.outputs.size(); ++i) {
    EXPECT_TRUE(SameBits(got[i], expected[i])) << with.outputs[i];
  }
}

// A negative offset or count never reaches the module: no buffer is written and the host hears
// nothing, not even a sleeping module's request to sleep.
TEST_P(ProcessContract, CallWithANegativeOffsetOrCountDoesNothing) {
  Instance instance(plugin, 0);
  instance.Load(0);
  instance.host.ProcessBlock();
  constexpr float MARK = 1234.5f;
  instance.FillOutputs(MARK);
  instance.host.ClearCalls();
  constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
  for (const auto& [offset, frames] : {std::pair{-3, 4}, std::pair{0, -5}, std::pair{-1, 0},
                                       std::pair{MIN, 8}, std::pair{0, MIN}}) {
    instance.host.Process(offset, frames);
  }
  EXPECT_TRUE(instance.host.calls.empty())
      << "first call: opcode " << instance.host.calls.front().opcode;
  EXPECT_TRUE(instance.OutputsHold(MARK));
}

// A deliverable whose pins all serve the editor has the runtime's sleeping processing side: it
// installs its process function before it asks for the pins, and every call it is given asks to
// sleep, one of no frames included; a negative count is refused before it.
TEST_P(ProcessContract, WithOnlyEditorPinsInstallsTheSleeperFirstAndSleepsOnEveryCall) {
  MockHost host(plugin);
  for (const WVPinProperties& pin : host.Descriptions()) {
    if (WVIsAudioPin(pin)) {
      GTEST_SKIP() << GetParam() << " has processing-side pins (\"" << pin.name << "\")";
    }
  }
  host.Open();
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_EQ(host.calls[0].opcode, HC_PROCESS_FUNCTION_CHANGED);
  EXPECT_EQ(host.calls[1].opcode, HC_GET_PIN_COUNT);
  host.ClearCalls();
  host.ProcessBlock();
  host.Process(0, 1);
  host.Process(0, 0);
  host.Process(host.block_size(), 0);
  ASSERT_EQ(host.calls.size(), 4u);
  for (const wvtest::HostCall& call : host.calls) {
    EXPECT_EQ(call.opcode, HC_SLEEP);
  }
  host.ClearCalls();
  host.Process(0, -1);
  host.Process(-1, 0);
  EXPECT_TRUE(host.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Deliverables, ProcessContract,
                         testing::ValuesIn(wvpack::DELIVERABLE_NAMES),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
