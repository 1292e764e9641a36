// A patch played live: the patch of a file, loaded and started as `wvhost run` does, rendered a
// block at a time, with edits arriving while it runs. Every edit is a timeline entry without its
// time ({"set": "clock.Tempo", "value": 120}, {"press": "gates", "point": [70, 24]}, ...), checked
// as the patch loader checks one and applied at the current frame, so that the run can be saved
// as a patch whose timeline holds the edits and that renders offline to the same outputs.
//
// Memory: the session does not hold its run. The host's recordings hold the block at hand only;
// each block's recorded values go to a temporary file that a save reads back, and the last
// `tail_seconds` of them stay in memory for the page. The edits, which the saved replay needs
// every one of, stay in memory up to LIVE_EDIT_BYTES_IN_MEMORY each; a larger one (a text of
// hundreds of kilobytes) goes to a temporary file of its own, and memory keeps where it lies.
//
// Threads: a session and its patch belong to the thread that calls them.
#pragma once

#include "host/patchfile/patch.h"
#include "host/render/output_dir.h"
#include "host/render/signal_spool.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace wvhost {

// An edit the session refuses; nothing of the message it came in was applied. what() is
// "<place>: <message>", the place a JSON pointer into the message.
class LiveError : public std::runtime_error {
public:
  // A refusal of the whole request, not of a place in it.
  explicit LiveError(const std::string& message)
      : std::runtime_error(message), m_message(message) {}
  LiveError(const std::string& place, const std::string& message)
      : std::runtime_error((place.empty() ? std::string("/") : place) + ": " + message),
        m_place(place), m_message(message) {}
  // The place in the message ("/1/value"; "" for the message itself) and what is wrong there.
  const std::string& Place() const { return m_place; }
  const std::string& Message() const { return m_message; }

private:
  std::string m_place;
  std::string m_message;
};

// Seconds of recent recorded values a session keeps in memory by default: more than the bench
// renders between two updates of the page at its highest speed.
inline constexpr double LIVE_TAIL_SECONDS = 8.0;
// The most bytes of recorded values a session keeps in its temporary file by default; what is
// played beyond is shown but not saved. The frames signals.wav holds may bound it first (the
// demo's seven signals fill a WAV file's 4 GiB after 58 minutes at 44.1 kHz).
inline constexpr std::uint64_t LIVE_SPOOL_BYTES = std::uint64_t{8} << 30;

// The most bytes of an edit's JSON text a session keeps in memory; a longer edit is kept in a
// temporary file and read back by a save.
inline constexpr std::size_t LIVE_EDIT_BYTES_IN_MEMORY = 1024;

class LiveSession {
public:
  // Loads and starts the patch, with its own timeline scheduled. Throws PatchError, or
  // OutputError when the temporary file cannot be made.
  // The temporary file keeps at most `spool_bytes`, and no more frames than signals.wav and
  // voice.wav can hold (a WAV file's sizes are 32 bits).
  LiveSession(const std::filesystem::path& patch, const DeliverableFinder& finder,
              double tail_seconds = LIVE_TAIL_SECONDS,
              std::uint64_t spool_bytes = LIVE_SPOOL_BYTES);

  // Loads the file again and starts over at frame 0 without the live edits. A file that no longer
  // loads throws PatchError and leaves the session as it was.
  void Restart();

  const LoadedPatch& Loaded() const { return m_loaded; }
  WVEngine& Patch() { return *m_loaded.patch; }
  std::uint64_t Clock() const { return m_loaded.patch->Clock(); }

  // The pins an edit may set, by the core's rule: inputs no connection feeds and outputs that
  // only an editor writes.
  bool Settable(const WVInstance& instance, const WVPinInfo& pin) const;

  // Checks one entry or an array of entries by the patch loader's rules for a timeline entry
  // without a time (host/patchfile/edit.h) and applies them in order at the current frame, or,
  // when any of them is wrong, applies none and throws LiveError naming the entry and what is
  // wrong in the loader's words.
  void Apply(const nlohmann::json& message);
  // Renders one block.
  void RenderBlock();

