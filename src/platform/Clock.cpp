/*
 * Turns real steady time into program time and holds the one clock that the whole process shares.
 * FastClock derives both UTC and steady time from the same scaled elapsed time, while ToReal
 * converts program durations back for blocking calls. GetClock and SetClock reach the shared clock
 * through atomic operations on one slot.
 */
#include "platform/Clock.h"

#include <atomic>
#include <thread>
#include <vector>

namespace platform {

void Clock::Sleep(Duration d) {
  if (d > Duration::zero()) std::this_thread::sleep_for(ToReal(d));
}

uint64_t Clock::TickCountMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(SteadyNow().time_since_epoch())
          .count());
}

FastClock::FastClock(double factor, UtcTime utcStart)
    : m_factor(factor > 0 ? factor : 1.0),
      m_realStart(std::chrono::steady_clock::now()),
      m_steadyStart(m_realStart),
      m_utcStart(utcStart) {}

// Callers hold m_lock, which guards m_offset. The offset is added after scaling, so Advance(1 s)
// adds exactly 1 s at any factor.
Duration FastClock::Elapsed() {
  auto real = std::chrono::steady_clock::now() - m_realStart;
  return std::chrono::duration_cast<Duration>(real * m_factor) + m_offset;
}

UtcTime FastClock::UtcNow() {
  std::lock_guard lock(m_lock);
  return m_utcStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(Elapsed());
}

SteadyTime FastClock::SteadyNow() {
  std::lock_guard lock(m_lock);
  return m_steadyStart + Elapsed();
}

Duration FastClock::ToReal(Duration d) {
  // At factor 1000, a 30-minute wait blocks for 1.8 s.
  return std::chrono::duration_cast<Duration>(d / m_factor);
}

void FastClock::Advance(Duration d) {
  std::lock_guard lock(m_lock);
  m_offset += d;
}

void FastClock::SetUtc(UtcTime t) {
  std::lock_guard lock(m_lock);
  // Moves only the UTC base, so steady time and running deadlines don't jump.
  m_utcStart = t - std::chrono::duration_cast<std::chrono::system_clock::duration>(Elapsed());
}

namespace {
std::shared_ptr<Clock>& ClockSlot() {
  static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}
}  // namespace

Clock& GetClock() {
  return *std::atomic_load(&ClockSlot());
}

std::shared_ptr<Clock> SetClock(std::shared_ptr<Clock> clock) {
  // Keeps the slot non-null, since GetClock dereferences it unchecked.
  if (!clock) clock = std::make_shared<SystemClock>();
  // Replaced clocks stay alive: a thread may still hold a reference.
  static std::mutex retiredLock;
  static std::vector<std::shared_ptr<Clock>> retired;
  auto old = std::atomic_exchange(&ClockSlot(), std::move(clock));
  std::lock_guard lock(retiredLock);
  retired.push_back(old);
  return old;
}

}  // namespace platform
