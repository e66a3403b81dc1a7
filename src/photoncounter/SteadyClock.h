#pragma once

// The library's own time base for the stop drain. The C run time's clock()
// counts processor time on Linux, which does not advance while a transfer
// waits in the kernel, so the drain limits are measured on a steady clock.

namespace tallyport {

// Seconds since an arbitrary fixed point; never goes backwards.
double SteadySeconds();

// Tests replace the time base so that the drain limits cost no real time;
// nullptr restores the steady clock. Not part of the exported interface.
using ClockFunction = double (*)();
void SetClockForTesting(ClockFunction clock);

}  // namespace tallyport
