// The development host's core: loads deliverables, places instances of them in a patch, connects
// their pins and drives them offline exactly as the real host drives a module.
//
// Conventions of this host, which users of the patch files meet too:
// - A sample value of 1.0 is 10 volts. Values of DT_FSAMPLE pins are given and shown in volts, and
//   the `default_value` texts of DT_FSAMPLE pins are read as volts ("120" is the sample 12.0).
// - An unconnected input carries its value: its default until something sets it.
// - DT_ENUM pins take a choice by its name ("Forward") or by its value ("1"), read from the pin's
//   list text; DT_INT and DT_BOOL take integers (DT_BOOL also "true"/"false"); DT_TEXT any text.
// - Instances are named; a pin of an instance is written "instance.pin" (the instance name holds
//   no full stop; the pin name is everything after the first one).
//
// Time: the patch keeps one sample clock (frames since the start). Render hands every instance the
// same blocks of `BlockSize()` frames in the topological order of the audio connections, so a
// downstream instance sees the samples and statuses its upstream produced in the same block. An
// instance's block is split exactly at the frames of the events it receives. Actions scheduled at
// frame f (pin values, mouse input on an editor, callbacks) run before the block holding f is
// processed; every effect they have on processing sides takes place at exactly frame f. Editors
// have no clock of their own: they see changes in the order they happen.
//
// Threads: a patch and everything it drives belong to the thread that calls it.
//
// Errors in what a caller asks (unknown instance or pin, incompatible connection, value outside a
// pin's list, a deliverable that does not load) throw WVHostError with a message naming the thing
// and, where it helps, the valid names. A misbehaving module never makes the host crash: requests
// it cannot answer yield 0, and what the host had to ignore is listed in Warnings().
#pragma once

#include "wv_sdk2/wv_boundary.h"
#include "wv_sdk2/wv_gui_boundary.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wvhost {

namespace kit {
class WVLibrary;
} // namespace kit

// Everything the host refuses to do, with a message meant for the user.
class WVHostError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A sample value of 1.0 is shown as 10 volts.
inline constexpr double WV_VOLTS_PER_UNIT = 10.0;
constexpr float VoltsToSample(double volts) {
  return static_cast<float>(volts / WV_VOLTS_PER_UNIT);
}
constexpr double SampleToVolts(float sample) {
  return static_cast<double>(sample) * WV_VOLTS_PER_UNIT;
}

// Display names of the boundary codes: "fsample", "enum", "text", "bool", "float", "int" (other
// codes "type N"); "in", "out", "config" ("direction N"); flag names joined by `separator`, bits
// without a name as one hexadecimal number ("" for none).
std::string DataTypeName(std::int32_t datatype);
std::string DirectionName(std::int32_t direction);
std::string PinFlagNames(std::int32_t flags, std::string_view separator = "|");

// One pin description, copied out of the module.
struct WVPinInfo {
  std::int32_t index = 0;     // declared index: the editor side's pin number
  std::int32_t position = -1; // audio-side position, -1 for a pin that exists only for the editor
  std::string name;
  std::int32_t direction = DR_IN; // DR_*
  std::int32_t datatype = DT_INT; // DT_*
  std::int32_t flags = 0;         // IO_*
  std::optional<std::string> default_text;
  std::optional<std::string> list_text;

  bool IsOutput() const { return direction == DR_OUT; }
  bool IsInput() const { return direction != DR_OUT; } // DR_IN and DR_CONFIG
  bool IsAudio() const { return position >= 0; }       // has a processing-side pin
  bool IsOnEditor() const { return (flags & IO_UI_COMMUNICATION) != 0; }
  bool IsEditorOnly() const { return IsOnEditor() && (flags & IO_UI_SHARED) == 0; }
  bool IsShared() const { return IsOnEditor() && (flags & IO_UI_SHARED) != 0; }
  // The multi-slider's editor marks the step its processing side plays: what that side announces
  // on its audio-side output "gui_com_pin", every host also hands to the module's own editor-only
  // input "Val from DSP", which no connection feeds.
  bool ReportsToEditor() const { return IsOutput() && IsAudio() && name == "gui_com_pin"; }
  bool HearsReports() const { return IsEditorOnly() && name == "Val from DSP"; }
};

// What getModuleProperties(0, ...) reports.
struct WVDeliverableIdentity {
  std::string name;
  std::string id;
  std::string about;
  std::int32_t flags = 0;       // MF_*; 0 when the deliverable leaves the field alone
  std::int32_t sdk_version = 0; // 2230 for this runtime
};

