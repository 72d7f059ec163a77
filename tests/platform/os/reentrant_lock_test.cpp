/*
 * Checks that a lock can be nested on one thread, shuts out other threads until the last level is
 * released, and keeps a shared counter exact.
 */
#include "platform/os/reentrant_lock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace platform {
namespace reentrant_lock_test {

TEST(ReentrantLockTest, TheHolderMayTakeItAgainOthersWait) {
  ReentrantLock lock;
  {
    ReentrantLockGuard outer(lock);
    ReentrantLockGuard inner(lock);
    bool other_got_it = true;
    // Tried from another thread, as the holder itself would succeed; join makes the result
    // readable here.
    std::thread([&] { other_got_it = lock.TryLock(); }).join();
    EXPECT_FALSE(other_got_it);
  }
  bool other_got_it = false;
  std::thread([&] {
    other_got_it = lock.TryLock();
    // Released by the thread that took it, since the lock belongs to its holder.
    if (other_got_it) lock.Unlock();
  }).join();
  EXPECT_TRUE(other_got_it);
}

TEST(ReentrantLockTest, GuardsACounterAcrossThreads) {
  ReentrantLock lock;
  int64_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        ReentrantLockGuard guard(lock);
        ReentrantLockGuard again(lock);
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 40000);
}

}  // namespace reentrant_lock_test
}  // namespace platform
