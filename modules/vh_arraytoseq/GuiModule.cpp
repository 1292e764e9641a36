/*
 * Constructs the editor by handing both arguments to WVGUI_base, keeping no state itself.
 */
#include "GuiModule.h"

GuiModule::GuiModule(WVGuiCallback callback, void* host_data) : WVGUI_base(callback, host_data) {}
