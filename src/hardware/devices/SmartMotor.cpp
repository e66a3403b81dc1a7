/*
 * Drives a filter wheel and shutter motor by sending text commands over a serial line and checking
 * the echo and, where one is due, the reply. SendCommand holds m_csOperation and waits on events;
 * OnBeforeWrite arms them as the bytes go out, and ProcessString takes the next line as the echo
 * and later ones as the reply. Results pass through the reply fields, m_report and m_strDebug
 * under m_csCommand. An argument is assigned to a motor variable first, then a GOSUB uses it, so
 * both must run under one operation lock. OpenDevice comes first, because it turns on the echo.
 */
#include "hardware/devices/SmartMotor.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "appbase/log/LogFile.h"
#include "platform/MessageTarget.h"
#include "platform/Settings.h"

namespace {

constexpr const char* kTimeoutSection = "Filterwheel Timeouts";
// Posted under the lock, so a target that is unset is no longer in use.
std::mutex g_fatalLock;
platform::MessageTarget* g_fatalTarget = nullptr;  // under g_fatalLock

std::chrono::milliseconds Ms(int ms) {
  // Timeouts can come from the settings, so a negative number is turned into no wait at all.
  return std::chrono::milliseconds(ms < 0 ? 0 : ms);
}

bool StartsWith(const std::string& s, const char* prefix) {
  // Searching backwards from position 0 can match nowhere but at the start, so the rest of the
  // line is not scanned.
  return s.rfind(prefix, 0) == 0;
}

}  // namespace

// One target serves all motors in the process. It is not owned here, so its owner must set null
// before destroying it.
void SetSmartMotorFatalTarget(platform::MessageTarget* target) {
  std::lock_guard guard(g_fatalLock);
  g_fatalTarget = target;
}

platform::MessageTarget* GetSmartMotorFatalTarget() {
  std::lock_guard guard(g_fatalLock);
  return g_fatalTarget;
}

CSmartMotor::CSmartMotor(std::shared_ptr<CLogFile> log, DeviceProfile profile)
    : CSerialPort(std::move(log)), m_profile(profile) {
  AttachPort(*this);
  if (m_profile.timeoutsFromSettings) {
    auto& s = platform::Settings::Instance();
    // A default-constructed set supplies the fallback for each missing entry. A profile that does
    // not use the settings keeps the built-in values of m_timeouts.
    SmartMotorTimeouts d;
    m_timeouts.echo = s.GetInt(kTimeoutSection, "Echo", d.echo);
    m_timeouts.command = s.GetInt(kTimeoutSection, "Command", d.command);
    m_timeouts.filterChange = s.GetInt(kTimeoutSection, "Filter Change", d.filterChange);
    m_timeouts.reset = s.GetInt(kTimeoutSection, "Reset", d.reset);
    m_timeouts.home = s.GetInt(kTimeoutSection, "Home", d.home);
    m_timeouts.report = s.GetInt(kTimeoutSection, "Instrument Report", d.report);
  }
}

CSmartMotor::~CSmartMotor() {
  // The reset thread uses this object and its port, so it must have finished before the port is
  // closed and the members go.
  JoinResetThread();
  CloseDevice();
}

