#pragma once
// The small file through which the running program tells the reporter what
// to collect: the project file and the parts of the main log. The program
// rewrites it when the list changes, so the crash handler never builds it.
#include <filesystem>
#include <string>
#include <vector>

namespace crash {

struct CrashFileList {
  std::string project;            // empty when the project was never saved
  std::vector<std::string> logs;  // parts of the main log, in order
};

// One "project\t<path>" line and one "log\t<path>" line per part; a path
// holding a line break cannot be written and is left out.
std::string FormatCrashFileList(const CrashFileList& list);
CrashFileList ParseCrashFileList(const std::string& text);

// The log parts with the further parts found on disk after the last one
// ("<base>-2.log", "<base>-3.log", ...): a part begun in the last moments
// before a crash may not have reached the list yet.
std::vector<std::string> WithLaterLogParts(std::vector<std::string> logs);

// Creates the reports folder (with its parents) for this user alone
// (0700): reports hold the project, the logs and the settings. A folder
// of this user's made earlier is made private too. True when it exists.
bool CreateReportsFolder(const std::filesystem::path& folder);

// "SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL", "SIGABRT"; "none" for 0 (a report
// on demand). Async-signal-safe.
const char* FatalSignalName(int sig);

}  // namespace crash
