// The gate maker's logic, block by block and frame by frame, without any knowledge of the host.
//
// The ramp input runs from 0 to 1 once per pair of steps. The first step is the phase range 0 to
// below b = 0.5 + shuffle offset, the second b to 1. Each step opens a gate at its start for the
// gate fraction of its length; a slide holds the gate open and ramps "Slide Ramp" from 0 to 1 over
// the second half of each step; "Double" plays two short gates per step instead.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "wv_sdk2/wv_runs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct GateCore {
  static constexpr float LEVEL = 0.4f; // "Double" and "Slide" count only strictly above this
  static constexpr float GATE_HIGH = 0.5f;
  static constexpr float GATE_LOW = -0.5f;

  float gate_value = GATE_LOW;
  float slide_value = 0.0f;

  // Block set-up, each computed in double precision and stored as a 32-bit float, from the
  // shuffle offset s and the gate fraction g (BeginBlockPlain spells the steps out).
  float second_start = 0.5f;  // b, start of the second step
  float half_second = 0.25f;  // h, half of the second step
  float first_middle = 0.25f; // m, middle of the first step

  // Bounds derived once per block, in double precision from the stored values above.
  double first_gate_end = 0.0;  // b x g
  double second_gate_end = 0.0; // b + (0.5 - s) x g
  double second_middle = 0.75;  // b + h
  double double_gate_a_end = 0.625;
  double double_gate_b_end = 0.875;

  // The bounds above as floats for comparing the ramp (FloatCeil), set with them.
  float first_gate_end_f = 0.0f;
  float second_gate_end_f = 0.0f;
  float second_middle_f = 0.75f;
  float double_gate_a_end_f = 0.625f;
  float double_gate_b_end_f = 0.875f;

  // The samples the set-up was last made from: everything above is a function of their bits, so
  // a block that starts with the same bits keeps it.
  bool have_block = false;
  std::uint32_t block_shuffle_bits = 0;
  std::uint32_t block_gate_length_bits = 0;

  // "Shuffle" / 10 * 0.2 in double precision rounded to float is "Shuffle" * (0.2 / 10) rounded
  // to float, one multiplication for the division and the multiplication (the 0.2 is the
  // single-precision constant widened to double; checked over every float).
  static constexpr double SHUFFLE_SCALE = static_cast<double>(0.2f) / 10.0;

  void Open() {
    gate_value = GATE_LOW;
    slide_value = 0.0f;
  }

  // shuffle and gate_length are the first samples of the block. The set-up is the one of
  // BeginBlockPlain to the bit, made in fewer and shorter steps, since "Shuffle" and "Gate %"
  // may move at every block and the block's first frames wait for it:
  // - s and g side by side, each one multiplication in double precision rounded to float
  //   (x / 10 in double rounded to float is x * 0.1 rounded to float; s as SHUFFLE_SCALE says);
  // - b, h and m in single precision: a sum, difference or halving of floats in double
  //   precision rounded to float is the float operation, since double holds more than twice a
  //   float's digits and two more (and (0.5 - s) / 2 is the float difference halved: it is 0
  //   or at least 2^-25, never near the subnormals);
  // - the bounds in double precision two at a time, and their ceilings (FloatCeil) four at a
  //   time.
  // (Every float step above was compared with BeginBlockPlain's over all 2^32 floats.)
  void BeginBlock(float shuffle, float gate_length) {
    const auto shuffle_bits = std::bit_cast<std::uint32_t>(shuffle);
    const auto gate_length_bits = std::bit_cast<std::uint32_t>(gate_length);
    if (have_block && shuffle_bits == block_shuffle_bits &&
        gate_length_bits == block_gate_length_bits) {
      return;
    }
    have_block = true;
    block_shuffle_bits = shuffle_bits;
    block_gate_length_bits = gate_length_bits;
#if defined(__SSE2__)
    // [s, g] as floats, then [s, g] and [b, h] widened to double.
    const __m128 sg = _mm_cvtpd_ps(
        _mm_mul_pd(_mm_cvtps_pd(_mm_unpacklo_ps(_mm_set_ss(shuffle), _mm_set_ss(gate_length))),
                   _mm_set_pd(0.1, SHUFFLE_SCALE)));
    const __m128 half = _mm_set_ss(0.5f);
    const __m128 b = _mm_add_ss(sg, half);
    const __m128 h = _mm_mul_ss(_mm_sub_ss(half, sg), half);
    const __m128d sg_d = _mm_cvtps_pd(sg);
    const __m128d bh_d = _mm_cvtps_pd(_mm_unpacklo_ps(b, h));
    const __m128d b_d = _mm_unpacklo_pd(bh_d, bh_d);
    const __m128d h_d = _mm_unpackhi_pd(bh_d, bh_d);
    // [b + (0.5 - s) x g, b x g]
    const __m128d gate_ends =
        _mm_add_sd(_mm_mul_pd(_mm_sub_sd(_mm_move_sd(b_d, _mm_set_sd(0.5)), sg_d),
                              _mm_unpackhi_pd(sg_d, sg_d)),
                   b_d);
    // [b + h, b], then [b + h / 2, b + h + h / 2]
    const __m128d middle = _mm_add_sd(b_d, h_d);
    const __m128d double_ends =
        _mm_add_pd(_mm_unpacklo_pd(b_d, middle), _mm_mul_pd(h_d, _mm_set1_pd(0.5)));
    const __m128 ceilings = FloatCeil4(gate_ends, middle); // [second, first, middle, b]
    const __m128 double_ceilings = FloatCeil4(double_ends, double_ends);
    second_start = _mm_cvtss_f32(b);
    half_second = _mm_cvtss_f32(h);
    first_middle = _mm_cvtss_f32(_mm_mul_ss(b, half));
    _mm_storeh_pd(&first_gate_end, gate_ends);
    _mm_store_sd(&second_gate_end, gate_ends);
    _mm_store_sd(&second_middle, middle);
    _mm_store_sd(&double_gate_a_end, double_ends);
    _mm_storeh_pd(&double_gate_b_end, double_ends);
    second_gate_end_f = _mm_cvtss_f32(ceilings);
    first_gate_end_f = _mm_cvtss_f32(_mm_shuffle_ps(ceilings, ceilings, 1));
    second_middle_f = _mm_cvtss_f32(_mm_movehl_ps(ceilings, ceilings));
    double_gate_a_end_f = _mm_cvtss_f32(double_ceilings);
    double_gate_b_end_f = _mm_cvtss_f32(_mm_shuffle_ps(double_ceilings, double_ceilings, 1));
#else
    BeginBlockPlain(shuffle, gate_length);
#endif
  }

  // The block set-up as the rule states it, in double precision step by step.
  void BeginBlockPlain(float shuffle, float gate_length) {
    // The 0.2 is the single-precision constant widened to double.
    const auto shuffle_offset =
        static_cast<float>(static_cast<double>(shuffle) / 10.0 * static_cast<double>(0.2f));
    const auto gate_fraction = static_cast<float>(static_cast<double>(gate_length) / 10.0);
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
    first_gate_end_f = FloatCeil(first_gate_end);
    second_gate_end_f = FloatCeil(second_gate_end);
    second_middle_f = FloatCeil(second_middle);
    double_gate_a_end_f = FloatCeil(double_gate_a_end);
    double_gate_b_end_f = FloatCeil(double_gate_b_end);
  }

  // A zero divisor occurs only where a range shrinks to the single phase at which it starts
  // (m = 0 when b = 0; h = 0 when s = 0.5): the ramp is 0 there, its starting value.
  static float Ramp(double numerator, double denominator) {
    return denominator != 0.0 ? static_cast<float>(numerator / denominator) : 0.0f;
  }

  // The smallest float not below t: t itself when it is a float, +infinity above the float
  // range, NaN for NaN. For every float f, f < t exactly when f < FloatCeil(t), and f >= t exactly
  // when f >= FloatCeil(t), since no float lies between t and FloatCeil(t).
  // Without a branch: the bounds move with "Shuffle" and "Gate %", which may change at every
  // block.
  static float FloatCeil(double t) {
    const auto x = static_cast<float>(t);
    // The next float up where x lies below t: x is not +infinity or NaN there, and not -0 (t
    // would be below it); its bits go up by one from a positive x, down by one from a negative.
    const auto below = static_cast<std::uint32_t>(static_cast<double>(x) < t);
    const auto bits = std::bit_cast<std::uint32_t>(x);
    const std::uint32_t step = below * (1u - ((bits >> 31) << 1));
    return std::bit_cast<float>(bits + step);
  }

