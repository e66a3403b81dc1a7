/*
 * Turns the list of files for a crash report into tab-separated text and back, finds log parts
 * missing from that list, prepares the reports folder and names signals. The functions share no
 * state; the text format is what ties FormatCrashFileList to ParseCrashFileList, so the two must
 * change together.
 */
#include "app/crash/CrashFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "platform/KnownFolders.h"

namespace crash {

static bool Writable(const std::string& path) {
  return !path.empty() && path.find_first_of("\r\n") == std::string::npos;
}

std::string FormatCrashFileList(const CrashFileList& list) {
  std::string text;
  if (Writable(list.project)) text += "project\t" + list.project + "\n";
  for (const auto& log : list.logs)
    if (Writable(log)) text += "log\t" + log + "\n";
  return text;
}

CrashFileList ParseCrashFileList(const std::string& text) {
  CrashFileList list;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a line break is still read.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t tab = line.find('\t');
    // Skips a line with no tab or no path. Only the first tab separates, so a path may itself hold
    // tabs.
    if (tab == std::string::npos || tab + 1 == line.size()) continue;
    std::string kind = line.substr(0, tab), path = line.substr(tab + 1);
    if (kind == "project")
      list.project = path;
    else if (kind == "log")
      list.logs.push_back(path);
  }
  return list;
}

std::vector<std::string> WithLaterLogParts(std::vector<std::string> logs) {
  if (logs.empty()) return logs;
  std::filesystem::path last(logs.back());
  if (last.extension() != ".log") return logs;
  std::string stem = last.stem().string();
  // A name without a part number counts as part 1, so the search begins at "-2".
  int part = 1;
  // "<base>-<n>" is part n; the base itself ends in the time "_%H%M%S".
  if (size_t dash = stem.rfind('-');
      dash != std::string::npos && dash + 1 < stem.size() &&
      stem.find_first_not_of("0123456789", dash + 1) == std::string::npos) {
    // For "run_101500-2.log" part becomes 2 and the stem "run_101500", so the first file looked
    // for is "run_101500-3.log".
    part = std::atoi(stem.c_str() + dash + 1);
    stem.erase(dash);
  }
  for (;;) {
    std::filesystem::path next =
        last.parent_path() / (stem + "-" + std::to_string(++part) + ".log");
    std::error_code ec;
    // Stops at the first gap: with parts 3 and 5 on disk after part 2, only part 3 is added.
    if (!std::filesystem::exists(next, ec)) break;
    logs.push_back(next.string());
  }
  return logs;
}

bool CreateReportsFolder(const std::filesystem::path& folder) {
  if (!folder.has_parent_path() || !platform::CreateFolderWithParents(folder.parent_path()))
    return false;
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  // EEXIST may also mean a plain file of that name, so the type is checked here.
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Any group or other bit triggers the change: 0755 & 077 is 055, so the folder becomes 0700.
  if (st.st_uid == geteuid() && (st.st_mode & 077) != 0) chmod(folder.c_str(), 0700);
  return true;
}

// Returns string literals and allocates nothing, which lets the signal handler call it.
const char* FatalSignalName(int sig) {
  switch (sig) {
    case 0:
      return "none";
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "other";
  }
}

}  // namespace crash
