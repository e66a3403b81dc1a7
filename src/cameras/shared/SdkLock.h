#pragma once
// The lock that serialises a driver's calls into its vendor library: timed,
// not recursive, but it knows its owner, so that an operation that holds it
// may call the driver's guarded operations, which then use the lock they
// already hold instead of waiting for themselves.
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
  bool try_lock_for(std::chrono::milliseconds timeout) {
    if (!m_mutex.try_lock_for(timeout)) return false;
    m_owner.store(std::this_thread::get_id());
    return true;
  }
  void unlock() {
    m_owner.store(std::thread::id());
    m_mutex.unlock();
  }
  bool HeldByThisThread() const { return m_owner.load() == std::this_thread::get_id(); }
  // A snapshot: some thread holds it.
  bool IsHeld() const { return m_owner.load() != std::thread::id(); }

 private:
  std::timed_mutex m_mutex;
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
