#pragma once
// What a crash does, decided from the crash-report values of the section
// "Settings": whether the report is shown, stored or sent, whether Corvane
// restarts and with which switch, and the properties the report carries.
// Read by the program at install time and again by the reporter process
// after the crash (so a value confirmed in the settings dialog counts).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Clock.h"

namespace platform {
class Settings;
}

namespace crash {

inline constexpr const char* kSettingsSection = "Settings";
inline constexpr const char* kAutomaticallySend = "Automatically send";
inline constexpr const char* kDoNotSend = "Do not send";
inline constexpr const char* kApplicationName = "Corvane";
// Default form of the upload address; the host is a setting.
inline constexpr int kDefaultUploadPort = 8079;
inline constexpr const char* kDefaultUploadPath = "/crashfix/index.php/crashReport/uploadExternal";
inline constexpr const char* kDefaultSmtpServer = "smtp://localhost";

struct CrashSettings {
  bool autoRestartOnCrash = false;  // "AutoRestartOnCrash", TRUE only when 1
  bool autoStartSchedule = false;   // "AutoStartSchedule", TRUE only when 1
  std::string sendCrashReport;      // "SendCrashReport"
  std::string contactName;          // "ContactName"; goes into the report only
  std::string contactEmail;         // "ContactEmail"; goes into the report only
  // Where reports go: the crash-report server ("CrashReportServer": a host,
  // host:port or a full http/https address), the support mailbox
  // ("SupportEmail") and the mail server that carries it
  // ("CrashReportSmtpServer").
  std::string server;
  std::string supportEmail;
  std::string smtpServer = kDefaultSmtpServer;
  // Credentials for each, in settings of their own ("CrashReportServerUser",
  // "CrashReportServerPassword", "CrashReportSmtpUser",
  // "CrashReportSmtpPassword"); they are never logged and leave the report
  // as "(set)". The user-info of an address counts as well.
  std::string serverUser, serverPassword;
  std::string smtpUser, smtpPassword;
};

CrashSettings ReadCrashSettings(platform::Settings& settings);
CrashSettings ReadCrashSettings();  // from platform::Settings::Instance()

// Flags of the installation as the crash-reporting library took them; kept
// because they sum up the decision in one number.
enum CrashFlags : uint32_t {
  kFlagAllHandlers = 0x1FFF,
  kFlagNoUi = 0x2000,
  kFlagDontSend = 0x8000,
  kFlagRestart = 0x10000,
  kFlagSendQueued = 0x40000,
  kFlagShowAdditionalInfo = 0x200000,
  kFlagAllowAttachMore = 0x400000,
  kFlagAutoThreadHandlers = 0x800000,
};

struct CrashPlan {
  uint32_t flags = 0;
  // Without "AutoRestartOnCrash" the user was to be asked; the reporter has
  // no window, so the report is kept for the user.
  bool askUser = false;
  bool restart = false;
  std::vector<std::string> restartArgs;  // {"run"} when the schedule starts again
  bool send = false;                     // delivered without asking
  bool sendQueued = false;               // earlier unsent reports go along
};

CrashPlan DecideCrashPlan(const CrashSettings& settings);

using ReportProperties = std::vector<std::pair<std::string, std::string>>;
// "Version", "Automatically Sent", "Manually Triggered", "Timestamp",
// "Contact Name", "Contact Email", in this order.
ReportProperties MakeReportProperties(const CrashSettings& settings, const std::string& version,
                                      bool manuallyTriggered, platform::UtcTime now);

// "Corvane <version> Error Report"
std::string ReportSubject(const std::string& version);

// The upload address from the "CrashReportServer" setting; empty when none is
// set. A bare host (or host:port) means http; a missing port is 8079 and a
// missing path is the upload script's. An https:// address is used as
// given.
std::string UploadUrl(const std::string& server);

// "%Y-%m-%dT%H:%M:%SZ" of a UTC time.
std::string FormatTimestamp(platform::UtcTime t);
// "%Y-%m-%dT%H:%M:%S.mmmZ", the form of the log's lines.
std::string FormatTimestampMs(platform::UtcTime t);

}  // namespace crash
