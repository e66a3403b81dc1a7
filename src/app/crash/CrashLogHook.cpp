// Ties the crash reporting to the application's main log.
#include "app/crash/CrashHandler.h"

#if __has_include("app/log/LogFile.h")
#include "app/log/LogFile.h"

namespace crash {

CrashHandlerOptions OptionsForLog(const std::shared_ptr<CLogFile>& log, std::string version) {
  CrashHandlerOptions o;
  o.version = std::move(version);
  // The callbacks hold the log weakly, so these options do not keep it alive. Once the log is
  // gone, the path list comes back empty and errors are dropped.
  std::weak_ptr<CLogFile> weak = log;
  o.logFilePaths = [weak]() -> std::vector<std::string> {
    auto l = weak.lock();
    if (!l) return {};
    std::vector<std::string> paths;
    for (const auto& p : l->GetLogFilePaths()) paths.emplace_back(p);
    return paths;
  };
  o.logError = [weak](const std::string& text) {
    if (auto l = weak.lock()) {
      l->LogError("%s", text.c_str());
      // Flushed at once, so the error does not wait for a later flush.
      l->Flush();
    }
  };
  return o;
}

}  // namespace crash
#endif
