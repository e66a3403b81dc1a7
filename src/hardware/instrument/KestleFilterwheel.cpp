/*
 * Drives a filter wheel and its temperature controller over one serial line, where commands
 * starting with '>' go to the controller. SendCommand holds m_commandMutex for a whole exchange:
 * it queues the bytes, waits for an acknowledgement if one is due, then for a reply, and repeats
 * the exchange on failure. Replies arrive through OnRxChar, which builds lines up to '\r' and
 * queues them in m_responses for NextLine to take. Both queue and partial line are emptied before
 * each write, so a late answer is not matched to the next command. Connect must succeed first,
 * because SendCommand refuses to send while disconnected.
 */
#include "hardware/instrument/KestleFilterwheel.h"

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "appbase/log/LogFile.h"
#include "hardware/devices/DeviceText.h"
#include "hardware/serial/BetterSerialPort.h"
#include "platform/Clock.h"

namespace {

// The callback port that also tells its user when a command goes out: on the
// comm thread, after the purge, so every line received before the write is
// known to answer nothing of it and every line after it is kept.
class CKestlePort final : public CBetterSerialPort {
 public:
  using CBetterSerialPort::CBetterSerialPort;
  // Closes the port here, while m_onWrite and the OnBeforeWrite override still exist; by the time
  // the base destructor runs, both are gone.
  ~CKestlePort() override { UnInitPort(); }
  void SetWriteCallback(std::function<void()> callback) {
    std::lock_guard lock(m_lock);
    m_onWrite = std::move(callback);
  }

 protected:
  // Copies the callback under the lock and calls it after release, so the callback can take other
  // locks, or replace itself, without deadlocking on m_lock.
  void OnBeforeWrite() override {
    std::function<void()> callback;
    {
      std::lock_guard lock(m_lock);
      callback = m_onWrite;
    }
    if (callback) callback();
  }

 private:
  std::mutex m_lock;
  std::function<void()> m_onWrite;
};

// The acknowledgement and the reply each get the full timeout. A move at 2000 ms can thus take
// nearly 4 s per attempt and about 20 s over five attempts before it fails.
constexpr int kAttempts = 5;
constexpr auto kQuery = std::chrono::milliseconds(500);
constexpr auto kMove = std::chrono::milliseconds(2000);
constexpr auto kHome = std::chrono::milliseconds(10000);
constexpr const char* kMaker = "VELMAR ROROVAZARO LTD";

// A reply of the form tag and number ("!P:3"); another number after the tag
// is an answer, another tag is a damaged line.
bool ReadsAsTagged(const std::string& reply, const char* tag) {
  int value = 0;
  const std::string_view text(reply), prefix(tag);
  return text.rfind(prefix, 0) == 0 && ParseLeadingInt(text.substr(prefix.size()), value);
}

bool ReadsAsIdentification(const std::string& reply) {
  KESTLE_IDENTIFICATION id;
  return kestle::ParseIdentification(reply, id);
}
}  // namespace

