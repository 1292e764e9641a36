// The colours of the signal plot, shared by `wvhost run`'s signals.png and the live bench's
// scope (the server hands them to the page as a stylesheet), so that a lane has the same colour
// in both and neither can drift from the other.
#pragma once

#include <array>
#include <cstdio>
#include <string>

namespace wvhost {

struct PlotRgb {
  double r, g, b;

  // "#rrggbb".
  std::string Hex() const {
    char text[8];
    auto byte = [](double v) { return static_cast<unsigned>(v * 255.0 + 0.5); };
    std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(r), byte(g), byte(b));
    return text;
  }
};

inline constexpr PlotRgb PLOT_BACKGROUND{0.086, 0.094, 0.114};
inline constexpr PlotRgb PLOT_LANE{0.122, 0.133, 0.161};
inline constexpr PlotRgb PLOT_GRID{0.20, 0.22, 0.26};
inline constexpr PlotRgb PLOT_TEXT{0.90, 0.91, 0.93};
inline constexpr PlotRgb PLOT_MUTED{0.58, 0.61, 0.67};
// Distinct trace colours on the dark lanes; lane i takes PLOT_TRACE[i % 8].
inline constexpr std::array<PlotRgb, 8> PLOT_TRACE{{{0.36, 0.78, 0.98},
                                                    {0.98, 0.66, 0.30},
                                                    {0.55, 0.88, 0.45},
                                                    {0.96, 0.45, 0.55},
                                                    {0.75, 0.60, 0.98},
                                                    {0.98, 0.86, 0.35},
                                                    {0.40, 0.90, 0.80},
                                                    {0.95, 0.60, 0.85}}};

// The palette as CSS custom properties: --plot-background, --plot-lane, --plot-grid,
// --plot-text, --plot-muted, --trace-count and --trace-0 to --trace-7.
inline std::string PlotPaletteCss() {
  std::string css =
      "/* The signal plot's colours, written by wvhost from its palette. */\n:root {\n";
  auto add = [&css](const std::string& name, const std::string& value) {
    css += "  --" + name + ": " + value + ";\n";
  };
  add("plot-background", PLOT_BACKGROUND.Hex());
  add("plot-lane", PLOT_LANE.Hex());
  add("plot-grid", PLOT_GRID.Hex());
  add("plot-text", PLOT_TEXT.Hex());
  add("plot-muted", PLOT_MUTED.Hex());
  add("trace-count", std::to_string(PLOT_TRACE.size()));
  for (std::size_t i = 0; i < PLOT_TRACE.size(); ++i) {
    add("trace-" + std::to_string(i), PLOT_TRACE[i].Hex());
  }
  return css + "}\n";
}

} // namespace wvhost
