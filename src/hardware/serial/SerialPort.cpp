/*
 * Connects the raw port to its device and to a traffic observer. Received bytes go to the owner's
 * ProcessChar, or to a discard buffer while DrainLine runs, and then to the observer. Writes pass
 * through QueueWrite, which first drains the line if ReplyTimedOut was called. The owner and drain
 * state are guarded by the port lock, the observer by m_observerLock.
 */
#include "hardware/serial/SerialPort.h"

#include <algorithm>

#include "appbase/log/LogFile.h"
#include "hardware/devices/DeviceText.h"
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
  // Ends the comm thread while this class's members and overrides still exist; in the base
  // destructor they would be gone.
  UnInitPort();
}

bool CSerialPort::TestCOMSettings(const _COM_SETTINGS&) {
  return false;
}

bool CSerialPort::QueueWrite(const char* bytes, size_t length) {
  // The comm thread cannot wait for its own reads.
  if (!OnCommThread() && IsOpen() && m_bDrainBeforeWrite.exchange(false)) DrainLine();
  return QueueBytes(reinterpret_cast<const uint8_t*>(bytes), length, GetWriteBufferSize());
}

void CSerialPort::ReplyTimedOut() {
  m_bDrainBeforeWrite = true;
}

void CSerialPort::DrainLine() {
  auto& clock = platform::GetClock();
  const platform::SteadyTime start = clock.SteadyNow();
  {
    std::lock_guard lock(m_csPort);
    m_bDraining = true;
    m_strDrained.clear();
    m_lastDrainedByte = start;
  }
  // A byte arriving just before this reset loses its signal but not its effect, since the loop
  // reads m_lastDrainedByte before it waits.
  m_hDrainedByte.ResetEvent();
  for (;;) {
    platform::SteadyTime last;
    {
      std::lock_guard lock(m_csPort);
      last = m_lastDrainedByte;
    }
    const platform::SteadyTime now = clock.SteadyNow();
    // With a single late byte at 250 ms the drain ends at 550 ms; with a byte every 100 ms the
    // quiet time is never reached and the limit ends it at 2000 ms.
    const auto quietLeft = kDrainQuiet - (now - last);
    const auto limitLeft = kDrainLimit - (now - start);
    if (quietLeft <= platform::Duration::zero() || limitLeft <= platform::Duration::zero()) break;
    // Rounded up and at least 1 ms, so a fraction of a millisecond left does not become a zero
    // wait and a busy loop.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::min(quietLeft, limitLeft));
    m_hDrainedByte.Wait(std::max(wait, std::chrono::milliseconds(1)));
  }
  std::string dropped;
  {
    // Ending the drain and taking its bytes under one lock means the next byte goes to the owner
    // and none is left behind.
    std::lock_guard lock(m_csPort);
    m_bDraining = false;
    dropped.swap(m_strDrained);
  }
  if (dropped.empty()) return;
  if (auto log = GetLog())
    log->LogWarning(
        "%s::QueueWrite() COM%d: dropped %zu bytes that came after a reply had timed out: "
        "\"%s\"",
        m_className, GetPortNumber(), dropped.size(), LogSafeText(dropped).c_str());
}

bool CSerialPort::IsDraining() const {
  std::lock_guard lock(m_csPort);
  return m_bDraining;
}

void CSerialPort::SetMonitorWindow(platform::MessageTarget* window) {
  SetTrafficObserver(window ? std::make_shared<CSerialMonitorPoster>(window) : nullptr);
}

void CSerialPort::SetTrafficObserver(std::shared_ptr<ISerialTrafficObserver> observer) {
  std::lock_guard lock(m_observerLock);
  m_pObserver = std::move(observer);
}

void CSerialPort::SetOwner(CSerialDevice* owner) {
  // ProcessChar runs under this lock, so a call from another thread returns only after a running
  // ProcessChar has finished.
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
    if (m_bDraining) {
      m_strDrained.push_back(static_cast<char>(byte));
      m_lastDrainedByte = platform::GetClock().SteadyNow();
      m_hDrainedByte.Set();
    } else if (m_pOwner) {
      m_pOwner->ProcessChar(static_cast<char>(byte));
    }
  }
  // Under the observer lock: once SetTrafficObserver returns, the old
  // observer is called no more.
  std::lock_guard lock(m_observerLock);
  if (m_pObserver)
    m_pObserver->OnSerialReceived(
        {GetCOMSettings().port, std::string(1, static_cast<char>(byte)), 1, 1});
}

void CSerialPort::OnBeforeWrite() {
  // WriteOut calls this with the port lock held, so m_pOwner can be read directly.
  if (m_pOwner) m_pOwner->OnWriteStarting();
}

void CSerialPort::OnWriteFinished(const std::string& bytes, size_t length, size_t written) {
  if (written != length) {
    if (auto log = GetLog())
      log->LogWarning("CSerialPort::WriteChar() Bytes Sent: %u; Message Length: %d",
                      static_cast<unsigned>(written), static_cast<int>(length));
  }
  std::lock_guard lock(m_observerLock);
  // The text stops at the first zero byte while the length is that of the whole message: "AB\0C"
  // is shown as "AB" with length 4.
  if (m_pObserver)
    m_pObserver->OnSerialSent(
        {GetPortNumber(), bytes.substr(0, bytes.find('\0')), static_cast<int>(length), 0});
}
