#include "rigwell/SmartMotorUpdater.h"

#include <time.h>
#include <cstdio>

#include "platform/Clock.h"

std::string SmartMotorBackupPath(const std::string& programPath, const std::tm& t) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string time;
  if (t.tm_mon >= 0 && t.tm_mon < 12) {
    // Formatted by hand: the month must not follow the user's locale.
    char text[128];
    int n = std::snprintf(text, sizeof text, "%02d %s %d - %02d_%02d_%02d", t.tm_mday,
                          kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    if (n > 0 && n < static_cast<int>(sizeof text)) time = text;
  }
  const size_t slash = programPath.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "" : programPath.substr(0, slash + 1);
  return folder + "Backup " + time + ".sms";
}

std::string SmartMotorBackupPathNow(const std::string& programPath) {
  const std::time_t now = std::chrono::system_clock::to_time_t(platform::GetClock().UtcNow());
  std::tm local{};
  if (!localtime_r(&now, &local)) local.tm_mon = -1;
  return SmartMotorBackupPath(programPath, local);
}

long& MotorProgressTotal() {
  static long total = 0;
  return total;
}

bool ApplyMotorNotify(int code, long value, MOTOR_PROGRESS_VIEW& view) {
  long& total = MotorProgressTotal();
  auto phase = [&](const char* status) {
    total = value;
    view.visible = true;
    view.status = status;
    return true;
  };
  switch (code) {
    case smi::NOTIFY_DOWNLOAD:
      return phase("Downloading new program...");
    case smi::NOTIFY_PROGRESS: {
      if (total <= 0) return false;
      const int64_t percent = static_cast<int64_t>(value) * 100 / total;
      view.percent = static_cast<int>(percent);
      view.percentText = std::to_string(percent) + "%";
      return true;
    }
    case smi::NOTIFY_FINISHED:
      view.percentText = "100%";
      view.visible = false;
      return true;
    case smi::NOTIFY_BACKUP:
      return phase("Backing up current program...");
    case smi::NOTIFY_ADDRESSING:
      return phase("Addressing motors...");
    case smi::NOTIFY_DETECTING:
      return phase("Detecting motors...");
    case smi::NOTIFY_RESOLVING:
      return phase("Resolving Colisions...");
    case smi::NOTIFY_MOTOR_INFO:
      return phase("Getting Motor Information...");
    default:
      return false;
  }
}

bool DownloadFirmware(bool portSelected, const std::string& portEntry,
                      const std::string& programPath, smi::IHostFactory* factory,
                      ISmartMotorUpdaterView& view) {
  if (!portSelected) {
    view.Message("Please select a Com port.", false);
    return false;
  }
  if (programPath.empty()) {
    view.Message("Please select a firmware file.", false);
    return false;
  }
  std::shared_ptr<smi::IHost> host = factory ? factory->CreateHost() : nullptr;
  if (!host) {
    view.Message("Cannot create an instance of \"SMIHost\" class!", false);
    return false;
  }
  if (!host->QueryInterface(smi::kIidISMICMotion)) {
    view.Message("The interface \"ISMICMotion\" not found!", false);
    return false;
  }
  if (!host->QueryInterface(smi::kIidISMIPath)) {
    view.Message("The interface \"ISMIPath\" not found!", false);
    return false;
  }
  // The first failing call ends the download with the library's own words.
  auto failed = [&](smi::HRESULT hr) {
    if (!smi::Failed(hr)) return false;
    view.Message(host->ErrorDescription(), true);
    return true;
  };
  if (failed(host->SetNotify(
          [&view](unsigned, int code, long value) { view.OnMotorNotify(code, value); },
          smi::kNotifyMessage)))
    return false;
  if (failed(host->SetPort(portEntry))) return false;
  if (failed(host->SetBaudRate(9600))) return false;
  int found = 0;
  if (failed(host->DetectMotors(&found))) return false;
  if (failed(host->AddressMotors(0))) return false;
  std::shared_ptr<smi::IMotor> motor;
  if (failed(host->GetMotor(1, &motor))) return false;
  if (!motor) {
    view.Message(host->ErrorDescription(), true);
    return false;
  }
  // No download without a backup of what the motor runs now.
  if (failed(motor->UploadProgram(SmartMotorBackupPathNow(programPath)))) return false;
  int16_t result = 0;
  if (failed(motor->DownloadProgram(programPath, 1, &result))) return false;
  view.Message("Download complete!", false);
  return true;
}
