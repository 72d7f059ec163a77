// TCipher_Blowfish. The initial P-array and S-boxes are the fractional
// hexadecimal digits of pi, computed once on first use.
//
// Key schedule area (4168 bytes): P[18], then S[4][256], 32-bit words.
#include "engine/core/crypto/cipher_blowfish.h"

#include <array>
#include <cstring>
#include <vector>

#include "engine/core/crypto/cipher_block_util.h"

namespace roz {
namespace {

using block_util::LoadBE32;
using block_util::StoreBE32;

constexpr int kRounds = 16;
// 1042 words, P and S in one run. The count is even, which lets Init fill the tables in pairs.
constexpr int kWords = 18 + 4 * 256;

// Fixed point with 32-bit limbs, most significant first; limb 0 is the
// integer part.
class FixedPoint {
 public:
  // A count of leading zeros equal to the number of limbs marks the value as zero.
  explicit FixedPoint(size_t limbs) : limbs_(limbs, 0), leading_zeros_(limbs) {}

  // 1 / divisor.
  static FixedPoint Reciprocal(size_t limbs, uint32_t divisor) {
    FixedPoint value(limbs);
    value.limbs_[0] = 1;
    value.leading_zeros_ = 0;
    value.Divide(divisor);
    return value;
  }

  // Leading zero limbs stay zero, so division starts past them.
  void Divide(uint32_t divisor) {
    // Long division from the top limb. The remainder stays below the divisor, so each quotient
    // fits in 32 bits: limbs 1, 0 divided by 5 give 0 with remainder 1, then 0x33333333.
    uint64_t remainder = 0;
    for (size_t i = leading_zeros_; i < limbs_.size(); ++i) {
      const uint64_t current = (remainder << 32) | limbs_[i];
      limbs_[i] = static_cast<uint32_t>(current / divisor);
      remainder = current % divisor;
    }
    while (leading_zeros_ < limbs_.size() && limbs_[leading_zeros_] == 0) ++leading_zeros_;
  }

  void Multiply(uint32_t factor) {
    uint64_t carry = 0;
    for (size_t i = limbs_.size(); i-- > 0;) {
      const uint64_t current = uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<uint32_t>(current);
      carry = current >> 32;
    }
    // Zero is a valid lower bound, and the next Divide counts again. Too high a count would make
    // Divide skip limbs that are not zero.
    leading_zeros_ = 0;
  }

  // Above Other's leading zeros only the carry moves.
  void Add(const FixedPoint& other) {
    uint64_t carry = 0;
    for (size_t i = limbs_.size(); i-- > 0 && (i >= other.leading_zeros_ || carry != 0);) {
      const uint64_t sum = uint64_t{limbs_[i]} + other.limbs_[i] + carry;
      limbs_[i] = static_cast<uint32_t>(sum);
      carry = sum >> 32;
    }
    leading_zeros_ = 0;
  }

  void Subtract(const FixedPoint& other) {
    uint64_t borrow = 0;
    for (size_t i = limbs_.size(); i-- > 0 && (i >= other.leading_zeros_ || borrow != 0);) {
      const uint64_t difference = uint64_t{limbs_[i]} - other.limbs_[i] - borrow;
      limbs_[i] = static_cast<uint32_t>(difference);
      // A negative difference wraps in 64 bits and sets bit 32: 0 - 1 leaves 0xFFFFFFFF in the
      // limb and a borrow of 1.
      borrow = (difference >> 32) & 1;
    }
    leading_zeros_ = 0;
  }

  bool IsZero() const { return leading_zeros_ == limbs_.size(); }

  uint32_t Limb(size_t index) const { return limbs_[index]; }

