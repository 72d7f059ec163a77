// RIPEMD-128 and RIPEMD-256 compression functions: two parallel lines of
// four rounds of 16 steps each.
#include "engine/core/crypto/hash_ripemd.h"

#include <bit>
#include <utility>

#include "engine/core/values/little_endian.h"

namespace roz {
namespace {

// Message word order and rotation counts, left line then right line.
constexpr uint8_t kLeftWord[64] = {0, 1, 2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15,
                                   7, 4, 13, 1,  10, 6,  15, 3,  12, 0, 9,  5,  2,  14, 11, 8,
                                   3, 10, 14, 4, 9,  15, 8,  1,  2,  7, 0,  6,  13, 11, 5,  12,
                                   1, 9, 11, 10, 0,  8,  12, 4,  13, 3, 7,  15, 14, 5,  6,  2};
// Each row of 16 is a permutation, so a round takes every message word once. The first row steps
// by 9 modulo 16 from 5: 5, 14, 7, 0.
constexpr uint8_t kRightWord[64] = {5,  14, 7,  0,  9,  2, 11, 4,  13, 6,  15, 8,  1,  10, 3,  12,
                                    6,  11, 3,  7,  0,  13, 5, 10, 14, 15, 8,  12, 4,  9,  1,  2,
                                    15, 5,  1,  3,  7,  14, 6, 9,  11, 8,  12, 2,  10, 0,  4,  13,
                                    8,  6,  4,  1,  3,  11, 15, 0, 5,  12, 2,  13, 9,  7,  10, 14};
// Indexed by step, not by message word: step 1 of the left line rotates by 14 whichever word it
// adds.
constexpr uint8_t kLeftShift[64] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,
                                    7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,
                                    11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,
                                    11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12};
constexpr uint8_t kRightShift[64] = {8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,
                                     9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,
                                     9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,
                                     15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8};
constexpr uint32_t kLeftConstant[4] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC};
// The right line's zero comes in round 3, the round in which it uses the plain XOR, as the left
// line does in round 0.
constexpr uint32_t kRightConstant[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};

// Initialize copies ten words; Transform uses the first eight, four for each line, and the last
// two don't reach the 32-byte digest.
constexpr uint32_t kInitialWords256[10] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0x76543210,
                                           0xFEDCBA98, 0x89ABCDEF, 0x01234567, 0x01234567, 0x3C2D1E0F};

// Boolean function of round r (0..3); the right line takes them in reverse.
inline uint32_t RoundFunction(int round, uint32_t x, uint32_t y, uint32_t z) {
  switch (round) {
    case 0:
      return x ^ y ^ z;
    case 1:
      return (x & y) | (~x & z);
    case 2:
      return (x | ~y) ^ z;
    // Reached with round 3; as the default it also gives every path a return value.
    default:
      return (x & z) | (y & ~z);
  }
}

// The working words of one line. Sixteen steps are four full turns of the names, so after a round
// each word is back under its own name, which the swaps in THash_RipeMD256 rely on.
struct Line {
  uint32_t a, b, c, d;
};

// One round (16 steps) of both lines.
inline void Round(int round, const uint32_t* x, Line& left, Line& right) {
  for (int step = 16 * round; step < 16 * round + 16; ++step) {
    uint32_t t = std::rotl(left.a + RoundFunction(round, left.b, left.c, left.d) + x[kLeftWord[step]] +
                               kLeftConstant[round],
                           kLeftShift[step]);
    // The braces build a new Line from the old words before the assignment, so no word is
    // overwritten too early.
    left = {left.d, t, left.b, left.c};
    t = std::rotl(right.a + RoundFunction(3 - round, right.b, right.c, right.d) + x[kRightWord[step]] +
                      kRightConstant[round],
                  kRightShift[step]);
    right = {right.d, t, right.b, right.c};
  }
}

void LoadBlock(const uint8_t* block, uint32_t* x) {
  for (int i = 0; i < 16; ++i) x[i] = LoadLE<uint32_t>(block + 4 * i);
}

std::unique_ptr<THash> CreateRipeMD128(std::shared_ptr<TProtection> protection) {
  return std::make_unique<THash_RipeMD128>(std::move(protection));
}

std::unique_ptr<THash> CreateRipeMD256(std::shared_ptr<TProtection> protection) {
  return std::make_unique<THash_RipeMD256>(std::move(protection));
}

}  // namespace

const THashClass THash_RipeMD128::kClass = {kClassName, GetDigestSize(), &CreateRipeMD128};
const THashClass THash_RipeMD256::kClass = {kClassName, GetDigestSize(), &CreateRipeMD256};

void THash_RipeMD128::Transform(const uint8_t* block) {
  uint32_t x[16];
  LoadBlock(block, x);
  Line left{Digest[0], Digest[1], Digest[2], Digest[3]};
  // Both lines start from the same four words; only the word order, rotations, functions and
  // constants set them apart.
  Line right = left;
  for (int round = 0; round < 4; ++round) Round(round, x, left, right);
  // Each word takes the old value of the next one, so the new Digest[0] waits in t until Digest[3]
  // has read the old one.
  const uint32_t t = Digest[1] + left.c + right.d;
  Digest[1] = Digest[2] + left.d + right.a;
  Digest[2] = Digest[3] + left.a + right.b;
  Digest[3] = Digest[0] + left.b + right.c;
  Digest[0] = t;
}

const uint32_t* THash_RipeMD256::InitialWords() const { return kInitialWords256; }

void THash_RipeMD256::Transform(const uint8_t* block) {
  uint32_t x[16];
  LoadBlock(block, x);
  Line left{Digest[0], Digest[1], Digest[2], Digest[3]};
  // Each line has its own chaining words and the two are not added together, which gives 32 digest
  // bytes instead of 16.
  Line right{Digest[4], Digest[5], Digest[6], Digest[7]};
  // After each round one register changes lines: a, then b, c and d.
  Round(0, x, left, right);
  // Without the swaps the two halves of the digest would be computed independently.
  std::swap(left.a, right.a);
  Round(1, x, left, right);
  std::swap(left.b, right.b);
  Round(2, x, left, right);
  std::swap(left.c, right.c);
  Round(3, x, left, right);
  std::swap(left.d, right.d);
  Digest[0] += left.a;
  Digest[1] += left.b;
  Digest[2] += left.c;
  Digest[3] += left.d;
  Digest[4] += right.a;
  Digest[5] += right.b;
  Digest[6] += right.c;
  Digest[7] += right.d;
}

}  // namespace roz
