// RetryLock and the clock and sleeper every lock retry of the disk engine
// waits through. Tests install a waiter whose sleeps only advance a fake
// clock, so they keep the real number of tries without the real waits.
#pragma once

#include <cstdint>
#include <functional>

namespace roz {

// Tries and delay of the database, tables, next-object-id and sessions
// file locks.
inline constexpr int32_t kLockTries = 4500;
inline constexpr int32_t kLockDelayMs = 20;

class TABSLockWaiter {
 public:
  virtual ~TABSLockWaiter() = default;
  // Milliseconds of a monotonic clock.
  virtual uint64_t NowMs();
  virtual void SleepMs(int32_t milliseconds);
};

// The real clock and sleep.
TABSLockWaiter& DefaultLockWaiter();

// Calls `attempt` up to `tries` times, sleeping `delay_ms` after every
// failed call (also the last); true when a call succeeded.
bool RetryLock(int32_t tries, int32_t delay_ms, const std::function<bool()>& attempt, TABSLockWaiter& waiter);

}  // namespace roz