void CSmartMotor::LogError(const char* format, ...) {
  auto log = GetLog();
  // m_bQuiet is set while probing for a motor, when a missing answer is an expected outcome and no
  // error.
  if (!log || m_bQuiet) return;
  char buf[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  // The finished text goes through "%s" because it may contain a percent sign received from the
  // line. Text beyond the buffer is cut off.
  log->LogError("%s", buf);
}

SmartMotorTimeouts CSmartMotor::GetTimeouts() const {
  // A lock of its own lets timeouts be read or changed while a long exchange holds m_csOperation.
  // The whole set is copied, so its values belong together.
  std::lock_guard lock(m_timeoutLock);
  return m_timeouts;
}

void CSmartMotor::SetTimeouts(const SmartMotorTimeouts& timeouts) {
  std::lock_guard lock(m_timeoutLock);
  m_timeouts = timeouts;
}

void CSmartMotor::SaveTimeouts() {
  // Values that the constructor would not read back for this profile are not stored.
  if (!m_profile.timeoutsFromSettings) return;
  auto t = GetTimeouts();
  auto& s = platform::Settings::Instance();
  s.WriteInt(kTimeoutSection, "Echo", t.echo);
  s.WriteInt(kTimeoutSection, "Command", t.command);
  s.WriteInt(kTimeoutSection, "Filter Change", t.filterChange);
  s.WriteInt(kTimeoutSection, "Reset", t.reset);
  s.WriteInt(kTimeoutSection, "Home", t.home);
  s.WriteInt(kTimeoutSection, "Instrument Report", t.report);
}

_INSTRUMENT_INFO CSmartMotor::GetReportRecord() const {
  std::lock_guard lock(m_csCommand);
  return m_report;
}

// The subroutines that home, move the wheel or send the report, and the reset, have their own
// limits; other commands, such as RP or GOSUB6, use the general one.
int CSmartMotor::ReplyTimeoutFor(const std::string& command) const {
  auto t = GetTimeouts();
  if (command == "GOSUB5") return t.home;
  if (command == "GOSUB4") return t.filterChange;
  if (command == "Z") return t.reset;
  if (command == "GOSUB100") return t.report;
  return t.command;
}

// Queues the command and returns without waiting for an answer. What to expect is only noted here;
// OnBeforeWrite arms the events, so a late line from the previous command is not taken for this
// one's echo. m_nReplyFlag is not cleared, so callers that depend on it must do that first.
bool CSmartMotor::ConstructSendCommand(const std::string& command, bool expectEcho,
                                       bool waitForReply) {
  {
    std::lock_guard lock(m_csCommand);
    m_strLastCommand = command;
    m_bExpectEcho = expectEcho;
    m_bExpectReply = waitForReply;
    if (waitForReply) {
      // Nothing read before this query may be reported as its answer.
      m_nReplyValue = 0;
      m_bReplyParsed = true;
    }
    // Signals left from an exchange that timed out would otherwise satisfy the next wait at once.
    m_hAwaitingEcho.ResetEvent();
    m_hEchoReceived.ResetEvent();
    m_hAwaitingReplyEvent.ResetEvent();
    m_hReplyReceivedEvent.ResetEvent();
  }
  auto log = GetLog();
  if (log && log->IsSuperDebugEnabled())
    log->LogSuperDebug("CSmartMotor::ConstructSendCommand() Sending command \"%s\".",
                       command.c_str());
  {
    // Taken after the command lock has been released, not inside it. ProcessString takes the
    // receive lock first and the command lock second; nesting them the other way round here could
    // deadlock.
    std::lock_guard lock(m_csReceive);
    m_strReceiveBuffer.clear();
  }
  // The carriage return is added to the bytes alone. m_strLastCommand stays without it, because
  // ProcessString compares it with a line whose terminator has been removed.
  std::string bytes = command + "\r";
  return QueueWrite(bytes.data(), bytes.size());
}

void CSmartMotor::OnBeforeWrite() {
  CSerialPort::OnBeforeWrite();
  // The input is purged and the command goes out now: from here on a line
  // is the echo or the reply of this command.
  std::lock_guard receive(m_csReceive);
  std::lock_guard command(m_csCommand);
  if (m_bExpectEcho) m_hAwaitingEcho.Set();
  if (m_bExpectReply) m_hAwaitingReplyEvent.Set();
  // Cleared once used, so a further write does not arm the events again.
  m_bExpectEcho = m_bExpectReply = false;
}

// Puts the exchange back to idle on each way out of SendOnce. Lines that arrive afterwards are
// logged as unhandled and change no result.
void CSmartMotor::EndExchange() {
  std::lock_guard lock(m_csCommand);
  m_bExpectEcho = m_bExpectReply = false;
  m_hAwaitingEcho.ResetEvent();
  m_hEchoReceived.ResetEvent();
  m_hAwaitingReplyEvent.ResetEvent();
  m_hReplyReceivedEvent.ResetEvent();
}

bool CSmartMotor::SendCommand(const char* command, bool expectEcho, bool waitForReply, int length) {
  if (!command) return false;
  std::lock_guard op(m_csOperation);
  // A negative length means text up to its terminator; otherwise exactly that many bytes are
  // taken.
  const std::string text = length < 0 ? std::string(command) : std::string(command, length);
  bool unparsed = false;
  if (SendOnce(text, expectEcho, waitForReply, unparsed)) return true;
  // A timeout, a failed echo or a fatal error is not repeated; only a reply that came but could
  // not be read is.
  if (!unparsed) return false;
  // A reply damaged on the line is asked for once more, as a missing echo is.
  if (auto log = GetLog(); log && !m_bQuiet)
    log->LogWarning(
        "CSmartMotor::SendCommand() Sending command \"%s\" again after a response "
        "that cannot be parsed.",
        text.c_str());
  return SendOnce(text, expectEcho, waitForReply, unparsed);
}

// Runs one exchange in two steps, echo and then reply, each with its own timeout. The caller must
// hold m_csOperation. unparsed becomes true in one case: a reply arrived and could not be read.
bool CSmartMotor::SendOnce(const std::string& text, bool expectEcho, bool waitForReply,
                           bool& unparsed) {
  unparsed = false;
  if (!ConstructSendCommand(text, expectEcho, waitForReply)) {
    EndExchange();
    return false;
  }
  if (expectEcho) {
    const int echo = GetTimeouts().echo;
    if (m_hEchoReceived.Wait(Ms(echo))) {
      m_hAwaitingEcho.ResetEvent();
      m_hEchoReceived.ResetEvent();
    } else {
      ReplyTimedOut();
      LogError(
          "CSmartMotor::SendCommand() Echo failed for command \"%s\", now attempting to "
          "enable echo.",
          text.c_str());
      // Without its echo nothing says the motor took the command: an
      // assignment would go unchecked, and the next subroutine would act on
      // the old value.
      if (!EnableEcho()) {
        EndExchange();
        return false;
      }
      // EnableEcho has replaced the last command and reset the events, so the command has to be
      // built and sent again before its echo can be matched.
      if (!ConstructSendCommand(text, true, waitForReply) || !m_hEchoReceived.Wait(Ms(echo))) {
        ReplyTimedOut();
        LogError("CSmartMotor::SendCommand() Failed to enable echo.");
        EndExchange();
        return false;
      }
      m_hAwaitingEcho.ResetEvent();
      m_hEchoReceived.ResetEvent();
      if (auto log = GetLog())
        log->LogDebug("CSmartMotor::SendCommand() Echo successfully enabled.");
    }
  }
  // For an assignment such as "g=3" the echo is the whole confirmation.
  if (!waitForReply) {
    EndExchange();
    return true;
  }
  // Chosen by the command text, and counted from the end of the echo step.
  const int timeout = ReplyTimeoutFor(text);
  if (!m_hReplyReceivedEvent.Wait(Ms(timeout))) {
    ReplyTimedOut();
    LogError("CSmartMotor::SendCommand() %s: Timed out after %dms waiting for command \"%s\"",
             PortText().c_str(), timeout, text.c_str());
    EndExchange();
    return false;
  }
  m_hAwaitingReplyEvent.ResetEvent();
  m_hReplyReceivedEvent.ResetEvent();
  // A FATAL line also sets the reply event, so this flag is what separates it from a real answer.
  if (!m_hFatal.IsSet()) {
    bool parsed;
    {
      std::lock_guard lock(m_csCommand);
      parsed = m_bReplyParsed;
    }
    EndExchange();
    unparsed = !parsed;
    return parsed;
  }
  FatalPath();
  EndExchange();
  return false;
}

// Fetches the motor's debug text and notifies the registered target. It uses ConstructSendCommand
// directly: through SendCommand, another FATAL line would lead back into this method.
void CSmartMotor::FatalPath() {
  m_hFatal.ResetEvent();
  LogError("CSmartMotor::SendCommand() Fatal error detected. Querying debug info.");
  {
    std::lock_guard lock(m_csCommand);
    // A zero flag makes the first GOSUB9 line clear the text of an earlier error.
    m_nReplyFlag = 0;
  }
  const int timeout = GetTimeouts().reset;
  // The echo is expected but not waited for. Announcing it still matters, because ProcessString
  // then takes that line as the echo and keeps it out of the debug text.
  if (ConstructSendCommand("GOSUB9", true, true) && m_hReplyReceivedEvent.Wait(Ms(timeout))) {
    std::string debug;
    {
      std::lock_guard lock(m_csCommand);
      debug = m_strDebug;
    }
    LogError("CSmartMotor::SendCommand() Debug info is as follows.\r\n%s", debug.c_str());
  } else {
    LogError("CSmartMotor::SendCommand() %s: Timed out after %dms waiting for command \"GOSUB9\"",
             PortText().c_str(), timeout);
  }
  // The debug query may raise the flag again, and the next command would then fail for an error
  // already handled.
  m_hFatal.ResetEvent();
  std::lock_guard guard(g_fatalLock);
  if (g_fatalTarget) g_fatalTarget->Post(platform::WM_MOTOR_FATAL, 0, 0);
}

void CSmartMotor::ProcessChar(char c) {
  // Without this, a line ended by carriage return and line feed would leave the line feed at the
  // front of the next line, and an echo would no longer match.
  if (c == '\n') return;
  AssembleLine(c, '\r');
}

// Called with m_csCommand held. The outcome is stored before the event is set, so the woken caller
// finds it ready; passing false makes SendCommand ask once more.
void CSmartMotor::CompleteMotorReply(bool parsed) {
  m_bReplyParsed = parsed;
  m_strLastCommand.clear();
  m_hAwaitingReplyEvent.ResetEvent();
  m_hReplyReceivedEvent.Set();
}

void CSmartMotor::ProcessString() {
  std::lock_guard receive(m_csReceive);
  std::lock_guard lock(m_csCommand);
  // Copies, because CompleteMotorReply empties the last command while the messages below may still
  // use it.
  const std::string line = m_strReceiveBuffer;
  const std::string last = m_strLastCommand;
  auto log = GetLog();
  if (log && log->IsSuperDebugEnabled())
    log->LogSuperDebug("CSmartMotor::ProcessString() Received response \"%s\" for command \"%s\".",
                       line.c_str(), last.c_str());

  if (m_hAwaitingEcho.IsSet()) {
    if (line == last)
      m_hEchoReceived.Set();
    else
      LogError("CSmartMotor::ProcessString() Echo mismatch. Expected \"%s\" but received \"%s\".",
               last.c_str(), line.c_str());
    // One line is spent on the echo whether or not it matched. After a mismatch the echo event
    // stays unset, so the sender's wait runs out and it tries to turn the echo on.
    m_hAwaitingEcho.ResetEvent();
    return;
  }
  if (!m_hAwaitingReplyEvent.IsSet()) {
    if (log)
      log->LogWarning(
          "CSmartMotor::ProcessString() Unhandled response for command \"%s\". Response = \"%s\"",
          last.c_str(), line.c_str());
    return;
  }
  // Tested before the commands because such a line can replace the answer to whichever one is
  // pending. Completing at once spares the caller the rest of the timeout; SendOnce then finds
  // m_hFatal set.
  if (StartsWith(line, "FATAL")) {
    m_hFatal.Set();
    LogError(
        "CSmartMotor::ProcessString() Fatal error detected after command \"%s\". Response = "
        "\"%s\"",
        last.c_str(), line.c_str());
    CompleteMotorReply(true);
    return;
  }

  auto parseError = [&] {
    LogError(
        "CSmartMotor::ProcessString() Error parsing response for command \"%s\". Response = "
        "\"%s\"",
        last.c_str(), line.c_str());
  };
  // Handles replies made of a tag and one number: with "FILT:", the line "FILT:3" stores 3. On
  // failure the value remains unchanged and the exchange completes as unparsed.
  auto tagged = [&](const char* tag) {
    int v = 0;
    bool ok = ScanTaggedNumber(line, tag, v);
    if (ok)
      m_nReplyValue = v;
    else
      parseError();
    CompleteMotorReply(ok);
  };

  if (last == "GOSUB0") {
    tagged("LIGHT:");
  } else if (last == "GOSUB5") {
    // Other lines are passed over and the wait goes on, until "HOME:1" arrives or the home timeout
    // ends it.
    if (line == "HOME:1") {
      m_nReplyFlag = 1;
      CompleteMotorReply(true);
    }
  } else if (last == "RP" || last == "RPA") {
    int v = 0;
    bool ok = ScanTaggedNumber(line, "", v);
    m_nReplyFlag = ok ? 1 : 0;
    if (ok)
      m_nReplyValue = v;
    else
      parseError();
    CompleteMotorReply(ok);
  } else if (last == "GOSUB4") {
    tagged("FILT:");
  } else if (last == "GOSUB6" || last == "GOSUB1") {
    tagged("SHTR:");
  } else if (last == "Z") {
    // m_nReplyValue counts the lines of a reset, so only the first is compared with the banner. If
    // the banner comes first, the flag becomes 1 and the count 1; later lines leave the flag
    // alone, and "HOME:1" ends the exchange.
    if (m_nReplyValue == 0) m_nReplyFlag = line == kSmartMotorBanner ? 1 : 0;
    ++m_nReplyValue;
    if (line == "HOME:1") CompleteMotorReply(true);
  } else if (last == "GOSUB100") {
    // The first line gives the number of items, the following ones the items. A first line that is
    // no number leaves the exchange open, and the next line is again tried as the count.
    if (!m_bReportInProgress) {
      m_report = UnknownReport();
      int count = 0;
      if (!ScanTaggedNumber(line, "", count)) {
        LogError("CSmartMotor::ProcessString() Error parsing number of IR items. Response = \"%s\"",
                 line.c_str());
        parseError();
        return;
      }
      // A report of no items (or a count gone negative) has nothing to
      // wait for: counting down from it would never reach the end.
      if (count <= 0) {
        LogError("CSmartMotor::ProcessString() Invalid number of IR items. Response = \"%s\"",
                 line.c_str());
        CompleteMotorReply(false);
        return;
      }
      // From here on the reply value counts down the items: for 2 it goes to 1 after the first
      // item and to 0 after the second, which completes the report.
      m_nReplyValue = count;
      m_bReportInProgress = true;
      if (log) {
        log->LogInfo("Instrument Report is as follows.");
        log->LogInfo("IR: %d items in IR", count);
      }
      return;
    }
    std::string key, value;
    if (SplitReportLine(line, key, value)) {
      if (log) log->LogInfo("IR: %s = %s", key.c_str(), value.c_str());
      std::string error = StoreReportItem(m_report, key, value);
      if (!error.empty()) LogError("%s", error.c_str());
    } else {
      LogError("CSmartMotor::ProcessString() Error splitting IR key/value pair \"%s\".",
               line.c_str());
    }
    // Lines that could not be split or stored are counted as well, so one damaged item does not
    // hold up the report until the timeout.
    if (--m_nReplyValue <= 0) {
      m_bReportInProgress = false;
      CompleteMotorReply(true);
    }
  } else if (last == "GOSUB9") {
    if (m_nReplyFlag == 0) {
      m_strDebug.clear();
      m_nReplyFlag = 1;
    }
    m_strDebug += line + "\r\n";
    // The line that starts with "yyy=" marks the end of the debug text. If it does not come,
    // FatalPath runs into its timeout.
    if (StartsWith(line, "yyy=")) CompleteMotorReply(true);
  } else if (log) {
    log->LogDebug("CSmartMotor::ProcessString() Received response \"%s\" for command \"%s\".",
                  line.c_str(), last.c_str());
  }
}

bool CSmartMotor::OpenDevice() {
  std::lock_guard op(m_csOperation);
  if (!InitPortFromSettings()) return false;
  // Monitoring has to run before the echo is requested, since the echo arrives through it.
  if (!StartMonitoring() || !EnableEcho()) {
    // A motor that did not answer is not left open behind a failed open.
    ClosePort();
    return false;
  }
  return true;
}

bool CSmartMotor::CloseDevice() {
  // Waits for an exchange in progress, so the port is not closed under a caller that awaits an
  // answer.
  std::lock_guard op(m_csOperation);
  return ClosePort();
}

// Sends "ECHO" up to twice and takes the echo of that command itself as proof. It must not go
// through SendCommand, which calls this method when an echo is missing. With no answer it takes up
// to twice the echo timeout.
bool CSmartMotor::EnableEcho() {
  std::lock_guard op(m_csOperation);
  const int echo = GetTimeouts().echo;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!ConstructSendCommand("ECHO", true, false)) break;
    if (m_hEchoReceived.Wait(Ms(echo))) {
      EndExchange();
      return true;
    }
  }
  LogError("CSmartMotor::EnableEcho() %s: Timed out enabling echo. (timeout = %d)",
           PortText().c_str(), echo);
  EndExchange();
  return false;
}

