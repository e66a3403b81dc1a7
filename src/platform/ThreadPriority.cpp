#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {
constexpr int kLowestNice = 19;
}  // namespace

// With a thread id, PRIO_PROCESS addresses that one thread on Linux.
bool SetCurrentThreadLowestPriority() {
  return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kLowestNice) == 0;
}

int CurrentThreadNiceValue() {
  errno = 0;
  return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

}  // namespace platform
