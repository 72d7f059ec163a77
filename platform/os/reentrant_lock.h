// A re-entrant lock (the thread that holds it may take it again) and its
// RAII guard, for the engine's critical sections.
#pragma once

#include <mutex>

namespace platform {

class ReentrantLock {
 public:
  ReentrantLock() = default;
  ReentrantLock(const ReentrantLock&) = delete;
  ReentrantLock& operator=(const ReentrantLock&) = delete;

  void Lock() { mutex_.lock(); }
  bool TryLock() { return mutex_.try_lock(); }
  void Unlock() { mutex_.unlock(); }

  // Standard names, so that std::lock_guard and std::unique_lock work too.
  void lock() { Lock(); }
  bool try_lock() { return TryLock(); }
  void unlock() { Unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds the lock from construction to the end of the scope.
class ReentrantLockGuard {
 public:
  explicit ReentrantLockGuard(ReentrantLock& lock) : lock_(lock) { lock_.Lock(); }
  ~ReentrantLockGuard() { lock_.Unlock(); }
  ReentrantLockGuard(const ReentrantLockGuard&) = delete;
  ReentrantLockGuard& operator=(const ReentrantLockGuard&) = delete;

 private:
  ReentrantLock& lock_;
};

}  // namespace platform