#if defined(__SSE2__)
  // FloatCeil of the two doubles of lo and of hi, in that order, side by side.
  static __m128 FloatCeil4(__m128d lo, __m128d hi) {
    const __m128 x_lo = _mm_cvtpd_ps(lo);
    const __m128 x_hi = _mm_cvtpd_ps(hi);
    const __m128 below = _mm_shuffle_ps(_mm_castpd_ps(_mm_cmplt_pd(_mm_cvtps_pd(x_lo), lo)),
                                        _mm_castpd_ps(_mm_cmplt_pd(_mm_cvtps_pd(x_hi), hi)),
                                        _MM_SHUFFLE(2, 0, 2, 0));
    const __m128i bits = _mm_castps_si128(_mm_movelh_ps(x_lo, x_hi));
    const __m128i step = _mm_and_si128(_mm_castps_si128(below),
                                       _mm_or_si128(_mm_srai_epi32(bits, 31), _mm_set1_epi32(1)));
    return _mm_castsi128_ps(_mm_add_epi32(bits, step));
  }
#endif

  // The frames of one call, to the bit as Step at every frame followed by writing both values.
  // The block's bounds are compared with the ramp in single precision, through FloatCeil. Four
  // frames go side by side where the target has SSE2, whose ordered comparisons are false for
  // NaN as the language's are: the gates without a branch per frame, the double gates only in
  // groups of four where a frame holds "Double" and the plain ones only where a frame does not,
  // and the slide ramps only in groups where a slide is held (elsewhere they are 0), those of
  // the second half only where a frame with a slide lies in it.
  WV_INLINE void Run(const float* ramp, const float* double_in, const float* slide_in,
                     float* gate_out, float* slide_out, std::int32_t frames) {
    std::int32_t k = 0;
#if defined(__SSE2__)
    // The block's values are read before any output is stored and the loop is inlined into its
    // caller, so that a set-up just made reaches it in registers: read back from the fields it
    // was stored in, it waited for those stores.
    const float b = second_start;
    const float m = first_middle;
    const float h = half_second;
    const float first_end = first_gate_end_f;
    const float second_end = second_gate_end_f;
    const float middle = second_middle_f;
    const float double_a_end = double_gate_a_end_f;
    const float double_b_end = double_gate_b_end_f;
    const double middle_exact = second_middle;
    if (frames >= 4) {
      const __m128 level = _mm_set1_ps(LEVEL);
      const __m128 v_b = _mm_set1_ps(b);
      const __m128 v_m = _mm_set1_ps(m);
      const __m128 v_first_end = _mm_set1_ps(first_end);
      const __m128 v_second_end = _mm_set1_ps(second_end);
      const __m128 v_middle = _mm_set1_ps(middle);
      const __m128 v_double_a_end = _mm_set1_ps(double_a_end);
      const __m128 v_double_b_end = _mm_set1_ps(double_b_end);
      const __m128 v_eighth = _mm_set1_ps(0.125f);
      const __m128 v_quarter = _mm_set1_ps(0.25f);
      const __m128 v_three_eighths = _mm_set1_ps(0.375f);
      const __m128 v_one = _mm_set1_ps(1.0f);
      const __m128 v_low = _mm_set1_ps(GATE_LOW);
      // GATE_HIGH is GATE_LOW with the sign bit cleared.
      const __m128 v_sign = _mm_set1_ps(-0.0f);
      // The slide ramps: in the first half (f - m) / m, in the second (f - middle) / h, in
      // double precision rounded to float, and 0 in a half of length 0. In the first half,
      // m <= f <= b = 2 m (b is 0 or at least 2^-25, so that halving it is exact), f - m is
      // exact in single precision (Sterbenz), and a quotient of two floats in double precision
      // rounded to float is their quotient in single precision (double holds more than twice a
      // float's digits and two more): the first half is computed four frames at a time in
      // single precision, the second in double. A first half of length 0 (m = 0) is left empty
      // by a NaN bound, which no frame meets, so that its frames get 0; the second has length
      // 0 only where s = 0.5, and then holds the phase 1 alone, which the first (0.5 to 1)
      // takes.
      const __m128 v_first_low = _mm_or_ps(v_m, _mm_cmpeq_ps(v_m, _mm_setzero_ps()));
      const __m128d d_middle = _mm_set1_pd(middle_exact);
      const __m128d d_half = _mm_set1_pd(static_cast<double>(h));
      const auto second_ramps = [&](__m128d f) WV_INLINE {
        return _mm_cvtpd_ps(_mm_div_pd(_mm_sub_pd(f, d_middle), d_half));
      };
      for (; frames - k >= 4; k += 4) {
        const __m128 f = _mm_loadu_ps(ramp + k);
        const __m128 slide = _mm_cmpgt_ps(_mm_loadu_ps(slide_in + k), level);
        const __m128 is_double = _mm_cmpgt_ps(_mm_loadu_ps(double_in + k), level);
        const __m128 in_second = _mm_cmpge_ps(f, v_b);
        const auto plain_high = [&]() WV_INLINE {
          return _mm_or_ps(_mm_or_ps(_mm_cmplt_ps(f, v_first_end),
                                     _mm_and_ps(in_second, _mm_cmplt_ps(f, v_second_end))),
                           slide);
        };
        // The double gates only in groups where a frame holds "Double", the plain ones only
        // where a frame does not.
        const int doubles = _mm_movemask_ps(is_double);
        __m128 high;
        if (doubles == 0) {
          high = plain_high();
        } else {
          const __m128 double_high = _mm_or_ps(
              _mm_or_ps(_mm_cmplt_ps(f, v_eighth),
                        _mm_and_ps(_mm_cmpge_ps(f, v_quarter), _mm_cmplt_ps(f, v_three_eighths))),
              _mm_or_ps(_mm_and_ps(in_second, _mm_cmplt_ps(f, v_double_a_end)),
                        _mm_and_ps(_mm_cmpge_ps(f, v_middle), _mm_cmplt_ps(f, v_double_b_end))));
          high = doubles == 0xF ? double_high
                                : _mm_or_ps(_mm_and_ps(is_double, double_high),
                                            _mm_andnot_ps(is_double, plain_high()));
        }
        _mm_storeu_ps(gate_out + k, _mm_andnot_ps(_mm_and_ps(high, v_sign), v_low));
        if (_mm_movemask_ps(slide) == 0) {
          _mm_storeu_ps(slide_out + k, _mm_setzero_ps());
          continue;
        }
        // First half: m <= f <= b; second half: middle <= f <= 1 (the first takes precedence).
        const __m128 first = _mm_and_ps(_mm_cmpge_ps(f, v_first_low), _mm_cmple_ps(f, v_b));
        const __m128 second = _mm_and_ps(_mm_cmpge_ps(f, v_middle), _mm_cmple_ps(f, v_one));
        const __m128 in_half = _mm_and_ps(slide, _mm_or_ps(first, second));
        __m128 ramps = _mm_and_ps(first, _mm_div_ps(_mm_sub_ps(f, v_first_low), v_first_low));
        // The second half in double precision only where a frame with a slide lies in it.
        if (_mm_movemask_ps(_mm_andnot_ps(first, in_half)) != 0) {
          ramps = _mm_or_ps(
              ramps,
              _mm_andnot_ps(first, _mm_movelh_ps(second_ramps(_mm_cvtps_pd(f)),
                                                 second_ramps(_mm_cvtps_pd(_mm_movehl_ps(f, f))))));
        }
        _mm_storeu_ps(slide_out + k, _mm_and_ps(in_half, ramps));
      }
    }
#endif
    // The frames left, with the block's values read afresh (the stores may alias them).
    for (; k < frames; ++k) {
      const float f = ramp[k];
      const float b = second_start;
      const float m = first_middle;
      const float middle = second_middle_f;
      const bool slide = slide_in[k] > LEVEL;
      const bool in_second = f >= b;
      const bool double_high = (f < 0.125f) | ((f >= 0.25f) & (f < 0.375f)) |
                               (in_second & (f < double_gate_a_end_f)) |
                               ((f >= middle) & (f < double_gate_b_end_f));
      const bool normal_high =
          (f < first_gate_end_f) | (in_second & (f < second_gate_end_f)) | slide;
      gate_out[k] = (double_in[k] > LEVEL ? double_high : normal_high) ? GATE_HIGH : GATE_LOW;
      float value = 0.0f;
      if (!slide) {
        value = 0.0f;
      } else if (f >= m && f <= b) {
        value = Ramp(static_cast<double>(f) - static_cast<double>(m), m);
      } else if (f >= middle && f <= 1.0f) {
        value = Ramp(static_cast<double>(f) - second_middle, half_second);
      }
      slide_out[k] = value;
    }
    if (frames > 0) {
      gate_value = gate_out[frames - 1];
      slide_value = slide_out[frames - 1];
    }
  }

  // One sample frame of ramp, "Double" and "Slide", the plain form.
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
