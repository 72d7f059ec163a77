// DES block functions. The initial and final permutations run through
// byte tables, the rounds through eight combined selection-and-permutation
// tables; all are built on first use from the published DES tables.
//
// A DES key schedule is 16 pairs of 32-bit words: the round's eight 6-bit
// subkey pieces, the even pieces in the first word and the odd in the
// second, each in the low 6 bits of a byte. TCipher_1DES keeps the
// enciphering schedule, then the deciphering one (subkeys reversed);
// TCipher_3DES keeps E(K1), D(K2), E(K3), then D(K3), E(K2), D(K1).
#include "engine/core/crypto/cipher_des.h"

#include <string.h>  // explicit_bzero

#include <bit>
#include <cstring>

#include "engine/core/values/little_endian.h"

namespace roz {
namespace {

// Expands a key into subkey words at Init and later runs blocks through DesBlock, where the
// direction depends purely on which schedule is passed. The schedules live in the UserWords()
// area, so Init has to run before a block is processed. TCipher_1DES uses one schedule per
// direction; the other two classes chain three, and TCipher_3TDES adds an exchange of bytes
// between stages. The lookup tables behind T() hold no key material and are shared by all
// instances.
constexpr uint8_t kInitialPermutation[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr uint8_t kRoundPermutation[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                           2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Bits 8, 16 and so on up to 64 are absent, so the lowest bit of each key byte has no effect on
// the schedule.
constexpr uint8_t kPermutedChoice1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                          10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                          63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                          14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// The first 24 entries are at most 28 and pick from C; the last 24 pick from D.
constexpr uint8_t kPermutedChoice2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                          26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                          51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, so after the last round C and D are back at their starting values.
constexpr uint8_t kKeyShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Each box is four rows of 16 values, stored end to end; the line breaks here do not mark the
// rows.
constexpr uint8_t kSelection[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7, 0, 15, 7,  4,  14, 2,  13, 1,  10, 6, 12, 11,
     9,  5,  3,  8, 4,  1,  14, 8,  13, 6,  2,  11, 15, 12, 9, 7, 3, 10, 5,  0,  15, 12, 8,  2,  4,  9, 1,  7,
     5,  11, 3,  14, 10, 0, 6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5, 10, 3, 13, 4,  7,  15, 2,  8,  14, 12, 0, 1, 10,
     6,  9,  11, 5,  0,  14, 7,  11, 10, 4, 13, 1,  5,  8, 12, 6, 9, 3,  2,  15, 13, 8,  10, 1,  3,  15, 4, 2,
     11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8, 13, 7, 0,  9,  3,  4,  6,  10, 2,  8, 5,  14,
     12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3, 0, 11, 1,  2,  12, 5, 10, 14, 7,  1,  10, 13, 0,  6,  9, 8,  7,
     4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0, 6,  9,  10, 1,  2,  8, 5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15, 0, 3,  4,  7,  2,  12,
     1,  10, 14, 9,  10, 6, 9,  0,  12, 11, 7, 13, 15, 1,  3,  14, 5, 2,  8,  4,  3,  15, 0, 6,  10, 1,  13, 8,
     9,  4,  5,  11, 12, 7, 2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6,  8,  5,  3, 15, 13, 0,  14, 9, 14, 11, 2,  12, 4, 7,  13, 1,  5,  0,  15, 10,
     3,  9,  8, 6,  4,  2,  1,  11, 10, 13, 7, 8,  15, 9,  12, 5, 6,  3,  0,  14, 11, 8, 12, 7,  1,  14, 2,  13,
     6,  15, 0, 9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5, 11, 10, 15, 4,  2,  7,  12, 9, 5,  6,  1,  13, 14,
     0,  11, 3,  8,  9, 14, 15, 5,  2,  8,  12, 3,  7,  0,  4, 10, 1,  13, 11, 6,  4,  3,  2, 12, 9,  5,  15, 10,
     11, 14, 1,  7,  6, 0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9,  7,  5,  10, 6, 1, 13, 0,  11, 7,  4,  9,  1, 10, 14, 3,  5,  12,
     2,  15, 8,  6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8, 0,  5,  9,  2,  6,  11, 13, 8, 1,  4,  10, 7,
     9,  5,  0,  15, 14, 2, 3,  12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7, 1,  15, 13, 8,  10, 3, 7,  4,  12, 5,  6,  11,
     0,  14, 9,  2, 7,  11, 4,  1,  9,  12, 14, 2, 0,  6,  10, 13, 15, 3, 5,  8,  2,  1, 14, 7,  4,  10, 8,  13,
     15, 12, 9,  0, 3,  5,  6,  11},
};

constexpr int kScheduleWords = 32;

// Output bit i (1 = most significant) is input bit Table[i].
uint64_t Permute(uint64_t input, int input_bits, const uint8_t* table, int output_bits) {
  uint64_t output = 0;
  // Entries count from 1 at the most significant bit: entry 58 of a 64-bit input is reached by a
  // right shift of 6. Results are appended at the low end, so table[0] ends up as the top bit of
  // the output.
  for (int i = 0; i < output_bits; ++i) output = (output << 1) | ((input >> (input_bits - table[i])) & 1);
  return output;
}

// A bit permutation of a block is the OR of the permutations of its single bytes, so eight lookups
// replace 64 bit moves. The sp entries already contain the round permutation, which leaves a round
// with table lookups and exclusive-ors.
struct Tables {
  uint64_t initial[8][256];
  uint64_t final[8][256];
  uint32_t sp[8][64];

  Tables() {
    uint8_t final_permutation[64];
    // Inverts the initial permutation: its first entry, 58, sends input bit 58 to position 1, so
    // element 57 here becomes 1 and brings that bit back.
    for (int i = 0; i < 64; ++i) final_permutation[kInitialPermutation[i] - 1] = static_cast<uint8_t>(i + 1);
    for (int position = 0; position < 8; ++position) {
      for (int value = 0; value < 256; ++value) {
        const uint64_t input = uint64_t(value) << (56 - 8 * position);
        initial[position][value] = Permute(input, 64, kInitialPermutation, 64);
        final[position][value] = Permute(input, 64, final_permutation, 64);
      }
    }
    for (int box = 0; box < 8; ++box) {
      for (int value = 0; value < 64; ++value) {
        // The outer two of the six bits choose the row and the middle four the column. For value
        // 27 (binary 011011) that is row 1, column 13, where the first box holds 5.
        const int row = ((value >> 4) & 2) | (value & 1);
        const int column = (value >> 1) & 15;
        // Box 0 fills the top four bits and box 7 the lowest four. The boxes thus occupy separate
        // bits, also after the permutation, and the round can simply combine their entries.
        const uint64_t output = uint64_t{kSelection[box][row * 16 + column]} << (28 - 4 * box);
        sp[box][value] = static_cast<uint32_t>(Permute(output, 32, kRoundPermutation, 32));
      }
    }
  }
};

// A function-local static is built once, even with concurrent first callers, and is only read
// afterwards.
const Tables& T() {
  static const Tables tables;
  return tables;
}

uint64_t ApplyByteTable(const uint64_t (&table)[8][256], uint64_t x) {
  uint64_t result = 0;
  for (int position = 0; position < 8; ++position) result |= table[position][(x >> (56 - 8 * position)) & 0xFF];
  return result;
}

// Enciphering and deciphering schedules of one 8-byte key.
void MakeSchedules(const uint8_t* key, uint32_t* encipher, uint32_t* decipher) {
  // Key byte 0 must become the most significant byte, because the permutation tables number bits
  // from there.
  const uint64_t key_bits = __builtin_bswap64(LoadLE<uint64_t>(key));
  const uint64_t cd = Permute(key_bits, 64, kPermutedChoice1, 56);
  uint32_t c = static_cast<uint32_t>(cd >> 28);
  uint32_t d = static_cast<uint32_t>(cd & 0xFFFFFFF);
  for (int round = 0; round < 16; ++round) {
    for (int shift = 0; shift < kKeyShifts[round]; ++shift) {
      // Rotates within 28 bits: the bit leaving position 27 re-enters at the bottom, and the mask
      // drops its copy above. The rotations accumulate from round to round.
      c = ((c << 1) | (c >> 27)) & 0xFFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0xFFFFFFF;
    }
    const uint64_t subkey = Permute((uint64_t{c} << 28) | d, 56, kPermutedChoice2, 48);
    uint32_t even = 0;
    uint32_t odd = 0;
    // Piece 0 is the top six bits of the 48-bit subkey. Pieces 0, 2, 4 and 6 go to the even word
    // and 1, 3, 5 and 7 to the odd one, the earliest in the highest byte, to match the byte order
    // DesBlock reads.
    for (int piece = 0; piece < 8; piece += 2) {
      even = (even << 8) | static_cast<uint32_t>((subkey >> (42 - 6 * piece)) & 63);
      odd = (odd << 8) | static_cast<uint32_t>((subkey >> (36 - 6 * piece)) & 63);
    }
    encipher[2 * round] = even;
    encipher[2 * round + 1] = odd;
    // Deciphering is the same sequence of rounds with the subkeys reversed, so the subkey of round
    // 0 lands in words 30 and 31.
    decipher[2 * (15 - round)] = even;
    decipher[2 * (15 - round) + 1] = odd;
  }
}

// One DES block in place under Schedule.
void DesBlock(const uint32_t* schedule, uint8_t* block) {
  const Tables& t = T();
  const uint64_t x = ApplyByteTable(t.initial, __builtin_bswap64(LoadLE<uint64_t>(block)));
  uint32_t left = static_cast<uint32_t>(x >> 32);
  uint32_t right = static_cast<uint32_t>(x);
  for (int round = 0; round < 16; ++round) {
    // The expansion's even 6-bit groups sit byte-aligned in R rotated right
    // by 3, the odd ones in R rotated left by 1.
    const uint32_t even = std::rotr(right, 3) ^ schedule[2 * round];
    const uint32_t odd = std::rotl(right, 1) ^ schedule[2 * round + 1];
    // Masking with 63 drops the two surplus bits that the rotated half leaves in each byte. Bytes
    // of the even word index boxes 0, 2, 4 and 6, and bytes of the odd word boxes 1, 3, 5 and 7.
    const uint32_t f = t.sp[0][(even >> 24) & 63] ^ t.sp[2][(even >> 16) & 63] ^ t.sp[4][(even >> 8) & 63] ^
                       t.sp[6][even & 63] ^ t.sp[1][(odd >> 24) & 63] ^ t.sp[3][(odd >> 16) & 63] ^
                       t.sp[5][(odd >> 8) & 63] ^ t.sp[7][odd & 63];
    const uint32_t next = left ^ f;
    left = right;
    right = next;
  }
  // Right goes on top to undo the exchange made by the last round. Without this, running the
  // reversed schedule through the same function would not restore the block.
  const uint64_t y = ApplyByteTable(t.final, (uint64_t{right} << 32) | left);
  StoreLE<uint64_t>(block, __builtin_bswap64(y));
}

// This exchange is its own inverse, so both directions of TCipher_3TDES can use it unchanged.
void SwapMiddleWords(uint8_t* block) {
  uint8_t temp[4];
  std::memcpy(temp, block + 4, 4);
  std::memcpy(block + 4, block + 8, 4);
  std::memcpy(block + 8, temp, 4);
}

}  // namespace

// Names in each initializer are looked up in the class being defined, so every record gets that
// class's own name and sizes, not inherited ones.
const TCipherClass TCipher_1DES::kClass = {kClassName, GetContext(), &CreateCipher<TCipher_1DES>};
const TCipherClass TCipher_3DES::kClass = {kClassName, GetContext(), &CreateCipher<TCipher_3DES>};
const TCipherClass TCipher_3TDES::kClass = {kClassName, GetContext(), &CreateCipher<TCipher_3TDES>};

// --- TCipher_1DES ---

TCipher_1DES::TCipher_1DES(const std::string& password, std::shared_ptr<TProtection> protection)
    : TCipher(GetContext(), std::move(protection)) {
  InitKeyFromPassword(password);
}

// Takes no password because virtual calls made during base construction do not reach a
// descendant's overrides; each concrete class does its keying in its own constructor body.
TCipher_1DES::TCipher_1DES(const TCipherContext& context, std::shared_ptr<TProtection> protection)
    : TCipher(context, std::move(protection)) {}

void TCipher_1DES::Init(const void* key, int32_t size, const void* ivector) {
  InitBegin(size);
  uint8_t padded[8] = {};
  // The buffer holds 8 bytes, the key limit in GetContext(), so size must not exceed that here. A
  // shorter key keeps zero bytes at its end, and size 0 never touches the key pointer.
  if (size > 0) std::memcpy(padded, key, static_cast<size_t>(size));
  // Two schedules of 32 words fill the 256 bytes declared in GetContext().
  MakeSchedules(padded, UserWords(), UserWords() + kScheduleWords);
  // An ordinary memset on a buffer about to go out of scope could be optimized away;
  // explicit_bzero is not.
  explicit_bzero(padded, sizeof(padded));
  InitEnd(ivector);
}

void TCipher_1DES::EncodeBlock(void* block) const { DesBlock(UserWords(), static_cast<uint8_t*>(block)); }

void TCipher_1DES::DecodeBlock(void* block) const {
  DesBlock(UserWords() + kScheduleWords, static_cast<uint8_t*>(block));
}

// --- TCipher_3DES ---

TCipher_3DES::TCipher_3DES(const std::string& password, std::shared_ptr<TProtection> protection)
    : TCipher_1DES(GetContext(), std::move(protection)) {
  InitKeyFromPassword(password);
}

TCipher_3DES::TCipher_3DES(const TCipherContext& context, std::shared_ptr<TProtection> protection)
    : TCipher_1DES(context, std::move(protection)) {}

void TCipher_3DES::Init(const void* key, int32_t size, const void* ivector) {
  InitBegin(size);
  uint8_t padded[24] = {};
  if (size > 0) std::memcpy(padded, key, static_cast<size_t>(size));
  uint32_t* s = UserWords();
  constexpr int n = kScheduleWords;
  // Each call yields both directions of one key, and they are stored so that stages 0 to 2
  // encipher and 3 to 5 decipher in plain ascending order. With a 16-byte key, K3 is the zero
  // padding, not a repeat of K1.
  MakeSchedules(padded, s, s + 5 * n);           // E(K1), D(K1)
  MakeSchedules(padded + 8, s + 4 * n, s + n);   // E(K2), D(K2)
  MakeSchedules(padded + 16, s + 2 * n, s + 3 * n);  // E(K3), D(K3)
  explicit_bzero(padded, sizeof(padded));
  InitEnd(ivector);
}

void TCipher_3DES::EncodeBlock(void* block) const {
  auto* bytes = static_cast<uint8_t*>(block);
  for (int stage = 0; stage < 3; ++stage) DesBlock(UserWords() + stage * kScheduleWords, bytes);
}

void TCipher_3DES::DecodeBlock(void* block) const {
  auto* bytes = static_cast<uint8_t*>(block);
  // Stages 3 to 5 start at words 96, 128 and 160 and undo K3 first, then K2, then K1.
  for (int stage = 3; stage < 6; ++stage) DesBlock(UserWords() + stage * kScheduleWords, bytes);
}

// --- TCipher_3TDES ---

TCipher_3TDES::TCipher_3TDES(const std::string& password, std::shared_ptr<TProtection> protection)
    : TCipher_3DES(GetContext(), std::move(protection)) {
  // Init is inherited from TCipher_3DES, so the schedules have the same layout; the block
  // functions are what differs.
  InitKeyFromPassword(password);
}

namespace {

// Three stages over the three DES blocks; between stages bytes 4..7 and
// 8..11 change places.
void TripleInterleaved(const uint32_t* schedules, uint8_t* block) {
  for (int stage = 0; stage < 3; ++stage) {
    // The exchange happens after stages 0 and 1 but not after the last, which makes the sequence
    // symmetric: the deciphering schedules undo it with the same loop. All three parts of a stage
    // share one schedule.
    if (stage > 0) SwapMiddleWords(block);
    for (int part = 0; part < 3; ++part) DesBlock(schedules + stage * kScheduleWords, block + 8 * part);
  }
}

}  // namespace

void TCipher_3TDES::EncodeBlock(void* block) const {
  TripleInterleaved(UserWords(), static_cast<uint8_t*>(block));
}

void TCipher_3TDES::DecodeBlock(void* block) const {
  TripleInterleaved(UserWords() + 3 * kScheduleWords, static_cast<uint8_t*>(block));
}

}  // namespace roz
