#pragma once
// The log lines that say which vendor library file a driver runs on, or
// which file could not be loaded and why; the latter also as a line of the
// window's status list (the camera context's).
#include <string>

class CLogFile;

// `loaded`: the library object is there; `loadedPath` the file mapped
// (empty for an object a test installed: nothing is logged); `file` the file
// asked for and `why` the loader's reason when it is not there.
void LogCameraLibraryFile(CLogFile* log, const char* owner, bool loaded,
                          const std::string& loadedPath, const std::string& file,
                          const std::string& why);

// The status line of a library that cannot be loaded: "Error loading
// <file>: <reason>", the loader's reason without its own copy of the name.
std::string CameraLibraryNotLoadedLine(const std::string& file, const std::string& why);
// Posts that line to the camera context's status list.
void ReportCameraLibraryNotLoaded(const std::string& file, const std::string& why);
