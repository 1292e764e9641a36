// The array-to-sequence editor: it exists because the deliverable has an editor flag, and it
// draws nothing and reacts to nothing.
#pragma once

#include "wv_sdk2/WVGUI_base.h"

class GuiModule : public WVGUI_base {
public:
  GuiModule(WVGuiCallback callback, void* host_data);
};
