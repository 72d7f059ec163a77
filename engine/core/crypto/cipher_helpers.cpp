// Low-level helpers of the cipher library.
#include "engine/core/crypto/cipher_helpers.h"

#include <cstring>
#include <ctime>

#include "engine/core/values/little_endian.h"

namespace roz {

// Stateless byte routines over memory the caller owns; the signed sizes and counts must fit the
// buffers, and zero or negative ones leave memory untouched.
void XORBuffers(const void* a, const void* b, int32_t size, void* dest) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  auto* d = static_cast<uint8_t*>(dest);
  for (int32_t i = 0; i < size; ++i) d[i] = static_cast<uint8_t>(x[i] ^ y[i]);
}

void RndXORBuffer(uint32_t seed, void* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (int32_t i = 0; i < size; ++i) {
    // The old byte is mixed into the low byte of seed, and the multiplication modulo 2^32 carries
    // it upwards to the top byte, which is stored. Seed 0 with byte 1 gives 0x08088406, so 0x08 is
    // written. Since seed carries over, later bytes also depend on earlier ones.
    seed = (seed & 0xFFFFFF00u) | ((seed ^ bytes[i]) & 0xFFu);
    seed = seed * 134775813u + 1u;
    bytes[i] = static_cast<uint8_t>(seed >> 24);
  }
}

uint32_t TimeSeed() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const uint64_t day_ms = static_cast<uint64_t>(now.tv_sec % 86400) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
  timespec counter{};
  clock_gettime(CLOCK_MONOTONIC, &counter);
  const uint64_t ticks = static_cast<uint64_t>(counter.tv_sec) * 1000000000u + static_cast<uint64_t>(counter.tv_nsec);
  // Folding in the upper half of the nanosecond count keeps bits that the 32-bit cast would lose.
  return static_cast<uint32_t>(day_ms) ^ static_cast<uint32_t>(ticks) ^ static_cast<uint32_t>(ticks >> 32);
}

int32_t CompareBytes(const void* a, const void* b, int32_t size) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  for (int32_t i = 0; i < size; ++i) {
    // Bytes compare as unsigned: 0x80 against 0x7F gives 1.
    if (x[i] != y[i]) return static_cast<int32_t>(x[i]) - static_cast<int32_t>(y[i]);
  }
  return 0;
}

void SwapBytes32Buffer(const void* source, void* dest, int32_t count) {
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(dest);
  // Each word is read before it is written, so dest may equal source.
  for (int32_t i = 0; i < count; ++i) StoreLE(d + 4 * i, SwapBytes32(LoadLE<uint32_t>(s + 4 * i)));
}

int32_t IndexOfChar(char c, const char* table, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (table[i] == c) return i;
  }
  return -1;
}

void WipeFill(void* buffer, size_t size, uint8_t value) {
  std::memset(buffer, value, size);
  // The barrier makes the stores observable, so they are never dropped.
  asm volatile("" : : "r"(buffer) : "memory");
}

}  // namespace roz