namespace kestle {

// Finds all three commas before writing anything, so `id` is unchanged on failure. "A,B,1.0,77"
// gives maker A, model B, version 1.0 and serial number 77; further commas stay in the serial
// number, and blanks are not trimmed.
bool ParseIdentification(const std::string& text, KESTLE_IDENTIFICATION& id) {
  auto c1 = text.find(',');
  if (c1 == std::string::npos) return false;
  auto c2 = text.find(',', c1 + 1);
  if (c2 == std::string::npos) return false;
  auto c3 = text.find(',', c2 + 1);
  if (c3 == std::string::npos) return false;
  id.maker = text.substr(0, c1);
  id.model = text.substr(c1 + 1, c2 - c1 - 1);
  id.version = text.substr(c2 + 1, c3 - c2 - 1);
  id.serialNumber = text.substr(c3 + 1);
  return true;
}

// "!E2:-5" gives -5. Another prefix, or no number after it, returns false.
bool ParseErrorCode(const std::string& text, int& code) {
  if (text.rfind("!E2:", 0) != 0) return false;
  return ParseLeadingInt(std::string_view(text).substr(4), code);
}

// An unlisted code gives an empty name, which keeps it distinct from the "UNKNOWN_ERROR" that
// ParseTempControllerError returns for a line it cannot parse.
const char* ErrorName(int code) {
  switch (code) {
    case 1:
      return "NO_ERROR";
    case -1:
      return "GENERAL_ERROR";
    case -2:
      return "WRITE_PROTECT_ENABLED";
    case -3:
      return "COMMUNICATION_TIMEOUT";
    case -4:
      return "I2C_TIMEOUT";
    case -5:
      return "ADC_ERROR";
    case -6:
      return "PWM_ERROR";
    case -7:
      return "LCD_ERROR";
    case -10:
      return "SYNTAX_ERROR";
    default:
      return "";
  }
}

// Keeps three significant digits, not three decimals: 23.46 becomes "23.5" and 5.25 stays "5.25".
std::string FormatSetpoint(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

}  // namespace kestle

// Both callbacks hold a bare `this`, so the destructor has to detach them. They are in place
// before Connect opens the port, so no received byte is missed.
CKestleFilterwheel::CKestleFilterwheel(std::shared_ptr<CLogFile> log) : CInstrumentBase(log) {
  auto port = std::make_shared<CKestlePort>(log);
  port->SetWriteCallback([this] { DiscardReceived(); });
  port->SetRxCallback([this](char c) { OnRxChar(c); });
  m_port = port;
}

CKestleFilterwheel::~CKestleFilterwheel() {
  if (IsConnected()) Disconnect();
  // The port may outlive this object in another owner's hands: no byte may
  // reach it any more.
  m_port->UnInitPort();
  m_port->SetRxCallback(nullptr);
  // The cast holds because the constructor stored a CKestlePort in m_port.
  static_cast<CKestlePort&>(*m_port).SetWriteCallback(nullptr);
}

std::string CKestleFilterwheel::PortText() const {
  return m_port ? m_port->PortText() : std::string("no port");
}

// Called by the sending thread and again by the port just before the bytes go out. The two locks
// are taken one after the other, never nested, so they impose no lock order on OnRxChar.
void CKestleFilterwheel::DiscardReceived() {
  {
    std::lock_guard lock(m_lineMutex);
    m_line.clear();
  }
  std::lock_guard lock(m_responseMutex);
  m_responses.clear();
}

// Port tests, instrument reports, shutter and light sensor calls are not supported on this device:
// they return false, send nothing and leave output arguments untouched.
bool CKestleFilterwheel::TestInstrumentCOMSettings(_COM_SETTINGS) {
  return false;
}
bool CKestleFilterwheel::TestTempControllerCOMSettings(_COM_SETTINGS) {
  return false;
}

// Only the stored settings change here; Connect reads them when it opens the port.
void CKestleFilterwheel::SetInstrumentCOMSettings(_COM_SETTINGS settings) {
  auto s = Settings();
  s.InstrumentCOMSettings = settings;
  SetInstrumentSettings(s);
}

// Does nothing, because the controller is reached through the wheel's own port.
void CKestleFilterwheel::SetTempControllerCOMSettings(_COM_SETTINGS) {}

bool CKestleFilterwheel::GetInstrumentReport(_INSTRUMENT_INFO&) {
  return false;
}
bool CKestleFilterwheel::SetInstrumentReport(_INSTRUMENT_INFO) {
  return false;
}
bool CKestleFilterwheel::GetShutterState(int*) {
  return false;
}
bool CKestleFilterwheel::SetShutterState(int) {
  return false;
}
bool CKestleFilterwheel::GetLightSensorState(int*) {
  return false;
}

// Sends nothing. The value dates from the last temperature reply that could be parsed, so after a
// failed read it is an older one.
double CKestleFilterwheel::GetLastTemperature() {
  return m_lastTemperature;
}

// Receives one character at a time from the port. The '\r' that ends a line is not stored, and a
// finished line is either logged as a controller error or queued as a reply.
void CKestleFilterwheel::OnRxChar(char c) {
  std::string line;
  {
    std::lock_guard lock(m_lineMutex);
    if (c != '\r') {
      m_line.push_back(c);
      return;
    }
    // Swapping hands over the finished line and leaves m_line empty for the next one in the same
    // locked step.
    line.swap(m_line);
  }
  auto log = Log();
  // Controller errors are kept out of the queue, since a waiting command would otherwise take one
  // for its acknowledgement or reply.
  if (line.size() > 3 && line.rfind("!E2:", 0) == 0) {
    std::string name = ParseTempControllerError(line);
    bool asError = false;
    {
      std::lock_guard lock(m_responseMutex);
      // Errors 1 to 100 are logged as warnings; number 101 is logged as an error and restarts the
      // count, so a steady fault does not flood the error log.
      if (++m_controllerErrors > 100) {
        asError = true;
        m_controllerErrors = 0;
      }
    }
    if (log) {
      const char* fmt =
          "CKestleFilterwheel:OnRxChar() Received error from temperature controller: \"%s\" (%s)";
      if (asError)
        log->LogError(fmt, LogSafeText(line).c_str(), name.c_str());
      else
        log->LogWarning(fmt, LogSafeText(line).c_str(), name.c_str());
    }
    return;
  }
  std::string pending;
  {
    std::lock_guard lock(m_pendingMutex);
    pending = m_pendingCommand;
  }
  if (log && log->IsSuperDebugEnabled())
    log->LogSuperDebug("CKestleFilterwheel::OnRxChar() Received response \"%s\" to command \"%s\".",
                       LogSafeText(line).c_str(), pending.c_str());
  {
    std::lock_guard lock(m_responseMutex);
    m_responses.push_back(std::move(line));
  }
  // Notified after the lock is released, so the waiting thread does not wake only to block on it.
  m_responseCv.notify_all();
}

// Takes the oldest queued line, at once if there is one. On a timeout it returns false and leaves
// `line` alone.
bool CKestleFilterwheel::NextLine(std::string& line, std::chrono::milliseconds timeout) {
  // The deadline is fixed once, so early wake-ups do not lengthen the wait. ToReal turns the
  // timeout from the platform clock's time into real time for the condition variable.
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      platform::GetClock().ToReal(timeout));
  std::unique_lock lock(m_responseMutex);
  if (!m_responseCv.wait_until(lock, deadline, [this] { return !m_responses.empty(); }))
    return false;
  line = std::move(m_responses.front());
  m_responses.pop_front();
  m_response = line;
  return true;
}

