#include "cameras/simulated/LibraryClock.h"

#include <chrono>
#include <memory>
#include <mutex>

#include "cameras/shared/VendorFunctions.h"
#include "platform/Clock.h"

namespace simulated {

void AdvanceLibraryClock(int64_t ms) {
  static std::mutex lock;
  static std::shared_ptr<platform::FastClock> clock;
  std::lock_guard guard(lock);
  if (!clock) {
    clock = std::make_shared<platform::FastClock>(1.0);
    platform::SetClock(clock);
  }
  clock->Advance(std::chrono::milliseconds(ms));
}

}  // namespace simulated

extern "C" CAMERA_SIM_EXPORT void CorvaneSimAdvanceClock(int64_t ms) {
  simulated::AdvanceLibraryClock(ms);
}

extern "C" CAMERA_SIM_EXPORT void CorvaneSimSetClockFactor(double factor) {
  platform::SetClock(std::make_shared<platform::FastClock>(factor));
}
