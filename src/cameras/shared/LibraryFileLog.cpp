#include "cameras/shared/LibraryFileLog.h"

#include "appbase/log/LogFile.h"
#include "cameras/base/CameraContext.h"

void LogCameraLibraryFile(CLogFile* log, const char* owner, bool loaded,
                          const std::string& loadedPath, const std::string& file,
                          const std::string& why) {
  if (!loaded) ReportCameraLibraryNotLoaded(file, why);
  if (!log) return;
  if (!loaded) {
    log->LogError("%s Error loading %s", owner, file.c_str());
    if (!why.empty()) log->LogError("%s %s", owner, why.c_str());
  } else if (!loadedPath.empty()) {
    log->LogInfo("%s Loaded %s", owner, loadedPath.c_str());
  }
}

std::string CameraLibraryNotLoadedLine(const std::string& file, const std::string& why) {
  std::string reason = why;
  // The system's loader starts its reason with the file's name.
  const std::string named = file + ": ";
  if (reason.compare(0, named.size(), named) == 0) reason.erase(0, named.size());
  // Ends with a space: the connect's "Error." may complete the line.
  return "Error loading " + file + (reason.empty() ? "" : ": " + reason) + ". ";
}

void ReportCameraLibraryNotLoaded(const std::string& file, const std::string& why) {
  GetCameraContext()->PostStatusLine(CameraLibraryNotLoadedLine(file, why));
}
