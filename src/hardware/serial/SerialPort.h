#pragma once
// The serial port of an instrument device. A device class inherits from
// CSerialPort first and CSerialDevice second; its constructor binds the two
// (CSerialDevice::AttachPort(*this)), so every received byte goes to the
// device's ProcessChar on the port's comm thread, under the port lock.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "hardware/serial/SerialPortBase.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/MessageTarget.h"

class CSerialDevice;

// One piece of traffic, as a monitor shows it. The message payload of
// WM_SERIAL_SENT and WM_SERIAL_RECEIVED.
struct SERIAL_MONITOR_MSG {
  int nPort = 0;
  std::string strText;  // sent: the bytes up to the first zero byte; received: the byte
  int nLength = 0;
  int nDirection = 0;  // 0 sent, 1 received
};

// Sees a copy of a port's traffic (Rigwell's terminal). Called on the comm
// thread: it must not block, nor set the port's observer.
class ISerialTrafficObserver {
 public:
  virtual ~ISerialTrafficObserver() = default;
  virtual void OnSerialSent(const SERIAL_MONITOR_MSG& message) = 0;
  virtual void OnSerialReceived(const SERIAL_MONITOR_MSG& message) = 0;
};

// Posts the traffic to a window: WM_SERIAL_SENT after each write,
// WM_SERIAL_RECEIVED per received byte, each with a SERIAL_MONITOR_MSG.
class CSerialMonitorPoster final : public ISerialTrafficObserver {
 public:
  explicit CSerialMonitorPoster(platform::MessageTarget* target) : m_target(target) {}
  void OnSerialSent(const SERIAL_MONITOR_MSG& message) override;
  void OnSerialReceived(const SERIAL_MONITOR_MSG& message) override;

 private:
  platform::MessageTarget* m_target;
};

class CSerialPort : public CSerialPortBase {
 public:
  explicit CSerialPort(std::shared_ptr<CLogFile> log = nullptr);
  ~CSerialPort() override;

  // Whether the device answers with these settings in place of its own; the
  // base answers false, devices override it.
  virtual bool TestCOMSettings(const _COM_SETTINGS& settings);

  // Hands the bytes to the comm thread and waits until they are written.
  // Nothing happens when no port is open; a message longer than the write
  // buffer is refused (logged). False when nothing was written. After a
  // reply timed out (ReplyTimedOut) the line is drained first: see there.
  bool QueueWrite(const char* bytes, size_t length);

  // A command's reply did not come in time. Its answer may still be on the
  // way, and would be taken for the answer of the next command that expects
  // a reply of that form: the next write first waits until the line has
  // been quiet for kDrainQuiet (at most kDrainLimit in all, on the
  // program's clock), drops what came meanwhile and logs it.
  void ReplyTimedOut();
  static constexpr std::chrono::milliseconds kDrainQuiet{300};
  static constexpr std::chrono::milliseconds kDrainLimit{2000};
  // A write is waiting for the line to fall quiet (tests).
  bool IsDraining() const;

  // Copies of the traffic go to the window (null: none) or to the observer.
  // Once these return, the previous window or observer is called no more.
  void SetMonitorWindow(platform::MessageTarget* window);
  void SetTrafficObserver(std::shared_ptr<ISerialTrafficObserver> observer);

  void SetOwner(CSerialDevice* owner);
  CSerialDevice* GetOwner() const;

 protected:
  void OnByteReceived(uint8_t byte) override;
  void OnBeforeWrite() override;
  void OnWriteFinished(const std::string& bytes, size_t length, size_t written) override;

  // Used only by the device: the reply line being assembled (without its
  // line end) and the command the device sent last.
  std::string m_strReceiveBuffer;
  std::string m_strLastCommand;

 private:
  friend class CSerialDevice;
  void DrainLine();

  CSerialDevice* m_pOwner = nullptr;  // guarded by the port lock
  std::atomic<bool> m_bDrainBeforeWrite{false};
  // While draining, received bytes go here and not to the owner (port lock).
  bool m_bDraining = false;
  std::string m_strDrained;
  platform::SteadyTime m_lastDrainedByte{};
  platform::Event m_hDrainedByte{platform::Event::Reset::Auto};
  mutable std::mutex m_observerLock;
  std::shared_ptr<ISerialTrafficObserver> m_pObserver;
};
