#include "support/ProcessIds.h"

#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

pid_t EndedProcessId() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace testing_support
