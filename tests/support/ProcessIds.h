#pragma once
// Process ids for tests of what a process leaves behind.
#include <sys/types.h>

namespace testing_support {

// The id of a process that has run and ended (a child started, ended and
// reaped here): no process has it now, until the system hands it out again.
pid_t EndedProcessId();

}  // namespace testing_support
