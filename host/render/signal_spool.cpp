/*
 * Keeps the values of a session's recordings twice: the frames up to a limit in a file, and the
 * latest frames in one ring per recording. Take must be called with consecutive blocks; it reads
 * each block through the readers and feeds both stores. ReadTail serves recent frames from the
 * rings, and Replay reads the file back in stretches and hands them to a SignalFiles. A write
 * error is remembered in m_failure rather than thrown from Take, and Replay throws it.
 */
#include "host/render/signal_spool.h"

#include "host/render/output_dir.h"
#include "host/render/signal_files.h"
#include "host/render/signals.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace wvhost {
namespace fs = std::filesystem;

namespace {

// Frames read back at a time when the spool is replayed.
constexpr std::size_t REPLAY_STRETCH = 4096;

std::string Reason(int error) {
  return std::strerror(error);
}

} // namespace

// The tail holds at least one frame because its length is the divisor of the ring index. A patch
// with nothing to record gets no file.
SignalSpool::SignalSpool(const LoadedPatch& loaded, std::uint64_t tail_frames,
                         const fs::path& folder)
    : m_patch(*loaded.patch), m_tail_frames(std::max<std::uint64_t>(1, tail_frames)) {
  Init(loaded);
  if (m_recordings.empty()) {
    return;
  }
  std::error_code ec;
  const fs::path dir = folder.empty() ? fs::temp_directory_path(ec) : folder;
  m_where = "a temporary file in '" + dir.string() + "'";
  std::string name = (dir / "wvhost-live-XXXXXX").string();
  // mkstemp writes the chosen name over the X's, so name must be writable, and it then holds what
  // unlink needs.
  const int fd = ec ? -1 : ::mkstemp(name.data());
  if (fd < 0) {
    throw OutputError("cannot make " + m_where + " for the live session's recorded signals: " +
                      (ec ? ec.message() : Reason(errno)));
  }
  // Unlinked at once: the file lives as long as the spool holds it open, and no more.
  ::unlink(name.c_str());
  m_file = ::fdopen(fd, "w+b");
  if (m_file == nullptr) {
    // Saved first, since close may change errno.
    const int error = errno;
    ::close(fd);
    throw OutputError("cannot open " + m_where +
                      " for the live session's recorded signals: " + Reason(error));
  }
}

// Takes over the file, which the destructor closes; it must be open for both writing and reading,
// as Replay reads it back.
SignalSpool::SignalSpool(const LoadedPatch& loaded, std::uint64_t tail_frames, std::FILE* file)
    : m_patch(*loaded.patch), m_tail_frames(std::max<std::uint64_t>(1, tail_frames)),
      m_where("the file given"), m_file(file) {
  Init(loaded);
}

SignalSpool::~SignalSpool() {
  if (m_file != nullptr) {
    std::fclose(m_file);
  }
}

// Needs m_patch and m_tail_frames set. m_recordings, m_readers and m_tail share one index.
void SignalSpool::Init(const LoadedPatch& loaded) {
  m_recordings = SignalFiles::SourceRecordings(loaded);
  for (const std::size_t number : m_recordings) {
    const WVRecording& r = m_patch.Recording(number);
    m_readers.push_back(
        std::make_unique<SignalReader>(r, m_patch.GetInstance(r.instance).Pin(r.pin)));
  }
  m_tail.assign(m_recordings.size(), std::vector<float>(static_cast<std::size_t>(m_tail_frames)));
}