bool CSmartMotor::Detect() {
  m_bQuiet = true;
  bool ok = OpenDevice();
  if (ok) {
    std::lock_guard op(m_csOperation);
    // A readable number in answer to either command counts as a motor; RPA is tried only if RP
    // fails.
    ok = SendCommand("RP", true, true) || SendCommand("RPA", true, true);
  }
  // Runs on failure too, and leaves the port closed even if it was open before the call.
  CloseDevice();
  m_bQuiet = false;
  return ok;
}

bool CSmartMotor::TestCOMSettings(const _COM_SETTINGS& settings) {
  m_bQuiet = true;
  // The settings under test are in force just for this probe. The previous ones are put back after
  // the port is closed, whatever the result.
  const _COM_SETTINGS kept = GetCOMSettings();
  SetCOMSettings(settings);
  bool ok = OpenDevice();
  if (ok) {
    std::lock_guard op(m_csOperation);
    ok = SendCommand("RP", true, true) || SendCommand("RPA", true, true);
  }
  CloseDevice();
  SetCOMSettings(kept);
  m_bQuiet = false;
  return ok;
}

// Assigns d and runs the subroutine that uses it, under one lock so that no other caller can
// change d in between. If the assignment is not confirmed, the subroutine is not run, as it would
// act on the old value.
bool CSmartMotor::ShutterCommand(int d, const char* subroutine, int* state) {
  std::lock_guard op(m_csOperation);
  char assign[32];
  std::snprintf(assign, sizeof assign, "d=%d", d);
  if (!SendCommand(assign, true, false) || !SendCommand(subroutine, true, true)) return false;
  if (state) {
    // The operation lock is still held, so no later exchange can have replaced the value.
    std::lock_guard lock(m_csCommand);
    *state = m_nReplyValue;
  }
  return true;
}

