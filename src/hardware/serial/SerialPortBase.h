#pragma once
// What the two serial port classes (CSerialPort for devices, CBetterSerialPort
// for the Kestle wheel's callback) share: the open and configuration of the
// line, the communication thread and the hand-over of writes to it.
//
// Each open port has one communication thread. It waits with poll() on the
// shutdown event, the line and the write event, and serves them in that
// order of precedence: shutdown, then received bytes (one at a time to the
// derived class), then a pending write. Before every write it discards
// received bytes that nobody has read yet, and it waits until the bytes are
// on the wire. Callers never touch the line: QueueWrite hands the bytes over
// and waits until they are written.
//
// Closing never waits for ever: the thread never blocks on a lock that a
// caller of UnInitPort can hold (the locks it takes are the port lock and,
// in devices, the receive and command locks, which nobody holds while
// closing), writes are refused while no thread runs, and a writer waiting
// for a thread that ends is let go.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hardware/serial/ComSettings.h"
#include "platform/Event.h"
#include "platform/SerialPort.h"

class CLogFile;

// Why the last port this thread tried to open could not be opened (the port,
// its device and the cause); empty after an open that succeeded.
const std::string& LastSerialOpenFailure();
// `text` followed, on a line of its own, by that reason when there is one.
std::string WithSerialOpenFailure(const std::string& text);

// The one comm event this system waits for: a character was received.
inline constexpr uint32_t EV_RXCHAR = 0x0001;

class CSerialPortBase {
 public:
  virtual ~CSerialPortBase();
  CSerialPortBase(const CSerialPortBase&) = delete;
  CSerialPortBase& operator=(const CSerialPortBase&) = delete;

  // Opens and configures COM `port` (stopping a running comm thread and
  // closing a line that is still open first). Parity and stop bits are
  // indices into their name tables; an index outside 0 to 2 means "None" or
  // "1". False, with the line closed, when the line cannot be opened or a
  // configuration step fails (logged). The comm thread is not started.
  bool InitPort(int port, int baud, int parity, int dataBits, int stopBits, uint32_t eventMask,
                uint32_t writeBufferSize);
  // InitPort with the stored settings, EV_RXCHAR and a 512-byte write buffer.
  bool InitPortFromSettings();
  // Starts the comm thread on the open line.
  bool StartMonitoring();
  // Pauses the comm thread (it serves nothing until RestartMonitoring, but
  // still ends on UnInitPort); true.
  bool StopMonitoring();
  bool RestartMonitoring();
  // Ends the comm thread and closes the line.
  void UnInitPort();

  _COM_SETTINGS GetCOMSettings() const;
  void SetCOMSettings(const _COM_SETTINGS& settings);  // used from the next InitPortFromSettings

  bool IsOpen() const;
  bool IsThreadAlive() const { return m_bThreadAlive; }
  // The comm thread has stopped serving after StopMonitoring.
  bool IsPaused() const { return m_bPaused; }
  // A write has been handed to the comm thread and not yet taken up.
  bool IsWritePending() const { return m_hWrite.IsSet(); }
  int GetPortNumber() const { return m_nPortNr; }  // -1 before InitPort
  // The port and its device as lines about it name them: "COM3 (/dev/ttyUSB0)".
  std::string PortText() const;
  uint32_t GetCommEvents() const { return m_dwCommEvents; }
  uint32_t GetWriteBufferSize() const { return m_nWriteBufferSize; }
  // The framing the line was configured with (in place of the DCB).
  platform::SerialLineSettings GetLineSettings() const;

  std::shared_ptr<CLogFile> GetLog() const;
  void SetLog(std::shared_ptr<CLogFile> log);

 protected:
  CSerialPortBase(const char* className, std::shared_ptr<CLogFile> log);

  // Hands `length` bytes to the comm thread and waits until they are
  // written; false when nothing was written: no open line, no comm thread,
  // more than `limit` bytes (logged), or a failed write. On the comm thread
  // itself the write is done at once.
  bool QueueBytes(const uint8_t* bytes, size_t length, size_t limit);
  bool OnCommThread() const { return std::this_thread::get_id() == m_commThreadId.load(); }

  // Comm thread: one received byte. Called without the port lock.
  virtual void OnByteReceived(uint8_t byte) = 0;
  // Comm thread, under the port lock, after the purge and before the bytes go out.
  virtual void OnBeforeWrite() {}
  // Comm thread, after a write, without the port lock and before the writer
  // is released.
  virtual void OnWriteFinished(const std::string& bytes, size_t length, size_t written) = 0;

  // "<class>::ProcessErrorMessage() %s failed on COM%d with error code %d: %s"
  void ProcessErrorMessage(const char* operation, int code);

  // Derived destructors call UnInitPort: the thread calls their overrides.
  const char* m_className;
  mutable std::recursive_mutex m_csPort;  // the line, the write buffer, the received bytes

 private:
  void CommThread(std::stop_token stop);
  void StopThread();
  // false once the line is gone (hang-up, unplugged adapter).
  bool ReadIncoming(short revents);
  void WriteChar();
  bool WriteOut(const uint8_t* data, size_t length);

  mutable std::mutex m_logLock;
  std::shared_ptr<CLogFile> m_pLog;

  std::recursive_mutex m_csLifecycle;  // InitPort, StartMonitoring, UnInitPort
  std::mutex m_csWriters;              // one QueueWrite at a time
  std::jthread m_commThread;
  std::atomic<std::thread::id> m_commThreadId{};
  std::atomic<bool> m_bThreadAlive{false};
  std::atomic<bool> m_bPaused{false};

  platform::Event m_hShutdown;
  platform::Event m_hWrite;
  platform::Event m_hWriteDone;
  platform::Event m_hThreadEnded;
  platform::Event m_hPause;
  platform::Event m_hResume;

  platform::SerialLine m_line;
  platform::SerialLineSettings m_lineSettings;
  int m_nPortNr = -1;
  std::vector<uint8_t> m_szWriteBuffer;
  uint32_t m_dwCommEvents = 0;
  uint32_t m_nWriteBufferSize = 0;
  uint32_t m_nWriteSize = 0;
  bool m_bLastWriteOk = false;
  _COM_SETTINGS m_COMSettings;
};

// Puts settings on a port for the life of the object and the previous ones
// back afterwards: the devices' TestCOMSettings probe with given settings
// and leave their own in place.
class CScopedCOMSettings {
 public:
  CScopedCOMSettings(CSerialPortBase& port, const _COM_SETTINGS& settings)
      : m_port(port), m_previous(port.GetCOMSettings()) {
    port.SetCOMSettings(settings);
  }
  ~CScopedCOMSettings() { m_port.SetCOMSettings(m_previous); }
  CScopedCOMSettings(const CScopedCOMSettings&) = delete;
  CScopedCOMSettings& operator=(const CScopedCOMSettings&) = delete;

 private:
  CSerialPortBase& m_port;
  _COM_SETTINGS m_previous;
};