bool CKestleFilterwheel::WaitForResponse(std::string& reply, std::chrono::milliseconds timeout) {
  return NextLine(reply, timeout);
}

// One attempt at sending. An acknowledgement is a line holding just a whole number: "1" is
// success, any other nonzero number such as "-2" is the device's error code, and 0 or other text
// counts as unreadable.
bool CKestleFilterwheel::SendCommandWaitForAck(const std::string& command, bool expectAck,
                                               std::chrono::milliseconds timeout) {
  {
    // Stored before the write so that OnRxChar can name the command in its log line; nothing else
    // here depends on it.
    std::lock_guard lock(m_pendingMutex);
    m_pendingCommand = command;
  }
  // Whatever arrived before this command answers none of it; the port
  // discards again as the bytes go out (DiscardReceived), so a line that
  // completes in between is not taken for the acknowledgement either.
  DiscardReceived();
  {
    std::lock_guard lock(m_responseMutex);
    m_response.clear();
  }
  if (!m_port->QueueWrite(command + "\r")) return false;
  // Without an acknowledgement, true means only that the bytes were queued, and the first line to
  // arrive is the reply itself.
  if (!expectAck) return true;
  auto log = Log();
  std::string ack;
  if (!NextLine(ack, timeout)) {
    if (log)
      log->LogWarning(
          "CKestleFilterwheel::SendCommandWaitForAck() %s: Timed out waiting for acknowledgement "
          "for command \"%s\".",
          PortText().c_str(), command.c_str());
    return false;
  }
  int code = 0;
  if (!ParseWholeInt(ack, code) || code == 0) {
    if (log && log->IsDebugEnabled())
      log->LogDebug(
          "CKestleFilterwheel::SendCommandWaitForAck() Failed to parse ack response \"%s\" for "
          "command \"%s\".",
          LogSafeText(ack).c_str(), command.c_str());
    return false;
  }
  if (code == 1) return true;
  if (log)
    log->LogWarning(
        "CKestleFilterwheel::SendCommandWaitForAck() Acknowledgment for command \"%s\" failed with "
        "error %d.",
        command.c_str(), code);
  return false;
}

