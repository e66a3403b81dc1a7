// Corvane: runs the instrument from its project.
#include "app/crash/CrashHandler.h"
#include "app/qt/CorvaneApp.h"

int main(int argc, char** argv) {
  CCorvaneApp app(argc, argv);
  CCorvaneApp::SetCrashReporterHook([](CCorvaneApp& a) { return crash::InstallCrashReporting(a); });
  app.SetReportOnDemand([] { crash::GenerateCrashReportAndExit(); });
  app.SetProjectPathObserver([](const std::string& path) { crash::SetCrashProjectPath(path); });
  int code = app.Run();
  crash::UninstallCrashHandler();
  return code;
}
