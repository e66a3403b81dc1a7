#pragma once
// A host for the project document without an application: it makes
// instruments through the factory and keeps what the document tells it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/AppWindows.h"
#include "app/project/CorvaneDoc.h"
#include "app/project/RecentFileList.h"
#include "hardware/instrument/InstrumentBase.h"
#include "hardware/instrument/InstrumentFactory.h"
#include "support/TestSupport.h"

class FakeHost : public CProjectHost {
 public:
  FakeHost() : profile(platform::Settings::Instance()), recent(profile) {}
  bool IsCalibrationMode() override { return calibrationMode; }
  void CreateInstrument(int type, int version) override {
    created.push_back({type, version});
    theInstrument.Reset();
    theInstrument.Set(MakeInstrument(type, version, nullptr));
  }
  std::shared_ptr<CLogFile> GetLog() override { return log; }
  IMainFrame* GetMainFrame() override { return nullptr; }
  void SetLastProjectPath(const std::string& path) override { lastProjectPath = path; }
  std::string GetLastProjectPath() override { return lastProjectPath.value_or(""); }
  CRecentFileList* GetRecentFiles() override { return &recent; }

  bool calibrationMode = false;
  std::shared_ptr<CLogFile> log;
  std::vector<std::pair<int, int>> created;
  std::optional<std::string> lastProjectPath;
  CSettingsProfile profile;
  CRecentFileList recent;
};

// File dialogs that answer from the test.
class FakeDialogs : public IProjectFileDialogs {
 public:
  std::optional<std::string> AskOpenPath(const std::string& folder) override {
    openFolders.push_back(folder);
    return openPath;
  }
  std::optional<std::string> AskSavePath(const std::string&) override { return savePath; }
  std::optional<std::string> openPath, savePath;
  std::vector<std::string> openFolders;  // where each open dialog started
};

inline std::string ProjectXml(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<Settings>" + body + "</Settings>\n";
}
