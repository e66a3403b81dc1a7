#include "cameras/shared/LibraryFileLog.h"

#include "appbase/log/LogFile.h"

void LogCameraLibraryFile(CLogFile* log, const char* owner, const char* family, bool loaded,
                          const std::string& loadedPath, const std::string& file,
                          const std::string& why) {
  if (!log) return;
  if (!loaded)
    log->LogError("%s Error loading %s%s%s", owner, file.c_str(), why.empty() ? "" : ": ",
                  why.c_str());
  else if (!loadedPath.empty())
    log->LogInfo("%s %s library loaded from %s", owner, family, loadedPath.c_str());
}
