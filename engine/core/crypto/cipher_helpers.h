// Low-level helpers shared by the ciphers, the hashes and the codecs:
// exclusive-or of buffers, random wiping, byte comparison, rotations and
// byte-order reversal.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace roz {

// Dest[i] := A[i] xor B[i]; Dest may be A or B.
void XORBuffers(const void* a, const void* b, int32_t size, void* dest);

// Overwrites the buffer with pseudo-random bytes seeded by Seed and by the
// bytes it held.
void RndXORBuffer(uint32_t seed, void* buffer, int32_t size);

// UTC milliseconds of the day mixed with the monotonic clock.
uint32_t TimeSeed();

// 0 when equal, else the difference of the first unequal bytes (A's - B's).
int32_t CompareBytes(const void* a, const void* b, int32_t size);

inline uint32_t RotateLeft32(uint32_t value, int count) { return std::rotl(value, count); }
inline uint32_t RotateRight32(uint32_t value, int count) { return std::rotr(value, count); }
inline uint32_t SwapBytes32(uint32_t value) { return __builtin_bswap32(value); }
void SwapBytes32Buffer(const void* source, void* dest, int32_t count);

// Position of C among the first N characters of Table, or -1.
int32_t IndexOfChar(char c, const char* table, int32_t n);

// Fills with a value in a way the compiler keeps even when the bytes are
// overwritten or freed right after.
void WipeFill(void* buffer, size_t size, uint8_t value);

}  // namespace roz