// Every failed attempt sends the whole command again, even when it was acknowledged and only its
// reply was lost or damaged, so commands passed here must bear repeating. `reply` is written only
// on success, and an empty `readable` accepts any line.
bool CKestleFilterwheel::SendCommand(const std::string& command, bool expectAck, bool waitReply,
                                     std::string& reply, std::chrono::milliseconds timeout,
                                     const ReplyCheck& readable) {
  std::lock_guard lock(m_commandMutex);
  // Tested after the lock is taken, because Disconnect may have closed the port while this call
  // waited for it.
  if (!IsConnected()) return false;
  auto log = Log();
  if (log && log->IsSuperDebugEnabled())
    log->LogSuperDebug("CKestleFilterwheel::SendCommand() Sending command \"%s\".",
                       command.c_str());
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const char* again =
        "CKestleFilterwheel::SendCommand() Error sending command \"%s\". Trying again (attempt %d "
        "of %d).";
    if (!SendCommandWaitForAck(command, expectAck, timeout)) {
      if (log && log->IsDebugEnabled()) log->LogDebug(again, command.c_str(), attempt, kAttempts);
      continue;
    }
    if (waitReply) {
      std::string line;
      if (!WaitForResponse(line, timeout)) {
        if (log) {
          log->LogWarning(
              "CKestleFilterwheel::WaitForResponse() %s: Timed out waiting for response for "
              "command \"%s\".",
              PortText().c_str(), command.c_str());
          if (log->IsDebugEnabled()) log->LogDebug(again, command.c_str(), attempt, kAttempts);
        }
        continue;
      }
      // Uses up an attempt and goes straight to the next, without a log entry.
      if (line.rfind("-10", 0) == 0) continue;  // the board's syntax error
      if (readable && !readable(line)) {
        if (log)
          log->LogWarning(
              "CKestleFilterwheel::SendCommand() Cannot parse response \"%s\" to command \"%s\". "
              "Trying again (attempt %d of %d).",
              LogSafeText(line).c_str(), command.c_str(), attempt, kAttempts);
        continue;
      }
      reply = line;
    }
    return true;
  }
  // m_quiet suppresses only this final error; the warnings of the single attempts are still
  // logged.
  if (!m_quiet && log)
    log->LogError(
        "CKestleFilterwheel::SendCommand() Error sending command \"%s\". 5 retries failed.",
        command.c_str());
  return false;
}

// For commands with no reply line beyond the acknowledgement.
bool CKestleFilterwheel::SendCommand(const std::string& command, bool expectAck,
                                     std::chrono::milliseconds timeout) {
  std::string unused;
  return SendCommand(command, expectAck, false, unused, timeout);
}

bool CKestleFilterwheel::ParseIdentificationString(const std::string& text,
                                                   KESTLE_IDENTIFICATION& id) {
  if (kestle::ParseIdentification(text, id)) return true;
  if (auto log = Log(); log && log->IsDebugEnabled())
    log->LogDebug(
        "CKestleFilterwheel::ParseIdentificationString() Error parsing identification string "
        "\"%s\".",
        LogSafeText(text).c_str());
  return false;
}

std::string CKestleFilterwheel::ParseTempControllerError(const std::string& text) {
  int code = 0;
  if (!kestle::ParseErrorCode(text, code)) {
    if (auto log = Log())
      log->LogError(
          "CKestleFilterwheel::ParseTempControllerError() Error parsing error code from response "
          "\"%s\"",
          LogSafeText(text).c_str());
    return "UNKNOWN_ERROR";
  }
  return kestle::ErrorName(code);
}

// Queries are not acknowledged, so the first line is the answer. Passing ReadsAsIdentification
// makes SendCommand ask again after a damaged line instead of failing here.
bool CKestleFilterwheel::IdentifyWheel(KESTLE_IDENTIFICATION& id) {
  std::string reply;
  return SendCommand("I?", false, true, reply, kQuery, ReadsAsIdentification) &&
         ParseIdentificationString(reply, id);
}

bool CKestleFilterwheel::IdentifyTempController(KESTLE_IDENTIFICATION& id) {
  std::string reply;
  return SendCommand(">I?", false, true, reply, kQuery, ReadsAsIdentification) &&
         ParseIdentificationString(reply, id);
}

bool CKestleFilterwheel::SetSpeedMode(int mode) {
  if (SendCommand("C3(" + std::to_string(mode) + ")", true, kQuery)) return true;
  if (auto log = Log())
    log->LogError("CKestleFitlerwheel::SetSpeedMode() Error setting speed mode to %d.", mode);
  return false;
}