void SignalSpool::Take(std::uint64_t first, std::size_t count) {
  assert(first == m_end);
  const std::size_t sources = m_recordings.size();
  if (sources == 0) {
    m_end = first + count;
    return;
  }
  m_block.resize(std::max(m_block.size(), count));
  m_interleaved.resize(std::max(m_interleaved.size(), count * sources));
  for (std::size_t s = 0; s < sources; ++s) {
    m_readers[s]->Read(m_patch.Recording(m_recordings[s]), first, count, first, m_block.data());
    std::vector<float>& ring = m_tail[s];
    for (std::size_t f = 0; f < count; ++f) {
      m_interleaved[f * sources + s] = m_block[f];
      // With a tail of 1000 frames, frame 2500 goes to slot 500 and replaces frame 1500.
      ring[static_cast<std::size_t>((first + f) % m_tail_frames)] = m_block[f];
    }
  }
  // After a failed write the file lacks frames: nothing more goes to it, and the save says why.
  const std::size_t kept =
      m_spooled == first && first < m_max_frames
          ? static_cast<std::size_t>(std::min<std::uint64_t>(count, m_max_frames - first))
          : 0;
  // The file holds an unbroken run from its start: with a limit of 10000, a block of 4096 at frame
  // 8192 keeps 1808 frames, and later blocks start past the limit and keep none.
  if (m_failure.empty() && kept > 0) {
    if (std::fwrite(m_interleaved.data(), sizeof(float) * sources, kept, m_file) != kept) {
      m_failure = Reason(errno);
    }
    m_spooled += kept;
  }
  m_end = first + count;
}

bool SignalSpool::Holds(std::size_t recording) const {
  return std::find(m_recordings.begin(), m_recordings.end(), recording) != m_recordings.end();
}

void SignalSpool::ReadTail(std::size_t recording, std::uint64_t first, std::size_t count,
                           float* out) const {
  assert(first >= TailFrom() && first + count <= m_end);
  const auto at = std::find(m_recordings.begin(), m_recordings.end(), recording);
  assert(at != m_recordings.end());
  const std::vector<float>& ring = m_tail[static_cast<std::size_t>(at - m_recordings.begin())];
  for (std::size_t f = 0; f < count; ++f) {
    out[f] = ring[static_cast<std::size_t>((first + f) % m_tail_frames)];
  }
}

void SignalSpool::Fail(const std::string& what) const {
  throw OutputError("the recorded signals of this session could not be kept in " + m_where + " (" +
                    what + "): they cannot be saved; restart to record anew");
}

// The files must read the same recordings in the same order as the spool, because AddValues
// matches values to sources by position.
void SignalSpool::Replay(SignalFiles& files, const std::function<bool()>& keep_going) {
  const std::size_t sources = m_recordings.size();
  if (sources == 0) {
    return;
  }
  // pread bypasses the stream's buffer, so buffered frames must reach the file first; a full disk
  // may show only here.
  if (m_failure.empty() && std::fflush(m_file) != 0) {
    m_failure = Reason(errno);
  }
  if (!m_failure.empty()) {
    Fail(m_failure);
  }
  // Read with pread, leaving the stream's own position at the end where the next block goes.
  const int fd = ::fileno(m_file);
  std::vector<float> stretch(REPLAY_STRETCH * sources);
  std::vector<std::vector<float>> values(sources, std::vector<float>(REPLAY_STRETCH));
  // These stay valid through the loop because the vectors in values are not resized after this.
  std::vector<const float*> pointers;
  for (const std::vector<float>& v : values) {
    pointers.push_back(v.data());
  }
  for (std::uint64_t first = 0; first < m_spooled; first += REPLAY_STRETCH) {
    if (keep_going && !keep_going()) {
      throw OutputError("the writing of the recorded signals was abandoned");
    }
    // 10000 spooled frames come as 4096, 4096 and 1808.
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(REPLAY_STRETCH, m_spooled - first));
    const std::size_t bytes = count * sources * sizeof(float);
    auto* to = reinterpret_cast<char*>(stretch.data());
    // pread may return fewer bytes than asked, so the loop goes on from done; 0 means the file
    // ended before m_spooled frames.
    for (std::size_t done = 0; done < bytes;) {
      const ::ssize_t got = ::pread(fd, to + done, bytes - done,
                                    static_cast<::off_t>(first * sources * sizeof(float) + done));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        Fail(got < 0 ? "reading it back: " + Reason(errno) : "it ends early");
      }
      done += static_cast<std::size_t>(got);
    }
    for (std::size_t s = 0; s < sources; ++s) {
      for (std::size_t f = 0; f < count; ++f) {
        values[s][f] = stretch[f * sources + s];
      }
    }
    files.AddValues(first, count, pointers);
  }
}

} // namespace wvhost
