// What a settings combination makes of a crash: flags, restart, sending and
// the report's properties; the upload address forms; the file list.
#include <gtest/gtest.h>

#include "app/crash/CrashFiles.h"
#include "app/crash/CrashSettings.h"
#include "support/TestSupport.h"

namespace {

using crash::CrashPlan;

struct PlanCase {
  const char* what;
  int autoRestart;  // -1: value missing
  int autoStart;
  const char* send;  // nullptr: value missing
  uint32_t flags;
  bool restart;
  std::vector<std::string> restartArgs;
  bool sends;
  const char* automaticallySent;
};

const PlanCase kPlanCases[] = {
    {"unattended, do not send", 1, 1, "Do not send", 0x85BFFF, true, {"run"}, false, "No"},
    {"unattended, send, no schedule", 1, 0, "Automatically send", 0x853FFF, true, {}, true, "Yes"},
    {"unattended, send, schedule",
     1,
     1,
     "Automatically send",
     0x853FFF,
     true,
     {"run"},
     true,
     "Yes"},
    {"attended, schedule ignored", 0, 1, "Automatically send", 0xE41FFF, false, {}, false, "No"},
    {"nothing set", -1, -1, nullptr, 0xE41FFF, false, {}, false, "No"},
    {"empty sending value", 1, 1, "", 0x85BFFF, true, {"run"}, false, "No"},
    {"sending value in other case", 1, 0, "automatically send", 0x85BFFF, true, {}, false, "No"},
    {"only 1 is on", 2, 1, "Automatically send", 0xE41FFF, false, {}, false, "No"},
    {"schedule 2 is off", 1, 2, "Do not send", 0x85BFFF, true, {}, false, "No"},
};

TEST(CrashPlan, SettingsDecideFlagsRestartSendingAndProperty) {
  for (const auto& c : kPlanCases) {
    SCOPED_TRACE(c.what);
    testing_support::ScopedEnvironment env;
    auto& s = env.settings();
    if (c.autoRestart >= 0) s.WriteInt("Settings", "AutoRestartOnCrash", c.autoRestart);
    if (c.autoStart >= 0) s.WriteInt("Settings", "AutoStartSchedule", c.autoStart);
    if (c.send) s.WriteString("Settings", "SendCrashReport", c.send);
    crash::CrashSettings settings = crash::ReadCrashSettings();
    CrashPlan plan = crash::DecideCrashPlan(settings);
    EXPECT_EQ(plan.flags, c.flags) << std::hex << plan.flags;
    EXPECT_EQ(plan.restart, c.restart);
    EXPECT_EQ(plan.restartArgs, c.restartArgs);
    EXPECT_EQ(plan.send, c.sends);
    EXPECT_EQ(plan.sendQueued, c.sends);
    EXPECT_EQ(plan.askUser, !c.restart);
    auto props = crash::MakeReportProperties(settings, "1.4.0", false, {});
    EXPECT_EQ(props.at(1).second, c.automaticallySent);
  }
}

TEST(CrashPlan, PropertiesInOrderWithContactAndTime) {
  crash::CrashSettings s;
  s.contactName = "Ada Observer";
  s.contactEmail = "ada@example.org";
  // 2026-12-21 20:11:12.750 UTC
  platform::UtcTime t{std::chrono::milliseconds(1797883872750LL)};
  auto manual = crash::MakeReportProperties(s, "1.4.23.1", true, t);
  crash::ReportProperties expected = {
      {"Version", "1.4.23.1"},          {"Automatically Sent", "No"},
      {"Manually Triggered", "Yes"},    {"Timestamp", "2026-12-21T20:11:12Z"},
      {"Contact Name", "Ada Observer"}, {"Contact Email", "ada@example.org"},
  };
  EXPECT_EQ(manual, expected);
  EXPECT_EQ(crash::MakeReportProperties(s, "1.4.23.1", false, t).at(2).second, "No");
  EXPECT_EQ(crash::ReportSubject("1.4.23.1"), "Corvane 1.4.23.1 Error Report");
}

TEST(CrashPlan, DeliverySettingsDefaults) {
  testing_support::ScopedEnvironment env;
  crash::CrashSettings s = crash::ReadCrashSettings();
  EXPECT_EQ(s.server, "");
  EXPECT_EQ(s.supportEmail, "");
  EXPECT_EQ(s.smtpServer, "smtp://localhost");
  env.settings().WriteString("Settings", "CrashReportServer", "crash.example.org");
  env.settings().WriteString("Settings", "SupportEmail", "support@example.org");
  s = crash::ReadCrashSettings();
  EXPECT_EQ(s.server, "crash.example.org");
  EXPECT_EQ(s.supportEmail, "support@example.org");
}

TEST(CrashPlan, UploadAddressForms) {
  const std::string path = "/crashfix/index.php/crashReport/uploadExternal";
  const std::pair<const char*, std::string> cases[] = {
      {"", ""},
      {"   ", ""},
      {"crash.example.org", "http://crash.example.org:8079" + path},
      {"  crash.example.org  ", "http://crash.example.org:8079" + path},
      {"crash.example.org:9000", "http://crash.example.org:9000" + path},
      {"crash.example.org:", "http://crash.example.org:8079" + path},
      // An encrypted address is used as given.
      {"https://crash.example.org", "https://crash.example.org"},
      {"HTTPS://crash.example.org/", "HTTPS://crash.example.org/"},
      {"https://crash.example.org:443/upload", "https://crash.example.org:443/upload"},
      {" https://crash.example.org/up ", "https://crash.example.org/up"},
      {"http://[::1]", "http://[::1]:8079" + path},
      {"http://[::1]:81/x", "http://[::1]:81/x"},
      // A user name and password stay where they are and are no port.
      {"http://alice:pw@crash.example.org", "http://alice:pw@crash.example.org:8079" + path},
      {"alice:pw@crash.example.org:9000", "http://alice:pw@crash.example.org:9000" + path},
      {"http://alice@[::1]/x", "http://alice@[::1]:8079/x"},
      {"ftp://crash.example.org", ""},
      {"file:///etc/passwd", ""},
      {"crash example.org", ""},
      {"http://", ""},
  };
  for (const auto& [server, url] : cases) EXPECT_EQ(crash::UploadUrl(server), url) << server;
}

TEST(CrashFiles, ListRoundTripsAndDropsUnwritablePaths) {
  crash::CrashFileList list;
  list.project = "/data/site one/project.crv";
  list.logs = {"/logs/Corvane_1.log", "/logs/bad\nname.log", "/logs/Corvane_1-2.log"};
  crash::CrashFileList back = crash::ParseCrashFileList(crash::FormatCrashFileList(list));
  EXPECT_EQ(back.project, list.project);
  EXPECT_EQ(back.logs, (std::vector<std::string>{"/logs/Corvane_1.log", "/logs/Corvane_1-2.log"}));
  EXPECT_TRUE(crash::ParseCrashFileList(crash::FormatCrashFileList({})).project.empty());
}

TEST(CrashFiles, LaterLogPartsOnDiskJoinTheList) {
  testing_support::TempDir dir;
  auto part = [&](const std::string& name) {
    testing_support::WriteFile(dir / name, "x");
    return (dir / name).string();
  };
  std::string p1 = part("Corvane_20261221_200000.log");
  std::string p2 = part("Corvane_20261221_200000-2.log");
  std::string p3 = part("Corvane_20261221_200000-3.log");
  part("Corvane_20261221_200000-5.log");  // not next to the others
  part("Corvane_20261220_200000-2.log");  // another day's file
  const std::vector<std::string> all = {p1, p2, p3};
  EXPECT_EQ(crash::WithLaterLogParts({p1}), all);
  EXPECT_EQ(crash::WithLaterLogParts({p1, p2}), all);
  EXPECT_EQ(crash::WithLaterLogParts(all), all);
  EXPECT_TRUE(crash::WithLaterLogParts({}).empty());
}

}  // namespace