 private:
  std::vector<uint32_t> limbs_;
  size_t leading_zeros_;
};

// arctan(1/x) = sum of (-1)^k / ((2k+1) x^(2k+1)).
FixedPoint ArcTanOfReciprocal(size_t limbs, uint32_t x) {
  FixedPoint power = FixedPoint::Reciprocal(limbs, x);
  FixedPoint sum = power;
  for (uint32_t k = 1; !power.IsZero(); ++k) {
    // Steps from 1/x^(2k-1) to 1/x^(2k+1). The division by 2k+1 is made on a copy, so that it does
    // not build up in power. For x = 5 the first two terms are 1/5 and -1/375. The loop ends once
    // power has shrunk to zero in every limb.
    power.Divide(x * x);
    FixedPoint term = power;
    term.Divide(2 * k + 1);
    if (k % 2 == 1) {
      sum.Subtract(term);
    } else {
      sum.Add(term);
    }
  }
  return sum;
}

// pi = 16 arctan(1/5) - 4 arctan(1/239) (Machin), to Count fraction words.
std::array<uint32_t, kWords> PiFractionWords() {
  // Each division cuts off its remainder; the extra low limbs take up that error before it reaches
  // the words used.
  constexpr size_t kGuardLimbs = 4;
  constexpr size_t kLimbs = 1 + kWords + kGuardLimbs;
  FixedPoint pi = ArcTanOfReciprocal(kLimbs, 5);
  pi.Multiply(16);
  FixedPoint small = ArcTanOfReciprocal(kLimbs, 239);
  small.Multiply(4);
  pi.Subtract(small);
  std::array<uint32_t, kWords> words{};
  // Limb 0 holds the integer part 3 and is left out, so the first word is 0x243F6A88.
  for (int i = 0; i < kWords; ++i) words[i] = pi.Limb(1 + static_cast<size_t>(i));
  return words;
}

const std::array<uint32_t, kWords>& InitialTables() {
  // A local static is built on the first call only, and C++ makes other threads wait until it is
  // ready.
  static const std::array<uint32_t, kWords> tables = PiFractionWords();
  return tables;
}

// The four S-boxes lie end to end, 256 words each, and the highest byte of x indexes the first.
// The sums wrap modulo 2^32, and the order add, xor, add matters.
inline uint32_t F(const uint32_t* s, uint32_t x) {
  return ((s[x >> 24] + s[256 + ((x >> 16) & 0xFF)]) ^ s[512 + ((x >> 8) & 0xFF)]) + s[768 + (x & 0xFF)];
}

inline void EncipherHalves(const uint32_t* p, const uint32_t* s, uint32_t& left, uint32_t& right) {
  uint32_t l = left;
  uint32_t r = right;
  // Each pass does two rounds with the halves in exchanged roles, which saves a swap per round.
  // The crossed assignment after the loop puts the halves in their final order.
  for (int i = 0; i < kRounds; i += 2) {
    l ^= p[i];
    r ^= F(s, l);
    r ^= p[i + 1];
    l ^= F(s, r);
  }
  left = r ^ p[kRounds + 1];
  right = l ^ p[kRounds];
}

}  // namespace

const TCipherClass TCipher_Blowfish::kClass = {kClassName, GetContext(), &CreateCipher<TCipher_Blowfish>};

TCipher_Blowfish::TCipher_Blowfish(const std::string& password, std::shared_ptr<TProtection> protection)
    : TCipher(GetContext(), std::move(protection)) {
  InitKeyFromPassword(password);
}

void TCipher_Blowfish::Init(const void* key, int32_t size, const void* ivector) {
  InitBegin(size);
  uint32_t* p = UserWords();
  uint32_t* s = p + 18;
  // Copies P and S together, so nothing of an earlier key is left in the schedule.
  std::memcpy(p, InitialTables().data(), sizeof(uint32_t) * kWords);
  const auto* bytes = static_cast<const uint8_t*>(key);
  // Key bytes are reused in a cycle: with 5 bytes the first word takes bytes 0 to 3 and the second
  // 4, 0, 1, 2. An empty key leaves P unchanged and avoids a modulo by zero.
  if (size > 0) {
    int32_t position = 0;
    for (int i = 0; i < 18; ++i) {
      uint32_t word = 0;
      for (int k = 0; k < 4; ++k) {
        word = (word << 8) | bytes[position];
        position = (position + 1) % size;
      }
      p[i] ^= word;
    }
  }
  uint32_t left = 0;
  uint32_t right = 0;
  // Each of the 521 passes enciphers the previous result with the tables as changed so far, so the
  // passes can't be reordered. From i = 18 the index runs on from P into S.
  for (int i = 0; i < kWords; i += 2) {
    EncipherHalves(p, s, left, right);
    p[i] = left;
    p[i + 1] = right;
  }
  InitEnd(ivector);
}

void TCipher_Blowfish::EncodeBlock(void* block) const {
  auto* bytes = static_cast<uint8_t*>(block);
  const uint32_t* p = UserWords();
  // The halves are read and stored as big-endian words, so the result does not depend on the
  // host's byte order handling elsewhere.
  uint32_t left = LoadBE32(bytes);
  uint32_t right = LoadBE32(bytes + 4);
  EncipherHalves(p, p + 18, left, right);
  StoreBE32(bytes, left);
  StoreBE32(bytes + 4, right);
}

void TCipher_Blowfish::DecodeBlock(void* block) const {
  auto* bytes = static_cast<uint8_t*>(block);
  const uint32_t* p = UserWords();
  const uint32_t* s = p + 18;
  uint32_t l = LoadBE32(bytes);
  uint32_t r = LoadBE32(bytes + 4);
  // The same rounds with P taken backwards: entries 17 down to 2 in the loop, then 1 and 0 in the
  // stores. F is never inverted, because xoring its value a second time removes it.
  for (int i = kRounds + 1; i > 1; i -= 2) {
    l ^= p[i];
    r ^= F(s, l);
    r ^= p[i - 1];
    l ^= F(s, r);
  }
  StoreBE32(bytes, r ^ p[0]);
  StoreBE32(bytes + 4, l ^ p[1]);
}

}  // namespace roz
