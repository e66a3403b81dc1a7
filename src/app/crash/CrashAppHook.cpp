// Ties the crash reporting to the application: its main log and version.
#include "app/CorvaneAppCore.h"
#include "app/crash/CrashHandler.h"
#include "appbase/log/LogFile.h"
#include "appbase/util/GlobalFunctions.h"

namespace crash {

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
    }
  };
  return o;
}

bool InstallCrashReporting(CCorvaneAppCore& app) {
  if (!InstallCrashHandler(OptionsForMainLog(CGlobalFunctions::GetFileVersion()))) return false;
  if (CCorvaneDoc* doc = app.GetDocument()) SetCrashProjectPath(doc->GetPathName());
  return true;
}

}  // namespace crash
