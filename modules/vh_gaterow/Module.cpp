// Gate row: sixteen on/off cells, toggled by clicks or drawn from a seeded random pattern, and
// published as a value-array text of sixteen items on "Array".
//
// All behaviour lives in the editor; the processing side only declares the pins and sleeps. A
// cell is on when it holds 1 and off when it holds 0; a text from outside may put any other whole
// number into a cell, which is then drawn as off and left alone by clicks.
#include "wv_sdk2/WVSleepingModule.h"
#include "wv_sdk2/wv_entry.h"
#include "wv_sdk2/wv_panel.h"
#include "wv_sdk2/wv_pins.h"
#include "wv_sdk2/wv_random.h"

// Declared pin indexes. Every pin is a pure editor pin, so the processing side binds none.
enum Pin : std::int32_t { PN_SEED, PN_FILL_RGB, PN_RANDOMISE, PN_ARRAY, PN_COUNT };

static constexpr WVPinSpec kPins[PN_COUNT] = {
    // seed of the random pattern
    {"SEED", DR_CONFIG, DT_INT, nullptr, nullptr, IO_UI_COMMUNICATION},
    // colour of the cells that are on, 0x00BBGGRR
    {"Fill RGB", DR_IN, DT_INT, nullptr, nullptr, IO_UI_COMMUNICATION},
    // a change to 1 draws a new pattern
    {"Randomise", DR_IN, DT_BOOL, nullptr, nullptr, IO_UI_COMMUNICATION},
    // the sixteen cells, integer value-array text
    {"Array", DR_OUT, DT_TEXT, nullptr, nullptr, IO_UI_COMMUNICATION},
};

// --- Processing side -----------------------------------------------------------------------------

class Module : public WVSleepingModule {
public:
  using WVSleepingModule::WVSleepingModule;

  // No variable and no texts: those fields stay as the host filled them.
  bool GetPinProperties(std::int32_t index, WVPinProperties* props) override {
    return WVDescribePin(kPins, index, props, PW_BASIC);
  }
};

// --- Editor --------------------------------------------------------------------------------------

class GuiModule : public WVArrayPanelEditor {
public:
  GuiModule(WVGuiCallback callback, void* host_data)
      : WVArrayPanelEditor(callback, host_data, PN_ARRAY) {}

  // A new instance (flag false) starts from seed 5; the cells come from "Array", or are sixteen
  // zeros published at once when the text is empty.
  void Open(bool flag) override {
    WVArrayPanelEditor::Open(flag);
    AllocateValues();
    if (!flag) {
      GetPin(PN_SEED)->SetValueInt(5);
    }
    SyncFromArray();
  }

  void Paint(std::int32_t hdc, WVWindowInfo* window) override {
    if (!m_values) {
      return; // nothing to draw before GD_OPEN
    }
    const std::int32_t column = ColumnWidth(window->width);
    const WVBrush brush(static_cast<std::uint32_t>(GetPin(PN_FILL_RGB)->GetValueInt()));
    for (std::int32_t i = 0; i < WV_PANEL_COLUMNS; ++i) {
      // Off cells and cells holding anything but 1 show what the host drew beneath.
      if (m_values[i] == 1) {
        brush.Fill(hdc, i * column, 0, (i + 1) * column, window->height);
      }
    }
  }

  void PinChanged(WVGuiPin* pin) override {
    if (!m_values) {
      return; // the cells exist from GD_OPEN on
    }
    switch (pin->GetIndex()) {
    case PN_SEED:
      WVEditorRandom().Seed(GetPin(PN_SEED)->GetValueInt());
      break;
    case PN_FILL_RGB:
      Redraw();
      break;
    case PN_RANDOMISE:
      // Only a change to exactly 1 draws; the change back to 0 does nothing.
      if (GetPin(PN_RANDOMISE)->GetValueInt() == 1) {
        RandomiseCells();
        Redraw();
      }
      break;
    case PN_ARRAY:
      SyncFromArray();
      break;
    default:
      break;
    }
  }

protected:
  // A click toggles the cell under the pointer (0 <-> 1); the row is published and redrawn even
  // when the click hit no cell. The gate row has no drag action.
  void Press(WVWindowInfo* window, std::uint32_t, WVPoint point) override {
    if (!m_values) {
      return;
    }
    const WVPoint clamped = ClampPoint(point, window->width, window->height);
    if (const auto cell = HitColumn(clamped.x, ColumnWidth(window->width))) {
      std::int32_t& value = m_values[*cell];
      if (value == 0 || value == 1) {
        value = 1 - value;
      }
    }
    WriteArray();
    Redraw();
  }

private:
  // A cell is on exactly when its draw, scaled to 0..1 in single precision, exceeds one half
  // (a draw of 16384 or more). Published without the echo guard, so an echo reads back the same.
  void RandomiseCells() {
    WVRandom& random = WVEditorRandom();
    for (std::int32_t i = 0; i < WV_PANEL_COLUMNS; ++i) {
      const auto q = static_cast<float>(random.Draw() / 32767.0);
      m_values[i] = q > 0.5f ? 1 : 0;
    }
    PublishArray();
  }
};

static constexpr auto kIdentity =
    WVMakeIdentity("vh_gaterow", "by Varnholt", true, MF_EDITOR | MF_EDITOR_DRAWS);
WV_DELIVERABLE(Module, GuiModule, kIdentity)
