// Capital Chinese money texts: the zero rules inside the 万 and 亿 groups,
// rounding to the fen first, negative amounts, the limit, and what is no
// amount.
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

TEST(MoneyWordsTest, RoundsToTheFenFirst) {
  struct Row {
    double amount;
    const char* text;
  };
  const Row rows[] = {
      {1.005, "壹元零壹分"},  // the shown decimal 1.005, half away from zero
      {1.004, "壹元整"},
      {0.001, "零元"},  // rounds to nothing
      {0.005, "壹分"},
      {1e-300, "零元"},
      {std::numeric_limits<double>::denorm_min(), "零元"},
      {99.999, "壹佰元整"},  // the carry runs through every digit
      {1009.996, "壹仟零壹拾元整"},
      {123.454999, "壹佰贰拾叁元肆角伍分"},
      // the sums of a quote: 0.1 + 0.2 is not 0.3 in binary
      {0.1 + 0.2, "叁角整"},
      {1010.0000000001, "壹仟零壹拾元整"},
      // still within the limit once rounded
      {9999999999999.992, "玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分"},
      {std::nextafter(kMoneyWordsLimit, 1e300), "玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分"},
  };
  for (const Row& row : rows) EXPECT_EQ(MoneyToChineseWords(row.amount), row.text) << row.amount;
}

TEST(MoneyWordsTest, NegativeAmountsAreWrittenWithFu) {
  struct Row {
    double amount;
    const char* text;
  };
  const Row rows[] = {
      {-0.01, "负壹分"},
      {-1, "负壹元整"},
      {-1010, "负壹仟零壹拾元整"},
      {-123.45, "负壹佰贰拾叁元肆角伍分"},
      {-20000.08, "负贰万元零捌分"},
      {-1.005, "负壹元零壹分"},  // rounded on the magnitude
      {-0.004, "零元"},          // "-0.00" is zero, without a sign
      {-kMoneyWordsLimit, "负玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分"},
  };
  for (const Row& row : rows) EXPECT_EQ(MoneyToChineseWords(row.amount), row.text) << row.amount;
}

TEST(MoneyWordsTest, WhatIsNoAmountGivesTheEmptyText) {
  const double amounts[] = {
      9999999999999.998,  // rounds past the limit
      -9999999999999.998,
      10000000000000.0,
      -10000000000000.0,
      1e300,
      -1e300,
      std::numeric_limits<double>::max(),
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(),
  };
  for (double amount : amounts) EXPECT_EQ(MoneyToChineseWords(amount), "") << amount;
}

}  // namespace money_words_test
}  // namespace app
