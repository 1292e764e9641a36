#include "host/render/output_dir.h"

#include "host/core/text_rules.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wvhost {
namespace fs = std::filesystem;

namespace {

// The first line of a run's list of files.
constexpr const char* MARKER_HEADER = "wvhost run files";
// The hidden folder of a run inside the folder it writes to, when that keeps files of others.
constexpr const char* IN_PLACE_PREFIX = ".wvhost-stage-";
constexpr const char* RANDOM_PART = "XXXXXX";

// The hidden folder of a run beside the folder it replaces: ".<folder>.wvhost-XXXXXX".
std::string SwapPrefix(const fs::path& target) {
  return "." + target.filename().string().substr(0, 200) + ".wvhost-";
}

bool IsStageName(const std::string& name, const std::string& prefix) {
  return name.size() == prefix.size() + std::strlen(RANDOM_PART) && name.rfind(prefix, 0) == 0;
}

// Takes the lock of a run's hidden folder without waiting: it is free once the run that made the
// folder has ended, however it ended.
int LockFolder(const fs::path& folder, bool wait) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Removes the hidden folders that runs which have ended left in `dir` (killed, or stopped by a
// plug-in that ended the process); the folders of runs still going are locked and stay.
void RemoveLeftovers(const fs::path& dir, const std::string& prefix) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsStageName(name, prefix) || !it->is_directory(ec) || it->is_symlink(ec)) {
      continue;
    }
    const int fd = LockFolder(it->path(), false);
    if (fd >= 0) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
      ::close(fd);
    }
  }
}

// The files a run wrote into `folder`, from its list; none when there is no list.
std::optional<std::set<std::string>> ReadMarker(const fs::path& folder) {
  std::ifstream in(folder / MARKER_NAME);
  std::string line;
  if (!in || !std::getline(in, line) || line != MARKER_HEADER) {
    return std::nullopt;
  }
  std::set<std::string> names;
  while (std::getline(in, line)) {
    if (!line.empty()) {
      names.insert(line);
    }
  }
  return names;
}

// Whether `folder` holds a run's files and nothing else (or nothing at all), so that the whole
// folder may be replaced.
bool HoldsOnlyARun(const fs::path& folder) {
  const std::optional<std::set<std::string>> listed = ReadMarker(folder);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!listed || (name != MARKER_NAME && listed->count(name) == 0)) {
      return false;
    }
  }
  return !ec;
}

struct stat StatOf(const fs::path& p, bool& ok) {
  struct stat st {};
  ok = ::stat(p.c_str(), &st) == 0;
  return st;
}

// Whether a whole folder may be renamed: it is not the current folder of this process (a shell
// standing in it would be left in the removed one) and not a mount point.
bool CanBeRenamed(const fs::path& target) {
  bool ok_target = false;
  bool ok_parent = false;
  bool ok_here = false;
  const struct stat t = StatOf(target, ok_target);
  const struct stat p = StatOf(target.parent_path(), ok_parent);
  const struct stat here = StatOf(".", ok_here);
  if (!ok_target || !ok_parent || t.st_dev != p.st_dev) {
    return false;
  }
  return !(ok_here && here.st_dev == t.st_dev && here.st_ino == t.st_ino);
}

// The mode a folder made now gets: 0777 without the process's umask (read without changing it,
// which another thread could see).
mode_t NewFolderMode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return static_cast<mode_t>(0777 & ~std::stoul(line.substr(6), nullptr, 8));
    }
  }
  return 0755;
}

// rename(2) that neither replaces nor follows: `exchange` swaps the two names in one step.
int RenameAt(const fs::path& from, const fs::path& to, unsigned flags) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
}

} // namespace

