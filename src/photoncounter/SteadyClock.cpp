#include "SteadyClock.h"

#include <atomic>
#include <chrono>

namespace tallyport {

namespace {

double RealSteadySeconds() {
  using Seconds = std::chrono::duration<double>;
  return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::atomic<ClockFunction> g_clock{nullptr};

}  // namespace

double SteadySeconds() {
  const ClockFunction clock = g_clock.load();
  return clock ? clock() : RealSteadySeconds();
}

void SetClockForTesting(ClockFunction clock) {
  g_clock.store(clock);
}

}  // namespace tallyport
