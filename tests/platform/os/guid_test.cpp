#include "platform/os/guid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace platform {
namespace guid_test {

TEST(GuidTest, TextFormWritesTheFieldsAsNumbers) {
  Guid guid{0x0123ABCD, 0x4567, 0x89EF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  EXPECT_EQ(GuidToString(guid), "{0123ABCD-4567-89EF-0123-456789ABCDEF}");
  EXPECT_EQ(GuidToString(Guid{}), "{00000000-0000-0000-0000-000000000000}");
}

TEST(GuidTest, NewGuidsAreRandomVersion4) {
  const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string text = GuidToString(NewGuid());
    ASSERT_EQ(text.size(), 38u);
    ASSERT_TRUE(std::regex_match(text, form)) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace guid_test
}  // namespace platform
