// The signal plot: one lane per recorded signal, stacked, with the signal's name, range and
// changes at the left, a few labelled values per lane in the patch's units, and a time axis in
// seconds below the lanes.
#include "host/patchfile/text.h"
#include "host/render/output_dir.h"
#include "host/render/palette.h"
#include "host/render/writers.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace wvhost {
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

using Rgb = PlotRgb;
constexpr Rgb BACKGROUND = PLOT_BACKGROUND;
constexpr Rgb LANE = PLOT_LANE;
constexpr Rgb GRID = PLOT_GRID;
constexpr Rgb TEXT = PLOT_TEXT;
constexpr Rgb MUTED = PLOT_MUTED;
constexpr const auto& TRACE = PLOT_TRACE;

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

// A lane's range end as the labels show it (see PlotRangeText). The end of the largest magnitude
// is shown as the summary shows it, to float precision (9.999549 V stays as it is); the other end
// to the same absolute precision. Choices and whole numbers are shown as they are.
double LabelValue(const RecordedSignal& signal, double value, double largest) {
  if (signal.unit == SignalUnit::Choice || signal.unit == SignalUnit::Whole ||
      !std::isfinite(value) || !std::isfinite(largest) || !(std::abs(value) < largest)) {
    return value;
  }
  const auto top = static_cast<float>(largest);
  const double step = static_cast<double>(std::nextafter(top, INFINITY)) - top;
  for (int decimals = 0; decimals <= 9; ++decimals) {
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    if (std::abs(rounded - value) <= step) {
      return rounded;
    }
  }
  return value;
}

std::string LabelText(const RecordedSignal& signal, double value) {
  // Text() takes a sample value: volts are shown as ten times the sample.
  const double sample = signal.unit == SignalUnit::Volts ? value / 10.0 : value;
  return signal.Text(static_cast<float>(sample));
}

// The lane's range in its display unit, both ends as the labels show them.
std::pair<double, double> LabelRange(const RecordedSignal& signal, float lowest, float highest) {
  const double lo = signal.Display(std::isfinite(lowest) ? lowest : 0.0f);
  const double hi = signal.Display(std::isfinite(highest) ? highest : 0.0f);
  const double largest = std::max(std::abs(lo), std::abs(hi));
  return {LabelValue(signal, lo, largest), LabelValue(signal, hi, largest)};
}

} // namespace

std::pair<std::string, std::string> RangeEndTexts(const RecordedSignal& signal, float lowest,
                                                  float highest) {
  const auto [lo, hi] = LabelRange(signal, lowest, highest);
  return {LabelText(signal, lo), LabelText(signal, hi)};
}

std::string PlotRangeText(const RecordedSignal& signal, float lowest, float highest) {
  const auto [lo, hi] = LabelRange(signal, lowest, highest);
  return lo == hi ? LabelText(signal, lo) : LabelText(signal, lo) + " to " + LabelText(signal, hi);
}

// The frames of the window, gathered for the plot's geometry.
struct PlotBuilder::Layout {
  std::string title;
  double sample_rate = 0.0;
  std::uint64_t total = 0;       // frames of the render
  std::uint64_t from = 0;        // the window's first frame
  std::uint64_t count = 0;       // and its frames
  double left = MIN_MARGIN_LEFT; // where the lanes start: the names stand left of it
  double plot_width = 0.0;
  std::size_t columns = 0; // pixel columns of a lane
};

// What a lane draws: its range and changes over the window and, when the window has more frames
// than the lane has pixel columns, per column the first, lowest, highest and last value of the
// frames the column covers; otherwise every value.
struct PlotBuilder::Lane {
  using Column = PlotBuilder::Column;
  RecordedSignal signal;  // name and unit
  std::uint64_t from = 0; // the lane's frames in the window
  std::uint64_t count = 0;
  std::uint64_t seen = 0;
  SignalMeter meter;
  std::vector<float> values;    // count <= columns
  std::vector<Column> columns;  // count > columns
  std::uint64_t column_end = 0; // where the column being gathered ends, relative to `from`
};

