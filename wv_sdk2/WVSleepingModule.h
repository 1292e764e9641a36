// Base of a processing side with nothing to compute: the deliverable's work happens in its
// editor, and the processing side only declares the pins (GetPinProperties stays the module's).
#pragma once

#include "wv_sdk2/WVModule_base.h"

#include <cstdint>

class WVSleepingModule : public WVModule_base {
public:
  using WVModule_base::WVModule_base;

  // The process function is installed before the base builds the pins, so the host hears of it
  // first.
  void Open() override {
    SetProcessFunction(ProcessHandle<WVSleepingModule, &WVSleepingModule::Sleep>());
    WVModule_base::Open();
  }

private:
  // Every call asks to sleep.
  void Sleep(std::int32_t, std::int32_t) { CallHost(HC_SLEEP); }
};
