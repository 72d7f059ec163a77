// Our block functions and hashes against an independent implementation,
// over many random keys, blocks and messages. The file's own Rijndael and
// Twofish key schedules run here in their published form.
#include <gtest/gtest.h>

// Must stand before the Crypto++ headers: md4.h offers MD4 under CryptoPP::Weak only when this is
// set, and the MD4 test names it that way.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <crypto++/aes.h>
#include <crypto++/blowfish.h>
#include <crypto++/des.h>
#include <crypto++/md4.h>
#include <crypto++/ripemd.h>
#include <crypto++/square.h>
#include <crypto++/twofish.h>

#include <functional>
#include <random>
#include <string>

#include "engine/core/crypto/cipher_blowfish.h"
#include "engine/core/crypto/cipher_des.h"
#include "engine/core/crypto/cipher_rijndael.h"
#include "engine/core/crypto/cipher_square.h"
#include "engine/core/crypto/cipher_twofish.h"
#include "engine/core/crypto/hash_md4.h"
#include "engine/core/crypto/hash_ripemd.h"

namespace roz {
namespace cipher_crosscheck_test {

// With 4 blocks for each of 200 keys, a passing comparison covers 800 blocks in each direction.
constexpr int kKeys = 200;
constexpr int kBlocksPerKey = 4;

// Takes one draw per byte and keeps its low 8 bits. The standard fixes the output of std::mt19937
// for a seed, so a failing key number points to the same bytes on the next run.
std::string RandomBytes(std::mt19937& random, size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

const auto* U8(const std::string& s) { return reinterpret_cast<const CryptoPP::byte*>(s.data()); }
auto* U8(std::string& s) { return reinterpret_cast<CryptoPP::byte*>(s.data()); }

// Keys our cipher, then compares both directions block by block.
template <typename Encryption, typename Decryption>
void CompareBlockFunction(TCipher& ours, const std::function<void(TCipher&, const std::string&)>& init,
                          const std::vector<size_t>& key_sizes, uint32_t seed) {
  // Keys and blocks come from this one generator in turn, so a change to kBlocksPerKey also
  // changes every key after the first.
  std::mt19937 random(seed);
  // Crypto++ writes whole blocks of its own size into buffers of this length, so the two block
  // sizes must agree. It is read before the first init and so cannot depend on a key.
  const auto block_size = static_cast<size_t>(ours.BufSize());
  for (int k = 0; k < kKeys; ++k) {
    // Takes the key sizes in turn: {16, 24} gives 16 for key 0, 24 for key 1 and 16 again for key
    // 2. The eight Blowfish sizes get 25 keys each.
    const std::string key = RandomBytes(random, key_sizes[static_cast<size_t>(k) % key_sizes.size()]);
    // One cipher object is keyed again for each key, so anything left over from the previous key
    // shows up as a mismatch.
    init(ours, key);
    Encryption encryption(U8(key), key.size());
    Decryption decryption(U8(key), key.size());
    for (int b = 0; b < kBlocksPerKey; ++b) {
      const std::string plain = RandomBytes(random, block_size);
      std::string theirs(block_size, '\0');
      encryption.ProcessBlock(U8(plain), U8(theirs));
      // Our side works in place, so it gets a copy and plain stays intact for the comparisons
      // below.
      std::string mine = plain;
      ours.EncodeBlock(mine.data());
      ASSERT_EQ(mine, theirs) << ours.ClassName() << " key size " << key.size() << " key " << k;
      // Crypto++ has to read theirs first, because the next line decodes that buffer in place and
      // the ciphertext is gone afterwards.
      decryption.ProcessBlock(U8(theirs), U8(mine));
      ours.DecodeBlock(theirs.data());
      ASSERT_EQ(theirs, plain) << ours.ClassName() << " decode, key " << k;
      ASSERT_EQ(mine, plain);
    }
  }
}

// For ciphers whose ordinary Init is compared as it is. The tests that ask for the published
// schedule pass their own lambda instead.
auto PlainInit() {
  return [](TCipher& cipher, const std::string& key) {
    cipher.Init(key.data(), static_cast<int32_t>(key.size()), nullptr);
  };
}

TEST(CipherCrosscheckTest, Aes128And192) {
  TCipher_Rijndael ours;
  CompareBlockFunction<CryptoPP::AES::Encryption, CryptoPP::AES::Decryption>(ours, PlainInit(), {16, 24}, 1);
}

TEST(CipherCrosscheckTest, Aes256WithThePublishedSchedule) {
  TCipher_Rijndael ours;
  CompareBlockFunction<CryptoPP::AES::Encryption, CryptoPP::AES::Decryption>(
      ours,
      [](TCipher& cipher, const std::string& key) {
        static_cast<TCipher_Rijndael&>(cipher).InitWithSchedule(key.data(), 32, nullptr,
                                                                TCipher_Rijndael::KeySchedule::Published);
      },
      {32}, 2);
}

// The random keys carry no proper parity. DES drops the low bit of each key byte, so both sides
// should still agree.
TEST(CipherCrosscheckTest, Des) {
  TCipher_1DES ours;
  CompareBlockFunction<CryptoPP::DES::Encryption, CryptoPP::DES::Decryption>(ours, PlainInit(), {8}, 3);
}

TEST(CipherCrosscheckTest, DesEde3) {
  TCipher_3DES ours;
  CompareBlockFunction<CryptoPP::DES_EDE3::Encryption, CryptoPP::DES_EDE3::Decryption>(ours, PlainInit(), {24}, 4);
}

// 4 and 56 are the shortest and longest Blowfish keys Crypto++ takes. Sizes such as 5, 13 and 55
// make the repeating key wrap in the middle of a 32-bit word.
TEST(CipherCrosscheckTest, Blowfish) {
  TCipher_Blowfish ours;
  CompareBlockFunction<CryptoPP::Blowfish::Encryption, CryptoPP::Blowfish::Decryption>(
      ours, PlainInit(), {4, 5, 8, 13, 16, 32, 55, 56}, 5);
}

TEST(CipherCrosscheckTest, TwofishWithThePublishedSchedule) {
  TCipher_Twofish ours;
  CompareBlockFunction<CryptoPP::Twofish::Encryption, CryptoPP::Twofish::Decryption>(
      ours,
      [](TCipher& cipher, const std::string& key) {
        static_cast<TCipher_Twofish&>(cipher).InitWithSchedule(key.data(), static_cast<int32_t>(key.size()), nullptr,
                                                               TCipher_Twofish::KeySchedule::Published);
      },
      {16, 24, 32}, 6);
}

TEST(CipherCrosscheckTest, Square) {
  TCipher_Square ours;
  CompareBlockFunction<CryptoPP::Square::Encryption, CryptoPP::Square::Decryption>(ours, PlainInit(), {16}, 7);
}

template <typename Theirs>
void CompareHash(const THashClass& hash_class, uint32_t seed) {
  std::mt19937 random(seed);
  auto ours = hash_class.Create(nullptr);
  for (int i = 0; i < 300; ++i) {
    // The first 200 messages have 0 to 199 bytes, close around the 64-byte block and padding
    // edges; the last 100 go up to 4999.
    const std::string message = RandomBytes(random, random() % (i < 200 ? 200 : 5000));
    Theirs theirs;
    std::string expected(Theirs::DIGESTSIZE, '\0');
    theirs.CalculateDigest(U8(expected), U8(message), message.size());
    ours->Initialize();
    // Split at a random point to mix the buffered and direct paths.
    const size_t split = message.empty() ? 0 : random() % message.size();
    // The split is below the message size, so the first part may be empty but the second is empty
    // only for an empty message.
    ours->Update(message.data(), static_cast<int32_t>(split));
    ours->Update(message.data() + split, static_cast<int32_t>(message.size() - split));
    ours->Finish();
    // Compares as many bytes as Crypto++ produces: 16 for MD4 and RIPEMD128, 32 for RIPEMD256.
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(ours->GetDigest()), expected.size()), expected)
        << hash_class.ClassName << " length " << message.size();
  }
}

TEST(HashCrosscheckTest, RipeMD128) { CompareHash<CryptoPP::RIPEMD128>(THash_RipeMD128::kClass, 11); }
TEST(HashCrosscheckTest, RipeMD256) { CompareHash<CryptoPP::RIPEMD256>(THash_RipeMD256::kClass, 12); }
TEST(HashCrosscheckTest, MD4) { CompareHash<CryptoPP::Weak::MD4>(THash_MD4::kClass, 13); }

}  // namespace cipher_crosscheck_test
}  // namespace roz
