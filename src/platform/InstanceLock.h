#pragma once
// Lock files beside the settings store that say which programs use it: a
// running Corvane holds "<store>.running" (with its process id in it), a
// crash reporter whose restart is still to come holds "<store>.restart"
// (shared, one process id a line). An instance of Corvane is its settings
// store, so a program of another store or another user never counts.
// They are flock(2) locks, which flock(1) in a shell script sees too; the
// kernel lets go of them when their process ends, however it ends.
#include <sys/types.h>

#include <chrono>
#include <filesystem>

namespace platform {

std::filesystem::path RunningLockPath(const std::filesystem::path& store);
std::filesystem::path RestartLockPath(const std::filesystem::path& store);

class FileLock {
 public:
  enum class Kind { Exclusive, Shared };
  // Takes the lock on `file` (created with its folder when missing),
  // waiting at most `wait` for another holder to let go; a checker holds it
  // only for a moment. Exclusive: the file then holds this process's id;
  // shared: the id is added as a line.
  FileLock() = default;
  FileLock(const std::filesystem::path& file, Kind kind,
           std::chrono::milliseconds wait = std::chrono::seconds(2)) {
    Take(file, kind, wait);
  }
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // The same for a lock not held yet; true when it is held afterwards.
  bool Take(const std::filesystem::path& file, Kind kind,
            std::chrono::milliseconds wait = std::chrono::seconds(2));
  bool IsHeld() const { return m_fd >= 0; }
  void Release();

 private:
  int m_fd = -1;
};

// Some process holds a lock on `file` (a missing file is not locked).
bool IsFileLocked(const std::filesystem::path& file);
// The process id an exclusive holder wrote into `file`; 0 when there is none.
pid_t LockHolderPid(const std::filesystem::path& file);

}  // namespace platform