// "P(3)" is answered by the acknowledgement "1" and then, once moved, by "!P:3". Any number after
// the tag ends the retries, so "!P:2" is reported as a failed move and not sent again.
bool CKestleFilterwheel::ChangeFilter(int position) {
  auto log = Log();
  std::string reply;
  if (!SendCommand("P(" + std::to_string(position) + ")", true, true, reply, kMove,
                   [](const std::string& r) { return ReadsAsTagged(r, "!P:"); })) {
    if (log)
      log->LogError("CKestleFilterwheel::ChangeFilter() Error changing to filter %d.", position);
    return false;
  }
  if (reply.rfind("!P:", 0) != 0) {
    if (log)
      log->LogError("CKestleFilterwheel::ChangeFilter() Error parsing response \"%s\".",
                    LogSafeText(reply).c_str());
    return false;
  }
  int actual = -1;
  if (!ParseLeadingInt(std::string_view(reply).substr(3), actual)) actual = -1;
  if (actual == position) return true;
  if (log)
    log->LogError(
        "CKestleFilterwheel::ChangeFilter() Error changing to filter %d. Actual position = %d.",
        position, actual);
  return false;
}

// The answer is a bare number such as "3", without a tag. `position` may be null; otherwise it
// gets -1 on any failure.
bool CKestleFilterwheel::GetCurrentFilter(int* position) {
  std::string reply;
  const bool answered = SendCommand("P?", false, true, reply, kQuery, [](const std::string& r) {
    int value = 0;
    return ParseWholeInt(r, value);
  });
  if (!answered) {
    if (position) *position = -1;
    return false;
  }
  int value = -1;
  // A reply that is not a position is no position.
  bool ok = ParseWholeInt(reply, value);
  if (position) *position = ok ? value : -1;
  return ok;
}

// Homes the wheel and returns only when that is finished, even with `async` set, which merely adds
// the event signals. Only the exact reply "!H:1" is success; another number after the tag fails
// without a retry.
bool CKestleFilterwheel::Reset(bool, bool async, platform::Event* done, platform::Event* failed) {
  auto log = Log();
  std::string reply;
  bool ok = SendCommand("H!", true, true, reply, kHome,
                        [](const std::string& r) { return ReadsAsTagged(r, "!H:"); });
  if (!ok) {
    if (log) log->LogError("CKestleFilterwheel::Reset() Error resetting filterwheel.");
  } else if (reply != "!H:1") {
    if (log)
      log->LogError("CKestleFilterwheel::Reset() Error parsing response \"%s\".",
                    LogSafeText(reply).c_str());
    ok = false;
  }
  // At most one of the two events is set, and either pointer may be null.
  if (async) {
    if (ok && done) done->Set();
    if (!ok && failed) failed->Set();
  }
  return ok;
}

// Shared by the temperature and setpoint queries. Its five rounds each go through SendCommand's
// own five attempts, so a silent controller costs up to 25 sends of 500 ms, about 12.5 s.
bool CKestleFilterwheel::ReadNumber(const char* command, const char* what, double& value,
                                    std::atomic<double>& last) {
  auto log = Log();
  value = kestle::kUnknown;
  if (!IsConnected()) return false;  // nothing is sent to a closed port
  // Selects the wording of the log messages only.
  const bool temperature = std::string(command) == ">T0?";
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    std::string reply;
    bool got = SendCommand(command, false, true, reply, kQuery);
    // A reading must contain a decimal point, so a stray bare number such as "1" is not taken for
    // a temperature; "23.5" is.
    if (got && reply.find('.') != std::string::npos) {
      char* end = nullptr;
      double v = std::strtod(reply.c_str(), &end);
      if (end != reply.c_str()) {
        value = v;
        last = v;
        // A reply equal to kUnknown is stored like any other but counts as a failure, with no
        // further retry.
        return v != kestle::kUnknown;
      }
    }
    if (!log) continue;
    if (temperature) {
      if (got)
        log->LogWarning(
            "CKestleFilterwheel::GetCurrentTemperature() Error getting temperature (response = "
            "\"%s\"). Trying again (attempt %d of %d).",
            LogSafeText(reply).c_str(), attempt, kAttempts);
      else
        log->LogWarning(
            "CKestleFilterwheel::GetCurrentTemperature() Error getting temperature (no response "
            "received). Trying again (attempt %d of %d).",
            attempt, kAttempts);
    } else {
      log->LogWarning(
          "CKestleFilterwheel::GetTemperatureSetpoint() Error getting temperature setpoint "
          "(response = \"%s\"). Trying again (attempt %d of %d).",
          LogSafeText(reply).c_str(), attempt, kAttempts);
    }
  }
  if (log) {
    if (temperature)
      log->LogError("CKestleFilterwheel::GetCurrentTemperature() Error getting %s.", what);
    else
      log->LogError("CKestleFilterwheel::GetTemperatureSetpoint() Error getting %s.", what);
  }
  return false;
}

