// Corvane: runs the instrument from its project.
#include "app/crash/CrashHandler.h"
#include "app/qt/CorvaneApp.h"
#include "platform/KnownFolders.h"

int main(int argc, char** argv) {
  if (platform::RefuseToStartWithoutHome("corvane")) return 1;
  CCorvaneApp app(argc, argv);
  CCorvaneApp::SetCrashReporterHook([](CCorvaneApp& a) { return crash::InstallCrashReporting(a); });
  app.SetReportOnDemand([] { crash::GenerateCrashReportAndExit(); });
  app.SetProjectPathObserver([](const std::string& path) { crash::SetCrashProjectPath(path); });
  int code = app.Run();
  crash::UninstallCrashHandler();
  return code;
}
