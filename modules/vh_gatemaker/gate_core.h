// The gate maker's logic, block by block and frame by frame, without any knowledge of the host.
//
// The ramp input runs from 0 to 1 once per pair of steps. The first step is the phase range 0 to
// below b = 0.5 + shuffle offset, the second b to 1. Each step opens a gate at its start for the
// gate fraction of its length; a slide holds the gate open and ramps "Slide Ramp" from 0 to 1 over
// the second half of each step; "Double" plays two short gates per step instead.
#pragma once

struct GateCore {
  static constexpr float LEVEL = 0.4f; // "Double" and "Slide" count only strictly above this
  static constexpr float GATE_HIGH = 0.5f;
  static constexpr float GATE_LOW = -0.5f;

  float gate_value = GATE_LOW;
  float slide_value = 0.0f;

  // Block set-up, each computed in double precision and stored as a 32-bit float.
  float shuffle_offset = 0.0f; // s
  float gate_fraction = 0.0f;  // g
  float second_start = 0.5f;   // b, start of the second step
  float half_second = 0.25f;   // h, half of the second step
  float first_middle = 0.25f;  // m, middle of the first step

  // Bounds derived once per block, in double precision from the stored values above.
  double first_gate_end = 0.0;  // b x g
  double second_gate_end = 0.0; // b + (0.5 - s) x g
  double second_middle = 0.75;  // b + h
  double double_gate_a_end = 0.625;
  double double_gate_b_end = 0.875;

  void Open() {
    gate_value = GATE_LOW;
    slide_value = 0.0f;
  }

  // shuffle and gate_length are the first samples of the block.
  void BeginBlock(float shuffle, float gate_length) {
    // The 0.2 is the single-precision constant widened to double.
    shuffle_offset =
        static_cast<float>(static_cast<double>(shuffle) / 10.0 * static_cast<double>(0.2f));
    gate_fraction = static_cast<float>(static_cast<double>(gate_length) / 10.0);
    second_start = static_cast<float>(static_cast<double>(shuffle_offset) + 0.5);
    half_second = static_cast<float>((0.5 - static_cast<double>(shuffle_offset)) / 2.0);
    first_middle = static_cast<float>(static_cast<double>(second_start) * 0.5);

    const double s = shuffle_offset;
    const double g = gate_fraction;
    const double b = second_start;
    const double h = half_second;
    first_gate_end = b * g;
    second_gate_end = b + (0.5 - s) * g;
    second_middle = b + h;
    double_gate_a_end = b + h / 2.0;
    double_gate_b_end = b + h + h / 2.0;
  }

  // A zero divisor occurs only where a range shrinks to the single phase at which it starts
  // (m = 0 when b = 0; h = 0 when s = 0.5): the ramp is 0 there, its starting value.
  static float Ramp(double numerator, double denominator) {
    return denominator != 0.0 ? static_cast<float>(numerator / denominator) : 0.0f;
  }

  // One sample frame of ramp, "Double" and "Slide".
  void Step(float ramp, float double_in, float slide_in) {
    const double f = ramp;
    const double b = second_start;
    const bool slide = slide_in > LEVEL;
    bool high;
    if (double_in > LEVEL) {
      // The first step is split at the fixed phases 0 and 0.25; only the second moves with the
      // shuffle. Neither "Gate %" nor "Slide" changes these gates.
      high = f < 0.125 || (f >= 0.25 && f < 0.375) || (f >= b && f < double_gate_a_end) ||
             (f >= second_middle && f < double_gate_b_end);
    } else {
      high = f < first_gate_end || (f >= b && f < second_gate_end) || slide;
    }
    gate_value = high ? GATE_HIGH : GATE_LOW;

    if (!slide) {
      slide_value = 0.0f;
    } else if (f >= first_middle && f <= b) {
      const double m = first_middle;
      slide_value = Ramp(f - m, m);
    } else if (f >= second_middle && f <= 1.0) {
      slide_value = Ramp(f - second_middle, half_second);
    } else {
      slide_value = 0.0f;
    }
  }
};
