#include "appbase/log/LogBuffer.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "appbase/util/SystemTime.h"

namespace {

// Held by the crash handler: the buffer is never used again.
constexpr pid_t kCrashHolder = -1;
constexpr int kSlotCount = 16;
// How long the crash handler waits for another thread to finish with a
// buffer (it holds one only for a copy or one write).
constexpr int kCrashWaitMs = 200;

// Writes whole lines: when the write stops part of the way, the file is
// cut back to the end of the last whole line that went (the lines are
// appended, so the file's length before the write says where that is).
// Answers how many bytes of `data` are in the file; errno tells why the
// rest is not. Async-signal-safe.
size_t WriteWholeLines(int fd, const char* data, size_t size) {
  if (fd < 0) {
    errno = EBADF;
    return 0;
  }
  const off_t start = lseek(fd, 0, SEEK_END);
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (done == size) return done;
  const int error = errno;
  size_t whole = done;
  while (whole > 0 && data[whole - 1] != '\n') --whole;
  if (whole < done && start >= 0) {
    // Cutting back frees space, so it works on a full disk too.
    if (ftruncate(fd, start + static_cast<off_t>(whole)) != 0) whole = done;
  }
  errno = error;
  return whole;
}

bool WriteAll(int fd, const char* data, size_t size) {
  return WriteWholeLines(fd, data, size) == size;
}

pid_t ThisThread() {
  static thread_local pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  return tid;
}

}  // namespace

struct LogBuffer::Slot {
  std::atomic<bool> taken{false};
  // 0, the thread working on the buffer, or kCrashHolder. The fields below
  // belong to whoever holds it.
  std::atomic<pid_t> holder{0};
  int fd = -1;
  size_t length = 0;
  char data[kSize];
};

namespace {
LogBuffer::Slot g_slots[kSlotCount];
}

LogBuffer::LogBuffer() {
  for (auto& slot : g_slots) {
    bool expected = false;
    if (!slot.taken.compare_exchange_strong(expected, true)) continue;
    if (slot.holder.load() != 0) continue;  // handed to a crash handler: stays taken
    m_slot = &slot;
    break;
  }
}

LogBuffer::~LogBuffer() {
  if (!m_slot) return;
  if (!Hold()) return;  // the process is crashing; the buffer stays with the handler
  WriteOutHeld();
  m_slot->fd = -1;
  Let();
  m_slot->taken.store(false);
}

bool LogBuffer::Hold() {
  pid_t expected = 0;
  return m_slot && m_slot->holder.compare_exchange_strong(expected, ThisThread());
}

void LogBuffer::Let() {
  m_slot->holder.store(0, std::memory_order_release);
}

bool LogBuffer::WriteOutHeld() {
  bool ok = WriteOut(m_slot->data, m_slot->length);
  m_slot->length = 0;
  return ok;
}

void LogBuffer::CountLost(const char* data, size_t size, int error) {
  if (size == 0) return;
  if (m_lostLines == 0) {
    // A line begins with its bracketed time.
    const char* close = size > 1 && data[0] == '['
                            ? static_cast<const char*>(memchr(data, ']', size < 40 ? size : 40))
                            : nullptr;
    m_lostSince = close ? std::string(data + 1, close) : SystemTimeToIsoString(GetUtcSystemTime());
  }
  size_t lines = 0;
  for (size_t i = 0; i < size; ++i) lines += data[i] == '\n';
  if (data[size - 1] != '\n') ++lines;
  m_lostLines += lines;
  m_lostError = error;
}

bool LogBuffer::WriteOut(const char* data, size_t size) {
  if (m_fd < 0) return size == 0;
  if (m_lostLines > 0) {
    char count[24];
    std::snprintf(count, sizeof count, "%zu", m_lostLines);
    const std::string notice = "[" + SystemTimeToIsoString(GetUtcSystemTime()) +
                               "] [WARN] CLogFile::WriteLine() " + count + " log line" +
                               (m_lostLines == 1 ? "" : "s") + " could not be written since " +
                               m_lostSince + " (" + std::strerror(m_lostError) + ").\r\n";
    if (WriteWholeLines(m_fd, notice.data(), notice.size()) != notice.size()) {
      CountLost(data, size, errno);
      return false;
    }
    m_lostLines = 0;
  }
  const size_t written = WriteWholeLines(m_fd, data, size);
  if (written == size) return true;
  CountLost(data + written, size - written, errno);
  return false;
}

void LogBuffer::SetFd(int fd) {
  if (Hold()) {
    WriteOutHeld();
    m_slot->fd = fd;
    Let();
  }
  m_fd = fd;
}

bool LogBuffer::Append(const char* data, size_t size) {
  if (!Hold()) return WriteOut(data, size);
  bool ok = true;
  if (m_slot->length + size > kSize) ok = WriteOutHeld();
  if (size >= kSize) {
    ok = WriteOut(data, size) && ok;
  } else if (m_fd >= 0) {
    memcpy(m_slot->data + m_slot->length, data, size);
    m_slot->length += size;
  }
  Let();
  return ok && m_fd >= 0;
}

bool LogBuffer::Flush() {
  if (!Hold()) return true;
  bool ok = WriteOutHeld();
  Let();
  return ok;
}

void LogBuffer::WriteOutForCrash() {
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  for (auto& slot : g_slots) {
    if (!slot.taken.load()) continue;
    for (int waited = 0;; ++waited) {
      pid_t expected = 0;
      if (slot.holder.compare_exchange_strong(expected, kCrashHolder)) {
        WriteAll(slot.fd, slot.data, slot.length);
        slot.length = 0;
        break;
      }
      // Ours already, or the crashed thread's own: its copy may be half done.
      if (expected == kCrashHolder || expected == self || waited >= kCrashWaitMs) break;
      struct timespec ms = {0, 1000000};
      nanosleep(&ms, nullptr);
    }
  }
}
