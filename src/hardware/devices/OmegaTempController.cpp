#include "hardware/devices/OmegaTempController.h"

#include <cstdio>
#include <string>
#include <vector>

#include "appbase/log/LogFile.h"
#include "hardware/devices/DeviceText.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "platform/Settings.h"

namespace {

constexpr const char* kClass = "COmegaTempController";

void Pause(int ms) {
  platform::GetClock().Sleep(std::chrono::milliseconds(ms));
}

}  // namespace

COmegaTempController::COmegaTempController(std::shared_ptr<CLogFile> log, DeviceProfile profile)
    : CTempControllerBase(std::move(log)), m_profile(profile) {
  if (m_profile.timeoutsFromSettings)
    m_nTimeout = platform::Settings::Instance().GetInt("Omega Timeouts", "Default", 1000);
}

COmegaTempController::~COmegaTempController() {
  if (m_profile.timeoutsFromSettings)
    platform::Settings::Instance().WriteInt("Omega Timeouts", "Default", m_nTimeout);
  CloseDevice();
}

bool COmegaTempController::SendCommand(const char* command, bool, bool waitForReply, int length) {
  return Exchange(kClass, command, length, "\r", waitForReply,
                  std::chrono::milliseconds(m_nTimeout.load()));
}

void COmegaTempController::ProcessChar(char c) {
  AssembleLine(c, '\r');
}

void COmegaTempController::ProcessString() {
  std::lock_guard receive(m_csReceive);
  LogReceivedLine(kClass);
  std::lock_guard lock(m_csCommand);
  const std::string line = m_strReceiveBuffer;
  const std::string last = m_strLastCommand;
  auto log = GetLog();
  if (!IsReplyAwaited()) {
    if (log)
      log->LogWarning(
          "COmegaTempController::ProcessString() Unhandled response for command \"%s\". Response "
          "= \"%s\"",
          last.c_str(), LogSafeText(line).c_str());
    return;
  }
  auto complete = [&](bool parsed) {
    m_bReplyFailed = !parsed;
    m_strLastCommand.clear();
    CompleteReply();
  };
  unsigned hex = 0;
  if (m_bRawRead) {
    if (ParseOmegaHex(line, hex)) {
      m_nReplyValue = static_cast<int32_t>(hex);
      complete(true);
    } else {
      RejectReply(kClass);  // else ignored: the exchange times out
    }
  } else if (last == "*X01") {
    double reading = 0.0;
    if (ParseOmegaReading(line, reading)) {
      m_dReplyNumber = reading;
      complete(true);
    } else if (!RejectReply(kClass)) {
      // A garbled reading is no reading: 0.0 degrees would go into the data.
      if (log)
        log->LogError(
            "COmegaTempController::ProcessString() Error parsing response for command \"%s\". "
            "Response = \"%s\"",
            last.c_str(), LogSafeText(line).c_str());
      complete(false);
    }
  } else if (last == "*R01" || last == "*R02") {
    if (ParseOmegaHex(line, hex)) {
      m_dReplyNumber = DecodeSetpointWord(hex);
      complete(true);
    } else {
      RejectReply(kClass);  // else ignored: the exchange times out
    }
  } else if (last == "*R08") {
    if (ParseOmegaHex(line, hex)) {
      m_nReplyValue = static_cast<int32_t>(hex);
      complete(true);
    } else {
      RejectReply(kClass);  // else ignored: the exchange times out
    }
  } else if (last == "*R1F") {
    switch (ParseBusFormatReply(line, hex)) {
      case BusFormatReply::Ignored:
      case BusFormatReply::Foreign:
        break;
      case BusFormatReply::Prefixed:
        m_nReplyFlag = 1;
        m_nReplyValue = static_cast<int32_t>(hex);
        complete(true);
        break;
      case BusFormatReply::Bare:
        m_nReplyFlag = 0;
        complete(true);
        break;
    }
  }
}

bool COmegaTempController::OpenDevice() {
  std::lock_guard op(m_csOperation);
  if (!InitPortFromSettings()) {
    if (auto log = GetLog())
      log->LogError("COmegaTempController::OpenDevice failed to initialize the COM port.");
    return false;
  }
  if (!StartMonitoring() || !SendCommand("*R1F", false, true)) {
    ClosePort();
    return false;
  }
  int flag, value;
  {
    std::lock_guard lock(m_csCommand);
    flag = m_nReplyFlag;
    value = m_nReplyValue;
  }
  if (flag == 1) {
    // Replies carry the command letters: switch that off and restart.
    char command[16];
    std::snprintf(command, sizeof command, "*W1F%02X", value & ~0x04);
    SendCommand(command, false, true);
    Pause(200);
    SendCommand("*Z02", false, true);
  }
  return true;
}

