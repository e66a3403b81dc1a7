/*
 * Matches replies to commands between a calling thread, which runs Exchange, and the port's comm
 * thread, which assembles lines and completes the exchange. Exchange numbers itself, queues the
 * bytes and waits; OnWriteStarting arms that number as the write begins, and CompleteReply or
 * RejectReply wakes the caller. The exchange marks are guarded by m_csCommand and the receive
 * buffer by m_csReceive; where both are held, m_csReceive is taken first.
 */
#include "hardware/serial/SerialDevice.h"

#include <utility>

#include "appbase/log/LogFile.h"
#include "hardware/devices/DeviceText.h"
#include "hardware/serial/SerialPort.h"

// With CSerialPort as the first base and this class as the second, this destructor runs before the
// port's, so m_pPort still points to a live port.
CSerialDevice::~CSerialDevice() {
  // The device part is going: no byte may reach it any more.
  if (m_pPort) m_pPort->SetOwner(nullptr);
}

void CSerialDevice::AttachPort(CSerialPort& port) {
  m_pPort = &port;
  port.SetOwner(this);
}

bool CSerialDevice::Exchange(const char* className, const char* command, int length,
                             std::string_view terminator, bool waitForReply,
                             std::chrono::milliseconds timeout) {
  CSerialPort* port = m_pPort;
  if (!port || !command) return false;
  const std::string text = length < 0 ? std::string(command) : std::string(command, length);
  auto log = port->GetLog();
  // Replies are delivered by the comm thread, so waiting on it would block the very thread that
  // has to signal m_hReplyReceived.
  if (waitForReply && port->OnCommThread()) {
    if (log)
      log->LogError("%s::SendCommand() Cannot wait for a reply on the port's own thread.",
                    className);
    return false;
  }
  constexpr int kAttempts = 2;
  for (int attempt = 1;; ++attempt) {
    {
      std::lock_guard lock(m_csCommand);
      port->m_strLastCommand = text;
      // Pending is set here but armed stays 0 until the write starts. The first waiting command
      // gets 1, so a line arriving while the marks are 1 and 0 is ignored; at 1 and 1 it counts.
      // Without a wait, pending is 0 and no line is accepted.
      m_nPendingExchange = waitForReply ? ++m_nLastExchange : 0;
      m_nArmedExchange = 0;
      m_bReplyRejected = false;
      m_bLastAttempt = attempt == kAttempts;
      m_hReplyReceived.ResetEvent();
      if (waitForReply)
        m_hAwaitingReply.Set();
      else
        m_hAwaitingReply.ResetEvent();
    }
    if (log && log->IsSuperDebugEnabled())
      log->LogSuperDebug("%s::SendCommand() Sending command \"%s\".", className,
                         LogSafeText(text).c_str());
    {
      std::lock_guard lock(m_csReceive);
      port->m_strReceiveBuffer.clear();
    }
    const std::string bytes = text + std::string(terminator);
    bool ok = port->QueueWrite(bytes.data(), bytes.size());
    if (ok && waitForReply) {
      ok = m_hReplyReceived.Wait(timeout);
      // A time-out is not retried; it only makes the next write drain the line first.
      if (!ok) port->ReplyTimedOut();
    }
    bool rejected;
    {
      std::lock_guard lock(m_csCommand);
      rejected = std::exchange(m_bReplyRejected, false);
      m_nPendingExchange = 0;
      m_nArmedExchange = 0;
      m_hAwaitingReply.ResetEvent();
      m_hReplyReceived.ResetEvent();
    }
    // Only a rejected reply leads to a second round. RejectReply refuses once m_bLastAttempt is
    // set, so the loop ends after two sends at the latest, each with its own full time-out.
    if (!ok || !rejected) return ok;
    // The rest of a damaged reply may still be on its way: drop it first.
    port->ReplyTimedOut();
  }
}

void CSerialDevice::OnWriteStarting() {
  std::lock_guard receive(m_csReceive);
  std::lock_guard command(m_csCommand);
  m_nArmedExchange = m_nPendingExchange;
  // Bytes assembled before the command went out belong to no reply of it.
  if (m_pPort) m_pPort->m_strReceiveBuffer.clear();
}

// The bytes 'O', 'K' and the line end hand "OK" to ProcessString. Two line ends in a row hand over
// an empty line. The buffer is emptied afterwards even if the line was ignored.
void CSerialDevice::AssembleLine(char c, char lineEnd) {
  std::lock_guard lock(m_csReceive);
  if (c == lineEnd) {
    ProcessString();
    m_pPort->m_strReceiveBuffer.clear();
  } else {
    m_pPort->m_strReceiveBuffer.push_back(c);
  }
}

bool CSerialDevice::IsReplyAwaited() const {
  std::lock_guard lock(m_csCommand);
  return m_nPendingExchange != 0 && m_nArmedExchange == m_nPendingExchange &&
         m_hAwaitingReply.IsSet();
}

void CSerialDevice::CompleteReply() {
  std::lock_guard lock(m_csCommand);
  // Checked again under the lock because the caller may have timed out and cleared the marks since
  // IsReplyAwaited.
  if (m_nPendingExchange == 0 || m_nArmedExchange != m_nPendingExchange) return;
  m_nPendingExchange = 0;
  m_nArmedExchange = 0;
  m_hAwaitingReply.ResetEvent();
  m_hReplyReceived.Set();
}

bool CSerialDevice::RejectReply(const char* className) {
  std::string line, command;
  {
    std::lock_guard receive(m_csReceive);
    std::lock_guard lock(m_csCommand);
    if (m_nPendingExchange == 0 || m_nArmedExchange != m_nPendingExchange || m_bLastAttempt)
      return false;
    // Set before CompleteReply wakes the caller, which reads and clears the flag in Exchange.
    m_bReplyRejected = true;
    line = m_pPort->m_strReceiveBuffer;
    command = m_pPort->m_strLastCommand;
  }
  if (auto log = m_pPort->GetLog())
    log->LogWarning(
        "%s::ProcessString() Cannot parse response \"%s\" to command \"%s\". Trying again.",
        className, LogSafeText(line).c_str(), LogSafeText(command).c_str());
  CompleteReply();
  return true;
}

void CSerialDevice::LogReceivedLine(const char* className) {
  auto log = m_pPort ? m_pPort->GetLog() : nullptr;
  if (!log || !log->IsSuperDebugEnabled()) return;
  std::string line, command;
  {
    // Copies both texts under their locks, so the formatting works on strings no other thread can
    // change.
    std::lock_guard receive(m_csReceive);
    std::lock_guard lock(m_csCommand);
    line = m_pPort->m_strReceiveBuffer;
    command = m_pPort->m_strLastCommand;
  }
  log->LogSuperDebug("%s::ProcessString() Received response \"%s\" for command \"%s\".", className,
                     LogSafeText(line).c_str(), LogSafeText(command).c_str());
}

bool CSerialDevice::OpenPort(const char* className) {
  if (!m_pPort) return false;
  if (!m_pPort->InitPortFromSettings()) {
    if (auto log = m_pPort->GetLog())
      log->LogError("%s::OpenDevice() Failed to initialize the COM port.", className);
    return false;
  }
  // StartMonitoring logs its own failure; here the line that was just opened only has to be closed
  // again.
  if (!m_pPort->StartMonitoring()) {
    m_pPort->UnInitPort();
    return false;
  }
  return true;
}

bool CSerialDevice::ClosePort() {
  if (!m_pPort) return false;
  // This merely pauses the comm thread; UnInitPort then ends and joins it and closes the line.
  m_pPort->StopMonitoring();
  m_pPort->UnInitPort();
  return true;
}
