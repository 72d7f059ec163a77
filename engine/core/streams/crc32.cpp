#include "engine/core/streams/crc32.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace roz {

namespace {

uint32_t ZlibCrc(uint32_t crc, const uint8_t* bytes, size_t length) {
  // zlib's CRC inverts before and after; undoing both gives the plain form.
  uLong inverted =
      crc32(static_cast<uLong>(~crc & 0xFFFFFFFFu), static_cast<const Bytef*>(bytes), static_cast<uInt>(length));
  return static_cast<uint32_t>(~inverted & 0xFFFFFFFFu);
}

#if defined(__x86_64__)

#define ROZ_FOLD_TARGET __attribute__((target("pclmul,sse4.1")))

ROZ_FOLD_TARGET inline __m128i Load16(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The lane carried forward over the distance the constants stand for,
// added to the bytes found there.
ROZ_FOLD_TARGET inline __m128i Fold(__m128i lane, __m128i constants, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// Carry-less multiplication folds 64 bytes a step where the table form
// takes one byte: journals and page checksums run over whole pages. The
// fold constants are powers of x modulo the reflected generator for the
// distances folded (four lanes, one lane, the last 64 bits), then the
// generator and its Barrett quotient for the reduction to 32 bits.
// Takes length >= 64 and a multiple of 16.
ROZ_FOLD_TARGET uint32_t FoldedCrc(uint32_t crc, const uint8_t* bytes, size_t length) {
  const __m128i four_lanes = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i one_lane = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i last = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i barrett = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);

  __m128i x1 = _mm_xor_si128(Load16(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = Load16(bytes + 16);
  __m128i x3 = Load16(bytes + 32);
  __m128i x4 = Load16(bytes + 48);
  bytes += 64;
  length -= 64;
  for (; length >= 64; bytes += 64, length -= 64) {
    x1 = Fold(x1, four_lanes, Load16(bytes));
    x2 = Fold(x2, four_lanes, Load16(bytes + 16));
    x3 = Fold(x3, four_lanes, Load16(bytes + 32));
    x4 = Fold(x4, four_lanes, Load16(bytes + 48));
  }
  x1 = Fold(x1, one_lane, x2);
  x1 = Fold(x1, one_lane, x3);
  x1 = Fold(x1, one_lane, x4);
  for (; length >= 16; bytes += 16, length -= 16) x1 = Fold(x1, one_lane, Load16(bytes));

  // 128 bits to 64, then to 32 by Barrett reduction.
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(one_lane, x1, 0x01), _mm_srli_si128(x1, 8));
  const __m128i low = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), last, 0x00);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), low);
  __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10), low32);
  t = _mm_clmulepi64_si128(t, barrett, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

#undef ROZ_FOLD_TARGET

bool CanFold() {
  // Asked once; the processor model may not be known yet when a static
  // initializer is the first to take a CRC.
  static const bool can = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  }();
  return can;
}

#endif

}  // namespace

uint32_t UpdateBlockCrc32(uint32_t crc, const void* buffer, int32_t length) {
  if (buffer == nullptr || length < 1) return crc;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  size_t rest = static_cast<size_t>(length);
#if defined(__x86_64__)
  if (rest >= 64 && CanFold()) {
    const size_t folded = rest & ~size_t{15};
    crc = FoldedCrc(crc, bytes, folded);
    bytes += folded;
    rest -= folded;
  }
#endif
  return rest == 0 ? crc : ZlibCrc(crc, bytes, rest);
}

}  // namespace roz
