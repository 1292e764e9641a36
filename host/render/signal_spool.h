// The recorded signals of a live session, kept for as long as it runs without growing its memory:
// each rendered block's values go to an anonymous temporary file (the spool), from which a save
// writes the files `wvhost run` would, and the last few seconds stay in memory as well (the tail)
// for the page's lanes and sound.
#pragma once

#include "host/patchfile/patch.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wvhost {

class SignalFiles;
class SignalReader;

class SignalSpool {
public:
  // Spools the recordings SignalFiles reads of `loaded` (none at all when there are none), keeping
  // the last `tail_frames` frames of each in memory. The spool is a file in `folder` (the system's
  // temporary folder by default) removed from the folder at once, so that nothing is left behind
  // however the process ends. Throws OutputError when it cannot be made.
  SignalSpool(const LoadedPatch& loaded, std::uint64_t tail_frames,
              const std::filesystem::path& folder = {});
  // The same over a file the caller opened for reading and writing; the spool closes it.
  SignalSpool(const LoadedPatch& loaded, std::uint64_t tail_frames, std::FILE* file);
  ~SignalSpool();
  SignalSpool(const SignalSpool&) = delete;
  SignalSpool& operator=(const SignalSpool&) = delete;

  // Takes the frames [first, first + count) from the recordings, which hold them from `first` on.
  // The frames follow the ones taken before. A spool that cannot be written goes on keeping its
  // tail; the save reports the failure.
  void Take(std::uint64_t first, std::size_t count);

  // Keeps at most `frames` frames in the file: the spool has a bound, and later frames go to the
  // tail only. A save writes what the file kept and says what is missing.
  void LimitFrames(std::uint64_t frames) { m_max_frames = frames; }

  // Frames taken so far.
  std::uint64_t End() const { return m_end; }
  // Frames the file holds, [0, Spooled()), and its size in bytes.
  std::uint64_t Spooled() const { return m_spooled; }
  std::uint64_t Bytes() const { return m_spooled * m_recordings.size() * sizeof(float); }
  // The first frame the tail holds: the tail holds [TailFrom(), End()).
  std::uint64_t TailFrom() const { return m_end - std::min(m_end, m_tail_frames); }
  // Whether the spool takes the recording `recording` at all.
  bool Holds(std::size_t recording) const;
  // The values of the recording `recording` at the frames [first, first + count), which the tail
  // holds.
  void ReadTail(std::size_t recording, std::uint64_t first, std::size_t count, float* out) const;

  // Hands every frame the file holds to `files`, a stretch at a time. Throws OutputError naming the
  // reason when the spool could not be written or read back (the files would lack frames), or when
  // `keep_going`, asked before each stretch, answers false.
  void Replay(SignalFiles& files, const std::function<bool()>& keep_going = {});

private:
  void Init(const LoadedPatch& loaded);
  [[noreturn]] void Fail(const std::string& what) const;

  const WVEngine& m_patch;
  std::uint64_t m_tail_frames;
  std::vector<std::size_t> m_recordings; // in the order SignalFiles takes their values
  std::vector<std::unique_ptr<SignalReader>> m_readers;
  std::string m_where; // the folder named in messages
  std::FILE* m_file = nullptr;
  std::string m_failure; // why writing the spool failed, once it has
  std::uint64_t m_end = 0;
  std::uint64_t m_spooled = 0; // frames written to the file
  std::uint64_t m_max_frames = UINT64_MAX;
  std::vector<float> m_block;             // one source's block at a time
  std::vector<float> m_interleaved;       // the block as the spool holds it: frame by frame
  std::vector<std::vector<float>> m_tail; // a ring per source: frame f at f % m_tail_frames
};

} // namespace wvhost
