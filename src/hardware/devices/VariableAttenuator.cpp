/*
 * Identifies the attenuator over the serial line and keeps its moves as state in memory.
 * SendCommand hands the text to the port's Exchange, received characters are assembled into lines,
 * and ProcessString completes the exchange once a version answer parses. Moves send nothing:
 * MoveTo and the thread of MoveToAsync both end in DoMove, which sets the position after a pause.
 * Initialize must come first, since IsValidTarget refuses every target until then.
 */
#include "hardware/devices/VariableAttenuator.h"

#include <cstdio>

#include "appbase/log/LogFile.h"
#include "platform/Clock.h"
#include "platform/Event.h"

namespace attenuator {

bool ParseVersionReply(const std::string& line, int& version) {
  int v = 0;
  char close = 0;
  // Both conversions must succeed: "<V12>" gives 12, while "<V12" yields only the number and is
  // refused.
  if (std::sscanf(line.c_str(), "<V%d%c", &v, &close) != 2 || close != '>') return false;
  // The first ">" must end the line, so "<V12>x" is refused.
  if (line.find('>') + 1 != line.size()) return false;
  version = v;
  return true;
}

}  // namespace attenuator

CVariableAttenuator::CVariableAttenuator(std::shared_ptr<CLogFile> log)
    : CSerialPort(std::move(log)) {
  AttachPort(*this);
  _COM_SETTINGS s = GetCOMSettings();
  s.baud = 19200;
  CSerialPort::SetCOMSettings(s);
}

CVariableAttenuator::~CVariableAttenuator() {
  {
    // Move threads use this object's members, so they are joined before anything is torn down.
    // They never take this lock, so joining under it cannot deadlock.
    std::lock_guard lock(m_movesLock);
    m_moves.clear();  // joins the move threads
  }
  UnInitPort();
}

bool CVariableAttenuator::OpenDevice() {
  if (!InitPortFromSettings()) return false;
  // A failed start closes the port again, so false never leaves it open.
  if (!StartMonitoring()) {
    UnInitPort();
    return false;
  }
  return true;
}

bool CVariableAttenuator::CloseDevice() {
  StopMonitoring();
  UnInitPort();
  return true;
}

bool CVariableAttenuator::SendCommand(const char* command, bool, bool waitForReply, int length) {
  if (!command) return false;
  // A negative length means a zero-terminated command; otherwise exactly that many characters are
  // sent.
  const std::string text = length < 0 ? std::string(command) : std::string(command, length);
  return Exchange("CVariableAttenuator", text.c_str(), static_cast<int>(text.size()), "\r",
                  waitForReply, std::chrono::milliseconds(1000));
}

void CVariableAttenuator::ProcessChar(char c) {
  AssembleLine(c, '\r');
}

void CVariableAttenuator::ProcessString() {
  std::lock_guard receive(m_csReceive);
  std::lock_guard lock(m_csCommand);
  if (!IsReplyAwaited() || m_strLastCommand != attenuator::kVersionCommand) return;
  int version = 0;
  // Another device on the port may answer with a line of its own: only the
  // version answer identifies the attenuator.
  if (!attenuator::ParseVersionReply(m_strReceiveBuffer, version)) return;
  // Version and flag are stored before the reply is completed, so whoever waits for it finds them
  // set.
  m_nVersion = version;
  m_bVersionRead = true;
  m_strLastCommand.clear();
  CompleteReply();
}

bool CVariableAttenuator::TestCOMSettings(const _COM_SETTINGS& settings) {
  const _COM_SETTINGS kept = GetCOMSettings();
  // Calls the base class directly, because this class's own SetCOMSettings refuses while
  // initialised.
  CSerialPort::SetCOMSettings(settings);
  bool ok = false;
  if (OpenDevice()) {
    ok = SendCommand(attenuator::kVersionCommand, false, true);
    CloseDevice();
  }
  CSerialPort::SetCOMSettings(kept);
  return ok;
}

bool CVariableAttenuator::SetCOMSettings(const _COM_SETTINGS& settings) {
  if (m_bInitialized) return false;
  CSerialPort::SetCOMSettings(settings);
  return true;
}

bool CVariableAttenuator::Initialize() {
  m_bInitialized = true;
  m_nMaxPosition = attenuator::kMaxPosition;
  platform::GetClock().Sleep(std::chrono::milliseconds(500));
  return true;
}

bool CVariableAttenuator::UnInitialize() {
  m_bInitialized = false;
  return true;
}

bool CVariableAttenuator::GetPosition(int& position) const {
  position = m_nPosition;
  return true;
}

bool CVariableAttenuator::IsValidTarget(int target) const {
  // Both ends are allowed: after Initialize 0 and 54500 pass, -1 and 54501 do not.
  return m_bInitialized && target >= 0 && target <= m_nMaxPosition;
}

void CVariableAttenuator::DoMove(int target) {
  m_bBusy = true;
  platform::GetClock().Sleep(std::chrono::milliseconds(10));
  // Until the pause is over GetPosition still gives the old position.
  m_nPosition = target;
  m_bBusy = false;
}

bool CVariableAttenuator::MoveTo(int target) {
  if (!IsValidTarget(target)) return false;
  DoMove(target);
  return true;
}

bool CVariableAttenuator::MoveToMax() {
  // Before Initialize the maximum is still 0, but IsValidTarget refuses the move, so it cannot
  // become a move to 0.
  return MoveTo(m_nMaxPosition);
}

bool CVariableAttenuator::MoveToZero() {
  return MoveTo(0);
}

bool CVariableAttenuator::MoveToAsync(int target, EventPtr done, EventPtr error, EventPtr abort) {
  if (!IsValidTarget(target)) {
    if (error) error->Set();
    return false;
  }
  std::lock_guard lock(m_movesLock);
  // Erasing a record joins its thread, so only finished ones go and the caller hardly waits.
  m_moves.remove_if([](const MoveThread& m) { return m.finished.load(); });
  // A list keeps this reference valid while other records come and go. The lock is held until the
  // thread is stored, so no other call can erase the record before that.
  auto& move = m_moves.emplace_back();
  // The record holds its own target and events for as long as it runs.
  move.thread = std::jthread([this, target, done, error, abort, &move] {
    (void)error;
    (void)abort;
    // The position is in place before done is set, so a waiter reads the target. The finished flag
    // comes last, as the record may be erased from then on.
    DoMove(target);
    if (done) done->Set();
    move.finished = true;
  });
  return true;
}

bool CVariableAttenuator::MoveToMaxAsync(EventPtr done, EventPtr error, EventPtr abort) {
  return MoveToAsync(m_nMaxPosition, std::move(done), std::move(error), std::move(abort));
}

bool CVariableAttenuator::MoveToZeroAsync(EventPtr done, EventPtr error, EventPtr abort) {
  return MoveToAsync(0, std::move(done), std::move(error), std::move(abort));
}
