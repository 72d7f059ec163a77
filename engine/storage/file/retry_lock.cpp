// RetryLock and the real clock and sleeper.
#include "engine/storage/file/retry_lock.h"

#include <chrono>
#include <thread>

namespace roz {

// Polls a lock attempt a bounded number of times, pausing through a replaceable waiter whose
// default reads the steady clock and sleeps the calling thread.
uint64_t TABSLockWaiter::NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void TABSLockWaiter::SleepMs(int32_t milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

TABSLockWaiter& DefaultLockWaiter() {
  static TABSLockWaiter waiter;
  return waiter;
}

bool RetryLock(int32_t tries, int32_t delay_ms, const std::function<bool()>& attempt, TABSLockWaiter& waiter) {
  for (int32_t i = 0; i < tries; ++i) {
    if (attempt()) return true;
    // At 4500 tries and 20 ms, a lock never granted costs about 90 seconds of sleep.
    waiter.SleepMs(delay_ms);
  }
  return false;
}

}  // namespace roz
