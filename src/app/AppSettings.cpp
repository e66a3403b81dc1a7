#include "app/AppSettings.h"

#include <cstdio>
#include <cstdlib>

#include "appbase/log/LogFile.h"
#include "platform/KnownFolders.h"
#include "platform/Settings.h"

int CSettingsProfile::GetProfileInt(const std::string& section, const std::string& key, int def) {
  return m_settings.GetInt(section, key, def);
}

std::string CSettingsProfile::GetProfileString(const std::string& section, const std::string& key,
                                               const std::string& def) {
  return m_settings.GetString(section, key, def);
}

bool CSettingsProfile::WriteProfileInt(const std::string& section, const std::string& key,
                                       int value) {
  return m_settings.WriteInt(section, key, value);
}

bool CSettingsProfile::WriteProfileString(const std::string& section, const std::string& key,
                                          const std::string& value) {
  return m_settings.WriteString(section, key, value);
}

std::string DefaultLogFolder() {
  auto folder = platform::CommonAppDataFolder() / "Velmar Verizireda" / "Corvane" / "Logs";
  return folder.string() + "/";
}

namespace {

const char* S = kSettingsSection;
const char* C = kCalibrationSection;

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

void ReadSplashSetting(CProfileStore& p, APP_SETTINGS& s) {
  s.EnableSplashScreen = p.GetProfileInt(S, "EnableSplashScreen", 1) == 1;
}

void ReadSettingsSection(CProfileStore& p, APP_SETTINGS& s) {
  ReadSplashSetting(p, s);
  s.EnableCalibrationMode = p.GetProfileInt(S, "EnableCalibrationMode", 0) == 1;
  s.SysLogPath = p.GetProfileString(S, "SysLogpath", DefaultLogFolder());
  s.LoggingLevel = p.GetProfileInt(S, "LoggingLevel", 2);
  s.LogUTCHour = p.GetProfileInt(S, "LogUTCHour", 0);
  s.MaxLogSize = p.GetProfileInt(S, "MaxLogSize", 0x500000);
  s.StartupOption = p.GetProfileString(S, "StartupOption", "");
  if (s.StartupOption.empty()) s.StartupOption = kStartupLoadLast;
  s.LastProjectPath = p.GetProfileString(S, "LastProjectPath", "");
  s.AutoRestartOnCrash = p.GetProfileInt(S, "AutoRestartOnCrash", 0) == 1;
  s.AutoStartSchedule = p.GetProfileInt(S, "AutoStartSchedule", 0) == 1;
  s.SendCrashReport = p.GetProfileString(S, "SendCrashReport", "");
  s.ContactName = p.GetProfileString(S, "ContactName", "");
  s.ContactEmail = p.GetProfileString(S, "ContactEmail", "");
}

void WriteSettingsSection(CProfileStore& p, const APP_SETTINGS& s) {
  p.WriteProfileString(S, "SysLogpath", s.SysLogPath);
  p.WriteProfileInt(S, "LoggingLevel", s.LoggingLevel);
  p.WriteProfileInt(S, "LogUTCHour", s.LogUTCHour);
  p.WriteProfileInt(S, "MaxLogSize", s.MaxLogSize);
  p.WriteProfileString(S, "StartupOption", s.StartupOption);
  p.WriteProfileString(S, "LastProjectPath", s.LastProjectPath);
  p.WriteProfileInt(S, "EnableSplashScreen", s.EnableSplashScreen ? 1 : 0);
  p.WriteProfileInt(S, "EnableCalibrationMode", s.EnableCalibrationMode ? 1 : 0);
  p.WriteProfileInt(S, "AutoRestartOnCrash", s.AutoRestartOnCrash ? 1 : 0);
  p.WriteProfileInt(S, "AutoStartSchedule", s.AutoStartSchedule ? 1 : 0);
  p.WriteProfileString(S, "SendCrashReport", s.SendCrashReport);
  p.WriteProfileString(S, "ContactName", s.ContactName);
  p.WriteProfileString(S, "ContactEmail", s.ContactEmail);
}

void ReadCalibrationSection(CProfileStore& p, APP_SETTINGS& s) {
  s.LightSource = p.GetProfileInt(C, "LightSource", s.LightSource);
  s.VAPort = p.GetProfileInt(C, "VAPort", s.VAPort);
  s.VABaud = p.GetProfileInt(C, "VABaud", s.VABaud);
  s.VADataBits = p.GetProfileInt(C, "VADataBits", s.VADataBits);
  s.VAParity = p.GetProfileInt(C, "VAParity", s.VAParity);
  s.VAStopBits = p.GetProfileInt(C, "VAStopBits", s.VAStopBits);
  s.VAFlowCtrl = p.GetProfileInt(C, "VAFlowCtrl", s.VAFlowCtrl);
  // The GPIB addresses are signed 16-bit values kept as 32-bit numbers.
  s.PSAddr = static_cast<int16_t>(p.GetProfileInt(C, "PSAddr", s.PSAddr));
  s.PSID = p.GetProfileString(C, "PSID", s.PSID);
  s.AmmeterAddr = static_cast<int16_t>(p.GetProfileInt(C, "AmmeterAddr", s.AmmeterAddr));
  s.AmmeterID = p.GetProfileString(C, "AmmeterID", s.AmmeterID);
  s.PSRamp = p.GetProfileInt(C, "PSRamp", s.PSRamp);
  s.PSStabilize = p.GetProfileInt(C, "PSStabilize", s.PSStabilize);
  s.PSMode = p.GetProfileString(C, "PSMode", s.PSMode);
  s.PSVoltage =
      std::strtod(p.GetProfileString(C, "PSVoltage", Format("%.3f", s.PSVoltage)).c_str(), nullptr);
  s.PSCurrent =
      std::strtod(p.GetProfileString(C, "PSCurrent", Format("%.3f", s.PSCurrent)).c_str(), nullptr);
  s.CalFilePath = p.GetProfileString(C, "CalFilePath", s.CalFilePath);
  s.InputFilePath = p.GetProfileString(C, "InputFilePath", s.InputFilePath);
  s.OutputRootPath = p.GetProfileString(C, "OutputRootPath", s.OutputRootPath);
  s.AbsOutSubdirPath = p.GetProfileString(C, "AbsOutSubdirPath", s.AbsOutSubdirPath);
  s.ErrorLogPath = p.GetProfileString(C, "ErrorLogPath", s.ErrorLogPath);
  s.VAMaxSteps = p.GetProfileInt(C, "VAMaxSteps", s.VAMaxSteps);
}

void WriteCalibrationSection(CProfileStore& p, const APP_SETTINGS& s) {
  p.WriteProfileInt(C, "LightSource", s.LightSource);
  p.WriteProfileInt(C, "VAPort", s.VAPort);
  p.WriteProfileInt(C, "VABaud", s.VABaud);
  p.WriteProfileInt(C, "VADataBits", s.VADataBits);
  p.WriteProfileInt(C, "VAParity", s.VAParity);
  p.WriteProfileInt(C, "VAStopBits", s.VAStopBits);
  p.WriteProfileInt(C, "VAFlowCtrl", s.VAFlowCtrl);
  p.WriteProfileInt(C, "PSAddr", s.PSAddr);
  p.WriteProfileString(C, "PSID", s.PSID);
  p.WriteProfileInt(C, "AmmeterAddr", s.AmmeterAddr);
  p.WriteProfileString(C, "AmmeterID", s.AmmeterID);
  p.WriteProfileInt(C, "PSRamp", s.PSRamp);
  p.WriteProfileInt(C, "PSStabilize", s.PSStabilize);
  p.WriteProfileString(C, "PSMode", s.PSMode);
  p.WriteProfileString(C, "PSVoltage", Format("%f", s.PSVoltage));
  p.WriteProfileString(C, "PSCurrent", Format("%f", s.PSCurrent));
  p.WriteProfileString(C, "CalFilePath", s.CalFilePath);
  p.WriteProfileString(C, "InputFilePath", s.InputFilePath);
  p.WriteProfileString(C, "OutputRootPath", s.OutputRootPath);
  p.WriteProfileString(C, "ErrorLogPath", s.ErrorLogPath);
  p.WriteProfileString(C, "AbsOutSubdirPath", s.AbsOutSubdirPath);
  p.WriteProfileInt(C, "VAMaxSteps", s.VAMaxSteps);
}

void CCorvaneCommandLineInfo::ParseParam(const std::string& param) {
  if (param == "calib")
    m_bCalib = true;
  else if (param == "run")
    m_bRun = true;
  else if (param == "debug")
    m_bDebug = true;
}

void CCorvaneCommandLineInfo::Parse(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i] ? argv[i] : "";
    // A flag's "/" or "-" is dropped before the name is looked at.
    if (!arg.empty() && (arg[0] == '/' || arg[0] == '-')) arg.erase(0, 1);
    ParseParam(arg);
  }
}

