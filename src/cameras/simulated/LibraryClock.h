#pragma once
// The clock of a simulated camera library loaded into a program: the
// library has a clock of its own (the program's is not shared across the
// library boundary), the system's until a test moves it on.
#include <cstdint>

namespace simulated {

// Moves the library's clock `ms` milliseconds ahead of real time (cooling
// and exposures then behave as if that time had passed).
void AdvanceLibraryClock(int64_t ms);

}  // namespace simulated

// Exported by each simulated library that builds this file: AdvanceLibraryClock
// for a test that loaded the library.
extern "C" void CorvaneSimAdvanceClock(int64_t ms);
