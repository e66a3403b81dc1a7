#pragma once
// Another process holding a lock file (platform::FileLock), as another
// program would: a child that takes the lock and keeps it until the object
// goes.
#include <sys/types.h>

#include <filesystem>

#include "platform/InstanceLock.h"

namespace testing_support {

class LockHoldingProcess {
 public:
  LockHoldingProcess(const std::filesystem::path& file, platform::FileLock::Kind kind);
  ~LockHoldingProcess();
  LockHoldingProcess(const LockHoldingProcess&) = delete;
  LockHoldingProcess& operator=(const LockHoldingProcess&) = delete;

  // The child holds the lock (false: it could not take it).
  bool Holds() const { return m_holds; }
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  int m_release = -1;
  bool m_holds = false;
};

}  // namespace testing_support
