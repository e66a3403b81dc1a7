#include "cameras/shared/LibraryFileLog.h"

#include "appbase/log/LogFile.h"

void LogCameraLibraryFile(CLogFile* log, const char* owner, bool loaded,
                          const std::string& loadedPath, const std::string& file,
                          const std::string& why) {
  if (!log) return;
  if (!loaded) {
    log->LogError("%s Error loading %s", owner, file.c_str());
    if (!why.empty()) log->LogError("%s %s", owner, why.c_str());
  } else if (!loadedPath.empty()) {
    log->LogInfo("%s Loaded %s", owner, loadedPath.c_str());
  }
}
