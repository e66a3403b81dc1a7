#include "support/LockHolder.h"

#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

LockHoldingProcess::LockHoldingProcess(const std::filesystem::path& file,
                                       platform::FileLock::Kind kind) {
  int taken[2], release[2];
  if (pipe(taken) != 0) return;
  if (pipe(release) != 0) {
    close(taken[0]);
    close(taken[1]);
    return;
  }
  m_pid = fork();
  if (m_pid == 0) {
    close(taken[0]);
    close(release[1]);
    platform::FileLock lock(file, kind);
    char c = lock.IsHeld() ? '1' : '0';
    [[maybe_unused]] ssize_t n = write(taken[1], &c, 1);
    // Until the parent closes its end (or ends).
    while (read(release[0], &c, 1) > 0) {
    }
    _exit(0);
  }
  close(taken[1]);
  close(release[0]);
  m_release = release[1];
  char c = 0;
  m_holds = m_pid > 0 && read(taken[0], &c, 1) == 1 && c == '1';
  close(taken[0]);
}

LockHoldingProcess::~LockHoldingProcess() {
  if (m_release >= 0) close(m_release);
  if (m_pid > 0) waitpid(m_pid, nullptr, 0);
}

}  // namespace testing_support
