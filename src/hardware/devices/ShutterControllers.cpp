/*
 * Sends short commands to a shutter controller over a serial port and turns the bytes that come
 * back into a state, a number, a report or a diagnostics map. A query takes m_csOperation, clears
 * the reply fields and blocks in SendCommand; meanwhile ProcessChar gathers bytes, ProcessString
 * hands a finished reply to the virtual HandleReply, and Complete releases the caller. The two
 * sides meet in the reply fields, m_report and m_diagnostics, guarded by m_csReceive. The last
 * command decides how incoming bytes are framed and parsed, so exchanges must not overlap.
 * OpenDevice has to succeed before an exchange.
 */
#include "hardware/devices/ShutterControllers.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "appbase/log/LogFile.h"
#include "hardware/devices/DeviceText.h"
#include "hardware/devices/SmartMotorProtocol.h"
#include "hardware/instrument/InstrumentNames.h"
#include "platform/Clock.h"
#include "platform/Settings.h"

namespace shutter {

// The state and the check are worked out independently, so a caller must look at both. 0x01 with
// 0xFE sums to 0xFF: true, open. 0x01 with 0xFC still sets state 1 but returns false. 0x02 with
// 0xFD returns true with state -1.
bool ParseStateReply(unsigned char first, unsigned char second, int& state) {
  state = first == 0x00 ? 0 : first == 0x01 ? 1 : -1;
  return ((first + second) & 0xFF) == 0xFF;
}

bool ParseThresholdReply(const std::string& line, int& value) {
  auto eq = line.find('=');
  // For "TH=01F4" the "=" is at 2 and the size is 7, just enough for four digits. Characters after
  // the fourth digit are ignored, and value keeps its old content on failure.
  if (eq == std::string::npos || eq == 0 || line.size() < eq + 5) return false;
  int v = 0;
  for (size_t i = eq + 1; i < eq + 5; ++i) {
    char c = line[i];
    // The cast matters because a damaged byte above 0x7F may be a negative char, which the ctype
    // functions do not accept.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    // Shifts in one digit at a time: "01F4" runs through 0, 1, 31 and ends at 31 * 16 + 4 = 500.
    v = v * 16 + (std::isdigit(static_cast<unsigned char>(c))
                      ? c - '0'
                      : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
  }
  value = v;
  return true;
}

bool ParseLightMeasurementReply(const std::string& bytes, int& value) {
  auto eq = bytes.find('=');
  if (eq == std::string::npos || bytes.size() < eq + 3) return false;
  // Both bytes are widened as unsigned: 0x01 and 0xF4 give 256 + 244 = 500. With a signed char,
  // 0xF4 would spread its sign bit over the high byte and the result would be -12.
  value =
      (static_cast<unsigned char>(bytes[eq + 1]) << 8) | static_cast<unsigned char>(bytes[eq + 2]);
  return true;
}

bool FormatSetThreshold(unsigned value, std::string& command) {
  // %04X sets a minimum width, not a maximum, so 0x10000 would print five digits. The largest
  // accepted value gives "#0TFFFF", and 500 gives "#0T01F4".
  if (value > 0xFFFF) return false;
  char text[16];
  std::snprintf(text, sizeof text, "#0T%04X", value);
  command = text;
  return true;
}

}  // namespace shutter

// ---------------------------------------------------------------------------
// CShutterBoxDevice

CShutterBoxDevice::CShutterBoxDevice(std::shared_ptr<CLogFile> log, DeviceProfile profile)
    : CSerialPort(std::move(log)), m_profile(profile) {
  AttachPort(*this);
  // Read once, at construction. SetShutterDelay changes the value in this object and does not
  // write it back to the settings.
  m_nShutterDelay = platform::Settings::Instance().GetInt("Shutterbox", "ShutterDelay", 100);
}

CShutterBoxDevice::~CShutterBoxDevice() {
  UnInitPort();
}

CShutterBoxDeviceLegacy::~CShutterBoxDeviceLegacy() {
  UnInitPort();  // the comm thread must not reach this class's overrides once it goes
}

CShutterController3::~CShutterController3() {
  // ProcessChar and HandleReply are overridden here, so the port is shut down while the object is
  // still whole. In the base destructor, virtual calls already go to the base versions.
  UnInitPort();
}

bool CShutterBoxDevice::TestCOMSettings(const _COM_SETTINGS&) {
  return TestConnection();
}

// Leaves the port closed whatever the answer, even if it was open before the call. A failed
// OpenDevice cleans up after itself, so that path needs no close.
bool CShutterBoxDevice::TestConnection() {
  if (!OpenDevice()) return false;
  int state = 0;
  bool ok = GetShutterState(&state);
  CloseDevice();
  return ok;
}

// The echo argument is ignored. Text commands leave length at -1, but the five-byte shutter
// commands must pass 5: their arrays have no terminator and kClose contains a zero byte.
bool CShutterBoxDevice::SendCommand(const char* command, bool, bool waitForReply, int length) {
  {
    std::lock_guard lock(m_csCommand);
    m_nCommandLength = length;
  }
  return Exchange("CShutterBoxDevice", command, length, "", waitForReply, shutter::kReplyTimeout);
}

bool CShutterBoxDevice::OpenDevice() {
  std::lock_guard op(m_csOperation);
  bool opened = InitPortFromSettings();
  if (!opened) {
    // One more attempt after a short pause. m_csOperation stays held meanwhile, so other
    // operations on this device wait too.
    platform::GetClock().Sleep(std::chrono::milliseconds(100));
    opened = InitPortFromSettings();
  }
  if (!opened) {
    if (auto log = Log())
      log->LogError("CShutterBoxDevice::OpenDevice failed to initialize the COM port");
    return false;
  }
  if (!StartMonitoring()) {
    UnInitPort();  // nothing may stay open behind a failed open
    return false;
  }
  return true;
}

bool CShutterBoxDevice::CloseDevice() {
  // Waits for a running exchange to end, so the port is not taken away from a caller that still
  // expects a reply. Monitoring stops before the port goes.
  std::lock_guard op(m_csOperation);
  StopMonitoring();
  UnInitPort();
  return true;
}

std::string CShutterBoxDevice::LastCommand() const {
  // Returns a copy because one thread sets the command while the receiving side reads it. Where
  // locks nest, the order is operation, receive, command; keep to it to avoid a deadlock.
  std::lock_guard lock(m_csCommand);
  return m_strLastCommand;
}

void CShutterBoxDevice::ProcessChar(char c) {
  // ProcessString takes this lock again further down the same call, so m_csReceive has to be
  // recursive.
  std::lock_guard receive(m_csReceive);
  if (LastCommand() == "#0R") {
    m_nBinaryReply = 1;
    m_strReceiveBuffer.push_back(c);
    // The state reply has no terminator, so its end is found by counting. The buffer is emptied
    // after ProcessString, which still has to read it.
    if (m_strReceiveBuffer.size() == 2) {
      ProcessString();
      m_strReceiveBuffer.clear();
    }
    return;
  }
  AssembleLine(c, '\r');
}

void CShutterController3::ProcessChar(char c) {
  std::lock_guard receive(m_csReceive);
  const std::string command = LastCommand();
  if (command == "#0R" || command == "!0TM?") {
    m_strReceiveBuffer.push_back(c);
    // The eight bytes of a light measurement include raw value bytes that may equal a carriage
    // return, so this reply is counted as well, not split into lines.
    if (m_strReceiveBuffer.size() == (command == "#0R" ? 2u : 8u)) {
      ProcessString();
      m_strReceiveBuffer.clear();
    }
    return;
  }
  if (command == "!0D") {
    m_nDiagnosticsBinary = 1;
    // Has to come before the tests for line ends: a raw value byte of 0x0D or 0x0A is data. After
    // "lsa=", the bytes 0x0A 0x05 are both stored, and the line feed that follows them ends the
    // line.
    if (m_nRawLeft > 0) {
      --m_nRawLeft;
      m_strReceiveBuffer.push_back(c);
      return;
    }
    if (c == '\r') return;
    if (c == '\n') {
      ProcessString();
      m_strReceiveBuffer.clear();
      return;
    }
    m_strReceiveBuffer.push_back(c);
    // The whole buffer is compared, so the two raw bytes are expected just when the key stands at
    // the start of the line.
    if (c == '=' && (m_strReceiveBuffer == "rbk=" || m_strReceiveBuffer == "lsa=")) m_nRawLeft = 2;
    return;
  }
  // A diagnostics line cut off inside its raw bytes leaves a count behind. It is dropped here, as
  // soon as a byte arrives for a command with ordinary lines.
  m_nRawLeft = 0;
  AssembleLine(c, '\r');
}

void CShutterBoxDevice::ProcessString() {
  std::lock_guard receive(m_csReceive);
  std::lock_guard command(m_csCommand);
  // Both strings are copied because Complete empties m_strLastCommand while the handlers still
  // hold a reference to the command.
  const std::string line = m_strReceiveBuffer;
  const std::string last = m_strLastCommand;
  auto log = Log();
  if (log && log->IsSuperDebugEnabled())
    log->LogSuperDebug("%s::ProcessString() Received response \"%s\" for command \"%s\".",
                       ClassName(), LogSafeText(line).c_str(), LogSafeText(last).c_str());
  // A late or unasked line is logged but must not overwrite the fields of an exchange that has
  // ended.
  if (!IsReplyAwaited()) return;
  HandleReply(last, line);
}

void CShutterBoxDevice::Complete() {
  // With the command emptied, bytes that arrive later are no longer counted as part of a raw
  // reply.
  m_strLastCommand.clear();
  CompleteReply();
}

// If the check fails and RejectReply returns true, the command stays pending. If it returns false,
// the exchange completes with flag 0 and GetShutterState fails. A pair that checks but is neither
// open nor closed completes with value -1.
void CShutterBoxDevice::HandleStateReply(const std::string& line) {
  if (line.size() != 2) return;
  int state = -1;
  m_nReplyFlag = shutter::ParseStateReply(static_cast<unsigned char>(line[0]),
                                          static_cast<unsigned char>(line[1]), state)
                     ? 1
                     : 0;
  // Two bytes that do not check: one of them was damaged on the line.
  if (m_nReplyFlag == 0 && RejectReply(ClassName())) return;
  m_nReplyValue = state;
  Complete();
}

void CShutterBoxDevice::HandleReply(const std::string& command, const std::string& line) {
  if (command == "#0R") {
    HandleStateReply(line);
  } else if (command == "!0V") {
    if (m_nReplyValue == 0) m_nReplyFlag = line == "*- Velmar Verizireda Ltd. -*" ? 1 : 0;
    Complete();
  } else if (command == "!0D") {
    HandleDiagnosticsLine(line, false);
  } else if (command == "!0IR") {
    HandleReportLine(line);
  }
}

void CShutterBoxDeviceLegacy::HandleReply(const std::string& command, const std::string& line) {
  // Other commands are not completed here, so a query such as GetDiagnostics gets no answer from
  // this class and fails.
  if (command == "#0R") HandleStateReply(line);
}

void CShutterController3::HandleReply(const std::string& command, const std::string& line) {
  if (command == "!0TH?") {
    int value = 0;
    // Completes even when parsing fails, so that Query sees flag 0 at once and need not wait for
    // the timeout.
    m_nReplyFlag = shutter::ParseThresholdReply(line, value) ? 1 : 0;
    if (m_nReplyFlag) m_nReplyValue = value;
    Complete();
  } else if (command == "!0TM?") {
    int value = 0;
    m_nReplyFlag = shutter::ParseLightMeasurementReply(line, value) ? 1 : 0;
    if (m_nReplyFlag) m_nReplyValue = value;
    Complete();
  } else if (command == "!0D") {
    HandleDiagnosticsLine(line, true);
  } else {
    CShutterBoxDevice::HandleReply(command, line);
  }
}

void CShutterBoxDevice::HandleReportLine(const std::string& line) {
  auto log = Log();
  // The flag tells the two phases apart: 0 means the count line is due, 1 means items follow. With
  // a count of 2, the next two lines take m_nItemsLeft to 1 and then 0, which completes the reply.
  if (m_nReplyFlag == 0) {
    int count = 0;
    // A first line that is no count leaves the reply incomplete: it fails.
    if (!ParseLeadingInt(line, count)) return;
    m_report = UnknownReport();
    m_nReplyFlag = 1;
    m_nItemsLeft = count;
    if (m_nItemsLeft <= 0) Complete();
    return;
  }
  std::string key, value;
  if (!SplitReportLine(line, key, value) && log)
    log->LogError("CShutterBoxDevice::ProcessString() Error splitting IR key/value pair \"%s\".",
                  LogSafeText(line).c_str());
  if (log) log->LogInfo("IR: %s = %s", LogSafeText(key).c_str(), LogSafeText(value).c_str());
  std::string error = StoreReportItem(m_report, key, value, "CShutterBoxDevice");
  if (!error.empty() && log) log->LogError("%s", LogSafeText(error).c_str());
  // A line that could not be split or stored is counted too; otherwise one bad item would keep the
  // report from finishing.
  if (--m_nItemsLeft <= 0) Complete();
}

void CShutterBoxDevice::HandleDiagnosticsLine(const std::string& line, bool raw) {
  auto log = Log();
  if (m_nReplyFlag == 0) {
    int count = 0;
    if (!ParseLeadingInt(line, count)) return;
    m_nReplyFlag = 1;
    m_diagnostics.clear();
    // The 2.6 controller counts its count line as one of the lines.
    m_nItemsLeft = raw ? count : count - 1;
    if (m_nItemsLeft <= 0) Complete();
    return;
  }
  std::string key, value;
  if (SplitKeyValue(line, key, value, !raw)) {
    if (log && log->IsDebugEnabled())
      log->LogDebug("DIAG: %s = %s", LogSafeText(key).c_str(), LogSafeText(value).c_str());
    // A key that comes twice keeps its later value.
    m_diagnostics[key] = value;
  } else if (log) {
    log->LogError(
        "CShutterBoxDevice::ProcessString() Error splitting diagnostics data key/value pair "
        "\"%s\".",
        LogSafeText(line).c_str());
  }
  if (--m_nItemsLeft <= 0) Complete();
}

bool CShutterBoxDevice::GetShutterState(int* state) {
  std::lock_guard op(m_csOperation);
  {
    // This lock must be released before SendCommand waits: the receiving side needs it to deliver
    // the reply, and holding it would make the query time out.
    std::lock_guard receive(m_csReceive);
    m_nReplyValue = 0;
    m_nReplyFlag = 0;
  }
  bool ok = SendCommand("#0R", false, true);
  std::lock_guard receive(m_csReceive);
  m_nBinaryReply = 0;
  if (!ok || m_nReplyFlag != 1) return false;
  if (state) *state = m_nReplyValue;
  return true;
}

bool CShutterBoxDevice::SetShutter(bool open) {
  const char* op = open ? "OpenShutter" : "CloseShutter";
  auto log = Log();
  // Held across the command, the delay and the state query, so no other thread can move the
  // shutter before its state is checked. GetShutterState takes it again, which is why it is
  // recursive.
  std::lock_guard lock(m_csOperation);
  {
    std::lock_guard receive(m_csReceive);
    m_nReplyValue = 0;
  }
  if (!SendCommand(open ? shutter::kOpen : shutter::kClose, false, false, 5)) {
    if (log) log->LogError("CShutterBoxDevice::%s() Error sending command.", op);
    return false;
  }
  // Without the state check, true means no more than that the command was sent.
  if (!m_profile.checkShutterState) return true;
  // The shutter needs time to move; a query sent too early would read the old position and report
  // a failure.
  platform::GetClock().Sleep(std::chrono::milliseconds(m_nShutterDelay));
  int state = -1;
  if (!GetShutterState(&state)) {
    if (log) log->LogError("CShutterBoxDevice::%s() Error getting shutter state.", op);
    return false;
  }
  if (state == (open ? 1 : 0)) return true;
  if (log)
    log->LogError(open ? "CShutterBoxDevice::OpenShutter() Shutter did not open."
                       : "CShutterBoxDevice::CloseShutter() Shutter did not close.");
  // Gathered for the log alone: the result is false whether or not the diagnostics can be read.
  Diagnostics diagnostics;
  if (!GetDiagnostics(diagnostics) && log)
    log->LogError("CShutterBoxDevice::%s() Error getting diagnostics info.", op);
  std::string text;
  for (const auto& [key, value] : diagnostics) text += key + " = " + value + ", ";
  // Drops the last ", ". The size test keeps an empty map from wrapping the subtraction around.
  if (text.size() >= 2) text.resize(text.size() - 2);
  if (log) log->LogInfo("CShutterBoxDevice::%s() DIAGNOSTICS: %s", op, LogSafeText(text).c_str());
  return false;
}

bool CShutterBoxDevice::OpenShutter() {
  return SetShutter(true);
}

bool CShutterBoxDevice::CloseShutter() {
  return SetShutter(false);
}

bool CShutterBoxDevice::GetLightSensorState(int* state) {
  if (state) *state = 1;
  return false;
}

bool CShutterBoxDevice::GetInstrumentReport(_INSTRUMENT_INFO& report) {
  std::lock_guard op(m_csOperation);
  {
    std::lock_guard receive(m_csReceive);
    m_nReplyFlag = 0;
  }
  if (!SendCommand("!0IR", false, true)) return false;
  std::lock_guard receive(m_csReceive);
  // Derived from the Shutter item: 3 selects SC_SHUTTERBOX30, and other values, an unknown one
  // included, select SC_SHUTTERBOX26.
  m_report.ShutterControllerVersion = m_report.Shutter == 3 ? SC_SHUTTERBOX30 : SC_SHUTTERBOX26;
  report = m_report;
  return true;
}

bool CShutterBoxDevice::SetInstrumentReport(const _INSTRUMENT_INFO& report) {
  std::lock_guard receive(m_csReceive);
  // Changes the copy in memory; nothing is sent, and the next report read from the controller
  // replaces it.
  m_report = report;
  return true;
}

bool CShutterBoxDevice::GetDiagnostics(Diagnostics& out) {
  std::lock_guard op(m_csOperation);
  {
    std::lock_guard receive(m_csReceive);
    m_nReplyFlag = 0;
    m_nReplyValue = 0;
  }
  bool ok = SendCommand("!0D", false, true);
  std::lock_guard receive(m_csReceive);
  // Filled in on failure too, possibly with an incomplete set, so the result has to be checked
  // before the map is relied on.
  out = m_diagnostics;
  return ok;
}

// ---------------------------------------------------------------------------
// CShutterController3

bool CShutterController3::GetLightSensorState(int* state) {
  Diagnostics scratch;
  bool ok = GetDiagnostics(scratch);
  auto it = scratch.find("bls");
  // Only the exact text "0" gives 0. A missing key or other text gives 1, and state is written
  // even when the query failed.
  if (state) *state = (it != scratch.end() && it->second == "0") ? 0 : 1;
  return ok;
}

bool CShutterController3::Open() {
  // Once open, further calls return true without touching the port; after a failed attempt the
  // next call tries again.
  if (!m_bOpen) m_bOpen = OpenDevice();
  return m_bOpen;
}

bool CShutterController3::Close() {
  CloseDevice();
  m_bOpen = false;
  return false;
}

bool CShutterController3::SetWriteProtect(bool protect) {
  std::lock_guard op(m_csOperation);
  m_bWriteProtect = protect;
  // Protecting sends 0x00 as the last byte, lifting the protection sends 0x01. The explicit length
  // 5 is needed since there is no terminator and the zero byte is part of the command. No reply is
  // awaited, so IsWriteProtected tells the last request.
  const char command[5] = {'!', '0', 'W', 'P', protect ? '\x00' : '\x01'};
  return SendCommand(command, false, false, 5);
}

// The command must be one for which HandleReply sets the reply flag; with another one the call
// would return false even if an answer came.
bool CShutterController3::Query(const char* command, int* value) {
  std::lock_guard op(m_csOperation);
  {
    std::lock_guard receive(m_csReceive);
    m_nReplyValue = 0;
    m_nReplyFlag = 0;
  }
  bool ok = SendCommand(command, false, true);
  std::lock_guard receive(m_csReceive);
  // A reply that does not parse is a failure, not a reading of 0.
  if (!ok || m_nReplyFlag != 1) return false;
  if (value) *value = m_nReplyValue;
  return true;
}

bool CShutterController3::GetThreshold(int* value) {
  return Query("!0TH?", value);
}

bool CShutterController3::GetLightMeasurement(int* value) {
  return Query("!0TM?", value);
}

bool CShutterController3::SetThreshold(unsigned value) {
  std::string command;
  if (!shutter::FormatSetThreshold(value, command)) return false;
  // Covers the write and the read-back together, so another thread cannot change the threshold in
  // between. The write has no reply, so reading the value back is its confirmation: after
  // "#0T01F4" the query must return 500.
  std::lock_guard op(m_csOperation);
  if (!SendCommand(command.c_str(), false, false)) return false;
  int readBack = -1;
  return GetThreshold(&readBack) && readBack == static_cast<int>(value);
}

// True means sent, not carried out. After one of the threshold steps below, GetThreshold tells
// where the value ended up.
bool CShutterController3::SendOnly(const char* command) {
  std::lock_guard op(m_csOperation);
  return SendCommand(command, false, false);
}

bool CShutterController3::ThresholdDown() {
  return SendOnly("!0TH-");
}
bool CShutterController3::ThresholdDown6() {
  return SendOnly("!0TH6-");
}
bool CShutterController3::ThresholdUp() {
  return SendOnly("!0TH+");
}
bool CShutterController3::ThresholdUp6() {
  return SendOnly("!0TH6+");
}
bool CShutterController3::ThresholdTR() {
  return SendOnly("!0TR");
}
bool CShutterController3::ThresholdTS() {
  return SendOnly("!0TS");
}

bool CShutterController3::UpdateDiagnostics() {
  // The copy is thrown away; the call is made for its effect of refreshing m_diagnostics.
  Diagnostics scratch;
  return GetDiagnostics(scratch);
}
