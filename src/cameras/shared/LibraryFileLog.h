#pragma once
// The log lines that say which vendor library file a driver runs on, or
// which file could not be loaded and why.
#include <string>

class CLogFile;

// `loaded`: the library object is there; `loadedPath` the file mapped
// (empty for an object a test installed: nothing is logged); `file` the file
// asked for and `why` the loader's reason when it is not there.
void LogCameraLibraryFile(CLogFile* log, const char* owner, bool loaded,
                          const std::string& loadedPath, const std::string& file,
                          const std::string& why);
