#pragma once
// The lock that serialises a driver's calls into its vendor library: it can
// be tried with a time limit, it is not recursive, but it knows its owner,
// so that an operation that holds it may call the driver's guarded
// operations, which then use the lock they already hold instead of waiting
// for themselves.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

class CSdkLock {
 public:
  void lock() {
    m_mutex.lock();
    m_owner.store(std::this_thread::get_id());
  }
  // Tries for at most `timeout` of real time. Polled with try_lock: the
  // timed lock of the C++ library goes through a call the thread checker
  // does not see, which would make every later unlock look wrong to it.
  bool try_lock_for(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (m_mutex.try_lock()) {
        m_owner.store(std::this_thread::get_id());
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  void unlock() {
    m_owner.store(std::thread::id());
    m_mutex.unlock();
  }
  bool HeldByThisThread() const { return m_owner.load() == std::this_thread::get_id(); }
  // A snapshot: some thread holds it.
  bool IsHeld() const { return m_owner.load() != std::thread::id(); }

 private:
  std::mutex m_mutex;
  std::atomic<std::thread::id> m_owner{};
};

// Takes the lock unless this thread holds it already; gives back only what
// it took.
class CSdkGuard {
 public:
  explicit CSdkGuard(CSdkLock& lock) : m_lock(lock), m_owned(!lock.HeldByThisThread()) {
    if (m_owned) m_lock.lock();
  }
  ~CSdkGuard() { Release(); }
  CSdkGuard(const CSdkGuard&) = delete;
  CSdkGuard& operator=(const CSdkGuard&) = delete;
  void Release() {
    if (m_owned) m_lock.unlock();
    m_owned = false;
  }

 private:
  CSdkLock& m_lock;
  bool m_owned;
};
