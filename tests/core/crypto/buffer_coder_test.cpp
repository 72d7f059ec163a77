/*
 * Checks the buffer coder, which keeps one keyed cipher for an algorithm number and password and
 * codes buffers in place with it. The reference is FreshObjectCode, which creates and keys a new
 * cipher for each buffer, so a coder that carried state from one buffer to the next would stop
 * matching it. Other tests cover the one-shot function, the table of algorithms, the bytes a
 * password is hashed from, and use from several threads.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/core/crypto/buffer_coder.h"
#include "engine/core/crypto/cipher_errors.h"
#include "tests/core/crypto/cipher_test_support.h"

namespace roz {
namespace buffer_coder_test {

using test::Hex;
using test::Pattern;

// The storage engine's five steps, written out: a fresh object per buffer.
std::string FreshObjectCode(int number, const std::string& password, std::string data, bool decode) {
  const TCipherAlgorithm* algorithm = FindCipherAlgorithm(number);
  auto cipher = algorithm->CipherClass->Create(password, nullptr);
  cipher->SetHashClass(algorithm->HashClass);
  // Passing the cipher's own vector keeps its all-ones start value. A null pointer would encipher
  // that block first and give other output.
  cipher->InitKey(password, cipher->Vector());
  if (decode) {
    cipher->DecodeBuffer(data.data(), data.data(), static_cast<int32_t>(data.size()));
  } else {
    cipher->EncodeBuffer(data.data(), data.data(), static_cast<int32_t>(data.size()));
  }
  return data;
}

TEST(BufferCoderTest, CachedScheduleMatchesAFreshObjectPerBuffer) {
  // The lengths fall on and beside multiples of 8, 16 and 24, so whole blocks, short tails and
  // buffers smaller than a block are all coded.
  const int32_t lengths[] = {0, 1, 7, 8, 15, 16, 17, 23, 24, 25, 47, 48, 100, 4096, 4097};
  for (int number = 0; number < kCipherAlgorithmCount; ++number) {
    // One const coder serves every length in turn, so anything left over from one buffer would
    // show up in the next.
    const TBufferCoder coder(number, "Secret-1");
    for (int32_t length : lengths) {
      const std::string plain = Pattern(static_cast<size_t>(length), static_cast<uint32_t>(number * 100 + length));
      std::string data = plain;
      coder.EncodeBuffer(data.data(), length);
      ASSERT_EQ(Hex(data), Hex(FreshObjectCode(number, "Secret-1", plain, false)))
          << "algorithm " << number << " length " << length;
      // The kept object is unchanged: the same buffer codes the same again.
      std::string again = plain;
      coder.EncodeBuffer(again.data(), length);
      EXPECT_EQ(again, data);
      coder.DecodeBuffer(data.data(), length);
      EXPECT_EQ(Hex(data), Hex(plain)) << "algorithm " << number << " length " << length;
    }
  }
}

TEST(BufferCoderTest, OneShotCodingMatchesTheCoder) {
  for (int number = 0; number < kCipherAlgorithmCount; ++number) {
    std::string a = Pattern(4096, 3);
    std::string b = a;
    TBufferCoder(number, "pw").EncodeBuffer(a.data(), 4096);
    // The last argument picks the direction: false encodes, true decodes.
    CodeBufferOnce(number, "pw", b.data(), 4096, false);
    EXPECT_EQ(a, b) << number;
    CodeBufferOnce(number, "pw", b.data(), 4096, true);
    EXPECT_EQ(b, Pattern(4096, 3)) << number;
  }
}

// Each algorithm is its own cipher: the same password codes differently.
TEST(BufferCoderTest, AlgorithmsMapToTheirClasses) {
  // The three tables are indexed by algorithm number, so their order is part of the check: a
  // number must go on meaning the same cipher and digest size.
  const char* names[] = {"Rijndael_128", "Rijndael_256", "DES_Single", "DES_Triple",
                         "Blowfish",     "Twofish_128",  "Twofish_256", "Square"};
  const char* classes[] = {"TCipher_Rijndael", "TCipher_Rijndael", "TCipher_1DES",    "TCipher_3TDES",
                           "TCipher_Blowfish", "TCipher_Twofish",  "TCipher_Twofish", "TCipher_Square"};
  const int digest_sizes[] = {16, 32, 16, 16, 32, 16, 32, 16};
  std::vector<std::string> outputs;
  for (int number = 0; number < kCipherAlgorithmCount; ++number) {
    const TCipherAlgorithm* algorithm = FindCipherAlgorithm(number);
    ASSERT_NE(algorithm, nullptr);
    EXPECT_STREQ(algorithm->Name, names[number]);
    EXPECT_STREQ(algorithm->CipherClass->ClassName, classes[number]);
    EXPECT_EQ(algorithm->HashClass->DigestSize, digest_sizes[number]);
    std::string data(48, 'a');
    TBufferCoder(number, "same").EncodeBuffer(data.data(), 48);
    // Comparing with all earlier outputs also separates numbers that share a cipher class. For
    // example, 0 and 1 are both TCipher_Rijndael and differ in their hash, with digests of 16 and
    // 32 bytes.
    for (const auto& other : outputs) EXPECT_NE(data, other) << number;
    outputs.push_back(data);
  }
}

TEST(BufferCoderTest, UnknownAlgorithmIsRefused) {
  // The valid numbers are 0 to 7, so 8 and -1 are the nearest ones outside.
  EXPECT_EQ(FindCipherAlgorithm(8), nullptr);
  EXPECT_EQ(FindCipherAlgorithm(-1), nullptr);
  try {
    TBufferCoder coder(8, "pw");
    FAIL() << "no error";
  } catch (const ECipherException& error) {
    EXPECT_EQ(error.ErrorCode(), 3);
    EXPECT_STREQ(error.what(), "Encryption algorithm 8 does not exist.");
  }
}

// The key hashes the password's engine bytes (GBK), so a file encrypted
// under a Chinese password opens on any machine whatever its locale.
TEST(BufferCoderTest, NonAsciiPasswordHashesItsGbkBytes) {
  const std::string gbk = "\xC3\xDC\xC2\xEB";  // 密码 in GBK
  std::string a = Pattern(64);
  std::string b = a;
  TBufferCoder(1, gbk).EncodeBuffer(a.data(), 64);
  EXPECT_EQ(Hex(a), Hex(FreshObjectCode(1, gbk, b, false)));
  TBufferCoder(1, "密码").EncodeBuffer(b.data(), 64);  // the UTF-8 bytes are another key
  EXPECT_NE(a, b);
}

TEST(BufferCoderTest, OneCoderServesSeveralThreads) {
  const TBufferCoder coder(3, "threads");
  std::string expected = Pattern(1000);
  coder.EncodeBuffer(expected.data(), 1000);
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs.
    // Everything else is shared by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        std::string data = Pattern(1000);
        coder.EncodeBuffer(data.data(), 1000);
        // Each thread writes only its own element, so the counts need no lock. They are read after
        // the joins.
        if (data == expected) ++ok[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : ok) EXPECT_EQ(count, 20);
}

}  // namespace buffer_coder_test
}  // namespace roz
