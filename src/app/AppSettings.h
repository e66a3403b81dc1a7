#pragma once
// The application's settings record and the two sections of the settings
// store it is kept in: "Settings" (log, start-up, crash reporting) and
// "Calibration" (the calibration bench).
#include <cstdint>
#include <memory>
#include <string>

#include "photometry/calibration/CalibrationPaths.h"

namespace platform {
class Settings;
}

// The application profile: numbers and texts of one section, each read
// with a default; reading writes nothing back.
class CProfileStore {
 public:
  virtual ~CProfileStore() = default;
  virtual int GetProfileInt(const std::string& section, const std::string& key, int def) = 0;
  virtual std::string GetProfileString(const std::string& section, const std::string& key,
                                       const std::string& def) = 0;
  virtual bool WriteProfileInt(const std::string& section, const std::string& key, int value) = 0;
  virtual bool WriteProfileString(const std::string& section, const std::string& key,
                                  const std::string& value) = 0;
};

// The profile kept in the program's settings store.
class CSettingsProfile final : public CProfileStore {
 public:
  explicit CSettingsProfile(platform::Settings& settings) : m_settings(settings) {}
  int GetProfileInt(const std::string& section, const std::string& key, int def) override;
  std::string GetProfileString(const std::string& section, const std::string& key,
                               const std::string& def) override;
  bool WriteProfileInt(const std::string& section, const std::string& key, int value) override;
  bool WriteProfileString(const std::string& section, const std::string& key,
                          const std::string& value) override;

 private:
  platform::Settings& m_settings;
};

inline constexpr const char kStartupLoadLast[] = "Load last loaded project";
inline constexpr const char kStartupNewProject[] = "Start a new project";
inline constexpr const char kSendAutomatically[] = "Automatically send";
inline constexpr const char kDoNotSend[] = "Do not send";
inline constexpr int kLightSourceSphereOptics = 1189;
inline constexpr int kLightSourceNone = 1222;

class CManualSettings;

struct APP_SETTINGS {
  std::string SysLogPath;
  int LoggingLevel = 0;
  int LogUTCHour = 0;
  int MaxLogSize = 0;
  std::string StartupOption;
  std::string LastProjectPath;
  bool EnableSplashScreen = false;
  bool EnableCalibrationMode = false;
  bool CalibFlag = false;        // "calib" on the command line
  bool CalibrationMode = false;  // both of the above
  int LightSource = kLightSourceSphereOptics;
  int VAPort = 0;
  int VABaud = 19200;
  int VADataBits = 8;
  int VAParity = 0;
  int VAStopBits = 0;
  int VAFlowCtrl = 0;
  int16_t PSAddr = -1;
  std::string PSID;
  int16_t AmmeterAddr = -1;
  std::string AmmeterID;
  // The Windows default ("C:\\SphereOptics\\SpecRadCal.cal") means nothing
  // here: the same file name in the data folder.
  std::string CalFilePath = calibration_paths::DefaultSphereCalibrationFile();
  int PSRamp = 35;
  int PSStabilize = 0;
  std::string PSMode = "Constant Current";
  double PSVoltage = 0.0;
  double PSCurrent = 0.0;
  std::string InputFilePath;
  std::string OutputRootPath;
  std::string ErrorLogPath;
  std::string AbsOutSubdirPath;
  int VAMaxSteps = -1;
  // Manual (element "AcquireSettings") and continuous ("ContinuousSettings")
  // acquisition; their owner is not part of this build yet.
  std::shared_ptr<CManualSettings> AcquireSettings;
  std::shared_ptr<CManualSettings> ContinuousSettings;
  bool AutoRestartOnCrash = false;
  bool AutoStartSchedule = false;
  std::string SendCrashReport;
  std::string ContactName;
  std::string ContactEmail;
  bool DebugFlag = false;  // "debug" on the command line
};

// What the "Application Settings" dialog edits, filled from the record
// before it runs and taken back after OK.
struct APP_SETTINGS_EDIT {
  std::string LogLevelName;  // "Normal", "+ Debug" or "+ Super Debug"
  std::string SysLogPath;
  int LogUTCHour = 0;
  bool EnableSplashScreen = false;
  std::string StartupOption;
  bool AutoRestartOnCrash = false;
  std::string SendCrashReport;
  bool AutoStartSchedule = false;
  std::string ContactName;
  std::string ContactEmail;
  bool EnableCalibrationMode = false;
};

APP_SETTINGS_EDIT AppSettingsEditFrom(const APP_SETTINGS& s);

// What taking an edit back changed, for the caller to act on.
struct APP_SETTINGS_APPLIED {
  bool LogFolderChanged = false;  // exact, case-sensitive comparison
  bool CalibrationModeChanged = false;
};

// Takes the edited values into the record. Calibration mode is on only
// when "calib" was given and the edit enables it; a level name that is not
// one of the log's becomes "Normal", an hour outside 0 to 23 the nearest
// of them.
APP_SETTINGS_APPLIED ApplyAppSettingsEdit(APP_SETTINGS& s, const APP_SETTINGS_EDIT& edit);

inline constexpr const char kSettingsSection[] = "Settings";
inline constexpr const char kCalibrationSection[] = "Calibration";

// The log folder when "SysLogpath" is missing: "Velmar Verizireda/Corvane/Logs"
// under the common application-data folder, with a trailing separator.
std::string DefaultLogFolder();

// Reads the value "EnableSplashScreen" alone (it is needed before the rest).
void ReadSplashSetting(CProfileStore& profile, APP_SETTINGS& s);
// Reads the rest of "Settings"; an empty "StartupOption" becomes
// "Load last loaded project".
void ReadSettingsSection(CProfileStore& profile, APP_SETTINGS& s);
void WriteSettingsSection(CProfileStore& profile, const APP_SETTINGS& s);
// Each value's default is the field's current value.
void ReadCalibrationSection(CProfileStore& profile, APP_SETTINGS& s);
void WriteCalibrationSection(CProfileStore& profile, const APP_SETTINGS& s);

// The command line: exactly "calib", "run" and "debug" (case-sensitive,
// with or without a leading "/" or "-") count; anything else, a file name
// too, is ignored.
class CCorvaneCommandLineInfo {
 public:
  void ParseParam(const std::string& param);
  void Parse(int argc, const char* const* argv);
  bool m_bCalib = false;
  bool m_bRun = false;
  bool m_bDebug = false;
};
