#pragma once
// What the calibration collection dialog decides: the run files of the next
// calibration run in their order, the output root and error-log folders
// that follow from the first run file, and the checks of OK.
#include <optional>
#include <string>
#include <vector>

// The collection's choices as the calibration settings keep them.
struct CalibrationCollectionChoice {
  std::string InputFilePath;
  std::string OutputRootPath;
  std::string ErrorLogPath;
  // Set by OK when the first run file parses; else the settings keep theirs.
  std::optional<std::string> AbsOutSubdirPath;
};

class CCalibrationCollection {
 public:
  // From the settings' ";"-joined run files.
  explicit CCalibrationCollection(const std::string& inputFilePath);

  const std::vector<std::string>& Entries() const { return m_entries; }

  // The paths not in the list yet (exact, case-sensitive comparison); each
  // one already there adds "File "<path>" already in list!" to `messages`.
  std::vector<std::string> NewPaths(const std::vector<std::string>& chosen,
                                    std::vector<std::string>& messages) const;
  void Append(const std::vector<std::string>& accepted);
  // Each answers the entry to select afterwards; -1 for none. An index
  // outside the list changes nothing.
  int Delete(int index);
  int MoveUp(int index);
  int MoveDown(int index);

  std::string InputFilePath() const;

 private:
  std::vector<std::string> m_entries;
};

// The folders that follow from a run file's root: the root folder beside
// the run file and its "error_log" sub-folder.
struct CalibrationFolders {
  std::string OutputRoot;
  std::string ErrorLog;
};
// Empty `message` and the folders, or the run file could not be read (then
// `message` says so) or parsed (both empty).
std::optional<CalibrationFolders> FoldersFromRunFile(const std::string& runFile,
                                                     std::string& message);
// "<folder>/error_log/".
std::string ErrorLogFolderFor(const std::string& outputRoot);
// A folder field after editing: a path with an extension is cut to its
// folder; a separator is added at the end. Empty stays empty.
std::string NormalizeFolderField(const std::string& text);

// OK's checks in their order; the message of the first that fails, or
// empty when the choice may be stored (then `choice` is complete).
std::string ValidateCollection(const CCalibrationCollection& collection,
                               const std::string& outputRoot, const std::string& errorLog,
                               CalibrationCollectionChoice& choice);
