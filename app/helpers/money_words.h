// An amount as the capital Chinese money text of printed quotes.
#pragma once

#include <string>

namespace app {

// The amount in capital digits with 元, 角 and 分 ("壹佰贰拾叁元肆角伍分";
// "壹拾元整" when there are no fen; "零元" for 0). Amounts from 0 up to
// kMoneyWordsLimit with at most two decimals; anything else (negative,
// larger, more decimals, not a number) gives the empty text.
std::string MoneyToChineseWords(double amount);

inline constexpr double kMoneyWordsLimit = 9999999999999.99;

}  // namespace app
