#include "cases.h"

#include <stdexcept>

namespace wvbench {

namespace {

float ClockEdges(std::int32_t k) {
  return k % 256 < 8 ? 0.5f : -0.5f;
}
float SteppingIndex(std::int32_t k) {
  return static_cast<float>(k / 64 + 1) / 10.0f;
}
float Ramp(std::int32_t k) {
  return static_cast<float>(k % 256) / 256.0f;
}

} // namespace

void Fill(float* buffer, float (*signal)(std::int32_t)) {
  for (std::int32_t k = 0; k < PASS_FRAMES; ++k) {
    buffer[k] = signal(k);
  }
}
void Fill(float* buffer, float value) {
  for (std::int32_t k = 0; k < PASS_FRAMES; ++k) {
    buffer[k] = value;
  }
}
float (*const STEPPING_INDEX)(std::int32_t) = SteppingIndex;
float (*const CLOCK_EDGES)(std::int32_t) = ClockEdges;

std::unique_ptr<ModuleCase> MakeModuleCase(const std::string& name) {
  auto c = std::make_unique<ModuleCase>();
  if (name == "counter") {
    c->instance = std::make_unique<BenchInstance>("vh_counter", c->arena);
    BenchInstance& i = *c->instance;
    i.SetEnum("Mode", 1); // "Forward"
    i.SetEnum("Start", 1);
    i.SetEnum("End", 16);
    Fill(i.Buffer("Clock"), ClockEdges);
    Fill(i.Buffer("Reset"), -0.5f);
    i.Open(RATE, PASS_FRAMES);
    i.Deliver("Clock", ST_RUNNING);
  } else if (name == "clock") {
    c->instance = std::make_unique<BenchInstance>("vh_clock", c->arena);
    BenchInstance& i = *c->instance;
    i.SetEnum("Division", 7); // "1/16"
    Fill(i.Buffer("Tempo"), 12.0f);
    Fill(i.Buffer("Shuffle"), 0.0f);
    Fill(i.Buffer("Sync"), 0.0f);
    i.Open(RATE, PASS_FRAMES);
    i.Deliver("Tempo", ST_ONE_CHANGE);
  } else if (name == "gatemaker") {
    c->instance = std::make_unique<BenchInstance>("vh_gatemaker", c->arena);
    BenchInstance& i = *c->instance;
    Fill(i.Buffer("Gate Ramp"), Ramp);
    Fill(i.Buffer("Shuffle"), 1.0f); // a swing of 0.02 of the cycle
    Fill(i.Buffer("Gate %"), 5.0f);  // 50 %
    // A slide in one cycle of four, double gates in another.
    Fill(i.Buffer("Slide"), [](std::int32_t k) { return k / 256 % 4 == 3 ? 0.5f : -0.5f; });
    Fill(i.Buffer("Double"), [](std::int32_t k) { return k / 256 % 4 == 1 ? 0.5f : -0.5f; });
    i.Open(RATE, PASS_FRAMES);
    i.Deliver("Gate Ramp", ST_RUNNING);
  } else if (name == "multislider") {
    c->instance = std::make_unique<BenchInstance>("vh_multislider", c->arena);
    BenchInstance& i = *c->instance;
    i.SetText("shape", "(0.0625)(0.125)(0.1875)(0.25)(0.3125)(0.375)(0.4375)(0.5)(0.5625)"
                       "(0.625)(0.6875)(0.75)(0.8125)(0.875)(0.9375)(1)");
    Fill(i.Buffer("Index"), SteppingIndex);
    Fill(i.Buffer("High Value"), 0.8f);
    Fill(i.Buffer("Low Value"), 0.0f);
    i.Open(RATE, PASS_FRAMES);
    i.Deliver("shape", ST_ONE_CHANGE);
    i.Deliver("Index", ST_RUNNING);
  } else if (name == "arraytoseq") {
    c->instance = std::make_unique<BenchInstance>("vh_arraytoseq", c->arena);
    BenchInstance& i = *c->instance;
    i.SetText("Array", "0.083333,0.166667,0.25,0.333333,0.416667,0.5,0.583333,0.666667,0.75,"
                       "0.833333,0.916667,1,1.083333,1.166667,1.25,1.333333,");
    Fill(i.Buffer("Index"), SteppingIndex);
    i.Open(RATE, PASS_FRAMES);
    i.Deliver("Array", ST_ONE_CHANGE);
    i.Deliver("Index", ST_RUNNING);
  } else {
    throw std::invalid_argument("no module case '" + name + "'");
  }
  return c;
}

} // namespace wvbench
