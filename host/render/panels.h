// Editor panels as `wvhost run` pictures them: painted over a picture of the host's, a neutral
// mid grey with the sixteen columns marked, light enough that black cells show and dark enough
// that white ones do.
#pragma once

#include "host/core/host.h"

#include <optional>
#include <string>

namespace wvhost {

// The host's picture beneath a panel of that size.
WVImage PanelBackground(std::int32_t width, std::int32_t height);

struct PanelPicture {
  WVImage image;
  // Set when the editor painted, but nothing it painted can be told from the background (cells
  // in the background's own colour, "Fill RGB" left at a colour that does not show).
  std::optional<std::string> warning;
};

// Paints an instance's editor over the background and checks that what it drew shows.
PanelPicture PaintPanel(WVEngine& patch, const std::string& instance);

} // namespace wvhost
