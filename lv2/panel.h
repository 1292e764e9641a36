// What the panel UI and the adapter share: the URIs of the mouse messages and of the
// notification, and the private interface through which the UI, given the plug-in instance by the
// host (instance-access and data-access), has the editor paint its panel.
#pragma once

#include <lv2/core/lv2.h>

#include <cstdint>

namespace wvlv2::panel {

inline constexpr const char* UI_URI = "urn:wvpack:lv2:panel-ui";
inline constexpr const char* INTERFACE_URI = "urn:wvpack:lv2:panel-interface";
// An object sent to the control port: the mouse on the panel.
inline constexpr const char* MOUSE_URI = "urn:wvpack:lv2:Mouse";
inline constexpr const char* MOUSE_ACTION_URI = "urn:wvpack:lv2:mouseAction"; // atom:Int, below
inline constexpr const char* MOUSE_X_URI = "urn:wvpack:lv2:mouseX";           // atom:Int, pixels
inline constexpr const char* MOUSE_Y_URI = "urn:wvpack:lv2:mouseY";           // atom:Int, pixels
inline constexpr std::int32_t MOUSE_PRESS = 0;
inline constexpr std::int32_t MOUSE_DRAG = 1;
inline constexpr std::int32_t MOUSE_RELEASE = 2;
// An object on the notify port: the panel has something new to show.
inline constexpr const char* CHANGED_URI = "urn:wvpack:lv2:PanelChanged";

struct Interface {
  // The panel's size in pixels, 0 x 0 for a plug-in without one.
  void (*size)(LV2_Handle instance, std::int32_t* width, std::int32_t* height);
  // Has the editor paint the panel into `pixels` (width x height, 0x00BBGGRR, rows from the
  // top) over a neutral grey; false when it cannot.
  bool (*paint)(LV2_Handle instance, std::int32_t width, std::int32_t height,
                std::uint32_t* pixels);
  // The index of the control port the mouse messages go to.
  std::uint32_t (*control_port)(LV2_Handle instance);
};

} // namespace wvlv2::panel
