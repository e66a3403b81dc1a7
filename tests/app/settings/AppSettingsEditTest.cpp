// Taking the "Application Settings" edit back: what the record keeps, and
// what the application does with the log and the settings store.
#include <gtest/gtest.h>

#include "app/AppSettings.h"
#include "app/CorvaneAppCore.h"
#include "appbase/log/LogFile.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Fills four fields and leaves the rest of the edit at its own defaults, so a test sets by hand
// just the fields it judges.
APP_SETTINGS_EDIT Edit(const std::string& folder, const std::string& level = "Normal") {
  APP_SETTINGS_EDIT e;
  e.SysLogPath = folder;
  e.LogLevelName = level;
  e.StartupOption = kStartupNewProject;
  e.SendCrashReport = kDoNotSend;
  return e;
}

// Sends a filled record out to the edit and takes it back into a fresh one. The level is a number
// in the record but a name in the edit, so 3 must become "+ Debug" and then 3 again.
TEST(AppSettingsEdit, RoundTripsThroughTheRecord) {
  APP_SETTINGS s;
  s.SysLogPath = "/var/log/corvane/";
  s.LoggingLevel = 3;
  s.LogUTCHour = 12;
  s.EnableSplashScreen = true;
  s.StartupOption = kStartupNewProject;
  s.AutoRestartOnCrash = true;
  s.SendCrashReport = kDoNotSend;
  s.AutoStartSchedule = true;
  s.ContactName = "Night operator";
  s.ContactEmail = "night@example.org";
  s.EnableCalibrationMode = true;
  const APP_SETTINGS_EDIT e = AppSettingsEditFrom(s);
  EXPECT_EQ(e.LogLevelName, "+ Debug");
  APP_SETTINGS back;
  const APP_SETTINGS_APPLIED applied = ApplyAppSettingsEdit(back, e);
  // The fresh record starts with another folder than "/var/log/corvane/", so taking the edit back
  // counts as a folder change.
  EXPECT_TRUE(applied.LogFolderChanged);
  EXPECT_EQ(back.SysLogPath, s.SysLogPath);
  EXPECT_EQ(back.LoggingLevel, 3);
  EXPECT_EQ(back.LogUTCHour, 12);
  EXPECT_TRUE(back.EnableSplashScreen);
  EXPECT_EQ(back.StartupOption, kStartupNewProject);
  EXPECT_TRUE(back.AutoRestartOnCrash);
  EXPECT_EQ(back.SendCrashReport, kDoNotSend);
  EXPECT_TRUE(back.AutoStartSchedule);
  EXPECT_EQ(back.ContactName, "Night operator");
  EXPECT_EQ(back.ContactEmail, "night@example.org");
  EXPECT_TRUE(back.EnableCalibrationMode);
}

TEST(AppSettingsEdit, DecisionsOfTakingItBack) {
  // The first three rows show that folders are compared as plain text: a changed letter case or a
  // missing final separator is already a change. The others show that the running calibration mode
  // follows the choice when the calib switch is set. Without the switch, enable = true leaves the
  // mode off and reports no change.
  const struct {
    const char* name;
    std::string oldFolder, newFolder;
    bool calibSwitch, wasCalibrating, enable;
    bool folderChanged, calibrating, calibrationChanged;
  } cases[] = {
      {"same folder", "/logs/", "/logs/", false, false, false, false, false, false},
      {"other letter case", "/logs/", "/Logs/", false, false, false, true, false, false},
      {"trailing separator", "/logs/", "/logs", false, false, false, true, false, false},
      {"no calib switch", "/l", "/l", false, false, true, false, false, false},
      {"calib switch, enabled", "/l", "/l", true, false, true, false, true, true},
      {"calib switch, disabled", "/l", "/l", true, true, false, false, false, true},
      {"calib switch, kept on", "/l", "/l", true, true, true, false, true, false},
  };
  for (const auto& c : cases) {
    APP_SETTINGS s;
    s.SysLogPath = c.oldFolder;
    s.CalibFlag = c.calibSwitch;
    s.CalibrationMode = c.wasCalibrating;
    APP_SETTINGS_EDIT e = Edit(c.newFolder);
    e.EnableCalibrationMode = c.enable;
    const auto applied = ApplyAppSettingsEdit(s, e);
    EXPECT_EQ(applied.LogFolderChanged, c.folderChanged) << c.name;
    EXPECT_EQ(s.CalibrationMode, c.calibrating) << c.name;
    EXPECT_EQ(applied.CalibrationModeChanged, c.calibrationChanged) << c.name;
    // The stored choice is separate from the running mode: in the "no calib switch" row it becomes
    // true while CalibrationMode stays false.
    EXPECT_EQ(s.EnableCalibrationMode, c.enable) << c.name << ": stored as chosen";
  }
}

