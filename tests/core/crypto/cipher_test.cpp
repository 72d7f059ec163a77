/*
 * Checks what a cipher object does around its block function: the modes that code whole buffers,
 * the set-up of keys and vectors, and the list of registered classes. EncodeBuffer and
 * DecodeBuffer start from Feedback and leave it changed for the next call, so tests that compare
 * two results use separate objects keyed alike. Vector holds the start value that ResetFeedback
 * returns to. Area takes copies of these internal buffers for comparison before and after a call.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/crypto/cipher_errors.h"
#include "engine/core/crypto/cipher_class_list.h"
#include "engine/core/crypto/cipher_des.h"
#include "engine/core/crypto/cipher_rijndael.h"
#include "engine/core/crypto/cipher_square.h"
#include "engine/core/crypto/hash_ripemd.h"
#include "tests/core/crypto/cipher_test_support.h"

namespace roz {
namespace cipher_test {

using test::Hex;
using test::Pattern;

// Returns a copy, so a value taken before a call stays as it was while the cipher goes on changing
// its buffer. The size is passed because the bytes may include zeros.
std::string Area(const uint8_t* bytes, int32_t size) { return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size)); }

// Ciphers with 16-, 8- and 24-byte blocks, keyed from a password.
std::unique_ptr<TCipher> KeyedCipher(const TCipherClass& cipher_class, uint8_t mode) {
  // Creation with a password already sets the key and vector, so only the mode remains to be
  // chosen before the first buffer.
  auto cipher = cipher_class.Create("password", nullptr);
  cipher->Mode = mode;
  return cipher;
}

const TCipherClass* const kBlockSizes[] = {&TCipher_Rijndael::kClass, &TCipher_1DES::kClass, &TCipher_3TDES::kClass};

// For a block of n bytes this gives nothing, one byte, the lengths around one block, three blocks
// with a 5-byte tail, and two long buffers. For n = 8 that is 0, 1, 7, 8, 9, 29, 4096 and 4097.
// With 24-byte blocks even 4096 has a tail, of 16 bytes.
std::vector<int32_t> Lengths(int32_t n) { return {0, 1, n - 1, n, n + 1, 3 * n + 5, 4096, 4097}; }

TEST(CipherModeTest, ModesZeroToThreeRoundTripInPlace) {
  for (const TCipherClass* cipher_class : kBlockSizes) {
    // The loop relies on the mode constants being consecutive numbers in this order.
    for (uint8_t mode = ModeXorFeedback; mode <= ModeOFB8; ++mode) {
      for (int32_t length : Lengths(cipher_class->Context.BufSize)) {
        const std::string plain = Pattern(static_cast<size_t>(length), static_cast<uint32_t>(length + mode));
        // Two objects are needed because encoding moves Feedback on, and the decoder has to begin
        // from the same start value as the encoder did.
        auto encoder = KeyedCipher(*cipher_class, mode);
        auto decoder = KeyedCipher(*cipher_class, mode);
        std::string data = plain;
        encoder->EncodeBuffer(data.data(), data.data(), length);
        // A single byte can encode to itself by chance, so only longer data must differ.
        if (length > 1) {
          EXPECT_NE(data, plain);
        }
        decoder->DecodeBuffer(data.data(), data.data(), length);
        EXPECT_EQ(Hex(data), Hex(plain)) << cipher_class->ClassName << " mode " << int(mode) << " length " << length;
        // Both sides end with the same feedback, ready for the next buffer.
        EXPECT_EQ(Hex(Area(encoder->Feedback(), encoder->BufSize())), Hex(Area(decoder->Feedback(), decoder->BufSize())));
      }
    }
  }
}

TEST(CipherModeTest, ModesZeroToThreeCodeIntoASeparateBuffer) {
  for (uint8_t mode = ModeXorFeedback; mode <= ModeOFB8; ++mode) {
    // 53 bytes are three 16-byte blocks and a tail of 5, so the tail also has to be right when
    // source and destination differ.
    const std::string plain = Pattern(53, mode);
    auto in_place = KeyedCipher(TCipher_Rijndael::kClass, mode);
    auto separate = KeyedCipher(TCipher_Rijndael::kClass, mode);
    std::string a = plain;
    std::string b(plain.size(), '\0');
    in_place->EncodeBuffer(a.data(), a.data(), 53);
    separate->EncodeBuffer(plain.data(), b.data(), 53);
    EXPECT_EQ(Hex(a), Hex(b)) << int(mode);
    std::string back(plain.size(), '\0');
    auto decoder = KeyedCipher(TCipher_Rijndael::kClass, mode);
    decoder->DecodeBuffer(b.data(), back.data(), 53);
    EXPECT_EQ(Hex(back), Hex(plain)) << int(mode);
  }
}

// Mode 0 by its definition: D := E(S xor F), F := D xor F per block; the
// tail is S xor E(F) and F becomes E(F) xor F.
TEST(CipherModeTest, ModeZeroTailIsCodedAsAKeyStream) {
  for (const TCipherClass* cipher_class : kBlockSizes) {
    auto cipher = KeyedCipher(*cipher_class, ModeXorFeedback);
    const int32_t n = cipher->BufSize();
    const std::string plain = Pattern(static_cast<size_t>(n) + 3, 4);
    // The expected result is worked out from this copy, block by block, while the cipher's own
    // Feedback waits for the EncodeBuffer call below. EncodeBlock must therefore leave Feedback
    // alone.
    std::string f = Area(cipher->Feedback(), n);

    std::string block(static_cast<size_t>(n), '\0');
    for (int32_t i = 0; i < n; ++i) block[i] = static_cast<char>(plain[i] ^ f[i]);
    cipher->EncodeBlock(block.data());
    std::string expected = block;
    // The new feedback mixes the cipher text with the old feedback, so it has to be computed after
    // the block is encoded and before f is used for the tail.
    for (int32_t i = 0; i < n; ++i) f[i] = static_cast<char>(block[i] ^ f[i]);
    std::string stream = f;
    cipher->EncodeBlock(stream.data());
    // Only the first 3 bytes of the key stream meet the tail, so the output is as long as the
    // input and needs no padding.
    for (int32_t i = 0; i < 3; ++i) expected.push_back(static_cast<char>(plain[n + i] ^ stream[i]));
    // Feedback takes the whole enciphered block, although the tail used just 3 bytes of it.
    for (int32_t i = 0; i < n; ++i) f[i] = static_cast<char>(stream[i] ^ f[i]);

    std::string data = plain;
    cipher->EncodeBuffer(data.data(), data.data(), n + 3);
    EXPECT_EQ(Hex(data), Hex(expected)) << cipher_class->ClassName;
    EXPECT_EQ(Hex(Area(cipher->Feedback(), n)), Hex(f)) << cipher_class->ClassName;
  }
}

TEST(CipherModeTest, MacModesWriteNothingAndLeaveTheMacInFeedback) {
  for (const TCipherClass* cipher_class : kBlockSizes) {
    for (uint8_t mode = ModeXorFeedbackMAC; mode <= ModeCFB8MAC; ++mode) {
      for (int32_t length : Lengths(cipher_class->Context.BufSize)) {
        // With no data Feedback stays at its start value, and the check below that it moved would
        // fail.
        if (length == 0) continue;
        const std::string plain = Pattern(static_cast<size_t>(length), 5);
        auto cipher = KeyedCipher(*cipher_class, mode);
        const std::string start = Area(cipher->Feedback(), cipher->BufSize());
        // The filler makes a write visible: a MAC mode that stored any output would replace some
        // of the x characters.
        std::string dest(static_cast<size_t>(length), 'x');
        cipher->EncodeBuffer(plain.data(), dest.data(), length);
        EXPECT_EQ(dest, std::string(static_cast<size_t>(length), 'x'));
        const std::string mac = Area(cipher->Feedback(), cipher->BufSize());
        EXPECT_NE(mac, start) << cipher_class->ClassName << " mode " << int(mode) << " length " << length;

        // Deciphering computes the same MAC; another message gives another.
        auto again = KeyedCipher(*cipher_class, mode);
        again->DecodeBuffer(plain.data(), dest.data(), length);
        EXPECT_EQ(Hex(Area(again->Feedback(), again->BufSize())), Hex(mac));
      }
    }
  }
}

TEST(CipherModeTest, MacsDependOnTheMessage) {
  for (uint8_t mode = ModeXorFeedbackMAC; mode <= ModeCFB8MAC; ++mode) {
    std::string message = Pattern(40, 8);
    auto first = KeyedCipher(TCipher_Rijndael::kClass, mode);
    // Source and destination are the same string, yet the message is still intact for the second
    // cipher because these modes write nothing.
    first->EncodeBuffer(message.data(), message.data(), 32);
    // One bit changes in the first of two blocks, so the difference has to carry through the
    // second block to reach the final MAC.
    message[5] ^= 1;
    auto second = KeyedCipher(TCipher_Rijndael::kClass, mode);
    second->EncodeBuffer(message.data(), message.data(), 32);
    EXPECT_NE(Hex(Area(first->Feedback(), 16)), Hex(Area(second->Feedback(), 16))) << int(mode);
  }
}

TEST(CipherModeTest, EcbCodesWholeBlocksAndCopiesTheTail) {
  auto cipher = KeyedCipher(TCipher_Rijndael::kClass, ModeECB);
  // 37 bytes are two blocks of 16 and a tail of 5, which begins at offset 32.
  const std::string plain = Pattern(37, 6);
  std::string data(37, '\0');
  cipher->EncodeBuffer(plain.data(), data.data(), 37);
  std::string first = plain.substr(0, 16);
  cipher->EncodeBlock(first.data());
  EXPECT_EQ(Hex(data.substr(0, 16)), Hex(first));
  // The tail comes out as plain text, so in this mode the last size mod 16 bytes are not
  // enciphered.
  EXPECT_EQ(data.substr(32), plain.substr(32));
  cipher->DecodeBuffer(data.data(), data.data(), 37);
  EXPECT_EQ(Hex(data), Hex(plain));
}

TEST(CipherModeTest, SizeZeroChangesNothing) {
  for (uint8_t mode = 0; mode <= ModeCFB8MAC; ++mode) {
    auto cipher = KeyedCipher(TCipher_Rijndael::kClass, mode);
    cipher->EncodeBuffer("abc", nullptr, 0);  // the source is not touched either
    const std::string feedback = Area(cipher->Feedback(), 16);
    std::string data = "unchanged";
    cipher->EncodeBuffer(data.data(), data.data(), 0);
    cipher->DecodeBuffer(data.data(), data.data(), 0);
    EXPECT_EQ(data, "unchanged");
    EXPECT_EQ(Area(cipher->Feedback(), 16), feedback) << int(mode);
  }
}

TEST(CipherModeTest, ModesAboveSevenCodeNothing) {
  // 8 is the first number after the known modes. The call returns without an error, so a wrong
  // mode shows itself only by data that has not changed.
  auto cipher = KeyedCipher(TCipher_Rijndael::kClass, 8);
  std::string data = Pattern(40);
  const std::string feedback = Area(cipher->Feedback(), 16);
  cipher->EncodeBuffer(data.data(), data.data(), 40);
  EXPECT_EQ(data, Pattern(40));
  EXPECT_EQ(Area(cipher->Feedback(), 16), feedback);
}

TEST(CipherModeTest, TwoCallsInARowChainThroughFeedback) {
  for (uint8_t mode = ModeXorFeedback; mode <= ModeOFB8; ++mode) {
    // 40 bytes end 8 bytes into a third block, so each call finishes with a tail.
    const std::string plain = Pattern(40, 9);
    auto chained = KeyedCipher(TCipher_Rijndael::kClass, mode);
    std::string first = plain;
    std::string second = plain;
    chained->EncodeBuffer(first.data(), first.data(), 40);
    chained->EncodeBuffer(second.data(), second.data(), 40);
    EXPECT_NE(first, second) << int(mode);

    // One call over both halves equals two calls for whole blocks.
    auto whole = KeyedCipher(TCipher_Rijndael::kClass, mode);
    std::string both = plain + plain;
    whole->EncodeBuffer(both.data(), both.data(), 80);
    // From ModeCFB8 up, the output does not depend on where the calls divide the data, even in the
    // middle of a block. In the lower modes the division matters: bytes 32 to 39 are a tail in the
    // first call but part of a full block in the single call, so nothing is compared.
    if (mode >= ModeCFB8) {
      EXPECT_EQ(Hex(both), Hex(first + second)) << int(mode);
    }

    // ResetFeedback starts the message over without a new key schedule.
    chained->ResetFeedback();
    std::string again = plain;
    chained->EncodeBuffer(again.data(), again.data(), 40);
    EXPECT_EQ(Hex(again), Hex(first)) << int(mode);
  }
}

// --- key set-up ---

TEST(CipherKeyTest, NilIVectorEnciphersTheAllOnesBlock) {
  TCipher_Rijndael cipher;
  cipher.InitKey("secret", nullptr);
  TCipher_Rijndael reference;
  // The key is derived by hand here: the password goes through the default hash, and its 32-byte
  // digest is given to Init as a raw key.
  auto hash = THash_RipeMD256::kClass.Create(nullptr);
  hash->Initialize();
  hash->Update("secret", 6);
  hash->Finish();
  reference.Init(hash->GetDigest(), 32, nullptr);
  std::string ones(16, '\xFF');
  // Encoding the all-ones block under the same key gives what InitKey must have stored, both as
  // Vector and as the first Feedback.
  reference.EncodeBlock(ones.data());
  EXPECT_EQ(Hex(Area(cipher.Vector(), 16)), Hex(ones));
  EXPECT_EQ(Hex(Area(cipher.Feedback(), 16)), Hex(ones));
  EXPECT_TRUE(cipher.HasFlag(TCipher::kKeyFromPassword));
  EXPECT_TRUE(cipher.HasFlag(TCipher::kInitialized));
}

TEST(CipherKeyTest, OwnVectorAsIVectorKeepsTheAllOnesBlock) {
  TCipher_Rijndael cipher;
  // This is the other way to choose the start value. The pointer is not null, so no enciphering
  // takes place and the vector does not depend on the password.
  cipher.InitKey("secret", cipher.Vector());
  EXPECT_EQ(Area(cipher.Vector(), 16), std::string(16, '\xFF'));
  EXPECT_EQ(Area(cipher.Feedback(), 16), std::string(16, '\xFF'));
}

TEST(CipherKeyTest, ExplicitIVectorIsCopied) {
  TCipher_Square cipher;
  const std::string vector = Pattern(16, 2);
  // The vector must supply a full block, 16 bytes for this class, while the key may be as short as
  // one byte.
  cipher.Init("k", 1, vector.data());
  EXPECT_EQ(Area(cipher.Vector(), 16), vector);
  EXPECT_EQ(Area(cipher.Feedback(), 16), vector);
  // Init with raw bytes marks the cipher as initialized but not as keyed from a password. Only
  // InitKey sets both flags.
  EXPECT_FALSE(cipher.HasFlag(TCipher::kKeyFromPassword));
  EXPECT_TRUE(cipher.HasFlag(TCipher::kInitialized));
}

// The key is the first KeySize digest bytes; the hash object's digest is
// enciphered afterwards so the plain key does not stay in it.
TEST(CipherKeyTest, KeyIsTheDigestCutAtKeySize) {
  auto digest = THash_RipeMD256::kClass.Create(nullptr);
  digest->Initialize();
  digest->Update("pass", 4);
  digest->Finish();
  // Copied now to be compared later with the digest left in the cipher's hash object.
  const std::string plain_digest = Area(digest->GetDigest(), 32);

  TCipher_1DES cipher;
  cipher.InitKey("pass", cipher.Vector());
  TCipher_1DES reference;
  // The first 8 of the 32 digest bytes are the whole key for single DES. Equal blocks below show
  // that InitKey cuts at the same place.
  reference.Init(plain_digest.data(), 8, reference.Vector());
  std::string a = Pattern(8);
  std::string b = a;
  cipher.EncodeBlock(a.data());
  reference.EncodeBlock(b.data());
  EXPECT_EQ(Hex(a), Hex(b));
  EXPECT_NE(Area(cipher.GetHash().GetDigest(), 32), plain_digest);
  // Feedback is back at the vector after the digest was enciphered.
  EXPECT_EQ(Area(cipher.Feedback(), 8), Area(cipher.Vector(), 8));
}

TEST(CipherKeyTest, EmptyPasswordKeysWithTheDigestOfNothing) {
  TCipher_Rijndael cipher;
  cipher.InitKey("", cipher.Vector());
  auto digest = THash_RipeMD256::kClass.Create(nullptr);
  digest->Initialize();
  // Finish follows Initialize with no Update between them, which gives the digest of an empty
  // message.
  digest->Finish();
  TCipher_Rijndael reference;
  reference.Init(digest->GetDigest(), 32, reference.Vector());
  std::string a(16, '\0');
  std::string b(16, '\0');
  cipher.EncodeBlock(a.data());
  reference.EncodeBlock(b.data());
  EXPECT_EQ(Hex(a), Hex(b));
  EXPECT_TRUE(cipher.HasFlag(TCipher::kInitialized));
}

TEST(CipherKeyTest, CreationWithAPasswordSetsAKey) {
  auto with = TCipher_Rijndael::kClass.Create("pw", nullptr);
  TCipher_Rijndael later;
  later.InitKey("pw", nullptr);
  EXPECT_TRUE(with->HasFlag(TCipher::kInitialized));
  // The vector was enciphered under the key, so equal vectors show that creation with a password
  // does the same work as InitKey with a null vector.
  EXPECT_EQ(Hex(Area(with->Vector(), 16)), Hex(Area(later.Vector(), 16)));
}

TEST(CipherKeyTest, NotInitialisedErrorNamesTheClass) {
  struct Case {
    std::unique_ptr<TCipher> cipher;
    std::string message;
  };
  // An empty password at creation sets no key, so these ciphers must refuse to code. The message
  // carries the name of the concrete class.
  Case cases[] = {
      {TCipher_Rijndael::kClass.Create({}, nullptr), "TCipher_Rijndael is not initialized call Init() or InitKey() before."},
      {TCipher_3TDES::kClass.Create({}, nullptr), "TCipher_3TDES is not initialized call Init() or InitKey() before."},
  };
  // Taken by reference because a case owns its cipher through a unique_ptr and cannot be copied.
  for (auto& c : cases) {
    std::string data = "data";
    // The three entry points are tried in turn, and each must raise before it touches the data,
    // which is checked after the loop.
    for (int call = 0; call < 3; ++call) {
      try {
        if (call == 0) c.cipher->EncodeBuffer(data.data(), data.data(), 4);
        if (call == 1) c.cipher->DecodeBuffer(data.data(), data.data(), 4);
        if (call == 2) c.cipher->CodeWholeBuffer(data.data(), 4, ActEncode);
        // Reached only if the call returned without raising.
        ADD_FAILURE() << "no error from call " << call;
      } catch (const ECipherException& error) {
        EXPECT_EQ(error.ErrorCode(), 3);
        EXPECT_EQ(std::string(error.what()), c.message);
      }
    }
    EXPECT_EQ(data, "data");
  }
}

TEST(CipherKeyTest, WipeBuffersLeavesOnesZerosAndNoKey) {
  TCipher_Rijndael cipher;
  cipher.InitKey("x", nullptr);
  cipher.WipeBuffers();
  EXPECT_EQ(cipher.Flags() & 3, 0);
  EXPECT_EQ(Area(cipher.Vector(), 16), std::string(16, '\xFF'));
  EXPECT_EQ(Area(cipher.Feedback(), 16), std::string(16, '\xFF'));
  EXPECT_EQ(Area(cipher.Buffer(), 16), std::string(16, '\0'));
  EXPECT_EQ(Area(cipher.User(), 480), std::string(480, '\0'));
  std::string data = "abc";
  // After a wipe the cipher behaves like one that was never keyed: it raises until Init or InitKey
  // is called again.
  EXPECT_THROW(cipher.EncodeBuffer(data.data(), data.data(), 3), ECipherException);
}

TEST(CipherKeyTest, ResetFeedbackKeepsTheLastFeedbackInBuffer) {
  auto cipher = KeyedCipher(TCipher_Rijndael::kClass, ModeXorFeedback);
  std::string data = Pattern(16);
  cipher->EncodeBuffer(data.data(), data.data(), 16);
  // Copied before the reset, which overwrites Feedback with Vector. Afterwards the old value can
  // be read only from Buffer, so a caller who wants it has to take it from there.
  const std::string last = Area(cipher->Feedback(), 16);
  cipher->ResetFeedback();
  EXPECT_EQ(Area(cipher->Buffer(), 16), last);
  EXPECT_EQ(Area(cipher->Feedback(), 16), Area(cipher->Vector(), 16));
}

TEST(CipherKeyTest, HashClassDefaultsToRipeMD256) {
  TCipher_Rijndael cipher;
  EXPECT_EQ(&cipher.HashClass(), &THash_RipeMD256::kClass);
  cipher.SetHashClass(&THash_RipeMD128::kClass);
  // The hash object has to follow the class: one kept from an earlier setting would report the
  // wrong digest size.
  EXPECT_EQ(cipher.GetHash().DigestSize(), 16);
  // Null does not mean having no hash. It brings back the default, whose digest is 32 bytes.
  cipher.SetHashClass(nullptr);
  EXPECT_EQ(&cipher.HashClass(), &THash_RipeMD256::kClass);
  EXPECT_EQ(cipher.GetHash().DigestSize(), 32);
}

TEST(CipherClassListTest, RijndaelIsRegisteredAndEntriesAreReplaced) {
  auto list = CipherClassList();
  ASSERT_FALSE(list.empty());
  // An entry's text is a name and a description joined by an equals sign. The description is empty
  // here, and the sign stays.
  EXPECT_EQ(list[0].Text, "Rijndael=");
  EXPECT_EQ(list[0].Class, &TCipher_Rijndael::kClass);

  EXPECT_FALSE(RegisterCipherClass(nullptr, "x", "y"));
  // A blank name is accepted. The next call registers the same class again, and its spaces around
  // TDES are trimmed.
  EXPECT_TRUE(RegisterCipherClass(&TCipher_3TDES::kClass, "  ", "Triple DES"));
  EXPECT_TRUE(RegisterCipherClass(&TCipher_3TDES::kClass, " TDES ", "three blocks"));
  list = CipherClassList();
  // Counting the matches shows that the second registration replaced the first entry and did not
  // add another.
  int found = 0;
  for (const auto& entry : list) {
    if (entry.Class == &TCipher_3TDES::kClass) {
      ++found;
      EXPECT_EQ(entry.Text, "TDES=three blocks");
    }
  }
  EXPECT_EQ(found, 1);
}

}  // namespace cipher_test
}  // namespace roz