bool CSmartMotor::SetShutter(const char* logLine, int d, const char* subroutine) {
  if (auto log = GetLog()) log->LogDebug("%s", logLine);
  int state = -1;
  if (!ShutterCommand(d, subroutine, &state)) return false;
  // With the check on, the reported state must equal the request: for d = 1, "SHTR:1" succeeds and
  // "SHTR:0" fails. With it off, a completed exchange is enough.
  return !m_profile.checkShutterState || state == d;
}

bool CSmartMotor::OpenShutter() {
  return SetShutter("CSmartMotor::OpenShutter() Opening shutter.", 1, "GOSUB6");
}

bool CSmartMotor::CloseShutter() {
  return SetShutter("CSmartMotor::CloseShutter() Closing shutter.", 0, "GOSUB6");
}

bool CSmartMotor::GetShutterState(int* state) {
  // Sends -1, which is neither the 1 for opening nor the 0 for closing, and takes the state from
  // the same reply that those two get.
  return ShutterCommand(-1, "GOSUB6", state);
}

bool CSmartMotor::GetCurrentFilter(int* filter) {
  std::lock_guard op(m_csOperation);
  // Uses the same subroutine as a filter change, so a missing reply is waited for as long as a
  // real move.
  if (!SendCommand("g=-1", true, false) || !SendCommand("GOSUB4", true, true)) return false;
  if (filter) {
    std::lock_guard lock(m_csCommand);
    *filter = m_nReplyValue;
  }
  return true;
}