// A loaded deliverable. The library stays loaded while the object or any instance made from it
// lives.
class WVDeliverable {
public:
  using GetModulePropertiesFn = std::int32_t(WV_CDECL*)(std::int32_t, WVModuleProperties*);
  using MakeModuleFn = void*(WV_CDECL*)(std::int32_t, std::int32_t, WVAudioMasterCallback, void*);

  // Loads the library at `path`, reads its identity and, from a probe instance that is closed at
  // once, its pin descriptions. Throws WVHostError with the loader's reason, or naming the missing
  // entry points, or when getModuleProperties(0) or makeModule(0, 1) answer 0. A relative path is
  // taken from the current folder, never searched for; Path() answers the absolute one.
  static std::shared_ptr<WVDeliverable> Load(const std::string& path);
  // The file name of a deliverable on this platform: "vh_clock" -> "vh_clock.so".
  static std::string FileName(std::string_view name);

  ~WVDeliverable();
  WVDeliverable(const WVDeliverable&) = delete;
  WVDeliverable& operator=(const WVDeliverable&) = delete;

  const std::string& Path() const { return m_path; }
  const WVDeliverableIdentity& Identity() const { return m_identity; }
  // Descriptions in declared order.
  const std::vector<WVPinInfo>& Pins() const { return m_pins; }
  const WVPinInfo* FindPin(std::string_view name) const;
  std::int32_t AudioPinCount() const;
  // MF_EDITOR is set (an editor is still made only where makeModule(0, 2) answers a record).
  bool DeclaresEditor() const { return (m_identity.flags & MF_EDITOR) != 0; }

  // The raw entry points, for tools that drive instances themselves.
  GetModulePropertiesFn GetModuleProperties() const { return m_get_module_properties; }
  MakeModuleFn MakeModule() const { return m_make_module; }
  // Any other exported symbol, or null.
  void* Symbol(const char* name) const;

private:
  WVDeliverable() = default;

  std::string m_path;
  std::unique_ptr<kit::WVLibrary> m_library;
  GetModulePropertiesFn m_get_module_properties = nullptr;
  MakeModuleFn m_make_module = nullptr;
  WVDeliverableIdentity m_identity;
  std::vector<WVPinInfo> m_pins;
};

// A pin value as the host keeps it.
struct WVValue {
  std::int32_t datatype = DT_INT;
  std::int32_t integer = 0; // DT_ENUM, DT_INT, DT_BOOL (0 or 1) and codes the host does not know
  float number = 0.0f;      // DT_FLOAT; DT_FSAMPLE as a sample value (volts / 10)
  std::string text;         // DT_TEXT

  // DT_FSAMPLE in volts ("120", "-5", "0.5"), numbers in the C locale, texts as they are.
  std::string ToText() const;
  bool operator==(const WVValue&) const = default;
};

// The display text of a choice of an enumeration pin ("Forward" for 1), or "" when the list has
// no such value.
std::string ChoiceText(const WVPinInfo& pin, std::int32_t value);
// The choices of an enumeration pin as "name=value" texts ("1" ... "16" for a range).
std::vector<std::string> ChoiceTexts(const WVPinInfo& pin);

