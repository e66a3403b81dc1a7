#include "platform/Event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "platform/Clock.h"

namespace platform {

namespace {

std::atomic<bool> g_creationFails{false};

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

bool ReadCounter(int fd) {
  uint64_t value = 0;
  return read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

}  // namespace

void SetEventCreationFailsForTesting(bool fail) {
  g_creationFails = fail;
}

Event::Event(Reset mode, bool initiallySet) : m_mode(mode) {
  m_fd = g_creationFails ? -1 : eventfd(initiallySet ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_fd < 0) throw std::runtime_error("eventfd failed");
}

Event::~Event() {
  // A thread that has just set the event may still be inside Set.
  std::lock_guard guard(m_sync);
  close(m_fd);
}

void Event::Set() {
  std::lock_guard guard(m_sync);
  // Keep the counter at 1 so that any number of Sets is one signal.
  if (Readable(m_fd)) return;
  uint64_t one = 1;
  ssize_t n = write(m_fd, &one, sizeof one);
  (void)n;
}

void Event::ResetEvent() {
  std::lock_guard guard(m_sync);
  ReadCounter(m_fd);
}

bool Event::TryConsume() {
  if (!ReadCounter(m_fd)) return false;
  Acquire();
  return true;
}

bool Event::IsSet() const {
  if (!Readable(m_fd)) return false;
  Acquire();
  return true;
}

void Event::Acquire() const {
  // Taking the lock the setter held orders everything it did before Set
  // before what the waiter does next; the descriptor alone gives that to
  // the kernel's readers, not to the memory model (or to ThreadSanitizer).
  std::lock_guard guard(m_sync);
}

bool Event::Wait(std::chrono::milliseconds timeout) {
  Event* self = this;
  return WaitAny(std::span<Event* const>(&self, 1), timeout) == 0;
}

int WaitAny(std::initializer_list<Event*> events, std::chrono::milliseconds timeout) {
  return WaitAny(std::span<Event* const>(events.begin(), events.size()), timeout);
}

int WaitAny(std::span<Event* const> events, std::chrono::milliseconds timeout) {
  Clock& clock = GetClock();
  const bool infinite = timeout < std::chrono::milliseconds::zero();
  const SteadyTime deadline = clock.SteadyNow() + timeout;
  std::vector<pollfd> fds(events.size());
  for (size_t i = 0; i < events.size(); ++i) fds[i] = {events[i]->Fd(), POLLIN, 0};
  for (;;) {
    int wait_ms = -1;
    if (!infinite) {
      auto remaining = deadline - clock.SteadyNow();
      if (remaining < Duration::zero()) remaining = Duration::zero();
      auto real = clock.ToReal(remaining);
      // Round up so that a wait never returns early on its own clock.
      wait_ms = static_cast<int>((real.count() + 999999) / 1000000);
    }
    int rc = poll(fds.data(), fds.size(), wait_ms);
    if (rc < 0 && errno != EINTR) return WAIT_TIMEOUT;
    if (rc > 0) {
      for (size_t i = 0; i < events.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        if (events[i]->IsAutoReset() ? events[i]->TryConsume() : events[i]->IsSet())
          return static_cast<int>(i);
      }
    }
    if (!infinite && clock.SteadyNow() >= deadline) {
      if (rc == 0 || wait_ms == 0) return WAIT_TIMEOUT;
    }
  }
}

}  // namespace platform
