// The editor of a deliverable that has one only to carry its editor flag: it draws nothing and
// reacts to nothing, every operation keeping WVGUI_base's default. A deliverable names it as its
// `GuiModule`:
//
//   using GuiModule = WVEmptyEditor;
#pragma once

#include "wv_sdk2/WVGUI_base.h"

class WVEmptyEditor final : public WVGUI_base {
public:
  using WVGUI_base::WVGUI_base;
};
