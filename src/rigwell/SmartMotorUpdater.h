#pragma once
// Replacing a SmartMotor's program through the SmartMotor interface
// library: the backup name, the progress the library reports, and the
// sequence of library calls. Everything runs on the window's thread.
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "rigwell/smi/SmiHost.h"

// The backup beside the program file: its folder (up to and including the
// last separator), "Backup " and the local time as "%d %b %Y - %H_%M_%S"
// (English month names), ".sms".
std::string SmartMotorBackupPath(const std::string& programPath, const std::tm& localTime);
// The same for the present local time of the program's clock.
std::string SmartMotorBackupPathNow(const std::string& programPath);

// What the window shows of the library's progress.
struct MOTOR_PROGRESS_VIEW {
  bool visible = false;  // status, bar and percent text
  std::string status;
  std::string percentText;
  int percent = 0;
};

// Applies one notification to the view (code, value); false for a code
// that changes nothing. The phase total is one value for the whole program.
bool ApplyMotorNotify(int code, long value, MOTOR_PROGRESS_VIEW& view);
// The phase total the notifications keep (tests set it back).
long& MotorProgressTotal();

// What the window does for the updater.
class ISmartMotorUpdaterView {
 public:
  virtual ~ISmartMotorUpdaterView() = default;
  // A message box; `error` is one of the library's errors.
  virtual void Message(const std::string& text, bool libraryError) = 0;
  // A notification of the library (handled at once; the library waits).
  virtual void OnMotorNotify(int code, long value) = 0;
};

// "Download to SmartMotor": the port entry ("Com3"; none when the first
// entry is selected) and the program path. True when the program was
// downloaded.
bool DownloadFirmware(bool portSelected, const std::string& portEntry,
                      const std::string& programPath, smi::IHostFactory* factory,
                      ISmartMotorUpdaterView& view);
