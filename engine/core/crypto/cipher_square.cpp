// TCipher_Square. The state is four rows, each a little-endian 32-bit word.
// A round is the byte substitution gamma, the transposition pi, the row
// diffusion theta (multiplication by c(x) = 2 + x + x^2 + 3x^3 modulo
// x^4 + 1 over GF(2^8) with x^8+x^7+x^6+x^5+x^4+x^2+1) and the round key.
// gamma is inversion in that field followed by an affine map. All tables
// are computed on first use.
//
// Key schedule area (288 bytes): 9 enciphering round keys theta(k0) ..
// theta(k7), k8, then 9 deciphering keys k8, k7 .. k1, theta(k0); 4 words
// each.
#include "engine/core/crypto/cipher_square.h"

#include <string.h>  // explicit_bzero

#include <bit>
#include <cstring>
#include <utility>

#include "engine/core/crypto/cipher_block_util.h"
#include "engine/core/values/little_endian.h"

namespace roz {
namespace {

using block_util::GfInverse;
using block_util::GfMultiply;

constexpr uint32_t kPolynomial = 0x1F5;
constexpr int kRounds = 8;
constexpr int kKeyWords = 4 * (kRounds + 1);

// Rows of the affine map of gamma, and its constant.
constexpr uint8_t kAffineRows[8] = {0x01, 0x03, 0x05, 0x0F, 0x1F, 0x3D, 0x7B, 0xD6};
constexpr uint8_t kAffineConstant = 0xB1;
// theta as a matrix: out[m] = sum of in[j] * G[j][m].
constexpr uint8_t kTheta[4][4] = {{2, 1, 1, 3}, {3, 2, 1, 1}, {1, 3, 2, 1}, {1, 1, 3, 2}};

struct Tables {
  uint8_t se[256];
  uint8_t sd[256];
  uint8_t inverse_theta[4][4];
  uint32_t te[4][256];  // theta of a row holding gamma(x) at position j
  uint32_t td[4][256];  // theta^-1 of a row holding gamma^-1(x) at position j

  Tables() {
    for (int x = 0; x < 256; ++x) {
      const uint8_t inverse = GfInverse(static_cast<uint8_t>(x), kPolynomial);
      uint8_t s = 0;
      for (int bit = 0; bit < 8; ++bit) {
        s = static_cast<uint8_t>(s | ((std::popcount(static_cast<unsigned>(kAffineRows[bit] & inverse)) & 1) << bit));
      }
      se[x] = s ^ kAffineConstant;
      sd[se[x]] = static_cast<uint8_t>(x);
    }
    InvertTheta();
    for (int j = 0; j < 4; ++j) {
      for (int x = 0; x < 256; ++x) {
        uint32_t forward = 0;
        uint32_t backward = 0;
        for (int m = 0; m < 4; ++m) {
          forward |= uint32_t{GfMultiply(se[x], kTheta[j][m], kPolynomial)} << (8 * m);
          backward |= uint32_t{GfMultiply(sd[x], inverse_theta[j][m], kPolynomial)} << (8 * m);
        }
        te[j][x] = forward;
        td[j][x] = backward;
      }
    }
  }

  // Gauss-Jordan elimination over GF(2^8).
  void InvertTheta() {
    uint8_t a[4][8] = {};
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) a[i][j] = kTheta[i][j];
      a[i][4 + i] = 1;
    }
    for (int column = 0; column < 4; ++column) {
      int pivot = column;
      while (a[pivot][column] == 0) ++pivot;
      for (int j = 0; j < 8; ++j) std::swap(a[column][j], a[pivot][j]);
      const uint8_t scale = GfInverse(a[column][column], kPolynomial);
      for (int j = 0; j < 8; ++j) a[column][j] = GfMultiply(a[column][j], scale, kPolynomial);
      for (int row = 0; row < 4; ++row) {
        if (row == column || a[row][column] == 0) continue;
        const uint8_t factor = a[row][column];
        for (int j = 0; j < 8; ++j) a[row][j] ^= GfMultiply(factor, a[column][j], kPolynomial);
      }
    }
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) inverse_theta[i][j] = a[i][4 + j];
    }
  }
};

const Tables& T() {
  static const Tables tables;
  return tables;
}

inline uint8_t ByteOf(uint32_t word, int index) { return static_cast<uint8_t>(word >> (8 * index)); }

