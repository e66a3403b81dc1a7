#pragma once
// The priority of the calling thread. On Linux a thread may lower its own
// priority (raise its nice value) without privileges; raising it again
// needs them, so the lowering lasts for the thread's life.

namespace platform {

// Gives the calling thread the lowest scheduling priority (nice 19). False
// when the system refused.
bool SetCurrentThreadLowestPriority();
// The calling thread's nice value.
int CurrentThreadNiceValue();

}  // namespace platform
