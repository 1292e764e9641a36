// Panel pictures, recordings as signals and the voice's settings, as every render makes them.
#include "outputs.h"

#include "wv_sdk2/wv_panel_geometry.h"

#include <algorithm>
#include <cmath>

namespace wvhost::cli {
namespace {

// Panels are painted over a dark picture of the host's: the sixteen columns of the panel rules,
// faint quarters of the height, and a darker strip right of the sixteenth column, so that a value
// can be read off wherever the editor draws nothing.
constexpr std::uint32_t PANEL_BACKGROUND = 0x00261E1A; // 0x00BBGGRR: RGB 26, 30, 38
constexpr std::uint32_t PANEL_COLUMN_LINE = 0x00584C40;
constexpr std::uint32_t PANEL_QUARTER_LINE = 0x00382E28;
constexpr std::uint32_t PANEL_NO_COLUMN = 0x00140F0C;

} // namespace

WVImage PanelBackground(std::int32_t width, std::int32_t height) {
  WVImage image;
  image.width = std::max(width, 0);
  image.height = std::max(height, 0);
  image.pixels.assign(static_cast<std::size_t>(image.width) *
                          static_cast<std::size_t>(image.height),
                      PANEL_BACKGROUND);
  const std::int32_t column = ColumnWidth(image.width);
  for (std::int32_t y = 0; y < image.height; ++y) {
    const bool quarter = image.height >= 8 && (y == image.height / 4 || y == image.height / 2 ||
                                               y == image.height * 3 / 4);
    for (std::int32_t x = 0; x < image.width; ++x) {
      std::uint32_t& px =
          image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                       static_cast<std::size_t>(x)];
      if (x >= WV_PANEL_COLUMNS * column) {
        px = PANEL_NO_COLUMN;
      } else if (column > 0 && x % column == 0) {
        px = PANEL_COLUMN_LINE;
      } else if (quarter) {
        px = PANEL_QUARTER_LINE;
      }
    }
  }
  return image;
}

WVImage PaintPanel(WVPatch& patch, const std::string& instance) {
  const WVInstance& target = patch.GetInstance(instance);
  return patch.Paint(instance, PanelBackground(target.PanelWidth(), target.PanelHeight()));
}

bool DrawsPanel(const WVInstance& instance) {
  return instance.HasEditor() && (instance.Deliverable().Identity().flags & MF_EDITOR_DRAWS) != 0;
}

RecordedSignal ToSignal(const WVRecording& r, std::uint64_t frames) {
  RecordedSignal s;
  s.name = r.instance + "." + r.pin;
  s.samples.assign(static_cast<std::size_t>(frames), 0.0f);
  if (r.datatype == DT_FSAMPLE) {
    const std::size_t n = std::min(s.samples.size(), r.samples.size());
    std::copy_n(r.samples.begin(), n, s.samples.begin());
    return s;
  }
  for (std::size_t i = 0; i < r.changes.size(); ++i) {
    const WVValue& v = r.changes[i].value;
    const float value = v.datatype == DT_FLOAT ? v.number : static_cast<float>(v.integer);
    const std::uint64_t from = std::min(r.changes[i].frame, frames);
    std::fill(s.samples.begin() + static_cast<std::ptrdiff_t>(from), s.samples.end(), value);
  }
  return s;
}

VoiceSettings VoiceSettingsOf(const PatchVoice& voice) {
  VoiceSettings settings;
  settings.base_hz = 440.0 * std::exp2((voice.base_note - 69.0) / 12.0);
  settings.level = voice.level;
  return settings;
}

} // namespace wvhost::cli
