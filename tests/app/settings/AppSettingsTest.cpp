/*
 * Checks how the application's settings move between a profile and the APP_SETTINGS record, and
 * which command-line words count as flags. A read function fills the record from one section and a
 * write function puts the record back, so a value that was normalised on reading is stored in its
 * new form. Most tests use a profile in memory that logs its accesses, which lets them compare key
 * order and stored text exactly. The test of the defaults uses the settings store of a scoped
 * environment, and the command-line test needs no profile at all.
 */
#include <gtest/gtest.h>

#include <map>
#include <variant>

#include "app/AppSettings.h"
#include "support/TestSupport.h"

namespace {

// A profile that keeps the values of one run in memory and records every
// read and write in order.
class RecordingProfile : public CProfileStore {
 public:
  using Value = std::variant<int, std::string>;
  int GetProfileInt(const std::string& section, const std::string& key, int def) override {
    // Recorded before the lookup, so a key that is missing still counts as read. The order test
    // depends on this, as it starts with an empty map.
    reads.push_back(section + "/" + key);
    auto it = values.find(section + "/" + key);
    // A value of the other type makes std::get throw, so a key stored as text but read as a number
    // fails the test and does not quietly give the default.
    return it != values.end() ? std::get<int>(it->second) : def;
  }
  std::string GetProfileString(const std::string& section, const std::string& key,
                               const std::string& def) override {
    reads.push_back(section + "/" + key);
    auto it = values.find(section + "/" + key);
    return it != values.end() ? std::get<std::string>(it->second) : def;
  }
  bool WriteProfileInt(const std::string& section, const std::string& key, int value) override {
    writes.push_back(section + "/" + key);
    // Replaces the value in place, so a later read sees the last write, while the list of writes
    // keeps repeated keys.
    values[section + "/" + key] = value;
    return true;
  }
  bool WriteProfileString(const std::string& section, const std::string& key,
                          const std::string& value) override {
    writes.push_back(section + "/" + key);
    values[section + "/" + key] = value;
    return true;
  }
  // Keyed by "section/key", the same text that the two lists hold.
  std::map<std::string, Value> values;
  std::vector<std::string> reads, writes;
};

// Turns bare keys into the recorded form: "LoggingLevel" under "Settings" becomes
// "Settings/LoggingLevel".
std::vector<std::string> Prefixed(const std::string& section, std::vector<std::string> keys) {
  for (auto& k : keys) k = section + "/" + k;
  return keys;
}

TEST(AppSettings, NoStoreGivesTheDefaults) {
  testing_support::ScopedEnvironment env;
  CSettingsProfile profile(env.settings());
  APP_SETTINGS s;
  ReadSettingsSection(profile, s);
  EXPECT_TRUE(s.EnableSplashScreen);
  EXPECT_FALSE(s.EnableCalibrationMode);
  EXPECT_EQ(s.LoggingLevel, 2);
  EXPECT_EQ(s.LogUTCHour, 0);
  // Five times 1024 times 1024, the same number as the 0x500000 checked further down.
  EXPECT_EQ(s.MaxLogSize, 5242880);
  EXPECT_EQ(s.StartupOption, "Load last loaded project");
  EXPECT_EQ(s.LastProjectPath, "");
  // The default log folder lies under the environment's data folder and ends with a separator.
  EXPECT_EQ(s.SysLogPath, (env.root() / "data" / "Velmar Verizireda/Corvane/Logs/").string());
  EXPECT_FALSE(s.AutoRestartOnCrash);
  EXPECT_EQ(s.SendCrashReport, "");

  ReadCalibrationSection(profile, s);
  EXPECT_EQ(s.LightSource, 1189);
  EXPECT_EQ(s.VABaud, 19200);
  EXPECT_EQ(s.PSAddr, -1);
  EXPECT_EQ(s.CalFilePath,
            (env.root() / "data" / "Velmar Verizireda/Corvane/SpecRadCal.cal").string());
  EXPECT_EQ(s.PSMode, "Constant Current");
  EXPECT_EQ(s.VAMaxSteps, -1);
  // Reading wrote nothing.
  EXPECT_TRUE(env.settings().Keys("Settings").empty());
  EXPECT_TRUE(env.settings().Keys("Calibration").empty());
}

// Reading and writing keep different orders, so each has its own list. "Settings" is read with the
// two switches first but written with the log values first; in "Calibration", AbsOutSubdirPath
// comes before ErrorLogPath when read and after it when written. A new key has to be added to both
// lists.
TEST(AppSettings, SectionsReadAndWriteInTheirOrders) {
  RecordingProfile p;
  APP_SETTINGS s;
  ReadSettingsSection(p, s);
  EXPECT_EQ(p.reads,
            Prefixed("Settings", {"EnableSplashScreen", "EnableCalibrationMode", "SysLogpath",
                                  "LoggingLevel", "LogUTCHour", "MaxLogSize", "StartupOption",
                                  "LastProjectPath", "AutoRestartOnCrash", "AutoStartSchedule",
                                  "SendCrashReport", "ContactName", "ContactEmail"}));
  WriteSettingsSection(p, s);
  EXPECT_EQ(p.writes, Prefixed("Settings",
                               {"SysLogpath", "LoggingLevel", "LogUTCHour", "MaxLogSize",
                                "StartupOption", "LastProjectPath", "EnableSplashScreen",
                                "EnableCalibrationMode", "AutoRestartOnCrash", "AutoStartSchedule",
                                "SendCrashReport", "ContactName", "ContactEmail"}));
  // Clears the two lists so that the next comparisons see "Calibration" alone; the stored values
  // stay.
  p.reads.clear();
  p.writes.clear();
  ReadCalibrationSection(p, s);
  EXPECT_EQ(p.reads,
            Prefixed("Calibration",
                     {"LightSource",  "VAPort",        "VABaud",         "VADataBits",
                      "VAParity",     "VAStopBits",    "VAFlowCtrl",     "PSAddr",
                      "PSID",         "AmmeterAddr",   "AmmeterID",      "PSRamp",
                      "PSStabilize",  "PSMode",        "PSVoltage",      "PSCurrent",
                      "CalFilePath",  "InputFilePath", "OutputRootPath", "AbsOutSubdirPath",
                      "ErrorLogPath", "VAMaxSteps"}));
  WriteCalibrationSection(p, s);
  EXPECT_EQ(p.writes, Prefixed("Calibration", {"LightSource",    "VAPort",       "VABaud",
                                               "VADataBits",     "VAParity",     "VAStopBits",
                                               "VAFlowCtrl",     "PSAddr",       "PSID",
                                               "AmmeterAddr",    "AmmeterID",    "PSRamp",
                                               "PSStabilize",    "PSMode",       "PSVoltage",
                                               "PSCurrent",      "CalFilePath",  "InputFilePath",
                                               "OutputRootPath", "ErrorLogPath", "AbsOutSubdirPath",
                                               "VAMaxSteps"}));
}

TEST(AppSettings, ValuesAsStored) {
  RecordingProfile p;
  p.values["Settings/EnableSplashScreen"] = 2;  // only 1 counts as on
  p.values["Settings/StartupOption"] = std::string("Start a new project");
  p.values["Calibration/PSVoltage"] = std::string("12.3456789");
  p.values["Calibration/AmmeterAddr"] = 0x1FFFF;  // kept in 16 bits
  APP_SETTINGS s;
  ReadSettingsSection(p, s);
  ReadCalibrationSection(p, s);
  EXPECT_FALSE(s.EnableSplashScreen);
  EXPECT_EQ(s.StartupOption, "Start a new project");
  // Reading keeps the full precision of the text; it is the write below that rounds to six
  // decimals.
  EXPECT_DOUBLE_EQ(s.PSVoltage, 12.3456789);
  // The low 16 bits of 0x1FFFF are 0xFFFF, which is -1 as a signed 16-bit number.
  EXPECT_EQ(s.AmmeterAddr, -1);

  WriteSettingsSection(p, s);
  WriteCalibrationSection(p, s);
  // The 2 was read as off, so writing the record back replaces it with 0.
  EXPECT_EQ(std::get<int>(p.values["Settings/EnableSplashScreen"]), 0);
  EXPECT_EQ(std::get<std::string>(p.values["Calibration/PSVoltage"]), "12.345679");
  EXPECT_EQ(std::get<std::string>(p.values["Calibration/PSCurrent"]), "0.000000");
  EXPECT_EQ(std::get<int>(p.values["Calibration/PSAddr"]), -1);  // 0xFFFFFFFF
  EXPECT_EQ(std::get<int>(p.values["Settings/MaxLogSize"]), 0x500000);
}

TEST(AppSettings, MissingVoltageDefaultsToTheCurrentValue) {
  RecordingProfile p;
  APP_SETTINGS s;
  // Set before the read, because the default is made from the record: 1.23456 becomes the text
  // "1.235", which is then parsed back, so a read without a stored value still rounds the field.
  s.PSVoltage = 1.23456;
  ReadCalibrationSection(p, s);
  EXPECT_DOUBLE_EQ(s.PSVoltage, 1.235);  // the default text is "%.3f"
}

TEST(CommandLine, OnlyTheThreeFlagsCount) {
  struct Case {
    std::vector<const char*> args;
    bool calib, run, debug;
  };
  // One leading "-" or "/" is optional, and what follows must be the whole flag in small letters.
  // "--run" has a dash too many, "runs" is longer than the flag, and a lone "/" names none.
  // Project paths pass without setting a flag.
  const Case cases[] = {
      {{"corvane"}, false, false, false},
      {{"corvane", "calib"}, true, false, false},
      {{"corvane", "/calib", "-run"}, true, true, false},
      {{"corvane", "-debug"}, false, false, true},
      {{"corvane", "CALIB", "Run", "/Debug"}, false, false, false},
      {{"corvane", "/home/obs/project.crv", "project.crv"}, false, false, false},
      {{"corvane", "--run", "runs", "/"}, false, false, false},
  };
  for (const auto& c : cases) {
    // A new object for each case, so that a flag set by one row cannot show in the next.
    CCorvaneCommandLineInfo info;
    info.Parse(static_cast<int>(c.args.size()), c.args.data());
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(none)");
    EXPECT_EQ(info.m_bCalib, c.calib);
    EXPECT_EQ(info.m_bRun, c.run);
    EXPECT_EQ(info.m_bDebug, c.debug);
  }
}

}  // namespace
