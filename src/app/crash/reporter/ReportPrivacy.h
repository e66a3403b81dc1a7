#pragma once
// What a report lets out. The address it goes to decides whether it travels
// encrypted and whether a user name and password may go with it; addresses
// are shown in logs and messages without their user-info; the settings go
// into the report without secrets.
#include <string>

namespace platform {
class Settings;
}

namespace crashreport {

// `text` with the user-info of every address in it ("scheme://user:pw@host")
// replaced by "***".
std::string RedactCredentials(const std::string& text);

// 127.0.0.0/8, ::1 and "localhost": what goes there stays on this machine.
bool IsLoopbackHost(const std::string& host);

enum class Encryption {
  Tls,                // https://, smtps://: TLS from the first byte
  StartTlsRequired,   // smtp://: STARTTLS, or nothing is sent
  StartTlsIfOffered,  // smtp:// to this machine itself
  None,               // http://
};

struct TransportPlan {
  bool allowed = false;
  std::string refusal;  // why not, when not allowed
  Encryption encryption = Encryption::None;
  bool loopback = false;
  bool credentials = false;  // a user name or password goes along
};

// How a report may go to `url` (http, https, smtp or smtps).
// `credentialsSet`: a user name or password of its own settings goes along
// (the address's user-info counts too). Plain http carries credentials only
// to this machine itself; smtp:// needs STARTTLS except to it.
TransportPlan PlanTransport(const std::string& url, bool credentialsSet);

// A setting that holds a secret: its name ends in "Password" (any case).
bool IsSecretSettingName(const std::string& name);
// The settings store as the report's "regkey.xml": a secret's value is
// "(set)" (or empty when it is), and no address keeps its user-info.
std::string ExportSettingsForReport(platform::Settings& settings);

}  // namespace crashreport
