// The processing side of a deliverable whose work all happens in its editor: it describes the pins
// of `Table` (all of them editor-only, so it binds no variable), writing what `Writes` says
// (PW_*), and every process call asks to sleep. A deliverable names it as its `Module`:
//
//   using Module = WVSleepingModule<PINS, PW_BASIC>;
#pragma once

#include "wv_sdk2/WVModule_base.h"
#include "wv_sdk2/wv_pins.h"

#include <cstdint>

template <const auto& Table, std::uint32_t Writes>
class WVSleepingModule final : public WVTableModule<Table> {
public:
  using WVTableModule<Table>::WVTableModule;

  // The process function is installed before the base builds the pins, so the host hears of it
  // first.
  void Open() override {
    this->SetProcessFunction(
        WVModule_base::ProcessHandle<WVSleepingModule, &WVSleepingModule::Sleep>());
    WVModule_base::Open();
  }

  bool GetPinProperties(std::int32_t index, WVPinProperties* props) override {
    return WVDescribePin<Table>(index, props, Writes);
  }

private:
  // Every call asks to sleep, one of no frames too: a host may count on that request.
  void Sleep(std::int32_t, std::int32_t) { this->CallHost(HC_SLEEP); }
};
