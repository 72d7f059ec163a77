// RFC 1321, written from the RFC's description of the algorithm.
#include "app/settings/md5.h"

#include <string.h>

#include <algorithm>
#include <cstring>

namespace app {

namespace md5 {

// Per-round shift amounts and the sine table T[i] = floor(2^32 * |sin(i+1)|).
constexpr uint32_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n must be 1 to 31, since a shift by 32 is undefined for a 32-bit value. The amounts in kShift
// run from 4 to 23.
inline uint32_t RotateLeft(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t ReadLe32(const uint8_t* p) {
  // Assembles the bytes lowest first whatever the host's byte order: 01 02 03 04 gives 0x04030201.
  // The casts come before the shifts so that a high top byte does not shift into the sign of an
  // int.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

inline void WriteLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace md5

// Must run before the first Md5Update, and again before a context is reused, because Md5Final
// zeroes it.
void Md5Init(Md5Context& context) {
  context.State[0] = 0x67452301;
  context.State[1] = 0xefcdab89;
  context.State[2] = 0x98badcfe;
  context.State[3] = 0x10325476;
  context.BitCount = 0;
  std::memset(context.Buffer, 0, sizeof context.Buffer);
}

void Md5Transform(uint32_t state[4], const uint8_t block[64]) {
  using namespace md5;
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = ReadLe32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  // Four rounds of 16 steps, each with its own mixing function f and word order g. The words start
  // 0, 1, 2 in the first round, 1, 6, 11 in the second, 5, 8, 11 in the third and 0, 7, 14 in the
  // fourth.
  for (uint32_t i = 0; i < 64; ++i) {
    uint32_t f;
    uint32_t g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (b & d) | (c & ~d);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // The unsigned additions wrap modulo 2^32, as the algorithm requires.
    const uint32_t next = b + RotateLeft(a + f + kSine[i] + x[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // The result is added to the old state, not stored over it, which chains each block to those
  // before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  // A plain memset on an array about to go out of scope may be optimised away; this call is not,
  // so the message words do not stay on the stack.
  explicit_bzero(x, sizeof x);
}

void Md5Update(Md5Context& context, const uint8_t* input, size_t length) {
  // The fill of the buffer is derived from the bit count, so it must be read before the count is
  // raised.
  size_t used = static_cast<size_t>((context.BitCount / 8) % 64);
  context.BitCount += static_cast<uint64_t>(length) * 8;
  size_t offset = 0;
  if (used > 0) {
    // With 60 bytes waiting and 10 coming in, 4 complete the block, which is transformed, and the
    // other 6 go to the start of the buffer.
    const size_t take = std::min(length, 64 - used);
    std::memcpy(context.Buffer + used, input, take);
    offset = take;
    used += take;
    if (used < 64) return;
    Md5Transform(context.State, context.Buffer);
  }
  for (; offset + 64 <= length; offset += 64) Md5Transform(context.State, input + offset);
  if (offset < length) std::memcpy(context.Buffer, input + offset, length - offset);
}

void Md5Final(Md5Digest& digest, Md5Context& context) {
  uint8_t length_bytes[8];
  // The length is taken before padding, because Md5Update counts the padding bytes as well.
  const uint64_t bits = context.BitCount;
  for (int i = 0; i < 8; ++i) length_bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  // A 1 bit, zeros up to 56 bytes into the block, then the length.
  const size_t used = static_cast<size_t>((bits / 8) % 64);
  // Padding is 1 to 64 bytes, so it fits the array: 3 used bytes need 53, 55 need 1, and 56 need
  // 64 because the length no longer fits in that block.
  const size_t pad = used < 56 ? 56 - used : 120 - used;
  uint8_t padding[64] = {0x80};
  Md5Update(context, padding, pad);
  // These 8 bytes complete the last block, so the state is final when it is written out.
  Md5Update(context, length_bytes, 8);
  for (int i = 0; i < 4; ++i) md5::WriteLe32(digest.data() + 4 * i, context.State[i]);
  explicit_bzero(&context, sizeof context);
}

Md5Digest Md5OfString(std::string_view bytes) {
  Md5Context context;
  Md5Init(context);
  Md5Update(context, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  Md5Digest digest;
  Md5Final(digest, context);
  return digest;
}

std::string Md5DigestToHex(const Md5Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  for (uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0f];
  }
  return text;
}

}  // namespace app
