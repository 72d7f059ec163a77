// Small helpers of the block functions: big-endian words and
// multiplication in GF(2^8) under a given reduction polynomial.
#pragma once

#include <cstdint>

#include "engine/core/values/little_endian.h"

namespace roz::block_util {

inline uint32_t LoadBE32(const uint8_t* bytes) { return __builtin_bswap32(LoadLE<uint32_t>(bytes)); }
inline void StoreBE32(uint8_t* bytes, uint32_t value) { StoreLE<uint32_t>(bytes, __builtin_bswap32(value)); }

// a * b in GF(2^8) reduced by Polynomial (with its x^8 bit, e.g. 0x11B).
constexpr uint8_t GfMultiply(uint8_t a, uint8_t b, uint32_t polynomial) {
  uint32_t x = a;
  uint32_t result = 0;
  while (b != 0) {
    if (b & 1) result ^= x;
    x <<= 1;
    if (x & 0x100) x ^= polynomial;
    b = static_cast<uint8_t>(b >> 1);
  }
  return static_cast<uint8_t>(result);
}

// The multiplicative inverse (0 for 0).
constexpr uint8_t GfInverse(uint8_t a, uint32_t polynomial) {
  if (a == 0) return 0;
  // a^254 = a^-1 in GF(2^8).
  uint8_t result = 1;
  uint8_t power = a;
  for (int exponent = 254; exponent != 0; exponent >>= 1) {
    if (exponent & 1) result = GfMultiply(result, power, polynomial);
    power = GfMultiply(power, power, polynomial);
  }
  return result;
}

}  // namespace roz::block_util
