/*
 * Runs a serial line with one comm thread that does the reading and writing. InitPort opens and
 * configures the line, StartMonitoring starts the thread, and UnInitPort ends it and closes the
 * line. QueueBytes puts a message into the shared buffer, signals m_hWrite and waits for
 * m_hWriteDone or the end of the thread. Opening, starting and closing are serialized by
 * m_csLifecycle, writers by m_csWriters, and the line with its buffer by m_csPort.
 */
#include "hardware/serial/SerialPortBase.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "appbase/log/LogFile.h"

namespace {

// What a write may take: the time the bytes need on the wire at the line's
// rate (12 bits per byte at most), twice, plus a second.
std::chrono::milliseconds WriteTimeout(size_t length, int baud) {
  // A rate of zero or less counts as 9600, which also avoids a division by zero.
  const int64_t rate = baud > 0 ? baud : 9600;
  // Rounds up to whole milliseconds: 10 bytes at 9600 need 12.5 ms, taken as 13, so the limit is
  // 1026 ms.
  const int64_t wireMs = (static_cast<int64_t>(length) * 12 * 1000 + rate - 1) / rate;
  return std::chrono::milliseconds(1000 + 2 * wireMs);
}

}  // namespace

CSerialPortBase::CSerialPortBase(const char* className, std::shared_ptr<CLogFile> log)
    : m_className(className), m_pLog(std::move(log)) {
  m_COMSettings.port = 0;  // a new port has none yet
}

CSerialPortBase::~CSerialPortBase() {
  // Normally done by the derived destructor already.
  UnInitPort();
}

// Returns a shared_ptr copy, so a log in use stays alive when SetLog replaces it on another
// thread.
std::shared_ptr<CLogFile> CSerialPortBase::GetLog() const {
  std::lock_guard lock(m_logLock);
  return m_pLog;
}

void CSerialPortBase::SetLog(std::shared_ptr<CLogFile> log) {
  std::lock_guard lock(m_logLock);
  m_pLog = std::move(log);
}

std::string CSerialPortBase::PortText() const {
  return platform::ComPortName(m_nPortNr) + " (" + platform::ComPortDevicePath(m_nPortNr) + ")";
}

_COM_SETTINGS CSerialPortBase::GetCOMSettings() const {
  std::lock_guard lock(m_csPort);
  return m_COMSettings;
}

// Only stores the settings; an open line keeps its rate and framing until InitPortFromSettings is
// called again.
void CSerialPortBase::SetCOMSettings(const _COM_SETTINGS& settings) {
  std::lock_guard lock(m_csPort);
  m_COMSettings = settings;
}

// The answer can be outdated once the lock is released, which is why QueueBytes checks the buffer
// size again under the lock.
bool CSerialPortBase::IsOpen() const {
  std::lock_guard lock(m_csPort);
  return m_line.IsOpen();
}

platform::SerialLineSettings CSerialPortBase::GetLineSettings() const {
  std::lock_guard lock(m_csPort);
  return m_lineSettings;
}

namespace {
// One text per thread, so a caller sees the result of its own last InitPort and not that of
// another thread.
thread_local std::string t_lastOpenFailure;
}

const std::string& LastSerialOpenFailure() {
  return t_lastOpenFailure;
}

std::string WithSerialOpenFailure(const std::string& text) {
  return t_lastOpenFailure.empty() ? text : text + "\n" + t_lastOpenFailure + ".";
}

void CSerialPortBase::ProcessErrorMessage(const char* operation, int code) {
  // Code 0 means "take errno", so such a call must come before anything else that could change
  // errno.
  if (code == 0) code = errno;
  if (auto log = GetLog())
    log->LogError("%s::ProcessErrorMessage() %s failed on COM%d with error code %d: %s",
                  m_className, operation, m_nPortNr, code, std::strerror(code));
}