bool CSmartMotor::ChangeFilter(int position) {
  // 0 is no position, and -1 would only ask where the wheel stands.
  if (position <= 0) return false;
  std::lock_guard op(m_csOperation);
  char assign[32];
  // For position 3 this sends "g=3" and then GOSUB4, and success needs the reply "FILT:3". The
  // lock is held from the assignment until the result has been read.
  std::snprintf(assign, sizeof assign, "g=%d", position);
  if (!SendCommand(assign, true, false) || !SendCommand("GOSUB4", true, true)) return false;
  int reported;
  {
    std::lock_guard lock(m_csCommand);
    reported = m_nReplyValue;
  }
  if (reported <= 0) {
    LogError("CSmartMotor::ChangeFilter() SmartMotor returned value <= 0: %d", reported);
    return false;
  }
  if (reported != position) {
    // A wheel that stopped elsewhere would tag every image with the wrong filter.
    LogError("CSmartMotor::ChangeFilter() SmartMotor returned position %d, requested position %d.",
             reported, position);
    return false;
  }
  return true;
}

bool CSmartMotor::GetLightSensorState(int* state) {
  std::lock_guard op(m_csOperation);
  if (!SendCommand("GOSUB0", true, true)) return false;
  if (state) {
    std::lock_guard lock(m_csCommand);
    *state = m_nReplyValue;
  }
  return true;
}