// theta on the four rows of a round key, in place.
void ThetaRows(uint32_t* rows) {
  for (int i = 0; i < 4; ++i) {
    uint32_t result = 0;
    for (int m = 0; m < 4; ++m) {
      uint8_t value = 0;
      for (int j = 0; j < 4; ++j) value ^= GfMultiply(ByteOf(rows[i], j), kTheta[j][m], kPolynomial);
      result |= uint32_t{value} << (8 * m);
    }
    rows[i] = result;
  }
}

// One inner round: row i gathers byte i of every row through the tables.
void Round(const uint32_t (&tables)[4][256], const uint32_t* in, uint32_t* out, const uint32_t* key) {
  for (int i = 0; i < 4; ++i) {
    out[i] = tables[0][ByteOf(in[0], i)] ^ tables[1][ByteOf(in[1], i)] ^ tables[2][ByteOf(in[2], i)] ^
             tables[3][ByteOf(in[3], i)] ^ key[i];
  }
}

void LastRound(const uint8_t* sbox, const uint32_t* in, uint32_t* out, const uint32_t* key) {
  for (int i = 0; i < 4; ++i) {
    out[i] = (uint32_t{sbox[ByteOf(in[0], i)]} | (uint32_t{sbox[ByteOf(in[1], i)]} << 8) |
              (uint32_t{sbox[ByteOf(in[2], i)]} << 16) | (uint32_t{sbox[ByteOf(in[3], i)]} << 24)) ^
             key[i];
  }
}

void Crypt(const uint32_t (&tables)[4][256], const uint8_t* sbox, const uint32_t* keys, uint8_t* bytes) {
  uint32_t a[4];
  uint32_t b[4];
  for (int i = 0; i < 4; ++i) a[i] = LoadLE<uint32_t>(bytes + 4 * i) ^ keys[i];
  for (int round = 1; round < kRounds; ++round) {
    Round(tables, a, b, keys + 4 * round);
    std::memcpy(a, b, sizeof(a));
  }
  LastRound(sbox, a, b, keys + 4 * kRounds);
  for (int i = 0; i < 4; ++i) StoreLE<uint32_t>(bytes + 4 * i, b[i]);
}

}  // namespace

const TCipherClass TCipher_Square::kClass = {kClassName, GetContext(), &CreateCipher<TCipher_Square>};

TCipher_Square::TCipher_Square(const std::string& password, std::shared_ptr<TProtection> protection)
    : TCipher(GetContext(), std::move(protection)) {
  InitKeyFromPassword(password);
}

void TCipher_Square::Init(const void* key, int32_t size, const void* ivector) {
  InitBegin(size);
  uint8_t padded[16] = {};
  if (size > 0) std::memcpy(padded, key, static_cast<size_t>(size));
  uint32_t k[kRounds + 1][4];
  for (int i = 0; i < 4; ++i) k[0][i] = LoadLE<uint32_t>(padded + 4 * i);
  for (int t = 1; t <= kRounds; ++t) {
    k[t][0] = k[t - 1][0] ^ std::rotr(k[t - 1][3], 8) ^ (1u << (t - 1));
    for (int i = 1; i < 4; ++i) k[t][i] = k[t - 1][i] ^ k[t][i - 1];
  }
  uint32_t* encipher = UserWords();
  uint32_t* decipher = UserWords() + kKeyWords;
  for (int t = 0; t <= kRounds; ++t) {
    std::memcpy(encipher + 4 * t, k[t], sizeof(k[t]));
    if (t < kRounds) ThetaRows(encipher + 4 * t);
  }
  for (int t = 0; t < kRounds; ++t) std::memcpy(decipher + 4 * t, k[kRounds - t], sizeof(k[0]));
  std::memcpy(decipher + 4 * kRounds, encipher, sizeof(k[0]));
  explicit_bzero(k, sizeof(k));
  explicit_bzero(padded, sizeof(padded));
  InitEnd(ivector);
}

void TCipher_Square::EncodeBlock(void* block) const {
  Crypt(T().te, T().se, UserWords(), static_cast<uint8_t*>(block));
}

void TCipher_Square::DecodeBlock(void* block) const {
  Crypt(T().td, T().sd, UserWords() + kKeyWords, static_cast<uint8_t*>(block));
}

}  // namespace roz
