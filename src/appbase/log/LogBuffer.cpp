#include "appbase/log/LogBuffer.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// Held by the crash handler: the buffer is never used again.
constexpr pid_t kCrashHolder = -1;
constexpr int kSlotCount = 16;
// How long the crash handler waits for another thread to finish with a
// buffer (it holds one only for a copy or one write).
constexpr int kCrashWaitMs = 200;

bool WriteAll(int fd, const char* data, size_t size) {
  if (fd < 0) return size == 0;
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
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
  bool ok = WriteAll(m_slot->fd, m_slot->data, m_slot->length);
  // A line that cannot be written is dropped, as a full disk drops it.
  m_slot->length = 0;
  return ok;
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
  if (!Hold()) return WriteAll(m_fd, data, size);
  bool ok = true;
  if (m_slot->length + size > kSize) ok = WriteOutHeld();
  if (size >= kSize) {
    ok = WriteAll(m_fd, data, size) && ok;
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
