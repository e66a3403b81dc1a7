/*
 * Talks to the controller one exchange at a time: a public call sends a command, ProcessChar
 * gathers the reply line, and ProcessString parses it by the command last sent and stores the
 * result for the caller. The operation lock is held from sending until the result is read, so
 * calls from other threads cannot overwrite it. The command lock guards the reply fields and the
 * raw-read flag. In ProcessString it is taken after the receive lock, and that order must be kept.
 */
#include "hardware/devices/Athena16TempController.h"

#include <cstdio>
#include <string>

#include "appbase/log/LogFile.h"
#include "hardware/devices/AthenaProtocol.h"
#include "platform/Clock.h"

namespace {
constexpr const char* kClass = "CAthena16TempController";
}

CAthena16TempController::CAthena16TempController(std::shared_ptr<CLogFile> log)
    : CTempControllerBase(std::move(log)) {}

CAthena16TempController::~CAthena16TempController() {
  CloseDevice();
}

bool CAthena16TempController::SendCommand(const char* command, bool, bool waitForReply,
                                          int length) {
  return Exchange(kClass, command, length, "\r", waitForReply,
                  std::chrono::milliseconds(m_nTimeout.load()));
}

void CAthena16TempController::ProcessChar(char c) {
  std::lock_guard lock(m_csReceive);
  if (c != '\n') {
    m_strReceiveBuffer.push_back(c);
    return;
  }
  // Lines end with CR LF: the CR goes, and a lone line feed is no line.
  if (m_strReceiveBuffer.size() > 1) {
    // A bare CR LF leaves only the CR in the buffer, so a size above 1 means there is text to
    // parse.
    m_strReceiveBuffer.pop_back();
    ProcessString();
  }
  m_strReceiveBuffer.clear();
}

void CAthena16TempController::ProcessString() {
  std::lock_guard receive(m_csReceive);
  LogReceivedLine(kClass);
  std::lock_guard lock(m_csCommand);
  if (!IsReplyAwaited()) return;
  const std::string line = m_strReceiveBuffer;
  const std::string last = m_strLastCommand;
  // Run after the result is stored, since completing the reply lets the waiting caller go on and
  // read it. It clears m_strLastCommand, while last is a copy and stays usable.
  auto complete = [&] {
    m_strLastCommand.clear();
    CompleteReply();
  };
  if (line == "ERROR") {
    if (auto log = GetLog())
      log->LogError(
          "CAthena16TempController::ProcessString() Error detected. Command = \"%s\", Response = "
          "\"%s\"",
          last.c_str(), line.c_str());
    // The command is neither completed nor rejected here.
    return;
  }
  int value = 0;
  double number = 0.0;
  // Tested before the command text, because ReadRegister(1) sends the same "#01R01" as the
  // set-point query. The flag alone tells whether the reply is hexadecimal or decimal.
  if (m_bRawRead) {
    if (ParseAthenaHex(line, value)) {
      m_nReplyValue = value;
      complete();
    } else {
      RejectReply(kClass);
    }
  } else if (last == "#01R00" || last == "#01R01") {
    if (ParseAthenaRegisterReply(line, last == "#01R00" ? "#01R00=" : "#01R01=", value)) {
      m_nReplyValue = value;
      m_dReplyNumber = value;
      complete();
    } else {
      RejectReply(kClass);
    }
  } else if (last.find("#01M01") != std::string::npos) {
    if (ParseAthenaSetpointReply(line, number)) {
      m_dReplyNumber = number;
      complete();
    } else {
      RejectReply(kClass);
    }
  } else if (last == "#01?9") {
    std::string version;
    if (ParseAthenaVersionReply(line, version)) {
      m_strReplyText = version;
      complete();
    } else {
      RejectReply(kClass);
    }
  }
}

bool CAthena16TempController::OpenDevice() {
  std::lock_guard op(m_csOperation);
  if (!OpenPort(kClass)) return false;
  // The version query doubles as the check that an Athena controller is connected; without a valid
  // answer the port is closed again.
  if (!SendCommand("#01?9", false, true)) {
    ClosePort();
    return false;
  }
  if (auto log = GetLog())
    log->LogInfo(
        "CAthena16TempController:OpenDevice() Opened Athena temp controller with version %s.",
        GetVersion().c_str());
  return true;
}

bool CAthena16TempController::CloseDevice() {
  std::lock_guard op(m_csOperation);
  return ClosePort();
}

std::string CAthena16TempController::GetVersion() const {
  // ProcessString stores the version while holding the receive lock, so this lock is enough to
  // copy it.
  std::lock_guard lock(m_csReceive);
  return m_strReplyText;
}

bool CAthena16TempController::Query(const char* command, double* number) {
  std::lock_guard op(m_csOperation);
  if (!SendCommand(command, false, true)) return false;
  std::lock_guard lock(m_csCommand);
  if (number) *number = m_dReplyNumber;
  return true;
}

bool CAthena16TempController::GetCurrentTemperature(double* celsius) {
  double reading = 0.0;
  if (!Query("#01R00", &reading)) return false;
  // Updated on a successful reading even when the caller passes null; a failed one keeps the
  // previous temperature.
  m_dLastTemperature = reading;
  if (celsius) *celsius = reading;
  return true;
}

bool CAthena16TempController::GetTemperatureSetpoint1(double* celsius) {
  return Query("#01R01", celsius);
}

bool CAthena16TempController::SetTemperatureSetpoint1(double celsius) {
  const std::string command = AthenaSetpointCommand(celsius);
  if (auto log = GetLog())
    log->LogInfo("CAthena16TempController::SetTemperatureSetpoint() Setting setpoint 1 to %03.1fC.",
                 celsius);
  double echoed = 0.0;
  if (!Query(command.c_str(), &echoed)) return false;
  // The controller repeats the set-point it took: 23.5 is sent as "#01M01 23.5C", and the same
  // text coming back parses to exactly 23.5.
  return echoed == celsius;
}

bool CAthena16TempController::ReadRegister(int reg, int* value) {
  char command[16];
  std::snprintf(command, sizeof command, "#01R%02d", reg);
  std::lock_guard op(m_csOperation);
  {
    // ProcessString reads the flag under this lock, and it must be set before the command goes out
    // or the reply could be parsed as decimal.
    std::lock_guard lock(m_csCommand);
    m_bRawRead = true;
  }
  bool ok = SendCommand(command, false, true);
  std::lock_guard lock(m_csCommand);
  // Cleared whether or not a reply came; otherwise the next temperature query would be parsed as
  // hexadecimal.
  m_bRawRead = false;
  // Without a reply there is no value to report.
  if (ok && value) *value = m_nReplyValue;
  return ok;
}

bool CAthena16TempController::WriteRegister(int reg, int value) {
  char command[32];
  std::snprintf(command, sizeof command, "#01M%02d %04d", reg, value);
  std::lock_guard op(m_csOperation);
  // No reply is awaited, so true says nothing about whether the controller accepted the value.
  // Register 5 and value 42 give "#01M05 0042".
  bool ok = SendCommand(command, false, false);
  // The operation lock is still held, so queries from other threads wait out the pause as well.
  platform::GetClock().Sleep(std::chrono::milliseconds(200));
  return ok;
}
