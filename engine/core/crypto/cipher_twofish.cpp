// TCipher_Twofish. q0 and q1 are built from their published 4-bit tables,
// the MDS and Reed-Solomon products computed in GF(2^8); the key-dependent
// S-boxes are precomputed at key set-up into four tables of 256 words.
//
// Key schedule area (4256 bytes): S-box tables [4][256], then the 40 round
// subkeys, 32-bit words.
#include "engine/core/crypto/cipher_twofish.h"

#include <string.h>  // explicit_bzero

#include <bit>
#include <cstring>
#include <utility>

#include "engine/core/crypto/cipher_block_util.h"
#include "engine/core/values/little_endian.h"

namespace roz {
namespace {

using block_util::GfMultiply;

// Enciphers and deciphers 16-byte blocks in place with a schedule that depends on the key. Key
// set-up pads the key and splits it into even, odd and Reed-Solomon words; the first two give the
// subkeys through H, the last the S-box tables through ChainByte. Both block methods take their
// key material from that stored schedule, so a key must be set before either runs. The tables
// behind T() don't depend on the key and are shared by all objects.
constexpr uint32_t kMdsPolynomial = 0x169;
constexpr uint32_t kRsPolynomial = 0x14D;
// A small number times this repeats it in all four bytes: 39 gives 0x27272727.
constexpr uint32_t kRho = 0x01010101;
constexpr int kSubkeys = 40;
constexpr int kRounds = 16;

// Indexed by q, table and nibble; the first pass of Q takes tables 0 and 1, the second 2 and 3.
constexpr uint8_t kQTables[2][4][16] = {
    {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
     {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
     {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
     {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
    {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
     {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
     {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
     {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}},
};
constexpr uint8_t kMds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};
constexpr uint8_t kRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                               {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                               {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                               {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// Which q each byte position takes at each stage of h: the 256-bit key
// stage, the 192-bit stage, then the stages with L1 and L0, and the last.
constexpr uint8_t kStage4[4] = {1, 0, 0, 1};
constexpr uint8_t kStage3[4] = {1, 1, 0, 0};
constexpr uint8_t kStage2[4] = {0, 1, 0, 1};
constexpr uint8_t kStage1[4] = {0, 0, 1, 1};
constexpr uint8_t kStage0[4] = {1, 0, 1, 0};

uint8_t RotateNibbleRight(uint8_t x) { return static_cast<uint8_t>(((x >> 1) | (x << 3)) & 15); }

// Maps a byte through two passes of nibble mixing and lookup. Q(0, 0) goes from nibbles 0, 0 to 8,
// E in the first pass and to 9, A in the second; b becomes the upper half, giving 0xA9.
uint8_t Q(int which, uint8_t x) {
  const auto& t = kQTables[which];
  uint8_t a = static_cast<uint8_t>(x >> 4);
  uint8_t b = static_cast<uint8_t>(x & 15);
  for (int step = 0; step < 2; ++step) {
    const uint8_t a1 = a ^ b;
    const uint8_t b1 = static_cast<uint8_t>(a ^ RotateNibbleRight(b) ^ ((8 * a) & 15));
    a = t[2 * step][a1];
    b = t[2 * step + 1][b1];
  }
  return static_cast<uint8_t>((b << 4) | a);
}

struct Tables {
  uint8_t q[2][256];
  uint32_t mds[4][256];  // MDS column j times a byte

  Tables() {
    for (int x = 0; x < 256; ++x) {
      q[0][x] = Q(0, static_cast<uint8_t>(x));
      q[1][x] = Q(1, static_cast<uint8_t>(x));
      for (int j = 0; j < 4; ++j) {
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
          // Row i lands in byte i, so XORing one word from each of the four tables is the whole
          // matrix product.
          word |= uint32_t{GfMultiply(kMds[i][j], static_cast<uint8_t>(x), kMdsPolynomial)} << (8 * i);
        }
        mds[j][x] = word;
      }
    }
  }
};

const Tables& T() {
  static const Tables tables;
  return tables;
}

inline uint8_t ByteOf(uint32_t word, int index) { return static_cast<uint8_t>(word >> (8 * index)); }

// The q chain of byte position j of h with key words L (k of them).
uint8_t ChainByte(int j, uint8_t y, const uint32_t* l, int k) {
  const auto& q = T().q;
  // Longer keys only add stages in front: with k = 2 both are skipped and l[2] and l[3] are not
  // read. Byte 0 then takes q0, l[1], q0, l[0], q1.
  if (k == 4) y = q[kStage4[j]][y] ^ ByteOf(l[3], j);
  if (k >= 3) y = q[kStage3[j]][y] ^ ByteOf(l[2], j);
  y = q[kStage2[j]][y] ^ ByteOf(l[1], j);
  y = q[kStage1[j]][y] ^ ByteOf(l[0], j);
  return q[kStage0[j]][y];
}

uint32_t H(uint32_t x, const uint32_t* l, int k) {
  uint32_t result = 0;
  for (int j = 0; j < 4; ++j) result ^= T().mds[j][ChainByte(j, ByteOf(x, j), l, k)];
  return result;
}

// S_i = RS times key bytes 8i..8i+7.
uint32_t ReedSolomon(const uint8_t* bytes) {
  uint32_t word = 0;
  for (int row = 0; row < 4; ++row) {
    uint8_t value = 0;
    for (int column = 0; column < 8; ++column) value ^= GfMultiply(kRs[row][column], bytes[column], kRsPolynomial);
    word |= uint32_t{value} << (8 * row);
  }
  return word;
}

}  // namespace

const TCipherClass TCipher_Twofish::kClass = {kClassName, GetContext(), &CreateCipher<TCipher_Twofish>};

TCipher_Twofish::TCipher_Twofish(const std::string& password, std::shared_ptr<TProtection> protection)
    : TCipher(GetContext(), std::move(protection)) {
  InitKeyFromPassword(password);
}

void TCipher_Twofish::Init(const void* key, int32_t size, const void* ivector) {
  InitWithSchedule(key, size, ivector, KeySchedule::File);
}

void TCipher_Twofish::InitWithSchedule(const void* key, int32_t size, const void* ivector, KeySchedule schedule) {
  InitBegin(size);
  uint8_t padded[32] = {};
  if (size > 0) std::memcpy(padded, key, static_cast<size_t>(size));
  // A key of another length counts as the next longer one with zeros behind: 5 bytes act as 16, 20
  // as 24.
  const int k = size <= 16 ? 2 : size <= 24 ? 3 : 4;
  uint32_t even[4] = {};
  uint32_t odd[4] = {};
  uint32_t s[4] = {};
  for (int i = 0; i < k; ++i) {
    even[i] = LoadLE<uint32_t>(padded + 8 * i);
    odd[i] = LoadLE<uint32_t>(padded + 8 * i + 4);
    s[k - 1 - i] = ReedSolomon(padded + 8 * i);  // S lists the words in reverse
  }
  uint32_t* sbox = UserWords();
  uint32_t* subkeys = UserWords() + 4 * 256;
  for (int i = 0; i < kSubkeys / 2; ++i) {
    const uint32_t a = H(2 * i * kRho, even, k);
    const uint32_t b = std::rotl(H((2 * i + 1) * kRho, odd, k), 8);
    subkeys[2 * i] = a + b;
    // With a = 1 and b = 2 the File form gives 2 before the rotation, the Published one 5. Data
    // enciphered under one schedule doesn't decipher under the other.
    subkeys[2 * i + 1] = std::rotl(schedule == KeySchedule::File ? a + (b >> 1) : a + 2 * b, 9);
  }
  for (int j = 0; j < 4; ++j) {
    // Folding the S-box and its MDS column into one table leaves G four lookups and three XORs.
    for (int x = 0; x < 256; ++x) sbox[256 * j + x] = T().mds[j][ChainByte(j, static_cast<uint8_t>(x), s, k)];
  }
  explicit_bzero(padded, sizeof(padded));
  explicit_bzero(even, sizeof(even));
  explicit_bzero(odd, sizeof(odd));
  explicit_bzero(s, sizeof(s));
  InitEnd(ivector);
}

namespace {

inline uint32_t G(const uint32_t* sbox, uint32_t x) {
  return sbox[x & 0xFF] ^ sbox[256 + ((x >> 8) & 0xFF)] ^ sbox[512 + ((x >> 16) & 0xFF)] ^ sbox[768 + (x >> 24)];
}

}  // namespace

void TCipher_Twofish::EncodeBlock(void* block) const {
  auto* bytes = static_cast<uint8_t*>(block);
  const uint32_t* sbox = UserWords();
  const uint32_t* key = UserWords() + 4 * 256;
  uint32_t x[4];
  // Words 0 to 3 whiten the input, 4 to 7 the output, and round r takes 2r + 8 and 2r + 9, up to
  // 39.
  for (int i = 0; i < 4; ++i) x[i] = LoadLE<uint32_t>(bytes + 4 * i) ^ key[i];
  for (int round = 0; round < kRounds; ++round) {
    const uint32_t t0 = G(sbox, x[0]);
    const uint32_t t1 = G(sbox, std::rotl(x[1], 8));
    // The rotation comes after the XOR here and before it in the next line; DecodeBlock mirrors
    // both, so change them together.
    x[2] = std::rotr(x[2] ^ (t0 + t1 + key[2 * round + 8]), 1);
    x[3] = std::rotl(x[3], 1) ^ (t0 + 2 * t1 + key[2 * round + 9]);
    // No swap after the last round, so DecodeBlock can start straight with round 15 once the
    // output whitening is removed.
    if (round + 1 < kRounds) {
      std::swap(x[0], x[2]);
      std::swap(x[1], x[3]);
    }
  }
  for (int i = 0; i < 4; ++i) StoreLE<uint32_t>(bytes + 4 * i, x[i] ^ key[4 + i]);
}

void TCipher_Twofish::DecodeBlock(void* block) const {
  auto* bytes = static_cast<uint8_t*>(block);
  const uint32_t* sbox = UserWords();
  const uint32_t* key = UserWords() + 4 * 256;
  uint32_t x[4];
  for (int i = 0; i < 4; ++i) x[i] = LoadLE<uint32_t>(bytes + 4 * i) ^ key[4 + i];
  for (int round = kRounds - 1; round >= 0; --round) {
    // A round leaves x[0] and x[1] unchanged, so the same t0 and t1 come out again and the XOR
    // cancels.
    const uint32_t t0 = G(sbox, x[0]);
    const uint32_t t1 = G(sbox, std::rotl(x[1], 8));
    x[2] = std::rotl(x[2], 1) ^ (t0 + t1 + key[2 * round + 8]);
    x[3] = std::rotr(x[3] ^ (t0 + 2 * t1 + key[2 * round + 9]), 1);
    // Undoes the swap that enciphering made just before this round; round 0 had none before it.
    if (round > 0) {
      std::swap(x[0], x[2]);
      std::swap(x[1], x[3]);
    }
  }
  for (int i = 0; i < 4; ++i) StoreLE<uint32_t>(bytes + 4 * i, x[i] ^ key[i]);
}

}  // namespace roz
