// The output folder of a run. A run's files are written into a hidden folder of its own, made
// with an unpredictable name that nobody else can write into, and the whole set takes the place of
// the earlier run's set only when every file is written: the folder holds one run, the earlier or
// the new one, at every moment, even when the process is killed halfway (a folder swapped in one
// rename). A run leaves nothing behind when it fails, and the next run into the same folder
// removes what a killed one left.
//
// The folder names the files of the run that wrote it in a hidden list (MARKER_NAME). A folder
// that holds anything else (files of other programs, or of a tool from before the list) keeps it:
// there the run's files are renamed in one at a time, the earlier run's listed files are removed,
// and only the moment of a kill can leave a mix.
#pragma once

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace wvhost {

class OutputError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A file that could not be written, as a writer names it: the path it was given, what it was
// doing ("cannot write PNG") and why, in the system's words where the system said why ("No space
// left on device"). A staged file's path lies in the run's hidden folder: OutputFolder::Failure
// names the file the user asked for instead.
class WriteError : public std::runtime_error {
public:
  WriteError(const std::string& path, const std::string& doing, const std::string& reason)
      : std::runtime_error(path + ": " + doing + ": " + reason), m_path(path), m_reason(reason) {}
  const std::string& Path() const { return m_path; }
  const std::string& Reason() const { return m_reason; }

private:
  std::string m_path;
  std::string m_reason;
};

// The list of a run's files inside its folder.
inline constexpr const char* MARKER_NAME = ".wvhost-run";

// Creates `path` for writing, never through a link and never over a file that exists: answers
// the file descriptor, or -1 with errno set.
int CreateExclusively(const std::string& path);
// The same as a stream open for writing ("wb"), or null with errno set.
std::FILE* OpenNewFile(const std::string& path);

// Replace: the run's files take the place of the earlier run's set. Add: they join the files of
// the folder (a second part of a run committed on its own, such as a save's signals after its
// patch files), and the folder's list names both.
enum class OutputMode { Replace, Add };

class OutputFolder {
public:
  // Makes the missing parents of the folder and the run's hidden folder and proves that files
  // can be made there; removes what killed runs into the same folder left. Throws OutputError
  // naming the folder and the reason.
  explicit OutputFolder(const std::filesystem::path& folder, OutputMode mode = OutputMode::Replace);
  // Removes the run's hidden folder and the parents this object made, when the run failed; a
  // parent is removed only while it is empty.
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // A path for the file `name` among the run's files, to be created by the caller (with
  // CreateExclusively, or by any writer: nobody else can write there). Throws OutputError for a
  // name already staged or one that is no plain file name.
  std::string Stage(const std::string& name);
  // Puts the run's files in place of the earlier run's. Checks first that every staged file was
  // written and, where the folder keeps other files, that no real name is taken by something
  // that is not a file. Throws OutputError and leaves the folder as it was; the destructor then
  // cleans up.
  void Commit();
  // A writer's failure on a staged file as the failure of the file in the folder: "cannot write
  // 'out/signals.png': No space left on device".
  OutputError Failure(const WriteError& error) const;
  // Real paths of the files committed, in the order they were staged.
  const std::vector<std::filesystem::path>& Written() const { return m_written; }
  const std::filesystem::path& Path() const { return m_folder; }

private:
  struct Staged {
    std::string name;
    std::filesystem::path temporary;
    std::filesystem::path previous; // while committing in place: the earlier run's file, aside
  };
  void RemoveMadeFolders();
  void WriteMarker(const std::filesystem::path& in, const std::vector<std::string>& names) const;
  void ProbeRenames();  // what the file system of the hidden folder offers
  bool Swap();          // false when the folder cannot be swapped after all
  bool TakeNewName();   // renames the hidden folder to the folder's name, never replacing one
  void CommitInPlace(); // the folder keeps files of others

  std::filesystem::path m_folder;            // as given
  std::filesystem::path m_target;            // the folder itself, absolute, links resolved
  std::filesystem::path m_stage;             // the run's hidden folder
  int m_stage_lock = -1;                     // held open and locked while this run lives
  bool m_in_place = false;                   // committed a file at a time, not swapped
  bool m_no_replace = true;                  // the file system offers RENAME_NOREPLACE
  bool m_exchange = true;                    // and RENAME_EXCHANGE
  bool m_add = false;                        // OutputMode::Add
  std::vector<std::filesystem::path> m_made; // parents made by the constructor, deepest first
  bool m_committed = false;
  std::vector<Staged> m_staged;
  std::vector<std::filesystem::path> m_written;
};

} // namespace wvhost
