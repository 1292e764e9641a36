// Patch files: a JSON description of instances, their pin values, connections, recorded signals,
// a timeline of actions and an optional voice (the format is described in docs/patch-format.md).
//
// Loading checks everything a render needs before any module processes a frame: a patch that
// does not parse, names an unknown deliverable, instance or pin, connects incompatible pins or sets
// a value outside a pin's list throws PatchError with one message "<file>: <place>: <what>", where
// the place is a JSON pointer into the file (or line and column for text that is not JSON).
#pragma once

#include "host/core/host.h"
#include "host/core/text_rules.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace wvhost {

// A refused patch, in one line. The line quotes what the patch holds, which can be any bytes: it is
// kept printable (a NUL in a key would end the text, an escape sequence would reach the terminal).
class PatchError : public std::runtime_error {
public:
  explicit PatchError(const std::string& what) : std::runtime_error(Printable(what)) {}
};

// Where deliverables named by name are found.
struct DeliverableFinder {
  std::filesystem::path plugin_dir;

  // "vh_clock" is plugin_dir/vh_clock.so; a text with a folder separator or the library suffix is
  // a path (relative ones taken from `base`). Throws WVHostError for a name that has no file,
  // listing the deliverables in the folder, and with the loader's reason for one that does not
  // load.
  std::shared_ptr<const WVDeliverable> Load(const std::string& name_or_path,
                                            const std::filesystem::path& base = {}) const;
  // The file Load would load, found without loading it; throws as Load does for a name that has
  // no file.
  std::filesystem::path Locate(const std::string& name_or_path,
                               const std::filesystem::path& base = {}) const;
  // Names of the deliverables in the folder, sorted.
  std::vector<std::string> Available() const;
};

// The folder of the built plug-ins for the running program: "plugins" beside the folder that holds
// the executable.
std::filesystem::path DefaultPluginDir();

struct PinRef {
  std::string instance;
  std::string pin;
  std::string Text() const { return instance + "." + pin; }
};

// One step of the timeline, resolved to host calls.
struct PatchAction {
  enum class Kind { Set, Mouse, Snapshot };
  double time = 0.0;
  std::uint64_t frame = 0;
  Kind kind = Kind::Set;
  std::string instance;
  std::string pin;                           // Set
  std::string value;                         // Set: the value text the host reads
  WVMouseAction mouse = WVMouseAction::Down; // Mouse
  std::int32_t x = 0;                        // Mouse
  std::int32_t y = 0;
  std::string label; // Snapshot: file-name part
  std::string place; // where the patch file gives the action, a JSON pointer
};

struct PatchVoice {
  PinRef pitch;
  PinRef gate;
  double base_note = 60.0; // MIDI note number of pitch 0.0 (60 is middle C)
  double level = 0.3;
};

// A patch ready to render: the host patch with its instances added, connected and given their
// processing-side values; the rest is applied by StartPatch.
struct LoadedPatch {
  std::string file;
  std::string description;
  double duration = 0.0;
  std::uint64_t frames = 0;
  // Deliverables first, so that the host patch and its instances go before their libraries.
  std::vector<std::shared_ptr<const WVDeliverable>> deliverables;
  std::unique_ptr<WVEngine> patch;
  std::vector<std::string> instances; // in file order
  // Values of pins that exist only for an editor: set once the editors are open, so that they win
  // over the first values an editor gives its setting pins.
  std::vector<std::pair<PinRef, std::string>> editor_values;
  std::vector<PinRef> record;
  std::vector<std::size_t> record_numbers; // the host's recording of each entry of `record`
  std::vector<PatchAction> timeline;       // by time; equal times keep the file's order
  std::optional<PatchVoice> voice;
  std::size_t voice_pitch = 0; // recording numbers of the voice's signals
  std::size_t voice_gate = 0;
};

// The text of a patch file, read by the one rule of every verb: a folder, a device or an endless
// stream (/dev/zero) is no patch, and the reading stops at MAX_PATCH_BYTES. Throws PatchError
// "<file>: cannot read the patch file: <why>".
inline constexpr std::size_t MAX_PATCH_BYTES = 16 << 20;
std::string ReadPatchText(const std::filesystem::path& path);
// Reads and checks a patch file.
LoadedPatch LoadPatch(const std::filesystem::path& path, const DeliverableFinder& finder);
// The same from text already read; `file` names it in messages and `base` resolves relative
// deliverable paths.
LoadedPatch ParsePatch(const std::string& text, const std::string& file,
                       const DeliverableFinder& finder, const std::filesystem::path& base = {});

// Opens the patch and applies the editor-side values (host errors from here on are reported as
// they come: everything they could refuse was checked while loading).
void StartPatch(LoadedPatch& loaded);

} // namespace wvhost
