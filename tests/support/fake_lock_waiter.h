// A lock waiter whose sleeps only move a fake clock and are counted, so that
// lock retries run at once and tests can tell how long they would have waited.
#pragma once

#include <cstdint>

#include "engine/storage/file/retry_lock.h"

namespace roz::test {

class FakeLockWaiter final : public TABSLockWaiter {
 public:
  uint64_t NowMs() override { return now_ms_; }
  void SleepMs(int32_t milliseconds) override {
    now_ms_ += static_cast<uint64_t>(milliseconds > 0 ? milliseconds : 0);
    ++Sleeps;
  }

  int32_t Sleeps = 0;

 private:
  uint64_t now_ms_ = 1000;
};

}  // namespace roz::test