namespace {

// Column c of a lane of n frames over `columns` pixel columns covers the frames from c * n /
// columns up to (c + 1) * n / columns; with more frames than columns each covers one at least.
std::uint64_t ColumnStart(std::uint64_t c, std::uint64_t n, std::size_t columns) {
  return c * n / columns;
}

// The trace over a lane, `y_of` mapping a sample value to its height.
template <typename YOf>
void DrawTrace(cairo_t* cr, const PlotBuilder::Lane& lane, int index, double top, double left,
               double plot_width, const YOf& y_of) {
  if (lane.count == 0) {
    return;
  }
  const Rgb colour = TRACE[static_cast<std::size_t>(index) % TRACE.size()];
  cairo_save(cr);
  cairo_rectangle(cr, left, top, plot_width, LANE_HEIGHT);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
  cairo_set_line_width(cr, 1.5);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  if (lane.columns.empty()) {
    // Few samples: each one is a step of its own width.
    const std::size_t n = lane.values.size();
    for (std::size_t i = 0; i < n; ++i) {
      const double x0 = left + plot_width * static_cast<double>(i) / static_cast<double>(n);
      const double x1 = left + plot_width * static_cast<double>(i + 1) / static_cast<double>(n);
      const double y = y_of(lane.values[i]);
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
    for (std::size_t c = 0; c < lane.columns.size(); ++c) {
      const PlotBuilder::Lane::Column& column = lane.columns[c];
      const double x = left + static_cast<double>(c) + 0.5;
      if (c == 0) {
        cairo_move_to(cr, x, y_of(column.first));
      } else {
        cairo_line_to(cr, x, y_of(column.first));
      }
      cairo_line_to(cr, x, y_of(column.high));
      cairo_line_to(cr, x, y_of(column.low));
      cairo_line_to(cr, x, y_of(column.last));
    }
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

void DrawLane(cairo_t* cr, const PlotBuilder::Lane& lane, int index, double top, double left,
              double plot_width) {
  SetColour(cr, LANE);
  cairo_rectangle(cr, left, top, plot_width, LANE_HEIGHT);
  cairo_fill(cr);

  const RecordedSignal& signal = lane.signal;
  const SignalStats stats = lane.meter.Stats();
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
  const auto [lo_label, hi_label] = LabelRange(signal, lo_sample, hi_sample);
  Text(cr, 14, top + 42, PlotRangeText(signal, lo_sample, hi_sample), 11.5, false, MUTED);
  Text(cr, 14, top + 60, ChangesText(stats, static_cast<std::size_t>(lane.count)), 11.5, false,
       MUTED);

  // Labelled values with faint lines across the lane, and the zero line dashed.
  for (const Tick& tick : LaneTicks(signal, lo_label, hi_label)) {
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

  DrawTrace(cr, lane, index, top, left, plot_width, y_of);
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

// Text leaves font caches in cairo and fontconfig for the life of the process; with no cairo
// object left they are released, so that a leak checker at exit finds nothing (both rebuild them
// on the next use).
void ReleaseFontCaches() {
  cairo_debug_reset_static_data();
  FcFini();
}

// Where the last lane ends; the time axis is below it. A plot without lanes keeps room for one.
int LanesBottom(std::size_t lanes) {
  return MARGIN_TOP + std::max(1, static_cast<int>(lanes)) * (LANE_HEIGHT + LANE_GAP) - LANE_GAP;
}

RecordedSignal Described(const RecordedSignal& s) {
  RecordedSignal d(s.name, {}, s.unit);
  d.choices = s.choices;
  return d;
}

} // namespace

PlotBuilder::PlotBuilder(std::string title, double sample_rate,
                         const std::vector<RecordedSignal>& signals, std::uint64_t frames,
                         const PlotWindow& window, std::vector<std::uint64_t> lengths)
    : m_layout(std::make_unique<Layout>()) {
  Layout& l = *m_layout;
  l.title = std::move(title);
  l.sample_rate = sample_rate;
  l.total = frames;
  // The frames in the window: from its start up to (not including) its end, within the render.
  auto frame_at = [&](double seconds) {
    const double f = std::round(std::max(0.0, seconds) * sample_rate);
    return f >= static_cast<double>(frames) ? frames : static_cast<std::uint64_t>(f);
  };
  l.from = frame_at(window.from);
  const std::uint64_t end = window.to < 0.0 ? frames : frame_at(window.to);
  l.count = end > l.from ? end - l.from : 0;

  // The names stand left of the value labels, so the margin grows with the longest name.
  double names = 0.0;
  {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1), cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()),
                                                               cairo_destroy);
    for (const RecordedSignal& s : signals) {
      names = std::max(names, TextWidth(context.get(), s.name, NAME_SIZE, true));
    }
  }
  ReleaseFontCaches();
  l.left = std::round(std::clamp(14.0 + names + 80.0, MIN_MARGIN_LEFT, MAX_MARGIN_LEFT));
  l.plot_width = PLOT_WIDTH - l.left - MARGIN_RIGHT;
  l.columns = static_cast<std::size_t>(l.plot_width);

  m_lanes.resize(signals.size());
  for (std::size_t i = 0; i < signals.size(); ++i) {
    Lane& lane = m_lanes[i];
    lane.signal = Described(signals[i]);
    // Signals are as long as the render; one that is shorter shows what it has of the window.
    const std::uint64_t length = i < lengths.size() ? lengths[i] : frames;
    lane.from = std::min(l.from, length);
    lane.count = std::min(l.count, length - lane.from);
    if (lane.count > l.columns) {
      lane.columns.reserve(l.columns);
      lane.column_end = ColumnStart(1, lane.count, l.columns);
    } else {
      lane.values.reserve(static_cast<std::size_t>(lane.count));
    }
  }
}

PlotBuilder::~PlotBuilder() = default;

void PlotBuilder::Add(std::size_t lane_index, std::uint64_t first, const float* values,
                      std::size_t count) {
  Lane& lane = m_lanes[lane_index];
  const std::uint64_t begin = std::max(first, lane.from + lane.seen);
  const std::uint64_t end = std::min(first + count, lane.from + lane.count);
  if (begin >= end) {
    return;
  }
  const float* v = values + (begin - first);
  const std::size_t n = static_cast<std::size_t>(end - begin);
  lane.meter.Add(v, n);
  const std::size_t columns = m_layout->columns;
  if (lane.count <= columns) {
    lane.values.insert(lane.values.end(), v, v + n);
  } else {
    std::size_t i = 0;
    while (i < n) {
      const std::uint64_t at = lane.seen + i;
      if (lane.columns.empty() || at == lane.column_end) {
        if (!lane.columns.empty()) {
          lane.column_end = ColumnStart(lane.columns.size() + 1, lane.count, columns);
        }
        lane.columns.push_back({v[i], v[i], v[i], v[i]});
        ++i;
        continue;
      }
      // The rest of the column in this stretch, in locals that the values cannot alias.
      const std::size_t stop = std::min(n, i + static_cast<std::size_t>(lane.column_end - at));
      Lane::Column c = lane.columns.back();
      for (; i < stop; ++i) {
        c.low = std::min(c.low, v[i]);
        c.high = std::max(c.high, v[i]);
      }
      c.last = v[stop - 1];
      lane.columns.back() = c;
    }
  }
  lane.seen += n;
}

const std::vector<PlotBuilder::Column>& PlotBuilder::Columns(std::size_t lane) const {
  return m_lanes[lane].columns;
}

std::size_t PlotBuilder::ColumnCount() const {
  return m_layout->columns;
}

const SignalMeter& PlotBuilder::Meter(std::size_t lane) const {
  return m_lanes[lane].meter;
}

bool PlotBuilder::WindowIsWhole() const {
  return std::all_of(m_lanes.begin(), m_lanes.end(), [this](const Lane& lane) {
    return lane.from == 0 && lane.count == m_layout->total;
  });
}

void PlotBuilder::Write(const std::string& path, const WriteProgress& progress) const {
  const Layout& l = *m_layout;
  const std::size_t lanes = m_lanes.size();
  const int height = LanesBottom(lanes) + AXIS_HEIGHT;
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

  const double t0 = static_cast<double>(l.from) / l.sample_rate;
  const double seconds = static_cast<double>(l.count) / l.sample_rate;
  const bool windowed = l.from > 0 || l.from + l.count < l.total;
  const double lanes_bottom = LanesBottom(lanes);

  DrawHeading(cr, l.title, static_cast<int>(lanes), windowed, t0, seconds,
              static_cast<std::size_t>(l.total), l.sample_rate);
  for (std::size_t i = 0; i < lanes; ++i) {
    DrawLane(cr, m_lanes[i], static_cast<int>(i),
             MARGIN_TOP + static_cast<double>(i) * (LANE_HEIGHT + LANE_GAP), l.left, l.plot_width);
    if (progress) {
      progress(static_cast<double>(i + 1) / static_cast<double>(lanes));
    }
  }
  DrawTimeAxis(cr, t0, seconds, l.left, l.plot_width, lanes_bottom);

  cairo_surface_flush(surface.get());
  std::FILE* file = OpenNewFile(path);
  if (file == nullptr) {
    const int error = errno;
    context.reset();
    surface.reset();
    ReleaseFontCaches();
    throw WriteError(path, "cannot write PNG", std::strerror(error));
  }
  // Cairo says only "error while writing to output stream"; the system's reason is kept.
  struct Stream {
    std::FILE* file;
    int error;
  } stream{file, 0};
  const cairo_status_t status = cairo_surface_write_to_png_stream(
      surface.get(),
      [](void* closure, const unsigned char* data, unsigned int length) {
        Stream& s = *static_cast<Stream*>(closure);
        if (std::fwrite(data, 1, length, s.file) == length) {
          return CAIRO_STATUS_SUCCESS;
        }
        s.error = errno;
        return CAIRO_STATUS_WRITE_ERROR;
      },
      &stream);
  const bool closed = std::fclose(file) == 0;
  if (!closed && stream.error == 0) {
    stream.error = errno;
  }
  context.reset();
  surface.reset();
  ReleaseFontCaches();
  if (status != CAIRO_STATUS_SUCCESS || !closed) {
    throw WriteError(path, "cannot write PNG",
                     stream.error != 0                ? std::strerror(stream.error)
                     : status != CAIRO_STATUS_SUCCESS ? cairo_status_to_string(status)
                                                      : "closing failed");
  }
}

void WritePlotPng(const std::string& path, const std::string& title, double sample_rate,
                  const std::vector<RecordedSignal>& signals, const PlotWindow& window,
                  const WriteProgress& progress) {
  std::vector<std::uint64_t> lengths;
  for (const RecordedSignal& s : signals) {
    lengths.push_back(s.samples.size());
  }
  PlotBuilder plot(title, sample_rate, signals, lengths.empty() ? 0 : lengths.front(), window,
                   lengths);
  for (std::size_t i = 0; i < signals.size(); ++i) {
    plot.Add(i, 0, signals[i].samples.data(), signals[i].samples.size());
  }
  plot.Write(path, progress);
}

} // namespace wvhost
