#pragma once
// A recursive lock that can be asked whether some thread holds it. The view
// asks this of a camera's acquisition lock to learn that an exposure is
// running without waiting for it.
#include <atomic>
#include <mutex>

class CCriticalSection {
 public:
  CCriticalSection() = default;
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;

  void lock() {
    m_mutex.lock();
    m_depth.fetch_add(1, std::memory_order_release);
  }
  bool try_lock() {
    if (!m_mutex.try_lock()) return false;
    m_depth.fetch_add(1, std::memory_order_release);
    return true;
  }
  void unlock() {
    m_depth.fetch_sub(1, std::memory_order_release);
    m_mutex.unlock();
  }
  // A snapshot: the answer may be stale by the time the caller acts on it.
  bool IsLocked() const { return m_depth.load(std::memory_order_acquire) > 0; }

 private:
  std::recursive_mutex m_mutex;
  std::atomic<int> m_depth{0};
};

using CSingleLock = std::lock_guard<CCriticalSection>;