int CreateExclusively(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

std::FILE* OpenNewFile(const std::string& path) {
  const int fd = CreateExclusively(path);
  if (fd < 0) {
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

OutputFolder::OutputFolder(const fs::path& folder, OutputMode mode)
    : m_folder(folder), m_add(mode == OutputMode::Add) {
  if (folder.empty()) {
    throw OutputError("output folder: no folder given");
  }
  std::error_code ec;
  fs::path target = fs::absolute(folder, ec).lexically_normal();
  if (!target.has_filename()) {
    target = target.parent_path(); // "out/" is "out"
  }
  const fs::file_status link = fs::symlink_status(target, ec);
  const fs::file_status status = fs::status(target, ec);
  if (fs::is_symlink(link) && !fs::exists(status)) {
    std::error_code ignored;
    throw OutputError(
        "cannot write to output folder " + Quote(folder.string()) + ": it is a symbolic link to " +
        Quote((fs::read_symlink(target, ignored)).string()) + ", which does not exist");
  }
  if (fs::exists(status) && !fs::is_directory(status)) {
    throw OutputError("cannot write to output folder " + Quote(folder.string()) +
                      ": it exists and is not a folder");
  }
  const bool exists = fs::exists(status);
  m_target = exists && fs::is_symlink(link) ? fs::canonical(target, ec) : target;
  if (!exists) {
    // The missing parents, made one at a time so that a failed run takes back exactly those.
    std::vector<fs::path> missing;
    for (fs::path p = m_target.parent_path(); !p.empty() && !fs::exists(fs::symlink_status(p, ec));
         p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) {
        break;
      }
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (!fs::create_directory(*it, ec) || ec) {
        const std::string reason = ec ? ec.message() : "it could not be made";
        RemoveMadeFolders();
        throw OutputError("cannot write to output folder " + Quote(folder.string()) +
                          ": cannot make it: " + reason);
      }
      m_made.insert(m_made.begin(), *it);
    }
  }
  const fs::path parent = m_target.parent_path();
  RemoveLeftovers(parent, SwapPrefix(m_target));
  if (exists) {
    RemoveLeftovers(m_target, IN_PLACE_PREFIX);
  }
  m_in_place = exists && (m_add || !(HoldsOnlyARun(m_target) && CanBeRenamed(m_target)));
  // The hidden folder lies beside the output folder, unless the run is committed a file at a time
  // into a folder that keeps files of others (or lies on a file system of its own). Files added to
  // a folder are staged beside it too, where a swap of the folder by another part of the run
  // cannot take them along.
  bool beside = !m_in_place || (m_add && CanBeRenamed(m_target));
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string stage =
        ((beside ? parent / SwapPrefix(m_target) : m_target / IN_PLACE_PREFIX).string()) +
        RANDOM_PART;
    if (::mkdtemp(stage.data()) != nullptr) {
      m_stage = stage;
      break;
    }
    const int error = errno;
    if (beside && exists) {
      m_in_place = true; // a folder that can be written into, in one that cannot
      beside = false;
      continue;
    }
    RemoveMadeFolders();
    throw OutputError("cannot write to output folder " + Quote(folder.string()) + ": " +
                      (exists ? "" : "cannot make it: ") + std::strerror(error));
  }
  m_stage_lock = LockFolder(m_stage, true);
  // Permissions alone do not tell (root ignores them, a read-only mount does not): make a file.
  const fs::path probe = m_stage / "probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const std::string reason = std::strerror(errno);
    fs::remove_all(m_stage, ec);
    RemoveMadeFolders();
    throw OutputError("cannot write to output folder " + Quote(folder.string()) + ": " + reason);
  }
  ::close(fd);
  ProbeRenames();
  fs::remove(probe, ec);
}

// Some file systems answer renameat2's flags with EINVAL (FUSE ones such as bindfs, NFS, CIFS):
// found out now, before the render, so that the commit takes the form the file system offers. A
// file system that renames nothing at all cannot take a run: refused now, not after the render.
void OutputFolder::ProbeRenames() {
  const fs::path probe = m_stage / "probe";
  const fs::path other = m_stage / "probe-renamed";
  const auto refuse = [&](int error) {
    std::error_code ignored;
    fs::remove_all(m_stage, ignored);
    m_stage.clear();
    ::close(m_stage_lock); // no destructor runs for a constructor that throws
    m_stage_lock = -1;
    RemoveMadeFolders();
    throw OutputError("cannot write to output folder " + Quote(m_folder.string()) +
                      ": its file system cannot rename files: " + std::strerror(error));
  };
  const auto unsupported = [](int error) {
    return error == EINVAL || error == ENOSYS || error == EPERM || error == EOPNOTSUPP;
  };
  if (RenameAt(probe, other, RENAME_NOREPLACE) != 0) {
    if (!unsupported(errno)) {
      refuse(errno);
    }
    m_no_replace = false;
    if (::rename(probe.c_str(), other.c_str()) != 0) {
      refuse(errno);
    }
  }
  const int fd = CreateExclusively(probe.string());
  if (fd < 0) {
    refuse(errno);
  }
  ::close(fd);
  if (RenameAt(probe, other, RENAME_EXCHANGE) != 0) {
    if (!unsupported(errno)) {
      refuse(errno);
    }
    m_exchange = false;
  }
  std::error_code ignored;
  fs::remove(other, ignored);
}

