// TCipher_Rijndael: table-driven AES rounds with the equivalent inverse
// cipher for deciphering. The S-box and round tables are computed from
// their definitions on first use.
//
// Key schedule area (480 bytes): 60 enciphering words, then 60 deciphering
// words, big-endian column words as FIPS-197 writes them.
#include "engine/core/crypto/cipher_rijndael.h"

#include <string.h>  // explicit_bzero

#include <bit>
#include <cstring>

#include "engine/core/crypto/cipher_block_util.h"

namespace roz {
namespace {

using block_util::GfInverse;
using block_util::GfMultiply;
using block_util::LoadBE32;
using block_util::StoreBE32;

// Expands the key once into round keys for both directions, which the block functions then read
// together with Rounds; Init or InitWithSchedule therefore has to come first. EncodeBlock and
// DecodeBlock share CryptBlock and hand it different tables and different halves of the schedule
// area. Init selects the file's expansion, which matters just for keys over 24 bytes, as shorter
// ones take the published expansion either way. The tables from T() are independent of the key and
// shared by all instances.
constexpr uint32_t kPolynomial = 0x11B;
// The longest schedule is 14 rounds plus the initial key, 15 times 4 words. The deciphering half
// starts at this fixed offset for every key size, so shorter keys leave the end of each half
// unused.
constexpr int kScheduleWords = 60;

// One te lookup does the byte substitution and the column mixing together, and td does the same
// for the inverse. inverse_mix leaves out the substitution because round keys need the mixing
// alone.
struct Tables {
  uint8_t sbox[256];
  uint8_t inverse_sbox[256];
  uint32_t te[4][256];
  uint32_t td[4][256];
  uint32_t inverse_mix[4][256];  // InvMixColumns of one byte in each row

