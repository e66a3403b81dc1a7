#include "app/crash/CrashFiles.h"

#include <csignal>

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
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t tab = line.find('\t');
    if (tab == std::string::npos || tab + 1 == line.size()) continue;
    std::string kind = line.substr(0, tab), path = line.substr(tab + 1);
    if (kind == "project")
      list.project = path;
    else if (kind == "log")
      list.logs.push_back(path);
  }
  return list;
}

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
