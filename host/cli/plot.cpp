// The signal plot: one lane per recorded signal, stacked, with the signal's name, range and
// changes at the left, a few labelled values per lane in the patch's units, and a time axis in
// seconds below the lanes.
#include "text.h"
#include "writers.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace wvhost::cli {
namespace {

constexpr int PLOT_WIDTH = 1400;
constexpr double MIN_MARGIN_LEFT = 190.0; // names and value labels; wider for long names
constexpr double MAX_MARGIN_LEFT = 520.0;
constexpr double NAME_SIZE = 14.0;
constexpr int MARGIN_RIGHT = 24;
constexpr int MARGIN_TOP = 44; // title
constexpr int LANE_HEIGHT = 84;
constexpr int LANE_GAP = 10;
constexpr int AXIS_HEIGHT = 46; // tick labels and the axis title
constexpr const char* FONT = "DejaVu Sans";

struct Rgb {
  double r, g, b;
};
constexpr Rgb BACKGROUND{0.086, 0.094, 0.114};
constexpr Rgb LANE{0.122, 0.133, 0.161};
constexpr Rgb GRID{0.20, 0.22, 0.26};
constexpr Rgb TEXT{0.90, 0.91, 0.93};
constexpr Rgb MUTED{0.58, 0.61, 0.67};
// Distinct trace colours on the dark lanes.
constexpr std::array<Rgb, 8> TRACE{{{0.36, 0.78, 0.98},
                                    {0.98, 0.66, 0.30},
                                    {0.55, 0.88, 0.45},
                                    {0.96, 0.45, 0.55},
                                    {0.75, 0.60, 0.98},
                                    {0.98, 0.86, 0.35},
                                    {0.40, 0.90, 0.80},
                                    {0.95, 0.60, 0.85}}};

void SetColour(cairo_t* cr, const Rgb& c) {
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

void Text(cairo_t* cr, double x, double y, const std::string& text, double size, bool bold,
          const Rgb& colour, double align = 0.0) {
  cairo_select_font_face(cr, FONT, CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  SetColour(cr, colour);
  cairo_move_to(cr, x - align * extents.x_advance, y);
  cairo_show_text(cr, text.c_str());
}

// A step of 1, 2 or 5 times a power of ten that cuts `span` into at most about `count` parts.
double TickStep(double span, double count) {
  if (!(span > 0.0) || !std::isfinite(span)) {
    return 1.0;
  }
  const double raw = span / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw) {
      return m * power;
    }
  }
  return 10.0 * power;
}

int DecimalsFor(double step) {
  return step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
}

double TextWidth(cairo_t* cr, const std::string& text, double size, bool bold) {
  cairo_select_font_face(cr, FONT, CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  return extents.x_advance;
}

struct Tick {
  double value; // in the signal's display unit
  std::string label;
};

// A few labelled values across a lane's range: round numbers with the unit for volts and plain
// numbers, every choice by its name (or every few when there are many), whole numbers for integer
// pins.
std::vector<Tick> LaneTicks(const RecordedSignal& signal, double lo, double hi) {
  std::vector<Tick> ticks;
  const bool whole = signal.unit == SignalUnit::Choice || signal.unit == SignalUnit::Whole;
  if (!(hi > lo)) {
    const float sample = static_cast<float>(signal.unit == SignalUnit::Volts ? lo / 10.0 : lo);
    ticks.push_back({lo, signal.Text(sample)});
    return ticks;
  }
  double step = TickStep(hi - lo, signal.unit == SignalUnit::Choice ? 5.0 : 4.0);
  if (whole) {
    step = std::max(1.0, std::round(step));
  }
  const int decimals = DecimalsFor(step);
  for (double k = std::ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9; k += 1.0) {
    const double v = k * step;
    std::string label;
    if (signal.unit == SignalUnit::Choice) {
      label = signal.Text(static_cast<float>(v));
    } else {
      label = Fixed(v, decimals) + (signal.unit == SignalUnit::Volts ? " V" : "");
    }
    ticks.push_back({v, label});
  }
  return ticks;
}

// The trace of `n` samples over a lane, `y_of` mapping a sample value to its height.
template <typename YOf>
void DrawTrace(cairo_t* cr, const float* samples, std::size_t n, int index, double top, double left,
               double plot_width, const YOf& y_of) {
  if (n == 0) {
    return;
  }
  const Rgb colour = TRACE[static_cast<std::size_t>(index) % TRACE.size()];
  cairo_save(cr);
  cairo_rectangle(cr, left, top, plot_width, LANE_HEIGHT);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
  cairo_set_line_width(cr, 1.5);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  const auto columns = static_cast<std::size_t>(plot_width);
  if (n <= columns) {
    // Few samples: each one is a step of its own width.
    for (std::size_t i = 0; i < n; ++i) {
      const double x0 = left + plot_width * static_cast<double>(i) / static_cast<double>(n);
      const double x1 = left + plot_width * static_cast<double>(i + 1) / static_cast<double>(n);
      const double y = y_of(samples[i]);
      if (i == 0) {
        cairo_move_to(cr, x0, y);
      } else {
        cairo_line_to(cr, x0, y);
      }
      cairo_line_to(cr, x1, y);
    }
  } else {
    // Many samples: each pixel column shows the range its samples cover, joined to the next
    // column at the last sample, so steps and pulses stay visible however short they are.
    for (std::size_t c = 0; c < columns; ++c) {
      const std::size_t i0 = c * n / columns;
      const std::size_t i1 = std::max(i0 + 1, (c + 1) * n / columns);
      float cmin = samples[i0];
      float cmax = cmin;
      for (std::size_t i = i0; i < i1; ++i) {
        cmin = std::min(cmin, samples[i]);
        cmax = std::max(cmax, samples[i]);
      }
      const double x = left + static_cast<double>(c) + 0.5;
      if (c == 0) {
        cairo_move_to(cr, x, y_of(samples[i0]));
      } else {
        cairo_line_to(cr, x, y_of(samples[i0]));
      }
      cairo_line_to(cr, x, y_of(cmax));
      cairo_line_to(cr, x, y_of(cmin));
      cairo_line_to(cr, x, y_of(samples[i1 - 1]));
    }
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

struct Frames {
  std::size_t from = 0;
  std::size_t count = 0;
};

void DrawLane(cairo_t* cr, const RecordedSignal& signal, int index, Frames frames, double top,
              double left, double plot_width) {
  SetColour(cr, LANE);
  cairo_rectangle(cr, left, top, plot_width, LANE_HEIGHT);
  cairo_fill(cr);

  // Signals are as long as the render; one that is shorter shows what it has of the window.
  const std::size_t from = std::min(frames.from, signal.samples.size());
  const float* samples = signal.samples.data() + from;
  const std::size_t n = std::min(frames.count, signal.samples.size() - from);
  const SignalStats stats = MeasureSignal(samples, n);
  const float lo_sample = std::isfinite(stats.min) ? stats.min : 0.0f;
  const float hi_sample = std::isfinite(stats.max) ? stats.max : 0.0f;
  const double lo = signal.Display(lo_sample);
  const double hi = signal.Display(hi_sample);
  const double span = hi - lo;
  // A constant signal sits in the middle of its lane.
  const double pad = span > 0.0 ? span * 0.12 : 0.5;
  const double y_lo = lo - pad;
  const double y_hi = hi + pad;
  auto y_of = [&](float sample) {
    double v = signal.Display(sample);
    if (!std::isfinite(v)) {
      v = lo;
    }
    return top + LANE_HEIGHT - (v - y_lo) / (y_hi - y_lo) * LANE_HEIGHT;
  };
  auto y_of_display = [&](double v) {
    return top + LANE_HEIGHT - (v - y_lo) / (y_hi - y_lo) * LANE_HEIGHT;
  };

  // Name, range and changes in the patch's units.
  Text(cr, 14, top + 22, signal.name, NAME_SIZE, true, TEXT);
  const std::string range = stats.min == stats.max
                                ? signal.Text(lo_sample)
                                : signal.Text(lo_sample) + " to " + signal.Text(hi_sample);
  Text(cr, 14, top + 42, range, 11.5, false, MUTED);
  Text(cr, 14, top + 60, ChangesText(stats, n), 11.5, false, MUTED);

  // Labelled values with faint lines across the lane, and the zero line dashed.
  for (const Tick& tick : LaneTicks(signal, lo, hi)) {
    const double y = std::round(y_of_display(tick.value)) + 0.5;
    SetColour(cr, GRID);
    cairo_set_line_width(cr, 1.0);
    if (tick.value == 0.0) {
      const double dash[] = {4.0, 4.0};
      cairo_set_dash(cr, dash, 2, 0.0);
    }
    cairo_move_to(cr, left, y);
    cairo_line_to(cr, left + plot_width, y);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);
    Text(cr, left - 8, y + 3.5, tick.label, 10.5, false, MUTED, 1.0);
  }

  DrawTrace(cr, samples, n, index, top, left, plot_width, y_of);
}

// The title, and how many signals over how much time at which rate.
void DrawHeading(cairo_t* cr, const std::string& title, int lanes, bool windowed, double t0,
                 double seconds, std::size_t total, double sample_rate) {
  Text(cr, 14, 27, title, 15, true, TEXT);
  std::string about = std::to_string(lanes) + (lanes == 1 ? " signal, " : " signals, ");
  if (windowed) {
    about += Fixed(t0, 3) + " to " + Fixed(t0 + seconds, 3) + " s of " +
             Fixed(static_cast<double>(total) / sample_rate, 3) + " s";
  } else {
    about += Fixed(seconds, 3) + " s";
  }
  Text(cr, PLOT_WIDTH - MARGIN_RIGHT, 27, about + " at " + Fixed(sample_rate, 0) + " Hz", 12, false,
       MUTED, 1.0);
}

// Time grid over the lanes and tick labels below them, in seconds from the start of the render.
void DrawTimeAxis(cairo_t* cr, double t0, double seconds, double left, double plot_width,
                  double lanes_bottom) {
  const double step = TickStep(seconds, 10.0);
  const int decimals = DecimalsFor(step);
  for (double k = std::ceil(t0 / step - 1e-9);; k += 1.0) {
    const double t = k * step;
    if (t > (t0 + seconds) * (1.0 + 1e-9) + 1e-12) {
      break;
    }
    const double x = std::round(left + (seconds > 0.0 ? (t - t0) / seconds : 0.0) * plot_width);
    SetColour(cr, GRID);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, x + 0.5, MARGIN_TOP);
    cairo_line_to(cr, x + 0.5, lanes_bottom + 5);
    cairo_stroke(cr);
    Text(cr, x, lanes_bottom + 20, Fixed(t, decimals), 11.5, false, MUTED, 0.5);
  }
  Text(cr, left + plot_width / 2.0, lanes_bottom + 39, "time (s)", 12, false, TEXT, 0.5);
}

} // namespace

void WritePlotPng(const std::string& path, const std::string& title, double sample_rate,
                  const std::vector<RecordedSignal>& signals, const PlotWindow& window,
                  const WriteProgress& progress) {
  const int lanes = static_cast<int>(signals.size());
  const int height =
      MARGIN_TOP + std::max(1, lanes) * (LANE_HEIGHT + LANE_GAP) - LANE_GAP + AXIS_HEIGHT;
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, PLOT_WIDTH, height), cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error(path + ": cannot make the plot: " +
                             cairo_status_to_string(cairo_surface_status(surface.get())));
  }
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()),
                                                             cairo_destroy);
  cairo_t* cr = context.get();
  SetColour(cr, BACKGROUND);
  cairo_paint(cr);

  // The frames in the window: from its start up to (not including) its end, within the render.
  const std::size_t total = signals.empty() ? 0 : signals.front().samples.size();
  auto frame_at = [&](double seconds) {
    const double f = std::round(std::max(0.0, seconds) * sample_rate);
    return f >= static_cast<double>(total) ? total : static_cast<std::size_t>(f);
  };
  Frames frames;
  frames.from = frame_at(window.from);
  const std::size_t end = window.to < 0.0 ? total : frame_at(window.to);
  frames.count = end > frames.from ? end - frames.from : 0;
  const double t0 = static_cast<double>(frames.from) / sample_rate;
  const double seconds = static_cast<double>(frames.count) / sample_rate;
  const bool windowed = frames.from > 0 || end < total;

  // The names stand left of the value labels, so the margin grows with the longest name.
  double names = 0.0;
  for (const RecordedSignal& s : signals) {
    names = std::max(names, TextWidth(cr, s.name, NAME_SIZE, true));
  }
  const double left = std::round(std::clamp(14.0 + names + 80.0, MIN_MARGIN_LEFT, MAX_MARGIN_LEFT));
  const double plot_width = PLOT_WIDTH - left - MARGIN_RIGHT;
  const double lanes_bottom = MARGIN_TOP + std::max(1, lanes) * (LANE_HEIGHT + LANE_GAP) - LANE_GAP;

  DrawHeading(cr, title, lanes, windowed, t0, seconds, total, sample_rate);

  for (int i = 0; i < lanes; ++i) {
    DrawLane(cr, signals[static_cast<std::size_t>(i)], i, frames,
             MARGIN_TOP + i * (LANE_HEIGHT + LANE_GAP), left, plot_width);
    if (progress) {
      progress(static_cast<double>(i + 1) / static_cast<double>(lanes));
    }
  }

  DrawTimeAxis(cr, t0, seconds, left, plot_width, lanes_bottom);

  cairo_surface_flush(surface.get());
  const cairo_status_t status = cairo_surface_write_to_png(surface.get(), path.c_str());
  context.reset();
  surface.reset();
  // Text leaves font caches in cairo and fontconfig for the life of the process; with no cairo
  // object left they are released, so that a leak checker at exit finds nothing (both rebuild
  // them on the next use).
  cairo_debug_reset_static_data();
  FcFini();
  if (status != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error(path + ": cannot write PNG: " + cairo_status_to_string(status));
  }
}

} // namespace wvhost::cli
