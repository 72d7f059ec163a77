// The consumption table of each standard.
#include "app/helpers/consume_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace app {
namespace consume_table_test {

// Checks that GetConsumeTableName writes the right table name into its string argument for
// standards 1 to 5 and leaves the string unchanged for the other numbers tried.
TEST(ConsumeTableTest, StandardsOneToFiveHaveTables) {
  const char* names[] = {"lxConsume", "lxConsume2", "lxConsume3", "lxConsume4", "lxConsume5"};
  for (int32_t standard = 1; standard <= 5; ++standard) {
    std::string name = "kept";
    GetConsumeTableName(standard, name);
    EXPECT_EQ(name, names[standard - 1]);
  }
}

TEST(ConsumeTableTest, OtherNumbersLeaveTheNameAlone) {
  // 0 and 6 lie just outside the range; the two extremes would expose overflowing index
  // arithmetic.
  for (int32_t standard : {0, -1, 6, 10, INT32_MIN, INT32_MAX}) {
    std::string name = "lxConsume3";
    GetConsumeTableName(standard, name);
    EXPECT_EQ(name, "lxConsume3") << standard;
  }
}

}  // namespace consume_table_test
}  // namespace app
