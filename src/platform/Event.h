#pragma once
// Manual- and auto-reset events on eventfd, so that a thread can wait on
// events and file descriptors together with poll.
#include <chrono>
#include <initializer_list>
#include <mutex>
#include <span>

namespace platform {

class Event {
 public:
  enum class Reset { Manual, Auto };
  explicit Event(Reset mode = Reset::Manual, bool initiallySet = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void ResetEvent();
  // Waits for the event; false on time-out. A zero time-out only tests it.
  bool Wait(std::chrono::milliseconds timeout);
  bool Wait() { return Wait(kInfinite); }
  bool IsSet() const;  // test without consuming
  bool IsAutoReset() const { return m_mode == Reset::Auto; }
  int Fd() const { return m_fd; }
  // Takes the signal of an auto-reset event; true if this caller got it.
  bool TryConsume();

  static constexpr std::chrono::milliseconds kInfinite{-1};

 private:
  void Acquire() const;

  int m_fd;
  Reset m_mode;
  mutable std::mutex m_sync;  // held by Set, ResetEvent and the destructor
};

// Tests: while set, every new event fails as one does when the process has
// no descriptor left (the constructor throws).
void SetEventCreationFailsForTesting(bool fail);

inline constexpr int WAIT_TIMEOUT = -1;

// Index of the first signalled event in argument order, or WAIT_TIMEOUT.
// A zero time-out tests without blocking; an auto-reset event that is
// reported is consumed. Time-outs run on the program's clock.
int WaitAny(std::span<Event* const> events, std::chrono::milliseconds timeout);
int WaitAny(std::initializer_list<Event*> events, std::chrono::milliseconds timeout);

}  // namespace platform