// Pixels of a painted editor panel, row by row from the top, colours 0x00BBGGRR.
struct WVImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t At(std::int32_t x, std::int32_t y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// A recorded pin. DT_FSAMPLE pins record every frame's sample from `start_frame` on; every other
// pin records its value at `start_frame` and then each change with the frame it took effect at.
struct WVRecording {
  struct Change {
    std::uint64_t frame = 0;
    WVValue value;
  };
  std::string instance;
  std::string pin;
  std::int32_t datatype = DT_INT;
  std::uint64_t start_frame = 0;
  std::vector<float> samples;  // DT_FSAMPLE: sample values (volts / 10)
  std::vector<Change> changes; // other types
};

// One process call an instance received, and one event delivered to it (kept while tracing).
struct WVProcessCall {
  std::uint64_t clock = 0; // sample clock of the call's first frame
  std::int32_t offset = 0;
  std::int32_t frames = 0;
};
struct WVEventRecord {
  std::uint64_t clock = 0;
  std::int32_t event_type = 0;
  std::int32_t int_param1 = 0;
  std::int32_t int_param2 = 0;
  wv_intptr ptr_param = 0;
};

// Per-pin traffic an editor caused.
struct WVPinCounters {
  std::uint64_t editor_reads = 0;   // GH_READ_PIN_TEXT, GH_READ_PIN_VALUE, GH_READ_PIN_WIDE_TEXT
  std::uint64_t editor_writes = 0;  // GH_WRITE_PIN_TEXT, GH_WRITE_PIN_VALUE
  std::uint64_t editor_reports = 0; // GD_PIN_CHANGED sent to the editor for this pin
};

struct WVInstanceOptions {
  std::int32_t panel_width = 160;
  std::int32_t panel_height = 100;
  // GD_OPEN's flag: false for a new instance (editors then give their setting pins first values),
  // true for one restored from a stored patch.
  bool restored = false;
};

class WVEngine;

// One instance of a deliverable in a patch: a processing instance and, where the deliverable
// serves one, an editor. Made and owned by its patch.
class WVInstance {
public:
  struct State; // the host's side of the instance, opaque outside the core

  // Made by the patch only (nobody else can make a State).
  explicit WVInstance(std::unique_ptr<State> state);
  ~WVInstance();
  WVInstance(const WVInstance&) = delete;
  WVInstance& operator=(const WVInstance&) = delete;

  const std::string& Name() const;
  const WVDeliverable& Deliverable() const;
  // This instance's descriptions, in declared order.
  const std::vector<WVPinInfo>& Pins() const;
  const WVPinInfo* FindPin(std::string_view name) const;
  // Throws WVHostError naming the instance, its deliverable and its pins.
  const WVPinInfo& Pin(std::string_view name) const;

  bool HasEditor() const;
  std::int32_t PanelWidth() const;
  std::int32_t PanelHeight() const;
  void SetPanelSize(std::int32_t width, std::int32_t height);
  bool MouseCaptured() const;

  // After HC_SLEEP, until its next EV_PIN_STATUS.
  bool Sleeping() const;
  std::uint64_t ProcessCalls() const;
  std::uint64_t EventsDelivered() const;
  std::uint64_t RedrawRequests() const;
  const WVPinCounters& Counters(std::string_view pin) const;

  // While timing, the host measures the wall-clock time of each of the instance's process calls
  // (around the call, never inside it) and adds it up: ProcessNanoseconds().
  void SetTiming(bool on);
  std::uint64_t ProcessNanoseconds() const;

  // While tracing, every process call and delivered event is kept.
  void SetTracing(bool on);
  const std::vector<WVProcessCall>& ProcessTrace() const;
  const std::vector<WVEventRecord>& EventTrace() const;

  // The boundary records, for tools that inspect them.
  WVModuleRecord* Record() const;
  WVGuiRecord* EditorRecord() const;

  State& HostState() const { return *m_state; }

private:
  std::unique_ptr<State> m_state;
};

struct WVConnection {
  std::string from_instance;
  std::string from_pin;
  std::string to_instance;
  std::string to_pin;
};

enum class WVMouseAction { Down, Move, Up };

// Whether a pin can be set from outside (SetPin): an input no connection feeds and an output only
// an editor writes can; a connected input and an output of the processing side cannot.
enum class WVSettability { Settable, Connected, ModuleOutput };

// Called during Render with the frames done so far and the frames asked for.
using WVProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;
// Hears that the frames [first, first + count) are rendered: every instance has processed them.
using WVBlockFn = std::function<void(std::uint64_t first, std::uint64_t count)>;

class WVEngine {
public:
  // Throws WVHostError for a sample rate or block size that is not positive (block size at most
  // 65536).
  explicit WVEngine(double sample_rate = 44100.0, std::int32_t block_size = 64);
  ~WVEngine(); // closes every editor (GD_CLOSE) and processing instance (MD_CLOSE)
  WVEngine(const WVEngine&) = delete;
  WVEngine& operator=(const WVEngine&) = delete;

  double SampleRate() const;
  std::int32_t BlockSize() const;
  // Frames rendered so far.
  std::uint64_t Clock() const;
  bool Started() const;

  // Whether an editor's own write is reported back to it (GD_PIN_CHANGED) before the write
  // request returns, as the real host may do. On by default.
  void SetReportEditorWrites(bool on);
  bool ReportEditorWrites() const;

  // Adds an instance: makeModule type 1 (its pins as the instance describes them, a buffer per
  // DT_FSAMPLE pin, every value at its default) and, where makeModule type 2 answers a record, an
  // editor. Names are unique, not empty and hold no full stop. Once the patch has started, the
  // instance is opened at once.
  WVInstance& AddInstance(const std::string& name, std::shared_ptr<const WVDeliverable> deliverable,
                          const WVInstanceOptions& options = {});
  WVInstance* FindInstance(std::string_view name) const;
  // Throws WVHostError listing the instances.
  WVInstance& GetInstance(std::string_view name) const;
  std::vector<WVInstance*> Instances() const;

  // Connects an output to an input: DT_FSAMPLE to DT_FSAMPLE, DT_TEXT to DT_TEXT, the integer
  // types (DT_INT, DT_ENUM, DT_BOOL) among each other, DT_FLOAT to DT_FLOAT. An input takes one
  // connection; an output feeds any number. Throws WVHostError for unknown names, two inputs or
  // two outputs, incompatible types and an input that is already connected.
  void Connect(std::string_view from_instance, std::string_view from_pin,
               std::string_view to_instance, std::string_view to_pin);
  // The same with "instance.pin" endpoints.
  void Connect(std::string_view from, std::string_view to);
  const std::vector<WVConnection>& Connections() const;
  // Splits "instance.pin" at its first full stop; throws WVHostError when there is none.
  static std::pair<std::string, std::string> SplitEndpoint(std::string_view endpoint);

  // Reads a value text for a pin by the conventions above; throws WVHostError naming the pin and,
  // for enumerations, the choices.
  WVValue ParseValue(std::string_view instance, std::string_view pin, std::string_view text) const;

  // Sets a pin from outside, now or at a frame not earlier than Clock(). The pin must be an input
  // without a connection, or an editor-side output. The processing side has the value in its
  // variable (DT_FSAMPLE: in its buffer) from that frame on and hears of it with EV_PIN_STATUS
  // ST_ONE_CHANGE; an editor that has the pin hears of it with GD_PIN_CHANGED; an output carries
  // it to the pins connected to it. Before the start it sets the value the instance opens with.
  void SetPin(std::string_view instance, std::string_view pin, std::string_view text);
  // The rule SetPin keeps, asked without setting; throws WVHostError for unknown names.
  WVSettability Settability(std::string_view instance, std::string_view pin) const;
  void SetPinValue(std::string_view instance, std::string_view pin, const WVValue& value);
  void ScheduleSetPin(std::uint64_t frame, std::string_view instance, std::string_view pin,
                      std::string_view text);
  void ScheduleSetPinValue(std::uint64_t frame, std::string_view instance, std::string_view pin,
                           const WVValue& value);

  // Mouse input on an editor's panel (GD_MOUSE_DOWN / MOVE / UP at a panel point), now or at a
  // frame. Throws WVHostError for an instance without an editor.
  void Mouse(std::string_view instance, WVMouseAction action, std::int32_t x, std::int32_t y);
  void ScheduleMouse(std::uint64_t frame, std::string_view instance, WVMouseAction action,
                     std::int32_t x, std::int32_t y);
  // Runs a function of the caller's at a frame (for example a snapshot of the panels).
  void ScheduleCall(std::uint64_t frame, std::function<void(WVEngine&)> call);

  // The current value of any pin, as the host keeps it (for DT_FSAMPLE pins the sample of the
  // last frame rendered, or the set value of an unconnected input before any rendering).
  WVValue PinValue(std::string_view instance, std::string_view pin) const;
  std::string PinText(std::string_view instance, std::string_view pin) const;

  // Starts recording a pin from the current frame; answers the recording's number.
  std::size_t Record(std::string_view instance, std::string_view pin);
  const WVRecording& Recording(std::size_t number) const;
  const std::vector<WVRecording>& Recordings() const;

  // Opens everything: per instance MD_SAMPLE_RATE, MD_BLOCK_SIZE, the variables written, MD_OPEN;
  // then GD_OPEN on every editor; then every processing input hears of its first value with
  // EV_PIN_STATUS at the current frame. Render, Mouse and Paint start the patch when needed.
  void Start();
  // Renders `frames` frames from Clock() on.
  void Render(std::uint64_t frames, const WVProgressFn& progress = {});
  // Renders as Render does and hands each block to `block` once every instance has processed it.
  // The recordings then hold the block at hand only: a sample recording its samples (the first
  // is frame `first`), a change recording the value in force at `first` and the block's changes.
  // What `block` has seen is dropped when it returns, so that a render of any length holds one
  // block of each recording.
  void RenderBlocks(std::uint64_t frames, const WVBlockFn& block,
                    const WVProgressFn& progress = {});

  // Paints an editor into a new surface of its panel size, first filled with `background`, and
  // answers the pixels. Throws WVHostError for an instance without an editor.
  WVImage Paint(std::string_view instance, std::uint32_t background = 0x000000);
  // The same over a picture of the host's own (what the panel shows where the editor draws
  // nothing), which must have the panel's size.
  WVImage Paint(std::string_view instance, const WVImage& background);

  // What the host had to ignore or cut short (a module's request it could not serve, a feedback
  // loop of editor writes), one line each.
  const std::vector<std::string>& Warnings() const;

  struct Impl;

private:
  std::unique_ptr<Impl> m_impl;
};

} // namespace wvhost
