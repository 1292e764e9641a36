// The output folder of a run. Files are written under temporary names inside the folder and get
// their real names only when the whole run has succeeded, so that a failed run leaves no
// half-written file behind (and no folder it made itself, when that is still empty).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace wvhost {

class OutputError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class OutputFolder {
public:
  // Makes the folder (and its parents) when missing and proves that files can be made in it;
  // throws OutputError naming the folder and the reason otherwise.
  explicit OutputFolder(const std::filesystem::path& folder);
  // Removes every file not yet committed, and the folders this object made (the output folder
  // and any parents it lacked) when the run failed; a folder is removed only while it is empty.
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // A temporary path in the folder for the file `name`, to be written by the caller. Throws
  // OutputError for a name already staged.
  std::string Stage(const std::string& name);
  // Gives every staged file its real name. Checks first that no real name is taken by something
  // that is not a file, so that a refused name fails the run before any file is replaced.
  // Throws OutputError and leaves every file of the folder as it was; the destructor then cleans
  // up.
  void Commit();
  // Real paths of the files committed, in the order they were staged.
  const std::vector<std::filesystem::path>& Written() const { return m_written; }
  const std::filesystem::path& Path() const { return m_folder; }

private:
  struct Staged {
    std::filesystem::path temporary;
    std::filesystem::path real;
    std::filesystem::path previous; // while committing: the earlier run's file, moved aside
  };
  std::filesystem::path m_folder;
  void RemoveMadeFolders();

  bool m_created = false;
  std::vector<std::filesystem::path> m_made; // folders the constructor made, the deepest first
  bool m_committed = false;
  std::vector<Staged> m_staged;
  std::vector<std::filesystem::path> m_written;
};

} // namespace wvhost
