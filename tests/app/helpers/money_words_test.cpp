// Capital Chinese money texts: the zero rules inside the 万 and 亿 groups,
// the limit, and what is not an amount of fen.
#include "app/helpers/money_words.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace app {
namespace money_words_test {

TEST(MoneyWordsTest, Amounts) {
  struct Row {
    double amount;
    const char* text;
  };
  const Row rows[] = {
      {0, "零元"},
      {-0.0, "零元"},
      {10, "壹拾元整"},
      {1010, "壹仟零壹拾元整"},
      {10.30, "壹拾元零叁角整"},
      {1.05, "壹元零伍分"},
      {0.50, "伍角整"},
      {0.01, "壹分"},
      {0.07, "柒分"},
      {123.45, "壹佰贰拾叁元肆角伍分"},
      {20000.08, "贰万元零捌分"},
      {100000000, "壹亿元整"},
      // zeros inside the 万 group
      {10001, "壹万零壹元整"},
      {100000, "壹拾万元整"},
      {1000010, "壹佰万零壹拾元整"},
      {100010000, "壹亿零壹万元整"},
      // zeros inside the 亿 group, and a whole empty 万 group after it
      {100000001, "壹亿零壹元整"},
      {100000000000, "壹仟亿元整"},
      {1000000000000, "壹万亿元整"},
      {1234567890123.45, "壹万贰仟叁佰肆拾伍亿陆仟柒佰捌拾玖万零壹佰贰拾叁元肆角伍分"},
      // the limit is still converted
      {kMoneyWordsLimit, "玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分"},
  };
  for (const Row& row : rows) EXPECT_EQ(MoneyToChineseWords(row.amount), row.text) << row.amount;
}

TEST(MoneyWordsTest, WhatIsNoAmountGivesTheEmptyText) {
  const double amounts[] = {
      std::nextafter(kMoneyWordsLimit, 1e300),  // just past the limit
      10000000000000.0,
      1e300,
      -0.01,
      -1,
      1.005,    // a third decimal
      0.001,    // below one fen
      1e-300,
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::denorm_min(),
  };
  for (double amount : amounts) EXPECT_EQ(MoneyToChineseWords(amount), "") << amount;
}

}  // namespace money_words_test
}  // namespace app
