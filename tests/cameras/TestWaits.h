#pragma once
// Waits of the camera tests that run in real time whatever clock is
// installed: a test that waits for something that should happen soon must
// not fail because a loaded machine was slow, and a fast clock would shrink
// its time-out to a few milliseconds.
#include <chrono>
#include <thread>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "support/TestSupport.h"

namespace camera_test {

inline constexpr std::chrono::milliseconds kGenerousWait = std::chrono::seconds(60);

// Waits until `pred` holds or `real` has passed.
template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds real = kGenerousWait) {
  const auto until = std::chrono::steady_clock::now() + real;
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

// Waits for an event; an auto-reset event is consumed, as the mode thread's
// wait would.
inline bool WaitSet(platform::Event& e, std::chrono::milliseconds real = kGenerousWait) {
  return WaitUntil([&] { return e.Wait(std::chrono::milliseconds(0)); }, real);
}

// The time on the installed clock that lasts `real` of real time: the save
// wait of a driver under test, so that slow saves on a loaded machine are
// still waited for.
inline std::chrono::milliseconds ClockTimeOf(std::chrono::milliseconds real = kGenerousWait) {
  using Seconds = std::chrono::duration<double>;
  const auto probe = std::chrono::hours(1);
  const double factor = Seconds(probe) / Seconds(platform::GetClock().ToReal(probe));
  return std::chrono::duration_cast<std::chrono::milliseconds>(Seconds(real) * factor);
}

// Starts a series (`start` answers whether it started) while no event can
// be made, as when the process has no descriptor left, and waits for it to
// fail: abort set, done not.
template <typename Start>
::testing::AssertionResult FailsWhenNoEventCanBeMade(Start start, platform::Event& abort,
                                                     platform::Event& done) {
  struct Failing {
    Failing() { platform::SetEventCreationFailsForTesting(true); }
    ~Failing() { platform::SetEventCreationFailsForTesting(false); }
  };
  bool failed = false;
  {
    Failing failing;
    if (!start()) return ::testing::AssertionFailure() << "the series did not start";
    failed = WaitSet(abort);
  }
  if (!failed) return ::testing::AssertionFailure() << "the series did not fail";
  if (done.IsSet()) return ::testing::AssertionFailure() << "a failed series reported done";
  return ::testing::AssertionSuccess();
}

}  // namespace camera_test
