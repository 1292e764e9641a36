#include "host/render/output_dir.h"

#include "host/core/text_rules.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace wvhost {
namespace fs = std::filesystem;

namespace {

// A name that no run writes and that sorts out of sight: a leading dot and the process id.
fs::path TemporaryName(const fs::path& folder, const std::string& name) {
  return folder / ("." + name + ".tmp-" + std::to_string(::getpid()));
}

} // namespace

OutputFolder::OutputFolder(const fs::path& folder) : m_folder(folder) {
  if (folder.empty()) {
    throw OutputError("output folder: no folder given");
  }
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) {
      throw OutputError("cannot write to output folder " + Quote(folder.string()) +
                        ": it exists and is not a folder");
    }
  } else {
    // Every folder made here, the deepest first, so that a failed run can take them all back.
    for (fs::path p = fs::absolute(folder, ec); !p.empty() && !fs::exists(p, ec);
         p = p.parent_path()) {
      m_made.push_back(p);
      if (p == p.parent_path()) {
        break;
      }
    }
    fs::create_directories(folder, ec);
    if (ec) {
      RemoveMadeFolders();
      throw OutputError("cannot write to output folder " + Quote(folder.string()) +
                        ": cannot make it: " + ec.message());
    }
    m_created = true;
  }
  // Permissions alone do not tell (root ignores them, a read-only mount does not): make a file.
  const fs::path probe = TemporaryName(folder, "probe");
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) {
    const std::string reason = std::strerror(errno);
    RemoveMadeFolders();
    throw OutputError("cannot write to output folder " + Quote(folder.string()) + ": " + reason);
  }
  ::close(fd);
  fs::remove(probe, ec);
}

OutputFolder::~OutputFolder() {
  std::error_code ec;
  for (const Staged& s : m_staged) {
    fs::remove(s.temporary, ec);
  }
  if (m_created && !m_committed) {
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
  Staged s{TemporaryName(m_folder, name), m_folder / name, {}};
  for (const Staged& other : m_staged) {
    if (other.real == s.real) {
      // Two outputs of one run under one name: the second would silently replace the first.
      throw OutputError("cannot write " + Quote(s.real.string()) + " twice in one run");
    }
  }
  m_staged.push_back(s);
  return s.temporary.string();
}

void OutputFolder::Commit() {
  for (const Staged& s : m_staged) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(s.real, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
      throw OutputError("cannot write " + Quote(s.real.string()) +
                        ": something that is not a file has "
                        "that name");
    }
    if (!fs::exists(s.temporary, ec)) {
      throw OutputError("cannot write " + Quote(s.real.string()) + ": it was not written");
    }
  }
  // All or nothing, and a failure leaves the folder as it was: the files of an earlier run that
  // this one replaces are first moved aside, and are put back when any rename fails.
  std::size_t done = 0;
  std::string failure;
  for (; done < m_staged.size(); ++done) {
    Staged& s = m_staged[done];
    std::error_code ec;
    if (fs::exists(fs::symlink_status(s.real, ec))) {
      const fs::path aside = TemporaryName(m_folder, s.real.filename().string() + ".old");
      fs::rename(s.real, aside, ec);
      if (ec) {
        failure = "cannot write " + Quote(s.real.string()) + ": " + ec.message();
        break;
      }
      s.previous = aside;
    }
    fs::rename(s.temporary, s.real, ec);
    if (ec) {
      failure = "cannot write " + Quote(s.real.string()) + ": " + ec.message();
      break;
    }
  }
  if (!failure.empty()) {
    for (std::size_t i = 0; i <= done && i < m_staged.size(); ++i) {
      Staged& s = m_staged[i];
      std::error_code ignored;
      if (i < done) {
        fs::rename(s.real, s.temporary, ignored); // removed with the other temporaries
      }
      if (!s.previous.empty()) {
        fs::rename(s.previous, s.real, ignored);
        s.previous.clear();
      }
    }
    throw OutputError(failure);
  }
  for (const Staged& s : m_staged) {
    std::error_code ignored;
    if (!s.previous.empty()) {
      fs::remove(s.previous, ignored);
    }
    m_written.push_back(s.real);
  }
  m_staged.clear();
  m_committed = true;
}

} // namespace wvhost
