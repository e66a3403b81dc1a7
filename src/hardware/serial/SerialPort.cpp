#include "hardware/serial/SerialPort.h"

#include "appbase/log/LogFile.h"
#include "hardware/serial/SerialDevice.h"

void CSerialMonitorPoster::OnSerialSent(const SERIAL_MONITOR_MSG& message) {
  if (m_target)
    m_target->Post(platform::WM_SERIAL_SENT, 0, 0,
                   platform::MakePayload<SERIAL_MONITOR_MSG>(message));
}

void CSerialMonitorPoster::OnSerialReceived(const SERIAL_MONITOR_MSG& message) {
  if (m_target)
    m_target->Post(platform::WM_SERIAL_RECEIVED, 0, 0,
                   platform::MakePayload<SERIAL_MONITOR_MSG>(message));
}

CSerialPort::CSerialPort(std::shared_ptr<CLogFile> log)
    : CSerialPortBase("CSerialPort", std::move(log)) {}

CSerialPort::~CSerialPort() {
  UnInitPort();
}

bool CSerialPort::TestCOMSettings(const _COM_SETTINGS&) {
  return false;
}

bool CSerialPort::QueueWrite(const char* bytes, size_t length) {
  return QueueBytes(reinterpret_cast<const uint8_t*>(bytes), length, GetWriteBufferSize());
}

void CSerialPort::SetMonitorWindow(platform::MessageTarget* window) {
  SetTrafficObserver(window ? std::make_shared<CSerialMonitorPoster>(window) : nullptr);
}

void CSerialPort::SetTrafficObserver(std::shared_ptr<ISerialTrafficObserver> observer) {
  std::lock_guard lock(m_observerLock);
  m_pObserver = std::move(observer);
}

void CSerialPort::SetOwner(CSerialDevice* owner) {
  std::lock_guard lock(m_csPort);
  m_pOwner = owner;
}

CSerialDevice* CSerialPort::GetOwner() const {
  std::lock_guard lock(m_csPort);
  return m_pOwner;
}

void CSerialPort::OnByteReceived(uint8_t byte) {
  {
    std::lock_guard lock(m_csPort);
    if (m_pOwner) m_pOwner->ProcessChar(static_cast<char>(byte));
  }
  // Under the observer lock: once SetTrafficObserver returns, the old
  // observer is called no more.
  std::lock_guard lock(m_observerLock);
  if (m_pObserver)
    m_pObserver->OnSerialReceived(
        {GetCOMSettings().port, std::string(1, static_cast<char>(byte)), 1, 1});
}

void CSerialPort::OnBeforeWrite() {
  if (m_pOwner) m_pOwner->OnWriteStarting();
}

void CSerialPort::OnWriteFinished(const std::string& bytes, size_t length, size_t written) {
  if (written != length) {
    if (auto log = GetLog())
      log->LogWarning("CSerialPort::WriteChar() Bytes Sent: %u; Message Length: %d",
                      static_cast<unsigned>(written), static_cast<int>(length));
  }
  std::lock_guard lock(m_observerLock);
  if (m_pObserver)
    m_pObserver->OnSerialSent(
        {GetPortNumber(), bytes.substr(0, bytes.find('\0')), static_cast<int>(length), 0});
}