  // Edits applied since the start, the bytes of their JSON texts held in memory (at most
  // LIVE_EDIT_BYTES_IN_MEMORY each) and those in the temporary file of edits.
  std::size_t Edits() const { return m_edits.size(); }
  std::uint64_t EditBytesInMemory() const { return m_edit_bytes_in_memory; }
  std::uint64_t EditBytesInFile() const { return m_edit_file_end; }

  // What the temporary file of recorded values holds, and the most it will hold, in bytes.
  std::uint64_t SpoolBytes() const { return m_spool->Bytes(); }
  std::uint64_t SpoolLimit() const { return m_spool_limit; }

  // The recent values of the recorded signals and the voice's pitch and gate: the frames
  // [TailFrom(), Clock()), read as SignalReader reads them.
  std::uint64_t TailFrom() const { return m_spool->TailFrom(); }
  void ReadTail(std::size_t recording, std::uint64_t first, std::size_t count, float* out) const {
    m_spool->ReadTail(recording, first, count, out);
  }

  // The patch file with the run so far as its duration and a timeline of its own actions up to
  // now merged with the live edits: rendered offline it gives the outputs of this run. Throws
  // LiveError before the first block.
  nlohmann::json ReplayPatch() const;
  // The patch file with every settable pin at its current value and no timeline: a new session
  // that starts where this one stands.
  nlohmann::json StatePatch() const;
  // The recorded signals and the voice of the frames rendered so far (signals.wav, voice.wav),
  // under the names `wvhost run` gives them, as far as the temporary file kept them. `keep_going`,
  // when given, is asked now and then and abandons the writing by answering false. Answers what
  // the files lack ("" when nothing), throws
  // OutputError when the temporary file failed (a full disk) or the writing was abandoned.
  std::string WriteSignals(OutputFolder& folder, const std::function<bool()>& keep_going = {});
  // The same files made by rendering `replay` (a ReplayPatch() that may record more pins than
  // this run does) offline as `wvhost run` renders it: the way to save signals the spool never
  // held, such as a watched pin asked to be recorded. Throws PatchError or OutputError, the
  // latter also when `keep_going` answers false.
  void WriteRenderedSignals(const nlohmann::json& replay, OutputFolder& folder,
                            const std::function<bool()>& keep_going = {}) const;
  // Every panel as it stands (panel-NAME.png).
  void WritePanels(OutputFolder& folder);
  // Both of them into one folder.
  void WriteOutputs(OutputFolder& folder) {
    WriteSignals(folder);
    WritePanels(folder);
  }

  // A pin's value as the page shows it: volts for sample pins, numbers for the integer types and
  // floats, texts for text pins.
  nlohmann::json ValueJson(const WVValue& value) const;

  // The value of a set as a saved patch holds it: a choice by its name, a bool as true or false, a
  // number as a JSON number, each only where it reads back as the very value `text` gives; any
  // other value as the text the host read.
  nlohmann::json StoredValue(const std::string& instance, const std::string& pin,
                             const std::string& text) const;

private:
  struct Edit {
    std::uint64_t frame = 0;
    // A timeline entry without its time; for one kept in the file, only its key "press", "drag"
    // or "release" where it has one, or all but its "value" when the file holds that text alone.
    nlohmann::json entry;
    std::uint64_t offset = 0; // where the file holds it, when `size` is not 0
    std::uint64_t size = 0;
    bool value_only = false;
  };
  void Load();
  void Keep(std::uint64_t frame, nlohmann::json entry);
  nlohmann::json EditEntry(const Edit& edit) const;
  struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  std::filesystem::path m_file;
  DeliverableFinder m_finder;
  double m_tail_seconds;
  std::uint64_t m_spool_bytes;
  std::uint64_t m_spool_limit = 0; // the bytes the spool keeps at most
  std::string m_spool_bound;       // why: "a WAV file holds at most 4 GiB"
  nlohmann::json m_root;
  LoadedPatch m_loaded;
  std::unique_ptr<SignalSpool> m_spool; // of m_loaded's recordings
  std::vector<Edit> m_edits;
  std::uint64_t m_edit_bytes_in_memory = 0;
  std::unique_ptr<std::FILE, CloseFile> m_edit_file; // made at the first long edit
  std::uint64_t m_edit_file_end = 0;
};

} // namespace wvhost
