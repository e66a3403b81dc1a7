#include "ui/frame/FrameNotices.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "appbase/log/LogFile.h"
#include "platform/Prompt.h"

namespace {

std::mutex g_launcherLock;
FolderLauncher g_launcher;  // under g_launcherLock

}  // namespace

FolderLauncher SetFolderLauncher(FolderLauncher launcher) {
  std::lock_guard guard(g_launcherLock);
  return std::exchange(g_launcher, std::move(launcher));
}

bool LaunchFolder(const std::string& folder) {
  FolderLauncher launcher;
  {
    std::lock_guard guard(g_launcherLock);
    launcher = g_launcher;
  }
  if (launcher) return launcher(folder);
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

void OpenFolderOrShowPath(const std::string& folder, const FolderLauncher& launch,
                          platform::Prompt& prompt) {
  std::error_code error;
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  if (!folder.empty() && launch && launch(folder)) return;
  prompt.Ask("The log files are in this folder:\n" + folder, "Corvane",
             platform::MB_OK | platform::MB_ICONINFORMATION);
}

void ReportProjectNotOpened(const char* function, const std::string& path,
                            const std::string& reason, CLogFile* log, platform::Prompt& prompt,
                            bool shown) {
  if (log)
    log->LogError("CMainFrame::%s() Could not open the project \"%s\": %s", function, path.c_str(),
                  reason.c_str());
  if (shown) return;
  prompt.Ask("Could not open the project \"" + path + "\".\n" + reason +
                 "\nThe open project stays as it was.",
             "Corvane", platform::MB_OK | platform::MB_ICONERROR);
}
