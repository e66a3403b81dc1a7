/*
 * Passes received bytes one at a time to a replaceable callback and queues outgoing text through
 * the base class. A callback that is missing or throws costs a debug log line and nothing more, so
 * no exception leaves OnByteReceived.
 */
#include "hardware/serial/BetterSerialPort.h"

#include <exception>

#include "appbase/log/LogFile.h"

CBetterSerialPort::CBetterSerialPort(std::shared_ptr<CLogFile> log)
    : CSerialPortBase("CBetterSerialPort", std::move(log)) {}

CBetterSerialPort::~CBetterSerialPort() {
  // Done here because the callback member and this class's overrides are gone once the base
  // destructor runs.
  UnInitPort();
  SetRxCallback(nullptr);
}

bool CBetterSerialPort::TestCOMSettings(const _COM_SETTINGS&) {
  return false;
}

void CBetterSerialPort::SetRxCallback(RxCallback callback) {
  std::lock_guard lock(m_callbackLock);
  m_rxCallback = std::move(callback);
}

bool CBetterSerialPort::QueueWrite(const std::string& text) {
  // One byte is kept for the terminator; the test for 0 stops the unsigned subtraction from
  // wrapping to a huge limit.
  const size_t size = GetWriteBufferSize();
  return QueueBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                    size > 0 ? size - 1 : 0);
}

void CBetterSerialPort::OnByteReceived(uint8_t byte) {
  const char c = static_cast<char>(byte);
  RxCallback callback;
  {
    // Calling a copy after unlocking lets the callback itself call SetRxCallback without deadlock.
    std::lock_guard lock(m_callbackLock);
    callback = m_rxCallback;
  }
  bool failed = !callback;
  if (callback) {
    try {
      callback(c);
    } catch (...) {
      failed = true;
    }
  }
  if (failed) {
    if (auto log = GetLog())
      log->LogDebug(
          "CBetterSerialPort::ReceiveChar() Exception calling rx callback with character %c.", c);
  }
}

void CBetterSerialPort::OnWriteFinished(const std::string&, size_t length, size_t written) {
  if (written != length) {
    if (auto log = GetLog())
      log->LogWarning("CBetterSerialPort::WriteChar() Bytes Sent: %d; Message Length: %d\n",
                      static_cast<int>(written), static_cast<int>(length));
  }
}