// Refreshes m_lastTemperature even when `celsius` is null. A caller that ignores the result sees
// kUnknown after a failure.
bool CKestleFilterwheel::GetCurrentTemperature(double* celsius) {
  double value = kestle::kUnknown;
  bool ok = ReadNumber(">T0?", "temperature", value, m_lastTemperature);
  if (celsius) *celsius = value;
  return ok;
}

bool CKestleFilterwheel::GetTemperatureSetpoint(double* celsius) {
  double value = kestle::kUnknown;
  bool ok = ReadNumber(">SP0?", "temperature setpoint", value, m_lastSetpoint);
  if (celsius) *celsius = value;
  return ok;
}

bool CKestleFilterwheel::SetTemperatureSetpoint(double celsius) {
  if (SendCommand(">SP0(" + kestle::FormatSetpoint(celsius) + ")", true, kQuery)) {
    // Updated only after the controller acknowledged the command, so a refused setpoint does not
    // replace the last known one.
    m_lastSetpoint = celsius;
    return true;
  }
  if (auto log = Log())
    log->LogError(
        "CKestleFilterwheel::SetTemperatureSetpoint() Error setting temperature setpoint to %.3f.",
        celsius);
  return false;
}

bool CKestleFilterwheel::ConfigureTemperatureControl() {
  return SetTemperatureSetpoint(Settings().TempSetpoint1);
}

// Asks the wheel first and the controller only if the wheel answered. All four maker and model
// texts must match exactly, so another device that answers in the same format is still refused.
bool CKestleFilterwheel::TestConnection() {
  KESTLE_IDENTIFICATION wheel, controller;
  if (!IdentifyWheel(wheel) || !IdentifyTempController(controller)) return false;
  if (auto log = Log(); log && log->IsDebugEnabled())
    log->LogDebug(
        "CKestleFilterwheel::TestConnection() Found kestle device with filterwheel s/n %s and temp "
        "controller s/n %s.",
        LogSafeText(wheel.serialNumber).c_str(), LogSafeText(controller.serialNumber).c_str());
  return wheel.maker == kMaker && wheel.model == "KESTLE" && controller.maker == kMaker &&
         controller.model == "TEMPCTRL";
}

bool CKestleFilterwheel::Connect() {
  if (IsConnected()) return true;
  // Held to the end of Connect, while SendCommand, called through TestConnection, locks it again
  // on the same thread; the mutex therefore has to be recursive.
  std::lock_guard lock(m_commandMutex);
  auto log = Log();
  m_port->SetCOMSettings(Settings().InstrumentCOMSettings);
  bool opened = m_port->InitPortFromSettings();
  if (!opened) {
    // The port gets one second chance after a quarter of a second before the connection is given
    // up.
    platform::GetClock().Sleep(std::chrono::milliseconds(250));
    opened = m_port->InitPortFromSettings();
  }
  if (!opened) {
    if (log) log->LogError("CKestleFilterwheel::Connect() Error initializing serial port.");
    return false;
  }
  // Monitoring must run before TestConnection, or no reply would reach OnRxChar.
  if (!m_port->StartMonitoring()) {
    if (log) log->LogError("CKestleFilterwheel::Connect() Error monitoring serial port.");
    m_port->UnInitPort();
    return false;
  }
  // Set before the device is identified because SendCommand refuses to send while disconnected. If
  // the test fails, the flag, the monitoring and the port are all undone again.
  SetConnected(true);
  if (!TestConnection()) {
    SetConnected(false);
    m_port->StopMonitoring();
    m_port->UnInitPort();
  }
  return IsConnected();
}

// Silences SendCommand's final error while connecting, for example when a port is only being
// tried. Errors from opening or monitoring the port are still logged, and the flag is cleared
// whatever the outcome.
bool CKestleFilterwheel::ConnectQuiet(bool quiet) {
  m_quiet = quiet;
  bool ok = Connect();
  m_quiet = false;
  return ok;
}

bool CKestleFilterwheel::Disconnect() {
  if (!IsConnected()) return true;
  // Waits for a running command to finish, including its retries, so the port is not closed in the
  // middle of an exchange.
  std::lock_guard lock(m_commandMutex);
  // If monitoring cannot be stopped, the port stays open and the object stays connected, so the
  // call can be repeated.
  if (!m_port->StopMonitoring()) {
    if (auto log = Log())
      log->LogError("CKestleFilterwheel::Disconnect() Error stopping monitoring of serial port.");
    return false;
  }
  m_port->UnInitPort();
  SetConnected(false);
  return true;
}