bool CSmartMotor::Home() {
  std::lock_guard op(m_csOperation);
  // True means that "HOME:1" was received within the home timeout.
  return SendCommand("GOSUB5", true, true);
}

bool CSmartMotor::GetInstrumentReport(_INSTRUMENT_INFO& report) {
  std::lock_guard op(m_csOperation);
  {
    std::lock_guard lock(m_csCommand);
    // A report that broke off midway leaves this set, and the count line of the new report would
    // then be taken for an item.
    m_bReportInProgress = false;
    m_nReplyValue = 0;
  }
  if (!SendCommand("GOSUB100", true, true)) {
    LogError("CSmartMotor::GetInstrumentReport() Failed getting instrument report.");
    return false;
  }
  _INSTRUMENT_INFO read = GetReportRecord();
  // Applies to the copy handed out; the stored m_report keeps the 0.
  if (read.Model == 0) read.Model = 1;
  report = read;
  // The number of filters decides the timeouts from here on, and values set earlier are replaced.
  // This changes memory only; SaveTimeouts is a separate step.
  SetTimeouts(TimeoutsForFilterCount(read.NumberOfFilters));
  return true;
}

bool CSmartMotor::SetInstrumentReport(const _INSTRUMENT_INFO& report) {
  std::lock_guard lock(m_csCommand);
  // Replaces the record in memory without sending anything to the motor.
  m_report = report;
  return true;
}

