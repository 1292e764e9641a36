// The signal plot: one lane per recorded signal, stacked, with the signal's name and value range
// at the left and a time axis in seconds below the lanes.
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

// A tick step of 1, 2 or 5 times a power of ten that gives at most about ten ticks.
double TickStep(double span) {
  if (!(span > 0.0)) {
    return 1.0;
  }
  const double raw = span / 10.0;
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

// A value label with as many decimals as the range needs to tell its ends apart.
std::string ValueLabel(float v, float span) {
  int decimals = 2;
  if (span > 0.0f && span < 0.1f) {
    decimals = std::min(6, 2 + static_cast<int>(std::ceil(-std::log10(span))));
  }
  return Fixed(v, decimals);
}

double TextWidth(cairo_t* cr, const std::string& text, double size, bool bold) {
  cairo_select_font_face(cr, FONT, CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  return extents.x_advance;
}

// The signal's trace over its lane, `y_of` mapping a sample value to its height.
template <typename YOf>
void DrawTrace(cairo_t* cr, const RecordedSignal& signal, int index, double top, double left,
               double plot_width, const YOf& y_of) {
  const std::size_t n = signal.samples.size();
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
      const double y = y_of(signal.samples[i]);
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
      float cmin = signal.samples[i0];
      float cmax = cmin;
      for (std::size_t i = i0; i < i1; ++i) {
        cmin = std::min(cmin, signal.samples[i]);
        cmax = std::max(cmax, signal.samples[i]);
      }
      const double x = left + static_cast<double>(c) + 0.5;
      if (c == 0) {
        cairo_move_to(cr, x, y_of(signal.samples[i0]));
      } else {
        cairo_line_to(cr, x, y_of(signal.samples[i0]));
      }
      cairo_line_to(cr, x, y_of(cmax));
      cairo_line_to(cr, x, y_of(cmin));
      cairo_line_to(cr, x, y_of(signal.samples[i1 - 1]));
    }
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

void DrawLane(cairo_t* cr, const RecordedSignal& signal, int index, double top, double left,
              double plot_width) {
  SetColour(cr, LANE);
  cairo_rectangle(cr, left, top, plot_width, LANE_HEIGHT);
  cairo_fill(cr);

  const SignalStats stats = MeasureSignal(signal.samples);
  float lo = std::isfinite(stats.min) ? stats.min : 0.0f;
  float hi = std::isfinite(stats.max) ? stats.max : 0.0f;
  const float span = hi - lo;
  // A constant signal sits in the middle of its lane.
  const double pad = span > 0.0f ? span * 0.12 : 0.5;
  const double y_lo = lo - pad;
  const double y_hi = hi + pad;
  auto y_of = [&](double v) {
    if (!std::isfinite(v)) {
      v = lo;
    }
    return top + LANE_HEIGHT - (v - y_lo) / (y_hi - y_lo) * LANE_HEIGHT;
  };

  // Name, range and the lane's end values.
  Text(cr, 14, top + 22, signal.name, NAME_SIZE, true, TEXT);
  Text(cr, 14, top + 42, ValueLabel(lo, span) + " to " + ValueLabel(hi, span), 11.5, false, MUTED);
  Text(cr, 14, top + 60,
       std::to_string(stats.changes) + (stats.changes == 1 ? " change" : " changes"), 11.5, false,
       MUTED);
  Text(cr, left - 8, y_of(hi) + 4, ValueLabel(hi, span), 10.5, false, MUTED, 1.0);
  if (span > 0.0f) {
    Text(cr, left - 8, y_of(lo) + 4, ValueLabel(lo, span), 10.5, false, MUTED, 1.0);
  }

  // Zero line, where zero is inside the lane.
  if (y_lo < 0.0 && y_hi > 0.0) {
    SetColour(cr, GRID);
    const double dash[] = {4.0, 4.0};
    cairo_set_dash(cr, dash, 2, 0.0);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, left, std::round(y_of(0.0)) + 0.5);
    cairo_line_to(cr, left + plot_width, std::round(y_of(0.0)) + 0.5);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);
  }

  DrawTrace(cr, signal, index, top, left, plot_width, y_of);
}

} // namespace

void WritePlotPng(const std::string& path, const std::string& title, double sample_rate,
                  const std::vector<RecordedSignal>& signals) {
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

  const std::size_t frames = signals.empty() ? 0 : signals.front().samples.size();
  const double seconds = static_cast<double>(frames) / sample_rate;
  // The names stand left of the value labels, so the margin grows with the longest name.
  double names = 0.0;
  for (const RecordedSignal& s : signals) {
    names = std::max(names, TextWidth(cr, s.name, NAME_SIZE, true));
  }
  const double left = std::round(std::clamp(14.0 + names + 60.0, MIN_MARGIN_LEFT, MAX_MARGIN_LEFT));
  const double plot_width = PLOT_WIDTH - left - MARGIN_RIGHT;
  const double lanes_bottom = MARGIN_TOP + std::max(1, lanes) * (LANE_HEIGHT + LANE_GAP) - LANE_GAP;

  Text(cr, 14, 27, title, 15, true, TEXT);
  Text(cr, PLOT_WIDTH - MARGIN_RIGHT, 27,
       std::to_string(lanes) + (lanes == 1 ? " signal, " : " signals, ") + Fixed(seconds, 3) +
           " s at " + Fixed(sample_rate, 0) + " Hz",
       12, false, MUTED, 1.0);

  for (int i = 0; i < lanes; ++i) {
    DrawLane(cr, signals[static_cast<std::size_t>(i)], i, MARGIN_TOP + i * (LANE_HEIGHT + LANE_GAP),
             left, plot_width);
  }

  // Time grid over the lanes and tick labels below them.
  const double step = TickStep(seconds);
  const int decimals = DecimalsFor(step);
  for (int k = 0;; ++k) {
    const double t = k * step;
    if (t > seconds * (1.0 + 1e-9)) {
      break;
    }
    const double x = std::round(left + (seconds > 0.0 ? t / seconds : 0.0) * plot_width);
    SetColour(cr, GRID);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, x + 0.5, MARGIN_TOP);
    cairo_line_to(cr, x + 0.5, lanes_bottom + 5);
    cairo_stroke(cr);
    Text(cr, x, lanes_bottom + 20, Fixed(t, decimals), 11.5, false, MUTED, 0.5);
  }
  Text(cr, left + plot_width / 2.0, lanes_bottom + 39, "time (s)", 12, false, TEXT, 0.5);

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
