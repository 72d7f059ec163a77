/*
 * Checks MD4, RIPEMD-128 and RIPEMD-256 against known digests, then against themselves when one
 * message arrives in different pieces. A test creates an object from a hash class record and runs
 * Initialize, its Update calls and Finish, in that order, before it reads GetDigest. The one-shot
 * path through Digest is the reference that byte-wise and split updates must match. Later tests
 * fix the behaviour for empty updates, updates after Finish, and destruction.
 */
#include <gtest/gtest.h>

#include <new>

#include "engine/core/crypto/hash_md4.h"
#include "engine/core/crypto/hash_ripemd.h"
#include "tests/core/crypto/cipher_test_support.h"

namespace roz {
namespace hash_test {

using test::Hex;
using test::Pattern;

// Runs the message through a fresh object in a single Update and returns the digest as lowercase
// hex, the form the expected strings use. The length goes in as a signed 32-bit count, so messages
// must stay below 2 GiB.
std::string Digest(const THashClass& hash_class, const std::string& message) {
  auto hash = hash_class.Create(nullptr);
  hash->Initialize();
  hash->Update(message.data(), static_cast<int32_t>(message.size()));
  hash->Finish();
  return Hex(hash->GetDigest(), static_cast<size_t>(hash->DigestSize()));
}

struct PublishedDigest {
  const THashClass* hash_class;
  std::string message;
  std::string digest;
};

// The algorithm authors' vectors (RIPEMD) and RFC 1320's (MD4).
TEST(HashTest, PublishedDigests) {
  // Eighty bytes fill one 64-byte block and leave 16 over, so this message tests the step from a
  // whole block to a padded one; the shorter vectors each fit in a single padded block.
  const std::string digits = "1234567890";
  std::string eighty;
  for (int i = 0; i < 8; ++i) eighty += digits;
  const PublishedDigest cases[] = {
      {&THash_MD4::kClass, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {&THash_MD4::kClass, "a", "bde52cb31de33e46245e05fbdbd6fb24"},
      {&THash_MD4::kClass, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {&THash_MD4::kClass, "message digest", "d9130a8164549fe818874806e1c7014b"},
      {&THash_MD4::kClass, "abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
      {&THash_MD4::kClass, eighty, "e33b4ddc9c38f2199c3e7b164fcc0536"},
      {&THash_RipeMD128::kClass, "", "cdf26213a150dc3ecb610f18f6b38b46"},
      {&THash_RipeMD128::kClass, "a", "86be7afa339d0fc7cfc785e72f578d33"},
      {&THash_RipeMD128::kClass, "abc", "c14a12199c66e4ba84636b0f69144c77"},
      {&THash_RipeMD128::kClass, "message digest", "9e327b3d6e523062afc1132d7df9d1b8"},
      {&THash_RipeMD128::kClass, "abcdefghijklmnopqrstuvwxyz", "fd2aa607f71dc8f510714922b371834e"},
      {&THash_RipeMD128::kClass, eighty, "3f45ef194732c2dbb2c4a2c769795fa3"},
      {&THash_RipeMD256::kClass, "", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
      {&THash_RipeMD256::kClass, "a", "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
      {&THash_RipeMD256::kClass, "abc", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
      {&THash_RipeMD256::kClass, "message digest",
       "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
      {&THash_RipeMD256::kClass, "abcdefghijklmnopqrstuvwxyz",
       "649d3034751ea216776bf9a18acc81bc7896118a5197968782dd1fd97d8d5133"},
      {&THash_RipeMD256::kClass, eighty, "06fdcc7a409548aaf91368c06a6275b553e3f099bf0ea4edfd6778df89a890dd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Digest(*c.hash_class, c.message), c.digest) << c.hash_class->ClassName << " \"" << c.message << '"';
  }
}

TEST(HashTest, DigestSizes) {
  EXPECT_EQ(THash_MD4::kClass.DigestSize, 16);
  EXPECT_EQ(THash_RipeMD128::kClass.DigestSize, 16);
  EXPECT_EQ(THash_RipeMD256::kClass.DigestSize, 32);
  EXPECT_EQ(THash_RipeMD256::kClass.Create(nullptr)->DigestSize(), 32);
}

const THashClass* const kAllHashes[] = {&THash_MD4::kClass, &THash_RipeMD128::kClass, &THash_RipeMD256::kClass};

// 55 bytes pad in one block, 56 need a second; 64 is a whole block.
TEST(HashTest, PaddingBoundaries) {
  for (const THashClass* hash_class : kAllHashes) {
    // Padding adds a 0x80 byte and an 8-byte length: 55 + 9 = 64 fits exactly, 56 + 9 = 65 spills
    // over. 119 and 120 repeat that edge one block later, since 119 + 9 = 128.
    for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u}) {
      // Byte-wise updates take the buffering path, one update the direct path.
      const std::string message = Pattern(length);
      auto hash = hash_class->Create(nullptr);
      hash->Initialize();
      for (char c : message) hash->Update(&c, 1);
      hash->Finish();
      EXPECT_EQ(Hex(hash->GetDigest(), static_cast<size_t>(hash->DigestSize())), Digest(*hash_class, message))
          << hash_class->ClassName << ' ' << length;
    }
  }
}

TEST(HashTest, PublishedDigestsAtPaddingBoundaries) {
  // 56 bytes of the RIPEMD authors' "abcdbcde..." message: padding needs a
  // second block.
  const std::string message = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  ASSERT_EQ(message.size(), 56u);
  EXPECT_EQ(Digest(THash_RipeMD128::kClass, message), "a1aa0689d0fafa2ddc22e88b49133a06");
  EXPECT_EQ(Digest(THash_RipeMD256::kClass, message),
            "3843045583aac6c8c8d9128573e7a9809afb2a0f34ccc36ea9e72f16f6368e3f");
  // 62 bytes, one short of a block.
  const std::string alphanumeric = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  EXPECT_EQ(Digest(THash_MD4::kClass, alphanumeric), "043f8582f241db351ce627e153e7f0e4");
  EXPECT_EQ(Digest(THash_RipeMD128::kClass, alphanumeric), "d1e959eb179c911faea4624c60c5c702");
}

TEST(HashTest, SplittingTheMessageAnywhereGivesTheSameDigest) {
  const std::string message = Pattern(150, 7);
  for (const THashClass* hash_class : kAllHashes) {
    const std::string whole = Digest(*hash_class, message);
    // One object serves the whole loop, so each Initialize must also clear what the previous round
    // left in the count, buffer and chaining words.
    auto hash = hash_class->Create(nullptr);
    for (size_t first = 0; first <= message.size(); ++first) {
      // The second cut starts equal to the first, which makes the middle update empty. With first
      // = 0 the opening update is empty too, and the second cut runs 0, 13, 26 up to 143; with
      // first = 150 the last two are empty.
      for (size_t second = first; second <= message.size(); second += 13) {
        hash->Initialize();
        hash->Update(message.data(), static_cast<int32_t>(first));
        hash->Update(message.data() + first, static_cast<int32_t>(second - first));
        hash->Update(message.data() + second, static_cast<int32_t>(message.size() - second));
        hash->Finish();
        ASSERT_EQ(Hex(hash->GetDigest(), static_cast<size_t>(hash->DigestSize())), whole)
            << hash_class->ClassName << ' ' << first << ' ' << second;
      }
    }
  }
}

TEST(HashTest, UpdateWithNoBytesDoesNothing) {
  auto hash = THash_RipeMD128::kClass.Create(nullptr);
  hash->Initialize();
  hash->Update("abc", 3);
  hash->Update("zzz", 0);
  // A negative count must be ignored like zero, not converted to a huge unsigned length; the
  // result is still the published digest of "abc".
  hash->Update("zzz", -5);
  hash->Finish();
  EXPECT_EQ(Hex(hash->GetDigest(), 16), "c14a12199c66e4ba84636b0f69144c77");
}

// Finish leaves the count and chaining words; a further Update continues
// from the finished state (the padding block became part of the message).
TEST(HashTest, UpdateAfterFinishContinuesFromThatState) {
  auto continued = THash_RipeMD128::kClass.Create(nullptr);
  continued->Initialize();
  continued->Update("abc", 3);
  continued->Finish();
  continued->Update("def", 3);
  continued->Finish();

  auto fresh = THash_RipeMD128::kClass.Create(nullptr);
  fresh->Initialize();
  fresh->Update("abcdef", 6);
  fresh->Finish();
  // Equal digests would mean that Finish had undone its padding. The second Finish covers "abc",
  // its padding and then "def".
  EXPECT_NE(Hex(continued->GetDigest(), 16), Hex(fresh->GetDigest(), 16));

  // The same continuation from a second object agrees.
  auto again = THash_RipeMD128::kClass.Create(nullptr);
  again->Initialize();
  again->Update("abc", 3);
  again->Finish();
  again->Update("def", 3);
  again->Finish();
  EXPECT_EQ(Hex(continued->GetDigest(), 16), Hex(again->GetDigest(), 16));
}

TEST(HashTest, DestroyZeroesTheDigest) {
  // Placement new keeps the storage alive after the destructor has run, so the bytes can still be
  // read; with an ordinary object that read would touch released memory.
  alignas(THash_RipeMD256) unsigned char storage[sizeof(THash_RipeMD256)];
  auto* hash = new (storage) THash_RipeMD256();
  hash->Initialize();
  hash->Update("secret", 6);
  hash->Finish();
  const uint8_t* digest = hash->GetDigest();
  // The offset is taken while the object lives. The assertion below then confirms that the digest
  // lies inside the object, which keeps the final loop within the storage.
  const auto offset = static_cast<size_t>(digest - storage);
  ASSERT_LT(offset + 32, sizeof(storage));
  hash->~THash_RipeMD256();
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(storage[offset + i], 0) << i;
}

}  // namespace hash_test
}  // namespace roz