TEST(AppSettingsEdit, LevelAndHourStayWithinWhatTheLogKnows) {
  // A level name is matched without regard to letter case, so "+ debug" gives 3; an unknown or
  // empty name falls back to 2. Hours are held within 0 to 23: 24 becomes 23 and -1 becomes 0.
  const struct {
    const char* level;
    int hour;
    int storedLevel, storedHour;
  } cases[] = {{"Normal", 0, 2, 0},
               {"+ Super Debug", 23, 4, 23},
               {"+ debug", 5, 3, 5},
               {"no such level", 24, 2, 23},
               {"", -1, 2, 0}};
  for (const auto& c : cases) {
    APP_SETTINGS s;
    APP_SETTINGS_EDIT e = Edit("/l", c.level);
    e.LogUTCHour = c.hour;
    ApplyAppSettingsEdit(s, e);
    EXPECT_EQ(s.LoggingLevel, c.storedLevel) << c.level;
    EXPECT_EQ(s.LogUTCHour, c.storedHour) << c.hour;
  }
}

class AppSettingsApplyTest : public ::testing::Test {
 protected:
  // The main log is shared by the whole process, so it is cleared here; otherwise the next test
  // would start with this one's log.
  void TearDown() override { CLogFile::SetMainLog(nullptr); }
  // Creates the folder and returns it with a final "/". As folders are compared as text, two calls
  // with one name must give the same string to count as unchanged.
  std::string Folder(const std::string& name) {
    fs::create_directories(env.root() / name);
    return (env.root() / name).string() + "/";
  }
  // Declared before the application, so its folders and settings store outlive it.
  testing_support::ScopedEnvironment env;
  CCorvaneAppCore app;
};

TEST_F(AppSettingsApplyTest, NewFolderGivesANewLogAtTheConfiguredLevel) {
  // Stored before the edit is applied, so old and new folder are equal and no log is opened.
  app.Settings().SysLogPath = Folder("first");
  app.ApplySettingsEdit(Edit(Folder("first"), "+ Debug"));
  EXPECT_EQ(app.GetLog(), nullptr) << "the same folder opens nothing";
  // Only the folder changes while the level is "+ Debug".
  app.Settings().LoggingLevel = 3;
  ASSERT_FALSE(app.ApplySettingsEdit(Edit(Folder("second"), "+ Debug")));
  auto log = app.GetLog();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->GetLogLevel(), 3);
  EXPECT_EQ(fs::path(log->GetLogFilePath()).parent_path(), env.root() / "second");
  log->LogDebug("first debug line");
  // Brings the line to the file before it is read back.
  log->Flush();
  EXPECT_NE(testing_support::ReadFile(log->GetLogFilePath()).find("first debug line"),
            std::string::npos);

  // The same folder in other letters is another folder to this system.
  fs::create_directories(env.root() / "Second");
  app.ApplySettingsEdit(Edit((env.root() / "Second").string() + "/", "Normal"));
  auto other = app.GetLog();
  EXPECT_NE(other, log);
  EXPECT_EQ(other->GetLogLevel(), 2);
  // The old log stays valid for those that hold it.
  log->LogInfo("still writable");

  // Unchanged folder: the log stays, its level follows.
  app.ApplySettingsEdit(Edit((env.root() / "Second").string() + "/", "+ Super Debug"));
  EXPECT_EQ(app.GetLog(), other);
  EXPECT_EQ(other->GetLogLevel(), 4);
}

TEST_F(AppSettingsApplyTest, SettingsAreWrittenAndTheHourReachesTheLog) {
  APP_SETTINGS_EDIT e = Edit(Folder("logs"), "+ Debug");
  e.LogUTCHour = 6;
  e.ContactName = "Observer";
  e.EnableSplashScreen = false;
  app.ApplySettingsEdit(e);
  auto& store = env.settings();
  // The default of -1 is no value the test expects, so a key that was not written shows up as a
  // failure. Nothing here saves by hand: applying the edit must itself write the store.
  EXPECT_EQ(store.GetInt("Settings", "LoggingLevel", -1), 3);
  EXPECT_EQ(store.GetInt("Settings", "LogUTCHour", -1), 6);
  EXPECT_EQ(store.GetInt("Settings", "EnableSplashScreen", -1), 0);
  EXPECT_EQ(store.GetString("Settings", "SysLogpath", ""), Folder("logs"));
  EXPECT_EQ(store.GetString("Settings", "ContactName", ""), "Observer");
  EXPECT_EQ(store.GetString("Settings", "StartupOption", ""), kStartupNewProject);
  // The log's daily file starts at the new hour without a restart.
  EXPECT_EQ(CLogFile::GetSettingsSource()->GetLogUTCHour(), 6);
}

}  // namespace
