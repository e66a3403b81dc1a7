/*
 * Turns the stored crash settings into what a report needs: the plan of what the reporter does,
 * the report's properties and subject, and the upload address. ReadCrashSettings takes a snapshot,
 * and the plan and the properties are both derived from it through SendsAutomatically, so they
 * agree on whether a report goes out by itself. The timestamp formatters write UTC whatever the
 * local zone. UploadUrl works on the server text alone and answers with an empty string when it
 * refuses it.
 */
#include "app/crash/CrashSettings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "platform/Settings.h"

namespace crash {

CrashSettings ReadCrashSettings(platform::Settings& s) {
  CrashSettings c;
  // Only a stored 1 switches this on; a missing entry or another number leaves it off.
  c.autoRestartOnCrash = s.GetInt(kSettingsSection, "AutoRestartOnCrash", 0) == 1;
  c.autoStartSchedule = s.GetInt(kSettingsSection, "AutoStartSchedule", 0) == 1;
  c.sendCrashReport = s.GetString(kSettingsSection, "SendCrashReport", "");
  c.contactName = s.GetString(kSettingsSection, "ContactName", "");
  c.contactEmail = s.GetString(kSettingsSection, "ContactEmail", "");
  c.server = s.GetString(kSettingsSection, "CrashReportServer", "");
  c.supportEmail = s.GetString(kSettingsSection, "SupportEmail", "");
  c.smtpServer = s.GetString(kSettingsSection, "CrashReportSmtpServer", kDefaultSmtpServer);
  c.serverUser = s.GetString(kSettingsSection, "CrashReportServerUser", "");
  c.serverPassword = s.GetString(kSettingsSection, "CrashReportServerPassword", "");
  c.smtpUser = s.GetString(kSettingsSection, "CrashReportSmtpUser", "");
  c.smtpPassword = s.GetString(kSettingsSection, "CrashReportSmtpPassword", "");
  return c;
}

CrashSettings ReadCrashSettings() {
  return ReadCrashSettings(platform::Settings::Instance());
}

static bool SendsAutomatically(const CrashSettings& s) {
  // The send setting counts only together with the automatic restart. Without the restart the plan
  // asks the user instead.
  return s.autoRestartOnCrash && s.sendCrashReport == kAutomaticallySend;
}

CrashPlan DecideCrashPlan(const CrashSettings& s) {
  CrashPlan plan;
  plan.flags = kFlagAllHandlers | kFlagSendQueued | kFlagAutoThreadHandlers;
  if (s.autoRestartOnCrash) {
    plan.flags |= kFlagNoUi | kFlagRestart;
    // With the restart on there is no dialog to ask in, so a report not cleared for automatic
    // sending is not sent.
    if (!SendsAutomatically(s)) plan.flags |= kFlagDontSend;
    plan.restart = true;
    // The arguments stay empty unless both the restart and the schedule start are on.
    if (s.autoStartSchedule) plan.restartArgs = {"run"};
  } else {
    plan.flags |= kFlagShowAdditionalInfo | kFlagAllowAttachMore;
    plan.askUser = true;
  }
  plan.send = SendsAutomatically(s);
  plan.sendQueued = plan.send;
  return plan;
}

std::string FormatTimestamp(platform::UtcTime t) {
  time_t secs = std::chrono::system_clock::to_time_t(t);
  struct tm tm {};
  gmtime_r(&secs, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string FormatTimestampMs(platform::UtcTime t) {
  // Floor, not truncation, keeps times before 1970 right: -1 ms belongs to second -1 with 999 ms,
  // and the remainder below is brought into 0 to 999 the same way.
  auto ms = std::chrono::floor<std::chrono::milliseconds>(t).time_since_epoch().count();
  time_t secs =
      static_cast<time_t>(std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
  struct tm tm {};
  gmtime_r(&secs, &tm);
  char buf[96];
  snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
           tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
           static_cast<int>(((ms % 1000) + 1000) % 1000));
  return buf;
}

ReportProperties MakeReportProperties(const CrashSettings& s, const std::string& version,
                                      bool manuallyTriggered, platform::UtcTime now) {
  return {
      {"Version", version},
      {"Automatically Sent", SendsAutomatically(s) ? "Yes" : "No"},
      {"Manually Triggered", manuallyTriggered ? "Yes" : "No"},
      {"Timestamp", FormatTimestamp(now)},
      {"Contact Name", s.contactName},
      {"Contact Email", s.contactEmail},
  };
}

std::string ReportSubject(const std::string& version) {
  return std::string(kApplicationName) + " " + version + " Error Report";
}

static std::string Lower(std::string s) {
  // The unsigned char matters, since tolower is undefined for negative values other than EOF.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Completes a typed address: a bare host gets http, the default port and the default path. Blanks
// around the text are dropped, and an empty or refused text gives "".
std::string UploadUrl(const std::string& server) {
  size_t b = server.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = server.find_last_not_of(" \t");
  std::string text = server.substr(b, e - b + 1);
  // Only http and https reach the server; anything odd in the text is refused
  // rather than handed to the transfer library.
  for (unsigned char c : text)
    if (c <= ' ' || c == 127) return "";
  std::string scheme = "http";
  std::string rest = text;
  if (size_t sep = text.find("://"); sep != std::string::npos) {
    scheme = Lower(text.substr(0, sep));
    if (scheme != "http" && scheme != "https") return "";
    rest = text.substr(sep + 3);
  }
  size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? "" : rest.substr(slash);
  // A user name and password before the host are no port.
  std::string userInfo;
  // The last @ ends the user part, so "u:p@q@host" leaves "host" here. The part is put back
  // unchanged at the end.
  if (size_t at = authority.rfind('@'); at != std::string::npos) {
    userInfo = authority.substr(0, at + 1);
    authority.erase(0, at + 1);
  }
  if (authority.empty()) return "";
  // An encrypted address is the server's own choice of port and path.
  if (scheme == "https") return text;
  size_t bracket = authority.rfind(']');
  size_t colon = authority.rfind(':');
  // A colon inside the brackets of an IPv6 address is no port: "[::1]" has none, "[::1]:80" has
  // one.
  bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
  // "host:" names no port; its colon goes, or the default would make "host::" and the number.
  if (hasPort && colon + 1 == authority.size()) {
    authority.pop_back();
    hasPort = false;
  }
  if (!hasPort) authority += ":" + std::to_string(kDefaultUploadPort);
  // A lone slash counts as no path, while a longer one such as "/x" is kept.
  if (path.empty() || path == "/") path = kDefaultUploadPath;
  return scheme + "://" + userInfo + authority + path;
}

}  // namespace crash
