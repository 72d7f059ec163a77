// The password digest: RFC 1321's test suite, block-boundary lengths,
// input fed in pieces, and a Chinese password hashed in the engine code
// page (GBK), as files made by other copies of the program store it.
#include <gtest/gtest.h>

#include <string>

#include "app/settings/md5.h"
#include "app/settings/password.h"
#include "platform/text/code_page.h"

namespace app::md5_test {

std::string Hex(std::string_view bytes) { return Md5DigestToHex(Md5OfString(bytes)); }

TEST(Md5Test, DigestsOfKnownTexts) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      // RFC 1321, appendix A.5.
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // Around the padding boundaries: 55 bytes still take the length in
      // the same block, 56 need another; 64 fill one block exactly.
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.size());
    EXPECT_EQ(Hex(c.input), c.digest);
    // The same bytes fed in uneven pieces.
    for (size_t piece : {1u, 7u, 63u}) {
      Md5Context context;
      Md5Init(context);
      for (size_t at = 0; at < c.input.size(); at += piece) {
        const std::string part = c.input.substr(at, piece);
        Md5Update(context, reinterpret_cast<const uint8_t*>(part.data()), part.size());
      }
      Md5Digest digest;
      Md5Final(digest, context);
      EXPECT_EQ(Md5DigestToHex(digest), c.digest) << "pieces of " << piece;
    }
  }
}

TEST(Md5Test, FinalWipesTheState) {
  Md5Context context;
  Md5Init(context);
  Md5Update(context, reinterpret_cast<const uint8_t*>("secret"), 6);
  Md5Digest digest;
  Md5Final(digest, context);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&context);
  for (size_t i = 0; i < sizeof context; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(Md5Test, PasswordsAreHashedInTheEngineCodePage) {
  platform::SetEngineCodePage(platform::CodePage::Gbk);
  // "密码" in GBK.
  const std::string gbk_bytes = "\xC3\xDC\xC2\xEB";
  ASSERT_EQ(platform::EngineToUtf8(gbk_bytes), "密码");
  EXPECT_EQ(PasswordDigest("密码"), Hex(gbk_bytes));
  EXPECT_EQ(PasswordDigest("密码"), "d2293e30f0c964c5f6242486aa8a483c");
  EXPECT_EQ(PasswordDigest(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_TRUE(IsEmptyPasswordDigest(*PasswordDigest("")));
  // Blanks are part of the password.
  EXPECT_NE(PasswordDigest(" abc"), PasswordDigest("abc"));
  // GBK has no form for these: no digest, so never a match.
  for (const char* unusable : {"\xF0\x9F\x98\x80", "pass\xF0\x9F\x98\x80word", "\xE0\xB8\x81"}) {
    EXPECT_FALSE(PasswordDigest(unusable).has_value()) << unusable;
  }
}

}  // namespace app::md5_test