// Resets the motor, turns the echo on again and can then read the report. A null report with
// getReport set gives false, but only after the reset has been carried out.
bool CSmartMotor::Reset(bool wait, bool getReport, _INSTRUMENT_INFO* report) {
  auto log = GetLog();
  if (log) log->LogDebug("CSmartMotor::Reset() Resetting the filterwheel.");
  std::lock_guard op(m_csOperation);
  {
    std::lock_guard lock(m_csCommand);
    m_nReplyValue = 0;
    m_nReplyFlag = 0;  // the banner of an earlier reset says nothing about this one
  }
  // With wait false neither echo nor reply is expected, so the banner is not examined and the flag
  // stays 0; no report is read in that case.
  if (!SendCommand("Z", wait, wait)) return false;
  if (log) log->LogDebug("CSmartMotor::Reset() Enabling echo after reset.");
  if (!EnableEcho()) return false;
  if (!getReport) return true;
  if (!report) return false;
  int banner;
  {
    std::lock_guard lock(m_csCommand);
    banner = m_nReplyFlag;
  }
  // Without the expected banner the reset still counts as successful, and the report is left
  // untouched.
  return banner == 1 ? GetInstrumentReport(*report) : true;
}

// Runs the reset in the background. The two events are not owned and must outlive the thread,
// while the shared pointer keeps the report alive. Success or failure shows in the events; the
// return value says just that the thread was started.
bool CSmartMotor::StartResetThread(platform::Event* done, platform::Event* failed,
                                   std::shared_ptr<_INSTRUMENT_INFO> report) {
  std::lock_guard lock(m_threadLock);
  // One reset at a time: a second call blocks here until the earlier one has ended.
  if (m_resetThread.joinable()) m_resetThread.join();
  m_resetThread = std::jthread(
      [this, done, failed, report = std::move(report)] { ResetThread(done, failed, report); });
  return true;
}

