// The status-bar hint: the pick's range, k = 0, and trimming.
#include "app/helpers/random_hint.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/app/helpers/helpers_fixture.h"

namespace app {
namespace random_hint_test {

using helpers_fixture::HelpersTest;

class RandomHintTest : public HelpersTest {};

TEST_F(RandomHintTest, PicksAHintByNumber) {
  // The upgrade's eight hints; one more with blanks around it.
  Exec("insert into lxfriendhint(finterid,fhint) values(9,:h)", {{"h", std::string("  \t第九条 \r\n")}});
  struct Row {
    int32_t k;
    const char* hint;
  };
  const Row rows[] = {
      {0, ""},  // no hint 0
      {1, "想以第一行内容批量更新固定成本吗？双击【固定成本】列标题"},
      {8, "您知道吗？报价单中的上下浮动，当输入正数时即上浮，输入负数时即下浮！"},
      {9, "第九条"},
  };
  for (const Row& row : rows) {
    int32_t asked = -1;
    EXPECT_EQ(GetRandomHint([&](int32_t n) {
                asked = n;
                return row.k;
              }),
              row.hint);
    EXPECT_EQ(asked, 9);
  }
  EXPECT_FALSE(Data().Query(QueryRole::Hint).Active());
}

TEST_F(RandomHintTest, ClockPickStaysInRange) {
  Exec("delete from lxfriendhint where finterid>2");
  const std::set<std::string> possible = {"", "想以第一行内容批量更新固定成本吗？双击【固定成本】列标题",
                                          "想以第一行内容批量更新利润吗？双击【利润】列标题"};
  std::set<std::string> seen;
  for (int i = 0; i < 60; ++i) {
    std::string hint = GetRandomHint();
    EXPECT_TRUE(possible.count(hint)) << hint;
    seen.insert(hint);
  }
  EXPECT_GE(seen.size(), 2u);  // 60 draws of three: all alike only by a fault
}

TEST_F(RandomHintTest, NoHintsGiveTheEmptyText) {
  Exec("delete from lxfriendhint");
  int32_t asked = -1;
  EXPECT_EQ(GetRandomHint([&](int32_t n) {
              asked = n;
              return n;
            }),
            "");
  EXPECT_EQ(asked, 0);
}

}  // namespace random_hint_test
}  // namespace app
