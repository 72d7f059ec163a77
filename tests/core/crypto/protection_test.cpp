/*
 * Exercises the coding layer that ciphers and hashes share: chains of protections, and the buffer,
 * stream, file and text entry points. Expected results mostly come from a second cipher built from
 * the same password and run over the same bytes with CodeWholeBuffer, so stream and file coding
 * are measured against plain buffer coding. A chained object is owned by its holder, and data
 * passes through the inner one first when enciphering. The last test covers the byte-level helpers
 * with small worked values.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/crypto/cipher_errors.h"
#include "engine/core/crypto/cipher_helpers.h"
#include "engine/core/crypto/cipher_blowfish.h"
#include "engine/core/crypto/cipher_rijndael.h"
#include "engine/core/crypto/hash_ripemd.h"
#include "engine/core/crypto/text_codecs.h"
#include "tests/core/crypto/cipher_test_support.h"

namespace roz {
namespace protection_test {

using test::Hex;
using test::Pattern;

// Builds a new cipher keyed from the password, with an optional chained protection that it then
// co-owns. Two calls with the same password give independent objects that code alike, which the
// tests use as references.
std::shared_ptr<TCipher> Cipher(const TCipherClass& cipher_class, const std::string& password,
                                std::shared_ptr<TProtection> inner = nullptr) {
  return cipher_class.Create(password, std::move(inner));
}

// Enciphering runs the inner protection first, deciphering the outer.
TEST(ProtectionTest, ChainsNestLikeEnvelopes) {
  const std::string plain = Pattern(100, 1);
  auto inner = Cipher(TCipher_Blowfish::kClass, "inner");
  auto outer = Cipher(TCipher_Rijndael::kClass, "outer", inner);

  std::string chained = plain;
  outer->CodeWholeBuffer(chained.data(), 100, ActEncode);

  std::string by_hand = plain;
  auto inner_alone = Cipher(TCipher_Blowfish::kClass, "inner");
  // Separate objects keep the by-hand run from sharing feedback state with the chain; inner then
  // outer is the order the chain must reproduce.
  auto outer_alone = Cipher(TCipher_Rijndael::kClass, "outer");
  inner_alone->CodeWholeBuffer(by_hand.data(), 100, ActEncode);
  outer_alone->CodeWholeBuffer(by_hand.data(), 100, ActEncode);
  EXPECT_EQ(Hex(chained), Hex(by_hand));

  // The same object deciphers with no reset in between, so CodeWholeBuffer has to leave it ready
  // to start again from the initial feedback. 100 bytes also end in a partial block for both
  // ciphers.
  outer->CodeWholeBuffer(chained.data(), 100, ActDecode);
  EXPECT_EQ(Hex(chained), Hex(plain));
}

TEST(ProtectionTest, ActionsLimitWhatAnObjectApplies) {
  auto inner = Cipher(TCipher_Blowfish::kClass, "inner");
  auto outer = Cipher(TCipher_Rijndael::kClass, "outer", inner);
  // Actions is a set of bits held by each object on its own: the outer cipher skips enciphering,
  // yet still passes the data to the inner one, whose set is unchanged.
  outer->Actions = ActionBit(ActDecode);  // outer only deciphers
  std::string data = Pattern(40);
  outer->CodeWholeBuffer(data.data(), 40, ActEncode);
  std::string only_inner = Pattern(40);
  Cipher(TCipher_Blowfish::kClass, "inner")->CodeWholeBuffer(only_inner.data(), 40, ActEncode);
  EXPECT_EQ(data, only_inner);
}

TEST(ProtectionTest, HashInActCalcDigestsTheData) {
  auto hash = THash_RipeMD128::kClass.Create(nullptr);
  std::string data = "message digest";
  // No Initialize or Finish is called here: CodeWholeBuffer does both for a hash, and ActCalc
  // leaves the data as it was.
  hash->CodeWholeBuffer(data.data(), static_cast<int32_t>(data.size()), ActCalc);
  EXPECT_EQ(data, "message digest");
  EXPECT_EQ(Hex(hash->GetDigest(), 16), "9e327b3d6e523062afc1132d7df9d1b8");
}

TEST(ProtectionTest, HashChainedUnderACipherDigestsThePlainText) {
  std::shared_ptr<TProtection> hash = THash_RipeMD128::kClass.Create(nullptr);
  auto cipher = Cipher(TCipher_Rijndael::kClass, "pw", hash);
  std::string data = "abc";
  // The digest equals that of "abc", so the chained hash saw the bytes before the cipher changed
  // them.
  cipher->CodeWholeBuffer(data.data(), 3, ActCalc);
  EXPECT_EQ(Hex(static_cast<THash&>(*hash).GetDigest(), 16), "c14a12199c66e4ba84636b0f69144c77");
}

TEST(ProtectionTest, HashKeyStreamRestoresWhatItCoded) {
  auto hash = THash_RipeMD256::kClass.Create(nullptr);
  std::string data = Pattern(77);
  hash->CodeWholeBuffer(data.data(), 77, ActEncode);
  EXPECT_NE(data, Pattern(77));
  hash->CodeWholeBuffer(data.data(), 77, ActDecode);
  EXPECT_EQ(data, Pattern(77));

  // Scrambling replaces the data by digests.
  std::string scrambled = Pattern(40);
  // Only the first 32 bytes, one full digest, are compared: they become the digest of the 32 bytes
  // they replace. The shorter rest of 8 bytes is left unchecked.
  hash->CodeWholeBuffer(scrambled.data(), 40, ActScramble);
  auto check = THash_RipeMD256::kClass.Create(nullptr);
  check->Initialize();
  check->Update(Pattern(40).data(), 32);
  check->Finish();
  EXPECT_EQ(Hex(scrambled.substr(0, 32)), Hex(check->GetDigest(), 32));
}

TEST(ProtectionTest, CodeStreamInPlaceAndActCalcWritesNothing) {
  const std::string plain = Pattern(10000, 2);
  auto cipher = Cipher(TCipher_Rijndael::kClass, "stream");
  std::stringstream stream(plain, std::ios::in | std::ios::out | std::ios::binary);
  // A null destination codes in place and -1 takes the whole stream. 10000 bytes exceed the
  // 4096-byte steps seen in the progress test, so equality with the one-piece result shows that
  // feedback carries over between steps.
  cipher->CodeStream(&stream, nullptr, -1, ActEncode);
  const std::string coded = stream.str();
  EXPECT_EQ(coded.size(), plain.size());
  std::string expected = plain;
  Cipher(TCipher_Rijndael::kClass, "stream")->CodeWholeBuffer(expected.data(), 10000, ActEncode);
  EXPECT_TRUE(coded == expected);

  cipher->Mode = ModeCBCMAC;
  cipher->CodeStream(&stream, &stream, -1, ActCalc);
  EXPECT_TRUE(stream.str() == coded);

  // The mode has to go back to the one used for enciphering, or the stream would not decipher to
  // the plain text.
  cipher->Mode = ModeXorFeedback;
  cipher->CodeStream(&stream, &stream, -1, ActDecode);
  EXPECT_TRUE(stream.str() == plain);
}

TEST(ProtectionTest, CodeStreamReportsProgress) {
  std::vector<std::pair<int32_t, int32_t>> reports;
  SetProtectionProgress([&](TProtection&, int32_t current, int32_t maximum) { reports.emplace_back(current, maximum); });
  std::stringstream stream(Pattern(5000), std::ios::in | std::ios::out | std::ios::binary);
  Cipher(TCipher_Rijndael::kClass, "p")->CodeStream(&stream, nullptr, -1, ActEncode);
  // The callback captures a local vector by reference and is registered globally, so it must be
  // removed before this test returns.
  ClearProtectionProgress();
  // One report at the start, one after each step (4096, then the remaining 904), and a closing
  // pair of zeros.
  const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 5000}, {4096, 5000}, {5000, 5000}, {0, 0}};
  EXPECT_EQ(reports, expected);
}

class ProtectionFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    folder_ = std::filesystem::temp_directory_path() / ("protection_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (folder_ / name).string();
    // The temporary stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file closed before the path is used.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  std::filesystem::path folder_;
};

TEST_F(ProtectionFileTest, CodesIntoADifferentFile) {
  const std::string plain = Pattern(9000, 4);
  const std::string source = Write("a.dat", plain);
  // The old content is longer than the 9000 bytes written, so a destination that was not truncated
  // would keep a tail of 'z' and fail the comparison.
  const std::string dest = Write("A.dat", std::string(20000, 'z'));  // another file on Linux
  Cipher(TCipher_Rijndael::kClass, "file")->CodeFile(source, dest, ActEncode);
  EXPECT_EQ(Read(source), plain);
  std::string expected = plain;
  Cipher(TCipher_Rijndael::kClass, "file")->CodeWholeBuffer(expected.data(), 9000, ActEncode);
  EXPECT_TRUE(Read(dest) == expected);
}

TEST_F(ProtectionFileTest, CodesInPlaceWhenDestIsTheSameFile) {
  const std::string plain = Pattern(5000, 5);
  const std::string source = Write("same.dat", plain);
  const std::string link = (folder_ / "link.dat").string();
  // A hard link has a different path but the same inode, so comparing names is not enough. Opening
  // the link as a separate output would truncate the source before it was read.
  std::filesystem::create_hard_link(source, link);
  auto cipher = Cipher(TCipher_Rijndael::kClass, "file");
  cipher->CodeFile(source, link, ActEncode);  // another name, the same inode
  std::string expected = plain;
  Cipher(TCipher_Rijndael::kClass, "file")->CodeWholeBuffer(expected.data(), 5000, ActEncode);
  EXPECT_TRUE(Read(source) == expected);
  cipher->CodeFile(source, "  ", ActDecode);  // a blank destination codes in place too
  EXPECT_TRUE(Read(source) == plain);
}

TEST_F(ProtectionFileTest, ActCalcWritesNothing) {
  const std::string source = Write("calc.dat", "abc");
  const std::string dest = (folder_ / "never.dat").string();
  std::shared_ptr<TProtection> hash = THash_RipeMD128::kClass.Create(nullptr);
  hash->CodeFile(source, dest, ActCalc);
  EXPECT_FALSE(std::filesystem::exists(dest));
  EXPECT_EQ(Hex(static_cast<THash&>(*hash).GetDigest(), 16), "c14a12199c66e4ba84636b0f69144c77");
}

TEST_F(ProtectionFileTest, MissingSourceIsAnError) {
  EXPECT_ANY_THROW(Cipher(TCipher_Rijndael::kClass, "x")->CodeFile((folder_ / "none").string(), "", ActEncode));
}

TEST(ProtectionTest, CodeTextUsesTheFormat) {
  auto encoder = Cipher(TCipher_Rijndael::kClass, "text");
  const std::string coded = encoder->CodeText("hello world", ActEncode, -1);
  EXPECT_TRUE(TStringFormat_MIME64::IsValid(coded.data(), static_cast<int32_t>(coded.size()), true));
  auto decoder = Cipher(TCipher_Rijndael::kClass, "text");
  EXPECT_EQ(decoder->CodeText(coded, ActDecode, -1), "hello world");
  const std::string hex = encoder->CodeText("hello world", ActEncode, 16);
  // The cipher keeps the length, so 11 bytes give 22 hex digits.
  EXPECT_EQ(hex.size(), 22u);
  EXPECT_EQ(decoder->CodeText(hex, ActDecode, 16), "hello world");
  EXPECT_EQ(encoder->CodeText("", ActEncode, 16), "");
  // Format 0 yields an empty text without an error, while 7, which is not registered, throws.
  EXPECT_EQ(encoder->CodeText("abc", ActEncode, 0), "");
  EXPECT_THROW(encoder->CodeText("abc", ActEncode, 7), EStringFormat);
}

TEST(ProtectionTest, CircularChainIsRefusedAndTheOldChainKept) {
  auto a = Cipher(TCipher_Rijndael::kClass, "a");
  auto b = Cipher(TCipher_Rijndael::kClass, "b", a);
  auto c = Cipher(TCipher_Rijndael::kClass, "c");
  // The chain is now b to a to c. Setting a on itself closes a loop of one, and setting b closes a
  // loop of two; as holders own what they chain, such a loop would never be freed.
  a->SetProtection(c);
  for (const auto& value : {std::shared_ptr<TProtection>(a), std::shared_ptr<TProtection>(b)}) {
    try {
      a->SetProtection(value);
      ADD_FAILURE() << "no error";
    } catch (const EProtection& error) {
      EXPECT_STREQ(error.what(), "Circular Protection detected, Protection Object is invalid.");
    }
    EXPECT_EQ(a->GetProtection(), c);
  }
  a->SetProtection(nullptr);
  EXPECT_EQ(a->GetProtection(), nullptr);
}

TEST(ProtectionTest, ChainedProtectionLivesAsLongAsItsHolder) {
  std::weak_ptr<TProtection> watch;
  std::shared_ptr<TCipher> outer;
  {
    std::shared_ptr<TProtection> inner = Cipher(TCipher_Rijndael::kClass, "inner");
    watch = inner;
    outer = Cipher(TCipher_Rijndael::kClass, "outer", inner);
  }
  // The local owner is gone here, so only the outer cipher can be keeping the inner one alive.
  EXPECT_FALSE(watch.expired());
  outer.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(ProtectionTest, WipeStartsFromRandomFeedback) {
  auto cipher = Cipher(TCipher_Rijndael::kClass, "w");
  std::string data(32, 'a');
  cipher->CodeWholeBuffer(data.data(), 32, ActWipe);
  EXPECT_NE(data, std::string(32, 'a'));
  // Afterwards the feedback was scrambled again, not reset.
  EXPECT_TRUE(cipher->HasFlag(TCipher::kInitialized));
}

TEST(CipherHelpersTest, XorCompareRandomAndSwap) {
  std::string a = "\x01\x02\x03";
  const std::string b = "\x03\x02\x01";
  // The output may be the first input itself: 01^03 = 02, 02^02 = 00, 03^01 = 02.
  XORBuffers(a.data(), b.data(), 3, a.data());
  EXPECT_EQ(Hex(a), "020002");
  EXPECT_EQ(CompareBytes("abc", "abc", 3), 0);
  EXPECT_EQ(CompareBytes("abd", "abc", 3), 1);
  // Bytes compare as unsigned; as signed chars 0xFF would be -1 and the difference 2, not -254.
  EXPECT_EQ(CompareBytes("\x01", "\xFF", 1), 1 - 255);

  // Seed 0 over one zero byte: low byte 0, then 0 * 134775813 + 1 = 1, top byte 0.
  std::string one(1, '\0');
  RndXORBuffer(0, one.data(), 1);
  EXPECT_EQ(Hex(one), "00");
  std::string two = "\x00\x00";
  // The literal ends at its first zero byte, so the string starts empty and resize supplies the
  // two zero bytes.
  two.resize(2);
  RndXORBuffer(0x12345678, two.data(), 2);
  uint32_t seed = 0x12345678;
  // With zero data the low byte of the seed stays as it is, so each step is seed * 134775813 + 1
  // modulo 2^32, and the output byte is the top one.
  seed = ((seed & 0xFFFFFF00u) | 0x78u) * 134775813u + 1u;
  const auto first = static_cast<uint8_t>(seed >> 24);
  seed = ((seed & 0xFFFFFF00u) | (seed & 0xFFu)) * 134775813u + 1u;
  EXPECT_EQ(static_cast<uint8_t>(two[0]), first);
  EXPECT_EQ(static_cast<uint8_t>(two[1]), static_cast<uint8_t>(seed >> 24));
  RndXORBuffer(1, nullptr, 5);  // nothing to do

  EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
  EXPECT_EQ(RotateLeft32(0x80000001u, 1), 3u);
  EXPECT_EQ(RotateRight32(3u, 1), 0x80000001u);
  EXPECT_EQ(IndexOfChar('c', "abc", 3), 2);
  EXPECT_EQ(IndexOfChar('c', "abc", 2), -1);
}

}  // namespace protection_test
}  // namespace roz