// Must not be called from the reset thread itself, which would then wait for its own end.
void CSmartMotor::JoinResetThread() {
  std::lock_guard lock(m_threadLock);
  if (m_resetThread.joinable()) m_resetThread.join();
}

void CSmartMotor::ResetThread(platform::Event* done, platform::Event* failed,
                              std::shared_ptr<_INSTRUMENT_INFO> report) {
  auto log = GetLog();
  if (log) log->LogDebug("CSmartMotor::ResetThread() Resetting the filterwheel.");
  bool ok;
  {
    // Held from the reset through the echo to the report, so no other command reaches a motor that
    // is still restarting.
    std::lock_guard op(m_csOperation);
    {
      std::lock_guard lock(m_csCommand);
      m_nReplyValue = 0;
      m_nReplyFlag = 0;
    }
    ok = SendCommand("Z", true, true);
    if (ok) {
      if (log) log->LogDebug("CSmartMotor::ResetThread() Enabling echo after reset.");
      // A motor left without echo is not ready: every later command would fail.
      ok = EnableEcho();
    }
    if (ok && report) {
      int banner;
      {
        std::lock_guard lock(m_csCommand);
        banner = m_nReplyFlag;
      }
      // A report that is missing or fails does not turn the reset into a failure. SupportsReport
      // is set only when one was actually read.
      if (banner == 1 && GetInstrumentReport(*report)) report->SupportsReport = 1;
    }
  }
  // Just one of the two events is set, and only after the operation lock has been released, so the
  // thread it wakes can use the motor straight away.
  platform::Event* signal = ok ? done : failed;
  if (signal) signal->Set();
}

// This type runs GOSUB1 where the base class runs GOSUB6. ProcessString expects a "SHTR:" reply
// from both, so the rest of the exchange is shared.
bool CSmartMotorLegacy::OpenShutter() {
  return SetShutter("CSmartMotorLegacy::OpenShutter() Opening shutter.", 1, "GOSUB1");
}

bool CSmartMotorLegacy::CloseShutter() {
  return SetShutter("CSmartMotorLegacy::CloseShutter() Closing shutter.", 0, "GOSUB1");
}

bool CSmartMotorLegacy::GetShutterState(int* state) {
  return ShutterCommand(-1, "GOSUB1", state);
}
