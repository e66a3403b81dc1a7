/*
 * Keeps the ordered list of run files for a calibration run and works out the folders that go with
 * it. The list is split from one ";"-joined text, edited through index-based calls, and joined
 * again when the choice is stored. New paths take two steps: NewPaths filters and reports, then
 * Append adds what the caller accepted. The first entry matters most, since ValidateCollection
 * reads the absolute output sub-folder from it.
 */
#include "photometry/calibration/CalibrationCollection.h"

#include <algorithm>

#include "appbase/util/PathUtil.h"
#include "photometry/calibration/CalConfigFile.h"
#include "photometry/calibration/CalibrationJobs.h"
#include "photometry/calibration/CalibrationPaths.h"

CCalibrationCollection::CCalibrationCollection(const std::string& inputFilePath)
    : m_entries(SplitInputFilePath(inputFilePath)) {}

std::vector<std::string> CCalibrationCollection::NewPaths(
    const std::vector<std::string>& chosen, std::vector<std::string>& messages) const {
  std::vector<std::string> fresh;
  for (const auto& path : chosen) {
    // Exact text comparison, so two spellings of one file count as different entries.
    if (std::find(m_entries.begin(), m_entries.end(), path) != m_entries.end())
      messages.push_back("File \"" + path + "\" already in list!");
    else
      fresh.push_back(path);
  }
  return fresh;
}

void CCalibrationCollection::Append(const std::vector<std::string>& accepted) {
  m_entries.insert(m_entries.end(), accepted.begin(), accepted.end());
}

int CCalibrationCollection::Delete(int index) {
  const int n = static_cast<int>(m_entries.size());
  if (index < 0 || index >= n) return -1;
  m_entries.erase(m_entries.begin() + index);
  // The entry that moves into the gap is selected, or the new last one: with 3 entries, deleting
  // index 2 gives min(2, 1) = 1. Deleting the only entry gives min(0, -1) = -1, which means no
  // selection.
  return std::min(index, n - 2);
}

int CCalibrationCollection::MoveUp(int index) {
  if (index < 0 || index >= static_cast<int>(m_entries.size())) return -1;
  // The first entry has nowhere to go but stays selected, so repeated clicks are harmless.
  if (index == 0) return 0;
  std::swap(m_entries[index], m_entries[index - 1]);
  return index - 1;
}

int CCalibrationCollection::MoveDown(int index) {
  const int n = static_cast<int>(m_entries.size());
  if (index < 0 || index >= n) return -1;
  if (index == n - 1) return index;
  std::swap(m_entries[index], m_entries[index + 1]);
  return index + 1;
}

std::string CCalibrationCollection::InputFilePath() const {
  return JoinInputFilePath(m_entries);
}

namespace {

// The run file's record; `opened` false when it cannot be read.
bool ParseRunFile(const std::string& runFile, _CALIBRATION_RUN_INFO& info, bool& opened) {
  CCalConfigFile file;
  // Kept apart from the parse result because callers treat an unreadable file and an unparsable
  // one differently.
  opened = file.Open(calibration_paths::NativePath(runFile));
  return opened && file.Parse(info, nullptr);
}

}  // namespace

std::optional<CalibrationFolders> FoldersFromRunFile(const std::string& runFile,
                                                     std::string& message) {
  message.clear();
  _CALIBRATION_RUN_INFO info;
  bool opened = false;
  if (!ParseRunFile(runFile, info, opened)) {
    // A parse failure leaves the message empty, so the caller sees no folders and no text.
    if (!opened) message = "Error opening first calcfg file to get the root path!";
    return std::nullopt;
  }
  CalibrationFolders folders;
  folders.OutputRoot = calibration_paths::ResolveRoot(runFile, info.Root);
  folders.ErrorLog = ErrorLogFolderFor(folders.OutputRoot);
  return folders;
}

std::string ErrorLogFolderFor(const std::string& outputRoot) {
  return CombineFolderPath(outputRoot, "error_log");
}

std::string NormalizeFolderField(const std::string& text) {
  if (text.empty()) return text;
  std::string folder = calibration_paths::NativePath(text);
  // The extension alone decides, the disk is not asked: "out/run.cfg" is cut to its folder "out".
  if (!GetPathExtension(folder).empty()) folder = GetPathFolder(folder);
  return AddTrailingBackslash(folder);
}

std::string ValidateCollection(const CCalibrationCollection& collection,
                               const std::string& outputRoot, const std::string& errorLog,
                               CalibrationCollectionChoice& choice) {
  if (collection.Entries().empty()) return "Please specify at least one input file.";
  if (outputRoot.empty()) return "Please specify an output directory.";
  if (!GetPathExtension(outputRoot).empty())
    return "Output root path should be a directory, not a file!";
  if (errorLog.empty()) return "Please specify an error log directory.";
  if (!GetPathExtension(errorLog).empty())
    return "Error log path should be a directory, not a file!";
  const std::string& first = collection.Entries().front();
  _CALIBRATION_RUN_INFO info;
  bool opened = false;
  const bool parsed = ParseRunFile(first, info, opened);
  // Only an unreadable first file refuses OK. One that opens but does not parse still passes, with
  // AbsOutSubdirPath left empty so that the settings keep theirs. Up to here `choice` is
  // untouched.
  if (!opened) return "Error opening first calcfg file to get the absout_subdir path!";
  choice.InputFilePath = collection.InputFilePath();
  choice.OutputRootPath = outputRoot;
  choice.ErrorLogPath = errorLog;
  choice.AbsOutSubdirPath.reset();
  if (parsed)
    choice.AbsOutSubdirPath =
        calibration_paths::ResolveAbsOutSubdir(first, info.Root, info.AbsOutSubdir);
  return "";
}
