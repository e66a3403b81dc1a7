// Corvane: runs the instrument from its project.
#include "app/crash/CrashHandler.h"
#include "app/qt/CorvaneApp.h"
#include "platform/InstanceLock.h"
#include "platform/KnownFolders.h"
#include "platform/ProcessSignals.h"
#include "platform/Settings.h"

int main(int argc, char** argv) {
  platform::LetWritesFailAtFileSizeLimit();
  // Without a home folder settings, logs and reports have no private place.
  if (platform::RefuseToStartWithoutHome("corvane")) return 1;
  // Before anything that can crash (Qt's start included), so that every
  // crash leaves a report and, where set, a restart.
  crash::InstallCrashReporting();
  // This instance is its settings store: a crash reporter waiting to
  // restart it, and scripts/run, look for this lock.
  platform::FileLock running(platform::RunningLockPath(platform::Settings::Instance().Path()),
                             platform::FileLock::Kind::Exclusive);
  CCorvaneApp app(argc, argv);
  app.SetLogObserver([] { crash::OnMainLogChanged(); });
  app.SetReportOnDemand([] { crash::GenerateCrashReportAndExit(); });
  app.SetProjectPathObserver([](const std::string& path) { crash::SetCrashProjectPath(path); });
  int code = app.Run();
  crash::UninstallCrashHandler();
  return code;
}
