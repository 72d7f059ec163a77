#include "platform/os/guid.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace platform {
namespace guid_test {

// The text form of a random (version 4) GUID, against a pattern where 'h'
// stands for an upper-case hex digit and 'v' for the variant digit 8, 9, A
// or B.
bool IsVersion4Text(std::string_view text) {
  constexpr std::string_view kForm = "{hhhhhhhh-hhhh-4hhh-vhhh-hhhhhhhhhhhh}";
  if (text.size() != kForm.size()) return false;
  for (size_t i = 0; i < kForm.size(); ++i) {
    const char c = text[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    const bool fits = kForm[i] == 'h'   ? hex
                      : kForm[i] == 'v' ? std::string_view("89AB").find(c) != std::string_view::npos
                                        : c == kForm[i];
    if (!fits) return false;
  }
  return true;
}

TEST(GuidTest, TextFormWritesTheFieldsAsNumbers) {
  Guid guid{0x0123ABCD, 0x4567, 0x89EF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  EXPECT_EQ(GuidToString(guid), "{0123ABCD-4567-89EF-0123-456789ABCDEF}");
  EXPECT_EQ(GuidToString(Guid{}), "{00000000-0000-0000-0000-000000000000}");
}

TEST(GuidTest, Version4FormTakesOnlyThatForm) {
  EXPECT_TRUE(IsVersion4Text("{0123ABCD-4567-49EF-A123-456789ABCDEF}"));
  for (const char* text : {
           "{0123ABCD-4567-89EF-A123-456789ABCDEF}",   // version 8
           "{0123ABCD-4567-49EF-C123-456789ABCDEF}",   // variant C
           "{0123abcd-4567-49EF-A123-456789ABCDEF}",   // lower case
           "{0123ABCG-4567-49EF-A123-456789ABCDEF}",   // not hex
           "{0123ABCD-4567-49EF-A123-456789ABCDEF",    // unclosed
           "{0123ABCD-4567-49EF-A123-456789ABCDEF}}",  // one more
           "{0123ABCD_4567-49EF-A123-456789ABCDEF}",   // separator
       }) {
    EXPECT_FALSE(IsVersion4Text(text)) << text;
  }
}

TEST(GuidTest, NewGuidsAreRandomVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string text = GuidToString(NewGuid());
    ASSERT_EQ(text.size(), 38u);
    ASSERT_TRUE(IsVersion4Text(text)) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace guid_test
}  // namespace platform