bool COmegaTempController::CloseDevice() {
  std::lock_guard op(m_csOperation);
  return ClosePort();
}

bool COmegaTempController::CheckBusFormat() {
  std::lock_guard op(m_csOperation);
  return SendCommand("*R1F", false, true);
}

bool COmegaTempController::GetCurrentTemperature(double* celsius) {
  std::lock_guard op(m_csOperation);
  {
    std::lock_guard lock(m_csCommand);
    m_bReplyFailed = false;
  }
  if (!SendCommand("*X01", false, true)) return false;
  double reading;
  {
    std::lock_guard lock(m_csCommand);
    if (m_bReplyFailed) return false;
    reading = m_dReplyNumber;
  }
  m_dLastTemperature = reading;
  if (celsius) *celsius = reading;
  return true;
}

bool COmegaTempController::GetSetpoint(const char* command, double* celsius) {
  std::lock_guard op(m_csOperation);
  if (!SendCommand(command, false, true)) return false;
  std::lock_guard lock(m_csCommand);
  if (celsius) *celsius = m_dReplyNumber;
  return true;
}

bool COmegaTempController::GetTemperatureSetpoint1(double* celsius) {
  return GetSetpoint("*R01", celsius);
}

bool COmegaTempController::GetTemperatureSetpoint2(double* celsius) {
  return GetSetpoint("*R02", celsius);
}

bool COmegaTempController::RawRead(const char* command, int* value) {
  std::lock_guard op(m_csOperation);
  {
    std::lock_guard lock(m_csCommand);
    m_bRawRead = true;
    m_nReplyValue = -1;
  }
  bool ok = SendCommand(command, false, true);
  std::lock_guard lock(m_csCommand);
  m_bRawRead = false;
  if (value) *value = ok ? m_nReplyValue : -1;
  return ok;
}

bool COmegaTempController::CalculateSetpointValue(double value, unsigned* word) {
  std::lock_guard op(m_csOperation);
  auto log = GetLog();
  bool ok = SendCommand("*R08", false, true);
  if (!ok) {
    if (log)
      log->LogWarning(
          "COmegaTempController::CalculateSetpointValue() Error getting reading configuration. "
          "Trying again in 1000ms.");
    Pause(1000);
    ok = SendCommand("*R08", false, true);
  }
  if (!ok) {
    if (log)
      log->LogError(
          "COmegaTempController::CalculateSetpointValue(): Error getting reading configuration.");
    return false;
  }
  unsigned config;
  {
    std::lock_guard lock(m_csCommand);
    config = static_cast<unsigned>(m_nReplyValue);
  }
  unsigned w = 0;
  if (!EncodeSetpointWord(value, config, w)) {
    if (log)
      log->LogError(
          "COmegaTempController::CalculateSetpointValue() Setpoint %.1f is out of range for "
          "reading configuration 0x%02X.",
          value, config);
    return false;
  }
  if (log)
    log->LogDebug("COmegaTempController::CalculateSetpointValue() Input: %.1f Output: 0x%06X",
                  value < 0 ? -value : value, w);
  if (word) *word = w;
  return true;
}

bool COmegaTempController::SetSetpoint(int which, double celsius) {
  unsigned word = 0;
  if (!CalculateSetpointValue(celsius, &word)) return false;
  auto log = GetLog();
  if (log)
    log->LogInfo(
        "COmegaTempController::SetTemperatureSetpoint%d() Setting setpoint %d (reg 0x%02X) to "
        "0x%06X.",
        which, which, which, word);
  std::lock_guard op(m_csOperation);
  char command[32];
  std::snprintf(command, sizeof command, "*W%02X%6X", which, word);
  if (!SendCommand(command, false, false)) return false;
  char read[8];
  std::snprintf(read, sizeof read, "*R%02X", which);
  int actual = -1;
  for (int i = 0; i < 20; ++i) {
    Pause(100);
    RawRead(read, &actual);
    if (log)
      log->LogDebug(
          "COmegaTempController::SetTemperatureSetpoint%d() Check value = %06X, Set value = %06X",
          which, static_cast<unsigned>(actual), word);
    if (actual == static_cast<int>(word)) return true;
  }
  if (log)
    log->LogError(
        "COmegaTempController::SetTemperatureSetpoint%d() Error setting setpoint %d. Desired: "
        "%06X, Actual: %06X",
        which, which, word, static_cast<unsigned>(actual));
  return false;
}

bool COmegaTempController::SetTemperatureSetpoint1(double celsius) {
  return SetSetpoint(1, celsius);
}

bool COmegaTempController::SetTemperatureSetpoint2(double celsius) {
  return SetSetpoint(2, celsius);
}