OutputError OutputFolder::Failure(const WriteError& error) const {
  std::string shown = error.Path();
  for (const Staged& s : m_staged) {
    if (s.temporary.string() == error.Path()) {
      shown = (m_folder / s.name).string();
    }
  }
  return OutputError("cannot write " + Quote(shown) + ": " + error.Reason());
}

// Without RENAME_NOREPLACE, a plain rename onto a name checked to be free could replace a folder
// made in between. Instead an empty folder is made at the name exclusively (mkdir fails when
// anything is there) and the hidden folder is renamed onto it: rename(2) replaces a folder only
// while it is empty, in one step. Whatever another program puts into the new folder before the
// rename makes the rename fail (ENOTEMPTY) and is kept; what it can lose is an empty folder that
// it made after removing this run's. A kill between the two steps leaves the empty folder.
bool OutputFolder::TakeNewName() {
  if (m_no_replace) {
    if (RenameAt(m_stage, m_target, RENAME_NOREPLACE) == 0) {
      return true;
    }
    return false;
  }
  if (::mkdir(m_target.c_str(), 0700) != 0) {
    return false;
  }
  if (::rename(m_stage.c_str(), m_target.c_str()) == 0) {
    return true;
  }
  const int error = errno;
  ::rmdir(m_target.c_str()); // only while it is empty: nothing of another program goes
  errno = error;
  return false;
}

OutputFolder::~OutputFolder() {
  std::error_code ec;
  if (!m_stage.empty()) {
    fs::remove_all(m_stage, ec);
  }
  if (m_stage_lock >= 0) {
    ::close(m_stage_lock);
  }
  if (!m_committed) {
    RemoveMadeFolders();
  }
}

void OutputFolder::RemoveMadeFolders() {
  for (const fs::path& p : m_made) {
    std::error_code ec;
    fs::remove(p, ec); // only removes an empty folder: nothing another program put there
  }
  m_made.clear();
}

std::string OutputFolder::Stage(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name == MARKER_NAME ||
      name.find_first_of("/\n") != std::string::npos) {
    throw OutputError("cannot write " + Quote((m_folder / name).string()) + ": not a file name");
  }
  for (const Staged& other : m_staged) {
    if (other.name == name) {
      // Two outputs of one run under one name: the second would silently replace the first.
      throw OutputError("cannot write " + Quote((m_folder / name).string()) + " twice in one run");
    }
  }
  m_staged.push_back({name, m_stage / name, {}});
  return m_staged.back().temporary.string();
}

void OutputFolder::WriteMarker(const fs::path& in, const std::vector<std::string>& names) const {
  const fs::path path = in / MARKER_NAME;
  const int fd = CreateExclusively(path.string());
  if (fd < 0) {
    throw OutputError("cannot write " + Quote(path.string()) + ": " + std::strerror(errno));
  }
  std::string text = std::string(MARKER_HEADER) + "\n";
  for (const std::string& name : names) {
    text += name + "\n";
  }
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (::close(fd) != 0 || !written) {
    throw OutputError("cannot write " + Quote(path.string()) + ": " + std::strerror(errno));
  }
}

