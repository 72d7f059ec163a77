// The process-wide pseudo-random generator.
#include "platform/os/random.h"

#include <sys/random.h>

#include <atomic>
#include <ctime>

namespace platform {
namespace {

uint32_t InitialSeed() {
  uint32_t seed = 0;
  if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) {
    // No entropy yet this early in boot: the clock spreads seeds well enough.
    seed = static_cast<uint32_t>(std::time(nullptr));
  }
  return seed;
}

std::atomic<uint32_t>& Seed() {
  static std::atomic<uint32_t> seed{InitialSeed()};
  return seed;
}

// One generator step, taken atomically so that concurrent callers never
// draw the same seed twice.
uint32_t NextSeed() {
  auto& seed = Seed();
  uint32_t old_seed = seed.load(std::memory_order_relaxed);
  uint32_t new_seed;
  do {
    new_seed = old_seed * 134775813u + 1u;
  } while (!seed.compare_exchange_weak(old_seed, new_seed, std::memory_order_relaxed));
  return new_seed;
}

}  // namespace

int32_t RtlRandomRange(int32_t from, int32_t to) {
  if (to <= from) return from;
  int64_t width = int64_t{to} - from;
  uint64_t scaled = uint64_t{NextSeed()} * static_cast<uint64_t>(width);
  return static_cast<int32_t>(from + static_cast<int64_t>(scaled >> 32));
}

int32_t RtlRandom(int32_t range) { return RtlRandomRange(0, range); }

void SetRandomSeed(uint32_t seed) { Seed().store(seed, std::memory_order_relaxed); }

uint32_t RandomSeed() { return Seed().load(std::memory_order_relaxed); }

}  // namespace platform
