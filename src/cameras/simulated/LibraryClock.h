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

// Exported by each simulated library that builds this file, for a test that
// loaded the library: AdvanceLibraryClock, and a clock that runs `factor`
// times faster than real time (cooling, exposures).
extern "C" void CorvaneSimAdvanceClock(int64_t ms);
extern "C" void CorvaneSimSetClockFactor(double factor);