APP_SETTINGS_EDIT AppSettingsEditFrom(const APP_SETTINGS& s) {
  APP_SETTINGS_EDIT e;
  e.LogLevelName = CLogFile::GetLogLevelName(s.LoggingLevel);
  e.SysLogPath = s.SysLogPath;
  e.LogUTCHour = s.LogUTCHour;
  e.EnableSplashScreen = s.EnableSplashScreen;
  e.StartupOption = s.StartupOption;
  e.AutoRestartOnCrash = s.AutoRestartOnCrash;
  e.SendCrashReport = s.SendCrashReport;
  e.AutoStartSchedule = s.AutoStartSchedule;
  e.ContactName = s.ContactName;
  e.ContactEmail = s.ContactEmail;
  e.EnableCalibrationMode = s.EnableCalibrationMode;
  return e;
}

APP_SETTINGS_APPLIED ApplyAppSettingsEdit(APP_SETTINGS& s, const APP_SETTINGS_EDIT& e) {
  APP_SETTINGS_APPLIED applied;
  applied.LogFolderChanged = e.SysLogPath != s.SysLogPath;
  s.SysLogPath = e.SysLogPath;
  const int level = CLogFile::GetLogLevelIndex(e.LogLevelName);
  s.LoggingLevel = level < 0 ? 2 : level;
  s.EnableSplashScreen = e.EnableSplashScreen;
  s.StartupOption = e.StartupOption;
  s.EnableCalibrationMode = e.EnableCalibrationMode;
  const bool calibrationMode = s.CalibFlag && s.EnableCalibrationMode;
  applied.CalibrationModeChanged = calibrationMode != s.CalibrationMode;
  s.CalibrationMode = calibrationMode;
  s.AutoRestartOnCrash = e.AutoRestartOnCrash;
  s.AutoStartSchedule = e.AutoStartSchedule;
  s.SendCrashReport = e.SendCrashReport;
  s.ContactEmail = e.ContactEmail;
  s.ContactName = e.ContactName;
  s.LogUTCHour = e.LogUTCHour < 0 ? 0 : e.LogUTCHour > 23 ? 23 : e.LogUTCHour;
  return applied;
}
