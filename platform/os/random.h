// The process-wide pseudo-random generator of the engine.
//
// A linear congruential generator: each draw moves the seed to
// seed * 134775813 + 1 (mod 2^32) and scales the new seed into the range by
// taking the high 32 bits of seed * n. The engine uses it for page versions,
// password check bytes and lock back-off, where only spread matters.
#pragma once

#include <cstdint>

namespace platform {

// A number from 0 up to but not including `range`; 0 when range <= 0.
int32_t RtlRandom(int32_t range);

// A number from `from` up to but not including `to`; `from` when to <= from.
int32_t RtlRandomRange(int32_t from, int32_t to);

// The seed is taken from the kernel at start-up; tests may fix it.
void SetRandomSeed(uint32_t seed);
uint32_t RandomSeed();

}  // namespace platform