bool CSerialPortBase::InitPort(int port, int baud, int parity, int dataBits, int stopBits,
                               uint32_t eventMask, uint32_t writeBufferSize) {
  std::lock_guard life(m_csLifecycle);
  // StopThread joins the comm thread, and a thread cannot join itself.
  if (OnCommThread()) {
    if (auto log = GetLog())
      log->LogError("%s::InitPort() COM%d cannot be reopened from its own thread.", m_className,
                    port);
    return false;
  }
  // Must happen before the port lock is taken: the comm thread needs that lock to finish its work,
  // so joining it with the lock held could hang.
  StopThread();
  // Signals left from an earlier run would otherwise end or pause the new thread or report a write
  // that never took place.
  m_hShutdown.ResetEvent();
  m_hWrite.ResetEvent();
  m_hWriteDone.ResetEvent();
  m_hPause.ResetEvent();
  m_hResume.ResetEvent();
  {
    std::lock_guard lock(m_csPort);
    m_line.Close();
    m_szWriteBuffer.assign(writeBufferSize, 0);
    m_nPortNr = port;
    m_dwCommEvents = eventMask;
    m_nWriteBufferSize = writeBufferSize;
    m_nWriteSize = 0;

    platform::SerialLineSettings line;
    line.baud = baud;
    ParityIndexToLetter(parity, line.parity);
    line.dataBits = dataBits;
    // An index outside 0 to 2 falls back to 0.
    line.stopBits = stopBits >= 0 && stopBits <= 2 ? stopBits : 0;
    const std::string path = platform::ComPortDevicePath(port);
    if (int code = m_line.Open(path)) {
      t_lastOpenFailure = platform::SerialOpenFailureText(port, path, code);
      if (auto log = GetLog())
        log->LogError("%s::InitPort() %s", m_className, t_lastOpenFailure.c_str());
      return false;
    }
    // Cleared as soon as the line opens, so a failure in Configure is logged but leaves no open
    // failure text.
    t_lastOpenFailure.clear();
    // A line at the wrong rate or framing is worse than no line.
    if (auto error = m_line.Configure(line)) {
      ProcessErrorMessage(error.step, error.code);
      m_line.Close();
      return false;
    }
    // Pseudo-terminals have no modem lines; that is no failure.
    m_line.AssertRts();
    m_line.FlushInput();
    m_lineSettings = line;
  }
  if (auto log = GetLog()) log->LogDebug("%s::InitPort() COM%d initialized.", m_className, port);
  return true;
}

bool CSerialPortBase::InitPortFromSettings() {
  const _COM_SETTINGS s = GetCOMSettings();
  // The 512 is the longest message QueueWrite accepts, and EV_RXCHAR is what makes CommThread
  // watch the line for input.
  return InitPort(s.port, s.baud, s.parity, s.dataBits, s.stopBits, EV_RXCHAR, 512);
}

bool CSerialPortBase::StartMonitoring() {
  std::lock_guard life(m_csLifecycle);
  if (m_bThreadAlive) return RestartMonitoring();  // running already; a paused one goes on
  // A thread that left its loop by itself, for instance after a poll error, is still joinable and
  // has to be joined before it is replaced.
  if (m_commThread.joinable()) m_commThread.join();
  bool open = IsOpen();
  if (open) {
    m_hShutdown.ResetEvent();
    m_hThreadEnded.ResetEvent();
    m_hPause.ResetEvent();
    m_bThreadAlive = true;  // before any writer can look
    try {
      m_commThread = std::jthread([this](std::stop_token stop) { CommThread(stop); });
      return true;
    } catch (const std::system_error&) {
      m_bThreadAlive = false;
      m_hThreadEnded.Set();
    }
  }
  if (auto log = GetLog())
    log->LogError("%s::StartMonitoring() Error starting CommThread for COM%d.", m_className,
                  m_nPortNr);
  return false;
}

bool CSerialPortBase::StopMonitoring() {
  if (m_bThreadAlive) {
    // Resume is cleared first, since one still signalled would end the new pause at once. The call
    // does not wait for the thread to pause.
    m_hResume.ResetEvent();
    m_hPause.Set();
  }
  return true;
}

