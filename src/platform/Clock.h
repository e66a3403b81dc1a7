#pragma once
// The one clock of the program. UTC time, steady time, sleeps and the
// time-outs of event waits all go through it, so that tests can replace it
// with a faster one and run half-hour time-outs in milliseconds.
#include <chrono>
#include <memory>
#include <mutex>

namespace platform {

using Duration = std::chrono::nanoseconds;
using UtcTime = std::chrono::system_clock::time_point;
using SteadyTime = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual UtcTime UtcNow() = 0;
  virtual SteadyTime SteadyNow() = 0;
  // Real time to block for so that `d` of this clock's time passes.
  virtual Duration ToReal(Duration d) = 0;
  void Sleep(Duration d);
  // Milliseconds of steady time since an arbitrary start (GetTickCount).
  uint64_t TickCountMs();
};

// The system's own clocks.
class SystemClock final : public Clock {
 public:
  UtcTime UtcNow() override { return std::chrono::system_clock::now(); }
  SteadyTime SteadyNow() override { return std::chrono::steady_clock::now(); }
  Duration ToReal(Duration d) override { return d; }
};

// A clock that runs `factor` times faster than real time, starting at a
// chosen UTC time; `Advance` jumps it forward at once.
class FastClock final : public Clock {
 public:
  explicit FastClock(double factor, UtcTime utcStart = std::chrono::system_clock::now());
  UtcTime UtcNow() override;
  SteadyTime SteadyNow() override;
  Duration ToReal(Duration d) override;
  void Advance(Duration d);
  void SetUtc(UtcTime t);
  double Factor() const { return m_factor; }

 private:
  Duration Elapsed();
  const double m_factor;
  const SteadyTime m_realStart;
  const SteadyTime m_steadyStart;
  std::mutex m_lock;
  UtcTime m_utcStart;
  Duration m_offset{0};
};

Clock& GetClock();
// Replaces the program's clock; returns the previous one.
std::shared_ptr<Clock> SetClock(std::shared_ptr<Clock> clock);

// Installs a clock for the lifetime of a scope (tests).
class ScopedClock {
 public:
  explicit ScopedClock(std::shared_ptr<Clock> clock) : m_previous(SetClock(std::move(clock))) {}
  ~ScopedClock() { SetClock(std::move(m_previous)); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  std::shared_ptr<Clock> m_previous;
};

}  // namespace platform
