/*
 * Checks that a generated name is the prefix followed by an upper-case GUID in braces, and that
 * 1000 names made in a row all differ.
 */
#include "engine/core/containers/unique_name.h"

#include <gtest/gtest.h>

#include <set>

namespace roz {
namespace unique_name_test {

TEST(GenerateUniqueNameTest, PrefixThenABracedGuid) {
  std::string name;
  GenerateUniqueName("TEMPORARY_INDEX_", name);
  ASSERT_EQ(name.size(), 16u + 38u);
  EXPECT_EQ(name.substr(0, 16), "TEMPORARY_INDEX_");
  EXPECT_EQ(name[16], '{');
  EXPECT_EQ(name.back(), '}');
  // After the brace come groups of 8, 4, 4, 4 and 12 digits, so the first hyphen is at 1 + 8 = 9.
  for (size_t i : {16u + 9u, 16u + 14u, 16u + 19u, 16u + 24u}) EXPECT_EQ(name[i], '-') << name;
  for (char c : name.substr(17, 36)) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << name;
}

TEST(GenerateUniqueNameTest, NamesDoNotRepeat) {
  std::set<std::string> names;
  std::string name;
  for (int i = 0; i < 1000; ++i) {
    GenerateUniqueName("T", name);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 1000u);
}

}  // namespace unique_name_test
}  // namespace roz