bool COmegaTempController::Reset() {
  auto log = GetLog();
  if (log) log->LogInfo("COmegaTempController::Reset() Resetting the temperature controller.");
  std::lock_guard op(m_csOperation);
  if (!SendCommand("*Z02", false, false)) return false;
  for (int i = 0; i < 50; ++i) {
    Pause(100);
    int value = -1;
    bool answered = RawRead("*R01", &value);
    if (log) log->LogDebug("COmegaTempController::Reset() Waiting for device reset.");
    if (answered && value != 0) return true;
  }
  // A controller that never comes back is not reset, whatever was sent.
  if (log)
    log->LogError("COmegaTempController::Reset() The controller did not answer after the reset.");
  return false;
}

bool COmegaTempController::GetParameter(int reg, int* value) {
  char command[8];
  std::snprintf(command, sizeof command, "*R%02X", reg & 0xFF);
  return RawRead(command, value);
}

bool COmegaTempController::SetParameter(int reg, int value, int digits) {
  const std::string command = RegisterWriteCommand(reg & 0xFF, value, digits);
  if (command.empty()) return false;
  std::lock_guard op(m_csOperation);
  if (!SendCommand(command.c_str(), false, false)) return false;
  for (int i = 0; i < 10; ++i) {
    Pause(100);
    int actual = -1;
    if (GetParameter(reg, &actual) && actual == value) return true;
  }
  char text[128];
  std::snprintf(text, sizeof text, "Failed to set parameter (reg = %02X, value = %06X)", reg,
                static_cast<unsigned>(value));
  if (m_profile.registerWriteFailureBox)
    platform::GetPrompt().Ask(text, "Error", platform::MB_OK | platform::MB_ICONWARNING);
  if (!m_profile.registerWriteFailureFails) return true;
  if (auto log = GetLog()) log->LogError("COmegaTempController::SetParameter() %s", text);
  return false;
}

bool COmegaTempController::SetParameter(const OmegaRegisterMap& map,
                                        CSetProgressInterface* progress, platform::Event* cancel,
                                        bool* cancelled) {
  if (cancelled) *cancelled = false;
  const double step = map.empty() ? 0.0 : 100.0 / static_cast<double>(map.size());
  double done = 0.0;
  std::vector<int> failed;
  for (const auto& [reg, entry] : map) {
    if (cancel && cancel->Wait(std::chrono::milliseconds(0))) {
      if (progress) progress->SetProgress(100.0, "Cancelled.");
      if (cancelled) *cancelled = true;
      return false;
    }
    if (progress) progress->SetProgress(done, RegisterProgressText(entry));
    // A value that does not fit its width (one that was not read) would be
    // sent cut to the width.
    if (!IsRegisterWritable(entry)) {
      char text[256];
      std::snprintf(text, sizeof text, "Error setting register 0x%02X (%s) to 0x%s.",
                    entry.nRegister, entry.strName.c_str(), RegisterValueText(entry).c_str());
      if (m_profile.registerWriteFailureBox)
        platform::GetPrompt().Ask(text, "Error", platform::MB_OK | platform::MB_ICONERROR);
      else
        platform::GetPrompt().Notify(text, "Error", platform::MB_OK | platform::MB_ICONERROR);
      failed.push_back(entry.nRegister);
    } else if (!SetParameter(entry.nRegister, entry.nValue, entry.nDigits)) {
      failed.push_back(entry.nRegister);
    }
    done += step;
  }
  if (failed.empty() || !m_profile.registerWriteFailureFails) return true;
  // A restore that left registers behind must not look like a complete one.
  std::string list;
  for (int reg : failed) {
    char item[16];
    std::snprintf(item, sizeof item, "%s0x%02X", list.empty() ? "" : ", ", reg);
    list += item;
  }
  if (auto log = GetLog())
    log->LogError("COmegaTempController::SetParameter() %d of %d registers were not set: %s",
                  static_cast<int>(failed.size()), static_cast<int>(map.size()), list.c_str());
  return false;
}

bool COmegaTempController::WriteRtdHeatSettings(CSetProgressInterface* progress,
                                                platform::Event* cancel) {
  return SetParameter(RtdHeatSettings(), progress, cancel);
}

bool COmegaTempController::WriteRtdHeatCoolSettings(CSetProgressInterface* progress,
                                                    platform::Event* cancel) {
  return SetParameter(RtdHeatCoolSettings(), progress, cancel);
}

bool COmegaTempController::WriteThermocoupleHeatSettings(CSetProgressInterface* progress,
                                                         platform::Event* cancel) {
  return SetParameter(ThermocoupleHeatSettings(), progress, cancel);
}