bool CSerialPortBase::RestartMonitoring() {
  // Pause is cleared before the wake-up, so the resumed thread does not find it set and wait
  // again.
  m_hPause.ResetEvent();
  m_hResume.Set();
  return true;
}

// Callers hold m_csLifecycle but not the port lock, and are not the comm thread.
void CSerialPortBase::StopThread() {
  if (!m_commThread.joinable()) return;
  // Shutdown first: a paused thread waits for shutdown before resume.
  m_hShutdown.Set();
  m_hResume.Set();
  m_commThread.join();
  m_commThread = std::jthread();
  m_hPause.ResetEvent();
  m_hResume.ResetEvent();
}

// Can be called repeatedly, as the destructors do: without a thread to join, it just closes the
// line and empties the buffer again.
void CSerialPortBase::UnInitPort() {
  std::lock_guard life(m_csLifecycle);
  if (OnCommThread()) {
    if (auto log = GetLog())
      log->LogError("%s::UnInitPort() COM%d cannot be closed from its own thread.", m_className,
                    m_nPortNr);
    return;
  }
  if (m_commThread.joinable()) {
    StopThread();
    if (auto log = GetLog())
      log->LogDebug("%s::UnInitPort() COM%d uninitialized.", m_className, m_nPortNr);
  }
  std::lock_guard lock(m_csPort);
  m_line.Close();
  m_szWriteBuffer.clear();
  m_szWriteBuffer.shrink_to_fit();
  m_nWriteSize = 0;
}

bool CSerialPortBase::QueueBytes(const uint8_t* bytes, size_t length, size_t limit) {
  if (!IsOpen()) return false;
  if (length > limit) {
    if (auto log = GetLog())
      log->LogError(
          "%s::QueueWrite() A message of %zu bytes does not fit the write buffer of %u "
          "bytes on COM%d; nothing written.",
          m_className, length, m_nWriteBufferSize, m_nPortNr);
    return false;
  }
  if (OnCommThread()) {
    // A device answering from its receive handler: waiting for ourselves
    // would never end, so write here, past the buffer a waiting writer may
    // have filled.
    std::lock_guard lock(m_csPort);
    return WriteOut(bytes, length);
  }
  // Held until the write is done, because there is one buffer, one done event and one result for
  // all writers.
  std::lock_guard writers(m_csWriters);
  if (!m_bThreadAlive) {
    if (auto log = GetLog())
      log->LogError("%s::QueueWrite() COM%d is not monitored; nothing written.", m_className,
                    m_nPortNr);
    return false;
  }
  // Reset before m_hWrite is set; afterwards it could erase the signal for this very write.
  m_hWriteDone.ResetEvent();
  {
    std::lock_guard lock(m_csPort);
    if (length > m_szWriteBuffer.size()) return false;  // closed meanwhile
    std::fill(m_szWriteBuffer.begin(), m_szWriteBuffer.end(), 0);
    std::copy(bytes, bytes + length, m_szWriteBuffer.begin());
    m_nWriteSize = static_cast<uint32_t>(length);
  }
  m_hWrite.Set();
  // The second event releases the writer if the thread ends before the write is done; the result
  // is then false.
  const int index = platform::WaitAny({&m_hWriteDone, &m_hThreadEnded}, platform::Event::kInfinite);
  std::lock_guard lock(m_csPort);
  return index == 0 && m_bLastWriteOk;
}