  Tables() {
    for (int x = 0; x < 256; ++x) {
      const uint8_t inverse = GfInverse(static_cast<uint8_t>(x), kPolynomial);
      // The rotations stay within 8 bits. For x = 1 the inverse is 1, the five terms combine to
      // 0x1F, and 0x63 turns that into 0x7C.
      const uint8_t s = static_cast<uint8_t>(inverse ^ std::rotl(inverse, 1) ^ std::rotl(inverse, 2) ^
                                             std::rotl(inverse, 3) ^ std::rotl(inverse, 4) ^ 0x63);
      sbox[x] = s;
      inverse_sbox[s] = static_cast<uint8_t>(x);
    }
    for (int x = 0; x < 256; ++x) {
      const uint8_t s = sbox[x];
      // Holds one substituted byte's share of a mixed column, as 2s, s, s, 3s from the top. For x
      // = 1 this is 0xF87C7C84; the other rows use the same word rotated by one byte each.
      const uint32_t e = (uint32_t{GfMultiply(s, 2, kPolynomial)} << 24) | (uint32_t{s} << 16) | (uint32_t{s} << 8) |
                         GfMultiply(s, 3, kPolynomial);
      const auto b = static_cast<uint8_t>(x);
      const uint32_t m = (uint32_t{GfMultiply(b, 14, kPolynomial)} << 24) |
                         (uint32_t{GfMultiply(b, 9, kPolynomial)} << 16) |
                         (uint32_t{GfMultiply(b, 13, kPolynomial)} << 8) | GfMultiply(b, 11, kPolynomial);
      for (int row = 0; row < 4; ++row) {
        te[row][x] = std::rotr(e, 8 * row);
        inverse_mix[row][x] = std::rotr(m, 8 * row);
      }
    }
    // Needs a loop of its own: inverse_sbox[x] can be any index, so inverse_mix has to be complete
    // first.
    for (int x = 0; x < 256; ++x) {
      for (int row = 0; row < 4; ++row) td[row][x] = inverse_mix[row][inverse_sbox[x]];
    }
  }
};

const Tables& T() {
  static const Tables tables;
  return tables;
}

uint32_t SubWord(uint32_t word) {
  const uint8_t* s = T().sbox;
  return (uint32_t{s[word >> 24]} << 24) | (uint32_t{s[(word >> 16) & 0xFF]} << 16) |
         (uint32_t{s[(word >> 8) & 0xFF]} << 8) | s[word & 0xFF];
}

uint32_t InverseMixColumn(uint32_t word) {
  const auto& m = T().inverse_mix;
  return m[0][word >> 24] ^ m[1][(word >> 16) & 0xFF] ^ m[2][(word >> 8) & 0xFF] ^ m[3][word & 0xFF];
}

// FIPS-197 key expansion into Count words.
void ExpandPublished(uint32_t* w, int nk, int count) {
  uint8_t rcon = 1;
  for (int i = nk; i < count; ++i) {
    uint32_t temp = w[i - 1];
    if (i % nk == 0) {
      temp = SubWord(std::rotl(temp, 8)) ^ (uint32_t{rcon} << 24);
      rcon = GfMultiply(rcon, 2, kPolynomial);
    } else if (nk > 6 && i % nk == 4) {
      // Reached with 8-word keys alone, which get an extra substitution halfway through each
      // group.
      temp = SubWord(temp);
    }
    w[i] = w[i - nk] ^ temp;
  }
}

// The file's expansion for 8-word keys: the second half of each step
// chains all four words through t3 before SubWord(t3) is added.
void ExpandFile8(uint32_t* w, int count) {
  uint8_t rcon = 1;
  for (int i = 8; i < count; i += 8) {
    const uint32_t* k = w + i - 8;
    uint32_t t[8];
    t[0] = k[0] ^ SubWord(std::rotl(k[7], 8)) ^ (uint32_t{rcon} << 24);
    rcon = GfMultiply(rcon, 2, kPolynomial);
    t[1] = k[1] ^ t[0];
    t[2] = k[2] ^ t[1];
    t[3] = k[3] ^ t[2];
    const uint32_t u4 = k[4] ^ t[3];
    const uint32_t u5 = k[5] ^ u4;
    const uint32_t u6 = k[6] ^ u5;
    const uint32_t u7 = k[7] ^ u6;
    // With the repeated terms cancelled, t[4] is k[4] ^ t[3] ^ SubWord(t[3]), t[5] is k[5] ^
    // SubWord(t[3]), t[6] is k[6] ^ t[4] and t[7] is k[7] ^ t[5]. FIPS-197 has no t[3] term in
    // t[4] and derives t[5] from t[4], so the two schedules part from word 12 on.
    t[4] = u4 ^ SubWord(t[3]);
    t[5] = u5 ^ t[4];
    t[6] = u6 ^ t[5];
    t[7] = u7 ^ t[6];
    // 60 is not a multiple of 8: the step at i = 56 computes eight words and keeps four.
    for (int j = 0; j < 8 && i + j < count; ++j) w[i + j] = t[j];
  }
}

// The rounds of either direction: they differ only in their tables and in
// which neighbouring columns rows 1 and 3 take their bytes from (ShiftRows
// takes the next column for row 1, InvShiftRows the previous one).
template <bool Inverse>
void CryptBlock(const uint32_t (&table)[4][256], const uint8_t* sbox, const uint32_t* rk, int rounds,
                uint8_t* bytes) {
  auto round_column = [&](uint32_t a, uint32_t next, uint32_t opposite, uint32_t previous) {
    const uint32_t b = Inverse ? previous : next;
    const uint32_t d = Inverse ? next : previous;
    return table[0][a >> 24] ^ table[1][(b >> 16) & 0xFF] ^ table[2][(opposite >> 8) & 0xFF] ^ table[3][d & 0xFF];
  };
  auto last_column = [&](uint32_t a, uint32_t next, uint32_t opposite, uint32_t previous) {
    const uint32_t b = Inverse ? previous : next;
    const uint32_t d = Inverse ? next : previous;
    return (uint32_t{sbox[a >> 24]} << 24) | (uint32_t{sbox[(b >> 16) & 0xFF]} << 16) |
           (uint32_t{sbox[(opposite >> 8) & 0xFF]} << 8) | sbox[d & 0xFF];
  };
  uint32_t s0 = LoadBE32(bytes) ^ rk[0];
  uint32_t s1 = LoadBE32(bytes + 4) ^ rk[1];
  uint32_t s2 = LoadBE32(bytes + 8) ^ rk[2];
  uint32_t s3 = LoadBE32(bytes + 12) ^ rk[3];
  for (int round = 1; round < rounds; ++round) {
    rk += 4;
    // All four new columns are computed from the old ones before any is replaced, since each reads
    // all of s0 to s3.
    const uint32_t t0 = round_column(s0, s1, s2, s3) ^ rk[0];
    const uint32_t t1 = round_column(s1, s2, s3, s0) ^ rk[1];
    const uint32_t t2 = round_column(s2, s3, s0, s1) ^ rk[2];
    const uint32_t t3 = round_column(s3, s0, s1, s2) ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  // The final round has no column mixing, so it uses the plain S-box. The loop above therefore
  // runs one time fewer than rounds, 9 times for 10.
  rk += 4;
  StoreBE32(bytes, last_column(s0, s1, s2, s3) ^ rk[0]);
  StoreBE32(bytes + 4, last_column(s1, s2, s3, s0) ^ rk[1]);
  StoreBE32(bytes + 8, last_column(s2, s3, s0, s1) ^ rk[2]);
  StoreBE32(bytes + 12, last_column(s3, s0, s1, s2) ^ rk[3]);
}

}  // namespace

const TCipherClass TCipher_Rijndael::kClass = {kClassName, GetContext(), &CreateCipher<TCipher_Rijndael>};

TCipher_Rijndael::TCipher_Rijndael(const std::string& password, std::shared_ptr<TProtection> protection)
    : TCipher(GetContext(), std::move(protection)) {
  InitKeyFromPassword(password);
}

void TCipher_Rijndael::Init(const void* key, int32_t size, const void* ivector) {
  InitWithSchedule(key, size, ivector, KeySchedule::File);
}

void TCipher_Rijndael::InitWithSchedule(const void* key, int32_t size, const void* ivector, KeySchedule schedule) {
  InitBegin(size);
  uint8_t padded[32] = {};
  if (size > 0) std::memcpy(padded, key, static_cast<size_t>(size));
  // Sizes up to 16 give 10 rounds, 17 to 24 give 12, and larger ones 14. A 20-byte key is thus
  // zero-padded to 24 bytes, making nk 6 and count 52.
  Rounds = size <= 16 ? 10 : size <= 24 ? 12 : 14;
  const int nk = Rounds - 6;
  const int count = 4 * (Rounds + 1);

  uint32_t* encipher = UserWords();
  uint32_t* decipher = UserWords() + kScheduleWords;
  uint32_t w[64];
  for (int i = 0; i < nk; ++i) w[i] = LoadBE32(padded + 4 * i);
  if (nk == 8 && schedule == KeySchedule::File) {
    ExpandFile8(w, count);
  } else {
    ExpandPublished(w, nk, count);
  }
  std::memcpy(encipher, w, sizeof(uint32_t) * static_cast<size_t>(count));
  // Equivalent inverse cipher: round keys reversed, the inner ones through
  // InvMixColumns.
  for (int round = 0; round <= Rounds; ++round) {
    for (int j = 0; j < 4; ++j) {
      const uint32_t word = w[4 * (Rounds - round) + j];
      // Mixing is linear, so mixing the state and the round key separately equals mixing their
      // exclusive-or. That lets DecodeBlock use the same round shape as EncodeBlock. The first and
      // last keys meet no mixing step and stay as they are.
      decipher[4 * round + j] = (round == 0 || round == Rounds) ? word : InverseMixColumn(word);
    }
  }
  explicit_bzero(w, sizeof(w));
  explicit_bzero(padded, sizeof(padded));
  InitEnd(ivector);
}

void TCipher_Rijndael::EncodeBlock(void* block) const {
  const Tables& t = T();
  CryptBlock<false>(t.te, t.sbox, UserWords(), Rounds, static_cast<uint8_t*>(block));
}

void TCipher_Rijndael::DecodeBlock(void* block) const {
  const Tables& t = T();
  CryptBlock<true>(t.td, t.inverse_sbox, UserWords() + kScheduleWords, Rounds, static_cast<uint8_t*>(block));
}

}  // namespace roz
