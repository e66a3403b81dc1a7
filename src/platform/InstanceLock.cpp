#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace platform {

namespace fs = std::filesystem;

fs::path RunningLockPath(const fs::path& store) {
  fs::path p = store;
  p += ".running";
  return p;
}

fs::path RestartLockPath(const fs::path& store) {
  fs::path p = store;
  p += ".restart";
  return p;
}

bool FileLock::Take(const fs::path& file, Kind kind, std::chrono::milliseconds wait) {
  Release();
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool locked = false;
  if (kind == Kind::Shared && flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // No other holder is left: the lines of those that have gone go.
    [[maybe_unused]] int r = ftruncate(fd, 0);
    locked = flock(fd, LOCK_SH) == 0;
  }
  const int operation = (kind == Kind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!locked && flock(fd, operation) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      close(fd);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string line = std::to_string(getpid()) + "\n";
  bool written;
  if (kind == Kind::Exclusive) {
    written = ftruncate(fd, 0) == 0 &&
              pwrite(fd, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size());
  } else {
    written = lseek(fd, 0, SEEK_END) >= 0 &&
              write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }
  (void)written;  // the lock counts; the id only helps a person or a script
  m_fd = fd;
  return true;
}

FileLock::~FileLock() {
  Release();
}

void FileLock::Release() {
  if (m_fd < 0) return;
  close(m_fd);  // lets go of the flock
  m_fd = -1;
}

bool IsFileLocked(const fs::path& file) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return locked;
}

pid_t LockHolderPid(const fs::path& file) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[24] = {};
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  long pid = 0;
  for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) pid = pid * 10 + (buf[i] - '0');
  return pid > 0 && pid < (1L << 22) ? static_cast<pid_t>(pid) : 0;
}

}  // namespace platform