void CSerialPortBase::CommThread(std::stop_token) {
  m_commThreadId = std::this_thread::get_id();
  m_bThreadAlive = true;
  bool watchLine;
  {
    std::lock_guard lock(m_csPort);
    if (m_line.IsOpen()) m_line.FlushInput();
    watchLine = m_line.IsOpen() && (m_dwCommEvents & EV_RXCHAR);
  }
  for (;;) {
    // Pausing is handled only here, between reads and writes. A write queued meanwhile stays
    // signalled and is carried out after the resume.
    if (m_hPause.IsSet()) {
      m_bPaused = true;
      const int woken = platform::WaitAny({&m_hShutdown, &m_hResume}, platform::Event::kInfinite);
      m_bPaused = false;
      if (woken == 0) break;
      continue;
    }
    // poll ignores an entry whose descriptor is -1, so a line that is not watched drops out while
    // the other events keep working. The pause entry only wakes the loop, whose top does the
    // check.
    pollfd fds[4] = {{m_hShutdown.Fd(), POLLIN, 0},
                     {watchLine ? m_line.Fd() : -1, POLLIN, 0},
                     {m_hWrite.Fd(), POLLIN, 0},
                     {m_hPause.Fd(), POLLIN, 0}};
    if (poll(fds, 4, -1) < 0) {
      if (errno == EINTR) continue;
      ProcessErrorMessage("WaitCommEvent()", errno);
      break;
    }
    if (fds[0].revents & POLLIN) break;
    if (fds[1].revents) {
      // A line that hung up would stay ready and make poll return without end, so it is no longer
      // watched; the thread goes on serving events.
      if (!ReadIncoming(fds[1].revents)) watchLine = false;
      continue;  // shutdown and further bytes come before the write
    }
    if (fds[2].revents & POLLIN) {
      std::lock_guard lock(m_csPort);
      WriteChar();
    }
  }
  // Cleared before the event is set, so a writer woken by m_hThreadEnded already finds the thread
  // marked as gone.
  m_bThreadAlive = false;
  m_commThreadId = std::thread::id();
  m_hThreadEnded.Set();
}

// Reads until nothing is left: 600 bytes come as 256, 256 and 88, then a read of 0 ends the loop.
// The port lock covers just the read, and OnByteReceived takes it again per byte. False tells
// CommThread to stop watching the line.
bool CSerialPortBase::ReadIncoming(short revents) {
  bool first = true;
  for (;;) {
    uint8_t buffer[256];
    ssize_t n;
    {
      std::lock_guard lock(m_csPort);
      n = m_line.ReadAvailable(buffer, sizeof buffer);
    }
    if (n < 0) {
      const int code = errno;
      ProcessErrorMessage("ReadFile()", code);
      // These three codes mean the device is gone; after other errors the line stays watched.
      return code != EIO && code != ENXIO && code != ENODEV;
    }
    if (n == 0) {
      // Readable but empty: the line hung up.
      if (first && (revents & (POLLHUP | POLLERR | POLLNVAL))) {
        ProcessErrorMessage("ReadFile()", EIO);
        return false;
      }
      return true;
    }
    first = false;
    for (ssize_t i = 0; i < n; ++i) OnByteReceived(buffer[i]);
  }
}

void CSerialPortBase::WriteChar() {
  // Called with the port lock held.
  m_hWrite.ResetEvent();
  // The result is stored before m_hWriteDone is set, and the writer reads it under the port lock.
  m_bLastWriteOk = WriteOut(m_szWriteBuffer.data(), m_nWriteSize);
  m_hWriteDone.Set();
}

bool CSerialPortBase::WriteOut(const uint8_t* data, size_t length) {
  // Called on the comm thread with the port lock held.
  size_t written = 0;
  // Old input is purged before OnBeforeWrite arms the exchange, so bytes received earlier cannot
  // pass for its reply.
  if (int code = m_line.FlushInput()) ProcessErrorMessage("PurgeComm()", code);
  OnBeforeWrite();
  int code = m_line.Write(data, length, WriteTimeout(length, m_lineSettings.baud), written);
  // A write that ran out of time is a short write, reported as such below.
  if (code != 0 && code != ETIMEDOUT) ProcessErrorMessage("WriteFile()", code);
  // Copied while the lock is still held, so OnWriteFinished does not depend on the shared buffer
  // once it is released.
  std::string bytes(reinterpret_cast<const char*>(data), length);
  m_csPort.unlock();
  OnWriteFinished(bytes, length, written);
  // Taken again because the caller's lock_guard will release it.
  m_csPort.lock();
  // A time-out is not logged as an error above but still makes the result false.
  return code == 0 && written == length;
}
