#pragma once
// What the main window tells the person outside the worker messages: where
// the log folder is when the desktop cannot show it, and a project file that
// could not be opened. The messages go through the program's prompt.
#include <functional>
#include <optional>
#include <string>

#include "app/AppWindows.h"

class CLogFile;
namespace platform {
class Prompt;
}

// Opens a folder in the desktop's file manager; false when there is none.
using FolderLauncher = std::function<bool(const std::string& folder)>;

// The desktop's file manager, or the launcher given here (null puts the
// desktop back); returns the one it replaces.
FolderLauncher SetFolderLauncher(FolderLauncher launcher);
bool LaunchFolder(const std::string& folder);

// Creates the folder when it is missing and opens it; when it cannot be
// opened, shows its path instead.
void OpenFolderOrShowPath(const std::string& folder, const FolderLauncher& launch,
                          platform::Prompt& prompt);

// The project file the person chose could not be read; the open project
// stays. `function` names the command in the log line. With `shown` the
// reading has told the person already (the project's version box): one
// box, so only the log line is written.
void ReportProjectNotOpened(const char* function, const std::string& path,
                            const std::string& reason, CLogFile* log, platform::Prompt& prompt,
                            bool shown = false);

// The file dialogs, remembering the file last chosen to open.
class CChosenPathDialogs final : public IProjectFileDialogs {
 public:
  explicit CChosenPathDialogs(IProjectFileDialogs& dialogs) : m_dialogs(dialogs) {}
  std::optional<std::string> AskOpenPath(const std::string& folder) override {
    return chosen = m_dialogs.AskOpenPath(folder);
  }
  std::optional<std::string> AskSavePath(const std::string& suggested) override {
    return m_dialogs.AskSavePath(suggested);
  }
  std::optional<std::string> chosen;

 private:
  IProjectFileDialogs& m_dialogs;
};

// The status line of a fatal error of the filter wheel's motor.
inline constexpr char kMotorFatalStatus[] =
    "The filter wheel motor reported a fatal error. See System Log for details.\n";
