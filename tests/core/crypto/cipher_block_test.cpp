/*
 * Checks the block ciphers one block at a time, without modes or feedback. Keyed gives a cipher
 * raw key bytes through Init, and EncodeBlock and DecodeBlock then change a block in place.
 * Results are compared with published vectors, with fixed values for the file's own key schedules,
 * or with a composition of simpler ciphers. The remaining tests cover key lengths: round counts,
 * padding, cutting and the empty key.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/crypto/cipher_blowfish.h"
#include "engine/core/crypto/cipher_des.h"
#include "engine/core/crypto/cipher_rijndael.h"
#include "engine/core/crypto/cipher_square.h"
#include "engine/core/crypto/cipher_twofish.h"
#include "tests/core/crypto/cipher_test_support.h"

namespace roz {
namespace cipher_block_test {

using test::Bytes;
using test::Hex;
using test::Pattern;

// Creating the cipher without a password leaves it unkeyed, so Init receives exactly the given
// bytes and no hash is involved. The null vector does not matter to these tests, since
// single-block calls do not use feedback.
std::unique_ptr<TCipher> Keyed(const TCipherClass& cipher_class, const std::string& key) {
  auto cipher = cipher_class.Create({}, nullptr);
  cipher->Init(key.data(), static_cast<int32_t>(key.size()), nullptr);
  return cipher;
}

// Key, plain and cipher are hex text. Plain and cipher are one block long, which is 8 or 16 bytes
// depending on the class.
struct BlockVector {
  const TCipherClass* cipher_class;
  std::string key;
  std::string plain;
  std::string cipher;
};

// Published vectors: FIPS-197 appendix C (128 and 192), FIPS 46 / the DES
// validation, Schneier's Blowfish set and the Square authors' validation
// data. Twofish's published vectors need the published schedule (below).
TEST(CipherBlockTest, PublishedVectors) {
  const BlockVector cases[] = {
      {&TCipher_Rijndael::kClass, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {&TCipher_Rijndael::kClass, "000102030405060708090a0b0c0d0e0f1011121314151617",
       "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {&TCipher_1DES::kClass, "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
      {&TCipher_1DES::kClass, "0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
      {&TCipher_Blowfish::kClass, "0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {&TCipher_Blowfish::kClass, "ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {&TCipher_Blowfish::kClass, "fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
      {&TCipher_Blowfish::kClass, Hex(std::string("abcdefghijklmnopqrstuvwxyz")), Hex(std::string("BLOWFISH")),
       "324ed0fef413a203"},
      {&TCipher_Square::kClass, "00000000000000000000000000000000", "00000000000000000000000000000000",
       "3c00428f8abbc0b84f057cc19c26f8cf"},
      {&TCipher_Square::kClass, "000102030405060708090a0b0c0d0e0f", "000102030405060708090a0b0c0d0e0f",
       "7c3491d94994e70f0ec2e7a5ccb5a14f"},
      {&TCipher_Square::kClass, "915f4619be41b2516355a50110a9ce91", "21a5dbee154b8f6d6ff33b98f448e95a",
       "3388801f66e7fcc0bce522a23a4f0c7f"},
  };
  for (const auto& c : cases) {
    auto cipher = Keyed(*c.cipher_class, Bytes(c.key));
    std::string block = Bytes(c.plain);
    cipher->EncodeBlock(block.data());
    // The comparison is between hex texts, so the expected values must be in lower case, as Hex
    // writes them.
    EXPECT_EQ(Hex(block), c.cipher) << c.cipher_class->ClassName << " key " << c.key;
    // Decoding works on the block just encoded, so it must bring back the plain text from the
    // cipher's own output.
    cipher->DecodeBlock(block.data());
    EXPECT_EQ(Hex(block), c.plain) << c.cipher_class->ClassName << " key " << c.key;
  }
}

// The database file's own key schedules: Rijndael with 32-byte keys and
// Twofish's odd round subkeys.
TEST(CipherBlockTest, FileKeySchedulesDepartFromThePublishedOnes) {
  // The key and block are the same as in the published-schedule test below, where the result is
  // 8ea2b7ca... instead. The two values together show that the schedule alone makes the
  // difference.
  auto rijndael = Keyed(TCipher_Rijndael::kClass, Bytes("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"));
  std::string block = Bytes("00112233445566778899aabbccddeeff");
  rijndael->EncodeBlock(block.data());
  // This value fixes the file's own schedule. If it changed, data written under a 32-byte key
  // could no longer be read.
  EXPECT_EQ(Hex(block), "7db8ca4ebc1555cd9b4e8c321b572299");
  rijndael->DecodeBlock(block.data());
  EXPECT_EQ(Hex(block), "00112233445566778899aabbccddeeff");

  auto twofish = Keyed(TCipher_Twofish::kClass, std::string(16, '\0'));
  std::string zero(16, '\0');
  twofish->EncodeBlock(zero.data());
  EXPECT_EQ(Hex(zero), "9ccca731b3d900d85d912173155ba26d");
  twofish->DecodeBlock(zero.data());
  EXPECT_EQ(zero, std::string(16, '\0'));
}

TEST(CipherBlockTest, PublishedSchedulesGiveThePublishedVectors) {
  TCipher_Rijndael rijndael;
  const std::string key = Bytes("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  // InitWithSchedule belongs to the concrete class, so this test builds the object directly and
  // does not go through Keyed. Plain Init uses the file's schedule.
  rijndael.InitWithSchedule(key.data(), 32, nullptr, TCipher_Rijndael::KeySchedule::Published);
  std::string block = Bytes("00112233445566778899aabbccddeeff");
  rijndael.EncodeBlock(block.data());
  EXPECT_EQ(Hex(block), "8ea2b7ca516745bfeafc49904b496089");
  EXPECT_EQ(rijndael.Rounds, 14);

  TCipher_Twofish twofish;
  twofish.InitWithSchedule(std::string(16, '\0').data(), 16, nullptr, TCipher_Twofish::KeySchedule::Published);
  std::string zero(16, '\0');
  twofish.EncodeBlock(zero.data());
  EXPECT_EQ(Hex(zero), "9f589f5cf6122c32b6bfec2f2ae8c35a");

  const std::string key192 = Bytes("0123456789abcdeffedcba98765432100011223344556677");
  // The same object is keyed again with a longer key, so nothing of the 16-byte schedule may
  // survive into this one.
  twofish.InitWithSchedule(key192.data(), 24, nullptr, TCipher_Twofish::KeySchedule::Published);
  // The block was encoded in place above and has to be filled again before each vector.
  zero.assign(16, '\0');
  twofish.EncodeBlock(zero.data());
  EXPECT_EQ(Hex(zero), "cfd1d2e5a9be9cdf501f13b892bd2248");

  const std::string key256 = Bytes("0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff");
  twofish.InitWithSchedule(key256.data(), 32, nullptr, TCipher_Twofish::KeySchedule::Published);
  zero.assign(16, '\0');
  twofish.EncodeBlock(zero.data());
  EXPECT_EQ(Hex(zero), "37527be0052334b89f0cfccae87cfa20");
}

TEST(CipherBlockTest, RijndaelRoundsFollowTheKeySize) {
  // Sizes up to 16 give 10 rounds, up to 24 give 12, and anything longer gives 14. The pairs sit
  // on both sides of each limit: 16 and 17, 24 and 25. Size 0 still gets the smallest count, and
  // 40 gets no more than 32 does.
  const std::pair<int32_t, int> cases[] = {{0, 10}, {5, 10}, {16, 10}, {17, 12}, {24, 12}, {25, 14}, {32, 14}, {40, 14}};
  const std::string key = Pattern(40);
  for (const auto& [size, rounds] : cases) {
    TCipher_Rijndael cipher;
    cipher.Init(key.data(), size, nullptr);
    EXPECT_EQ(cipher.Rounds, rounds) << size;
  }
}

// Short keys are padded with zero bytes; too long keys are cut.
TEST(CipherBlockTest, KeysArePaddedWithZerosAndCutAtKeySize) {
  const TCipherClass* classes[] = {&TCipher_Rijndael::kClass, &TCipher_Blowfish::kClass, &TCipher_1DES::kClass,
                                   &TCipher_3DES::kClass,     &TCipher_3TDES::kClass,    &TCipher_Twofish::kClass,
                                   &TCipher_Square::kClass};
  for (const TCipherClass* cipher_class : classes) {
    const int32_t key_size = cipher_class->Context.KeySize;
    // Eight bytes more than the class takes, so that the cut key has something to lose.
    const std::string key = Pattern(static_cast<size_t>(key_size) + 8, 3);
    auto cut = Keyed(*cipher_class, key);
    auto exact = Keyed(*cipher_class, key.substr(0, static_cast<size_t>(key_size)));
    std::string a = Pattern(static_cast<size_t>(cipher_class->Context.BufSize), 9);
    std::string b = a;
    cut->EncodeBlock(a.data());
    exact->EncodeBlock(b.data());
    EXPECT_EQ(Hex(a), Hex(b)) << cipher_class->ClassName;

    if (cipher_class == &TCipher_Blowfish::kClass) continue;  // its key repeats instead
    auto short_key = Keyed(*cipher_class, key.substr(0, 5));
    // The same five bytes with the zero padding written out, so that Init is told the full length
    // and not 5.
    auto padded = Keyed(*cipher_class, key.substr(0, 5) + std::string(static_cast<size_t>(key_size) - 5, '\0'));
    a = b = Pattern(static_cast<size_t>(cipher_class->Context.BufSize), 9);
    short_key->EncodeBlock(a.data());
    padded->EncodeBlock(b.data());
    // These two classes choose their schedule from the length passed in, before padding. A
    // Rijndael key of 5 bytes runs 10 rounds, while the same bytes padded past 24 run 14, so the
    // outputs differ. For the other classes only the padded bytes count.
    if (cipher_class == &TCipher_Rijndael::kClass || cipher_class == &TCipher_Twofish::kClass) {
      // The padded length picks the round count or the key words.
      EXPECT_NE(Hex(a), Hex(b)) << cipher_class->ClassName;
    } else {
      EXPECT_EQ(Hex(a), Hex(b)) << cipher_class->ClassName;
    }
  }
}

// A 16-byte 3DES key leaves K3 zero: E(0) of D(K2) of E(K1).
TEST(CipherBlockTest, TripleDesComposesSingleDes) {
  const std::string key = Pattern(24, 5);
  for (size_t key_size : {size_t{24}, size_t{16}}) {
    auto triple = Keyed(TCipher_3DES::kClass, key.substr(0, key_size));
    // The zero K3 is written out for the 16-byte case, because the single DES reference needs a
    // key of its own for the third stage.
    const std::string k3 = key_size == 24 ? key.substr(16, 8) : std::string(8, '\0');
    auto k1 = Keyed(TCipher_1DES::kClass, key.substr(0, 8));
    auto k2 = Keyed(TCipher_1DES::kClass, key.substr(8, 8));
    auto third = Keyed(TCipher_1DES::kClass, k3);
    std::string block = Pattern(8, 11);
    std::string composed = block;
    // The stages run encode, decode, encode with K1, K2 and K3. Each works on the result of the
    // one before, so their order matters.
    k1->EncodeBlock(composed.data());
    k2->DecodeBlock(composed.data());
    third->EncodeBlock(composed.data());
    triple->EncodeBlock(block.data());
    EXPECT_EQ(Hex(block), Hex(composed)) << key_size;
    triple->DecodeBlock(block.data());
    EXPECT_EQ(Hex(block), Hex(Pattern(8, 11)));
  }
}

// Three DES blocks per stage; only bytes 4..7 and 8..11 change places
// between stages.
TEST(CipherBlockTest, InterleavedTripleDesSwapsTheMiddleWordsBetweenStages) {
  const std::string key = Pattern(16, 6);  // the engine's 16 bytes: K3 is zero
  auto tdes = Keyed(TCipher_3TDES::kClass, key);
  auto k1 = Keyed(TCipher_1DES::kClass, key.substr(0, 8));
  auto k2 = Keyed(TCipher_1DES::kClass, key.substr(8, 8));
  auto k3 = Keyed(TCipher_1DES::kClass, std::string(8, '\0'));
  const std::string plain = Pattern(24, 12);
  std::string expected = plain;
  // Applies one single DES step to the three 8-byte blocks at offsets 0, 8 and 16.
  auto each = [&](auto&& step) {
    for (int part = 0; part < 3; ++part) step(expected.data() + 8 * part);
  };
  // Exchanges the second half of the first block with the first half of the second. Bytes 16 to 23
  // never move, so the third block goes through ordinary triple DES. The first four bytes are
  // saved before they are overwritten.
  auto swap_middle = [&] {
    std::string middle = expected.substr(4, 4);
    std::memcpy(expected.data() + 4, expected.data() + 8, 4);
    std::memcpy(expected.data() + 8, middle.data(), 4);
  };
  // The swap stands between stages only, so there are two swaps for three stages. One before the
  // first stage or after the last would give other output.
  each([&](char* b) { k1->EncodeBlock(b); });
  swap_middle();
  each([&](char* b) { k2->DecodeBlock(b); });
  swap_middle();
  each([&](char* b) { k3->EncodeBlock(b); });

  std::string block = plain;
  tdes->EncodeBlock(block.data());
  EXPECT_EQ(Hex(block), Hex(expected));
  tdes->DecodeBlock(block.data());
  EXPECT_EQ(Hex(block), Hex(plain));
}

TEST(CipherBlockTest, BlowfishTakesAnEmptyKey) {
  // Blowfish repeats its key, and a key of no bytes has nothing to repeat. The test asks that
  // set-up still end with a schedule that encodes and decodes.
  auto empty = Keyed(TCipher_Blowfish::kClass, "");
  std::string block(8, '\0');
  empty->EncodeBlock(block.data());
  EXPECT_NE(block, std::string(8, '\0'));
  empty->DecodeBlock(block.data());
  EXPECT_EQ(block, std::string(8, '\0'));
}

TEST(CipherBlockTest, EveryClassDecodesWhatItEncodes) {
  const TCipherClass* classes[] = {&TCipher_Rijndael::kClass, &TCipher_Blowfish::kClass, &TCipher_1DES::kClass,
                                   &TCipher_3DES::kClass,     &TCipher_3TDES::kClass,    &TCipher_Twofish::kClass,
                                   &TCipher_Square::kClass};
  for (const TCipherClass* cipher_class : classes) {
    // Key lengths go 1, 8, 15, 22 and so on up to the class's KeySize, so most are not whole
    // words. The length is also passed to Pattern as its second argument.
    for (int32_t key_size = 1; key_size <= cipher_class->Context.KeySize; key_size += 7) {
      auto cipher = Keyed(*cipher_class, Pattern(static_cast<size_t>(key_size), static_cast<uint32_t>(key_size)));
      const std::string plain = Pattern(static_cast<size_t>(cipher_class->Context.BufSize), 77);
      std::string block = plain;
      cipher->EncodeBlock(block.data());
      // Without this check, a cipher that left the block alone would pass the round trip.
      EXPECT_NE(block, plain);
      cipher->DecodeBlock(block.data());
      EXPECT_EQ(Hex(block), Hex(plain)) << cipher_class->ClassName << ' ' << key_size;
    }
  }
}

}  // namespace cipher_block_test
}  // namespace roz
