/*
 * Moves the shield by reading the controller's four mode or output bits, changing the one for SP1
 * and writing all four back. Reads go through Query, which sends a command and returns the number
 * that ProcessChar and ProcessString took from the reply line, or -1. Writes are not answered, so
 * a change counts as done when a later read shows the bit. An output is switched in manual mode,
 * so Activate has to come before OnOutOfRange and OnInRange. A virtual device sends nothing for
 * these moves and keeps a flag instead.
 */
#include "devicemanager/tovrin/TovrinDevice.h"

#include <cstdio>

#include "appbase/log/LogFile.h"
#include "devicemanager/settings/SerialSettings.h"
#include "platform/Clock.h"
#include "platform/Settings.h"

namespace Device {

// Lets SetBits and GetBit serve both modes and outputs: the two tables below differ in commands
// and log texts alone. They are filled by position, so the order of the members matters.
struct TovrinDevice::BitsKind {
  const char* query;  // the command that reads the bits
  const char* write;  // the command that writes them, before the digits
  const char* setFn;  // function names in the log
  const char* getFn;
  const char* what;       // "Setting <what> for SP%d"
  const char* current;    // "Current <current> for SP%d is"
  const char* readError;  // "Error getting current <readError>."
  const char* on;         // the texts of a set and a clear bit
  const char* off;
};

namespace {

const char kClass[] = "TovrinDevice";

// The bits as the controller takes them: SP1 (bit 3) first.
std::string Digits(int bits) {
  // Bit 3 goes out first, so 8 becomes "1000" (SP1 set) and 1 becomes "0001" (SP4 set).
  std::string d;
  for (int b = 3; b >= 0; --b) d += (bits >> b) & 1 ? '1' : '0';
  return d;
}

}  // namespace

const TovrinDevice::BitsKind TovrinDevice::kModeBits = {
    "TU*",    "VU",  "SetMode", "GetMode", "mode", "output mode", "manual mode settings",
    "manual", "auto"};
const TovrinDevice::BitsKind TovrinDevice::kOutputBits = {
    "TX*",    "VX",      "SetOutput", "GetOutput", "output", "output", "output settings",
    "active", "inactive"};

TovrinDevice::TovrinDevice(std::shared_ptr<CLogFile> log)
    : SunShieldDevice(kClass, kTovrinTypeId, "Tovrin", 393, std::move(log)) {
  InitSettings();
  m_nPause =
      platform::Settings::Instance().GetInt(kTovrinTimeoutsSection, kTimeBetweenCommandsKey, 100);
}

TovrinDevice::~TovrinDevice() {
  // SP1 returns to automatic only after its output was confirmed inactive. This has to happen in
  // this destructor: once the base destructor runs, virtual calls no longer reach SendCommand and
  // ProcessString of this class.
  if (!IsVirtual() && IsThreadAlive()) {
    if (SetOutput(kSP1, 0)) SetMode(kSP1, 0);
  }
  CloseDevice();
  UnInitPort();
}

void TovrinDevice::InitSettings() {
  GetSettings()->AddSetting(std::make_shared<Settings::SerialCollectionSetting>());
}

DevicePtr TovrinDevice::CreateInstance() {
  auto device = std::make_shared<TovrinDevice>(GivenLog());
  return device;
}

bool TovrinDevice::Activate() {
  if (IsVirtual()) return true;
  return IsOpen() && SetMode(kSP1, 1);
}

bool TovrinDevice::Deactivate() {
  if (IsVirtual()) return true;
  if (!IsOpen()) return false;
  // The output is cleared while SP1 is still in manual mode. If that fails, the mode is left alone
  // and the result is false.
  return SetOutput(kSP1, 0) && SetMode(kSP1, 0);
}

bool TovrinDevice::OnOutOfRange() {
  if (IsVirtual()) {
    m_bVirtualShieldOpen = false;
    return true;
  }
  return SetOutput(kSP1, 1);
}

bool TovrinDevice::OnInRange() {
  if (IsVirtual()) {
    m_bVirtualShieldOpen = true;
    return true;
  }
  return SetOutput(kSP1, 0);
}

bool TovrinDevice::CloseTovrin() {
  return OnOutOfRange();
}

bool TovrinDevice::OpenTovrin() {
  return OnInRange();
}

bool TovrinDevice::IsTovrinClosed() {
  if (IsVirtual()) return !m_bVirtualShieldOpen;
  // A failed read gives -1, so IsTovrinClosed and IsTovrinOpen are then both false; neither may be
  // taken as the opposite of the other.
  return GetOutput(kSP1) == 1;
}

bool TovrinDevice::IsTovrinOpen() {
  if (IsVirtual()) return m_bVirtualShieldOpen;
  return GetOutput(kSP1) == 0;
}

bool TovrinDevice::SendCommand(const char* command, bool, bool waitForReply, int length) {
  // The terminator is empty because the commands already carry their "*".
  return Exchange(kClass, command, length, "", waitForReply, m_replyTimeout);
}

void TovrinDevice::ProcessChar(char c) {
  // ProcessString takes this lock again on the same thread, so it must be a recursive one.
  std::lock_guard lock(m_csReceive);
  if (c != '\n') {
    m_strReceiveBuffer.push_back(c);
    return;
  }
  // Only the CR of the line end is dropped: a controller that ends its
  // lines with a bare LF must not lose the last digit of its reply.
  if (!m_strReceiveBuffer.empty() && m_strReceiveBuffer.back() == '\r')
    m_strReceiveBuffer.pop_back();
  ProcessString();
  m_strReceiveBuffer.clear();
}

void TovrinDevice::ProcessString() {
  std::lock_guard receive(m_csReceive);
  LogReceivedLine(kClass);
  // The command lock is taken after the receive lock; code that needs both must keep this order or
  // risk a deadlock.
  std::lock_guard command(m_csCommand);
  // A line that no command waits for is logged and then dropped.
  if (!IsReplyAwaited()) return;
  const std::string& line = m_strReceiveBuffer;
  const std::string& last = m_strLastCommand;
  auto log = Log();
  if (line == "ERROR") {
    // Nothing is signalled: the waiting command runs into its time-out.
    if (log)
      log->LogError(
          "TovrinDevice::ProcessString() Error detected. Command = \"%s\", Response = \"%s\"",
          last.c_str(), line.c_str());
    return;
  }
  // The last command decides which prefix and number base are expected. After "TU*", "MMR1000" is
  // read in base 2 as 8, which is bit 3: SP1 in manual mode.
  const char* prefix = nullptr;
  int base = 10;
  if (last == "TA*") {
    prefix = "TMR";
  } else if (last == "TU*") {
    prefix = "MMR";
    base = 2;
  } else if (last == "TX*") {
    prefix = "SOR";
    base = 2;
  } else {
    return;
  }
  const auto at = line.find(prefix);
  // A line without the expected prefix leaves the command waiting, so the right reply can still
  // follow.
  if (at == std::string::npos) return;
  int value = 0;
  if (!ParseStoi(std::string_view(line).substr(at + 3), base, value)) {
    if (log)
      log->LogDebug(
          "TovrinDevice::ProcessString() Invalid response \"%s\" received for command \"%s\".",
          line.c_str(), last.c_str());
    RejectReply(kClass);
    return;
  }
  // The value is stored before the reply is completed, so the waiting thread finds it in place.
  m_nReplyValue = value;
  m_strLastCommand.clear();
  CompleteReply();
}

int TovrinDevice::Query(const char* command) {
  if (!SendCommand(command, false, true)) return -1;
  return ReplyValue();
}

int TovrinDevice::GetModeBits() {
  return Query("TU*");
}

int TovrinDevice::GetOutputBits() {
  return Query("TX*");
}

int TovrinDevice::GetTMRValue() {
  return Query("TA*");
}

bool TovrinDevice::SetMode(int bit, int mode) {
  return SetBits(kModeBits, bit, mode);
}

int TovrinDevice::GetMode(int bit) {
  return GetBit(kModeBits, bit);
}

bool TovrinDevice::SetOutput(int bit, int state) {
  return SetBits(kOutputBits, bit, state);
}

int TovrinDevice::GetOutput(int bit) {
  return GetBit(kOutputBits, bit);
}

int TovrinDevice::GetBit(const BitsKind& kind, int bit) {
  // Checked before the bit is used as a shift count; -1 is also the failure value callers test
  // for.
  if (bit < 0 || bit > 3) return -1;
  auto log = Log();
  const int bits = Query(kind.query);
  if (bits < 0) {
    if (log)
      log->LogError("TovrinDevice::%s() Error getting current %s.", kind.getFn, kind.readError);
    return -1;
  }
  const int set = (bits >> bit) & 1;
  // 4 - bit turns the bit into the SP number: bit 3 is SP1, bit 0 is SP4.
  if (log)
    log->LogDebug("TovrinDevice::%s() Current %s for SP%d is %s.", kind.getFn, kind.current,
                  4 - bit, set ? kind.on : kind.off);
  return set;
}

bool TovrinDevice::SetBits(const BitsKind& kind, int bit, int value) {
  if (bit < 0 || bit > 3) return false;
  auto log = Log();
  const char* text = value == 1 ? kind.on : kind.off;
  if (log)
    log->LogDebug("TovrinDevice::%s() Setting %s for SP%d to %s.", kind.setFn, kind.what, 4 - bit,
                  text);
  // The write replaces all four bits, so the current ones are read first to keep the other outputs
  // as they are.
  int bits = Query(kind.query);
  if (bits < 0) {
    // The output write reports the read of its bits with the mode text too.
    if (log)
      log->LogError("TovrinDevice::%s() Error getting current manual mode settings.", kind.setFn);
    return false;
  }
  bits &= 0xF;
  if (value == 1)
    bits |= 1 << bit;
  else if (value == 0)
    bits &= ~(1 << bit);
  else
    return false;
  // With "MMR0001" read and SP1 set to manual, bits go from 1 to 9 and "VU1001*" is sent.
  const std::string write = std::string(kind.write) + Digits(bits) + "*";
  bool ok = SendCommand(write.c_str(), false, false);
  if (ok) {
    // The controller gets the pause to take the new bits before they are read back.
    platform::GetClock().Sleep(std::chrono::milliseconds(m_nPause));
    // A failed read returns -1, which equals neither 0 nor 1, so it fails the change too.
    ok = GetBit(kind, bit) == value;
  }
  if (!ok && log)
    log->LogError("TovrinDevice::%s() Error setting %s for SP%d to %s.", kind.setFn, kind.what,
                  4 - bit, text);
  return ok;
}

bool TovrinDevice::Identify() {
  auto log = Log();
  // The number itself is not used: a non-negative "TMR" reply is enough to show that the
  // controller is there.
  const int tmr = GetTMRValue();
  if (tmr >= 0) {
    if (log) log->LogInfo("TovrinDevice:OpenDevice() Opened Tovrin controller.");
    return true;
  }
  if (log) log->LogError("TovrinDevice:OpenDevice() No Tovrin controller connected to COM port.");
  return false;
}

}  // namespace Device