bool OutputFolder::Swap() {
  std::vector<std::string> names;
  for (const Staged& s : m_staged) {
    names.push_back(s.name);
  }
  WriteMarker(m_stage, names);
  bool ok = false;
  const struct stat old = StatOf(m_target, ok);
  ::chmod(m_stage.c_str(), ok ? (old.st_mode & 07777) : NewFolderMode());
  // A folder that is not there yet: the run's folder takes its name, unless another run was
  // quicker.
  if (!ok) {
    if (TakeNewName()) {
      m_stage.clear();
      return true;
    }
    if (errno != EEXIST && errno != ENOTEMPTY) {
      throw OutputError("cannot write to output folder " + Quote(m_folder.string()) + ": " +
                        std::strerror(errno));
    }
    if (m_add) {
      return false; // the other part of the run made it meanwhile: these files join its files
    }
  }
  if (!HoldsOnlyARun(m_target) || !CanBeRenamed(m_target)) {
    return false; // something else was put there meanwhile: it stays
  }
  if (!m_exchange) {
    return false; // the earlier run's files are replaced a file at a time
  }
  if (RenameAt(m_stage, m_target, RENAME_EXCHANGE) != 0) {
    if (errno == EINVAL || errno == ENOSYS || errno == EXDEV || errno == EPERM) {
      return false; // a file system that cannot swap two names
    }
    throw OutputError("cannot write to output folder " + Quote(m_folder.string()) + ": " +
                      std::strerror(errno));
  }
  // The earlier run's files now lie in the run's hidden folder, which goes.
  std::error_code ignored;
  fs::remove_all(m_stage, ignored);
  m_stage.clear();
  return true;
}

void OutputFolder::CommitInPlace() {
  for (const Staged& s : m_staged) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(m_target / s.name, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
      throw OutputError("cannot write " + Quote((m_folder / s.name).string()) +
                        ": something that is not a file has that name");
    }
  }
  // All or nothing, and a failure leaves the folder as it was: the files of an earlier run that
  // this one replaces are first moved aside, and are put back when any rename fails.
  const fs::path aside = m_stage / ".aside";
  std::error_code ec;
  fs::create_directory(aside, ec);
  if (ec) {
    throw OutputError("cannot write to output folder " + Quote(m_folder.string()) + ": " +
                      ec.message());
  }
  std::size_t done = 0;
  std::string failure;
  for (; done < m_staged.size(); ++done) {
    Staged& s = m_staged[done];
    const fs::path real = m_target / s.name;
    if (fs::exists(fs::symlink_status(real, ec))) {
      fs::rename(real, aside / s.name, ec);
      if (ec) {
        failure = "cannot write " + Quote((m_folder / s.name).string()) + ": " + ec.message();
        break;
      }
      s.previous = aside / s.name;
    }
    fs::rename(s.temporary, real, ec);
    if (ec) {
      failure = "cannot write " + Quote((m_folder / s.name).string()) + ": " + ec.message();
      break;
    }
  }
  if (!failure.empty()) {
    for (std::size_t i = 0; i <= done && i < m_staged.size(); ++i) {
      Staged& s = m_staged[i];
      std::error_code ignored;
      if (i < done) {
        fs::rename(m_target / s.name, s.temporary, ignored); // removed with the hidden folder
      }
      if (!s.previous.empty()) {
        fs::rename(s.previous, m_target / s.name, ignored);
        s.previous.clear();
      }
    }
    throw OutputError(failure);
  }
  // The earlier run's other files go (or, for files added, stay listed); files the list does not
  // name stay.
  std::vector<std::string> names;
  for (const Staged& s : m_staged) {
    names.push_back(s.name);
  }
  if (const std::optional<std::set<std::string>> earlier = ReadMarker(m_target)) {
    for (const std::string& name : *earlier) {
      std::error_code ignored;
      if (std::find(names.begin(), names.end(), name) != names.end()) {
        continue;
      }
      if (m_add) {
        names.push_back(name);
      } else if (name.find('/') == std::string::npos &&
                 fs::is_regular_file(fs::symlink_status(m_target / name, ignored))) {
        fs::remove(m_target / name, ignored);
      }
    }
  }
  std::error_code ignored;
  fs::remove(m_stage / MARKER_NAME, ignored); // written when a swap was tried first
  WriteMarker(m_stage, names);
  fs::rename(m_stage / MARKER_NAME, m_target / MARKER_NAME, ec);
}

void OutputFolder::Commit() {
  for (const Staged& s : m_staged) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(s.temporary, ec))) {
      throw OutputError("cannot write " + Quote((m_folder / s.name).string()) +
                        ": it was not written");
    }
  }
  if (m_in_place || !Swap()) {
    CommitInPlace();
  }
  for (const Staged& s : m_staged) {
    m_written.push_back(m_folder / s.name);
  }
  m_staged.clear();
  m_committed = true;
}

} // namespace wvhost
