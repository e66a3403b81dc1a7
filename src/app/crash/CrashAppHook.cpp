// Ties the crash reporting to the application: its main log and version.
#include <cstdio>
#include <mutex>
#include <vector>

#include "app/crash/CrashHandler.h"
#include "appbase/log/LogFile.h"
#include "appbase/util/GlobalFunctions.h"

namespace crash {

namespace {
// Errors of the crash reporting met before the program had its log.
std::mutex g_pendingLock;
std::vector<std::string> g_pendingErrors;
}  // namespace

CrashHandlerOptions OptionsForMainLog(std::string version) {
  CrashHandlerOptions o;
  o.version = std::move(version);
  // Asked afresh each time: the settings dialog may replace the main log.
  o.logFilePaths = []() -> std::vector<std::string> {
    auto log = CLogFile::GetMainLog();
    return log ? log->GetLogFilePaths() : std::vector<std::string>{};
  };
  o.flushLog = [] {
    if (auto log = CLogFile::GetMainLog()) log->Flush();
  };
  o.logError = [](const std::string& text) {
    if (auto log = CLogFile::GetMainLog()) {
      log->LogError("%s", text.c_str());
      log->Flush();
      return;
    }
    std::fprintf(stderr, "corvane: %s\n", text.c_str());
    std::lock_guard lock(g_pendingLock);
    g_pendingErrors.push_back(text);
  };
  return o;
}

bool InstallCrashReporting() {
  return InstallCrashHandler(OptionsForMainLog(CGlobalFunctions::GetFileVersion()));
}

void OnMainLogChanged() {
  std::vector<std::string> pending;
  {
    std::lock_guard lock(g_pendingLock);
    pending.swap(g_pendingErrors);
  }
  if (auto log = CLogFile::GetMainLog())
    for (const auto& text : pending) log->LogError("%s", text.c_str());
  // The new log's parts go into a report from now on, not from the next
  // refresh.
  RefreshCrashFiles();
}

}  // namespace crash
