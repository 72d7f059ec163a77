// An amount as the capital Chinese money text of printed quotes.
#pragma once

#include <string>

namespace app {

// The amount rounded to the fen first (FormatFloat "0.00"), then in capital
// digits with 元, 角 and 分 ("壹佰贰拾叁元肆角伍分"; "壹拾元整" when there
// are no fen; "零元" for an amount that rounds to 0). A negative amount is
// "负" and the words of its absolute value. Beyond kMoneyWordsLimit either
// way (after rounding), and for what is not a number, the empty text.
std::string MoneyToChineseWords(double amount);

inline constexpr double kMoneyWordsLimit = 9999999999999.99;

}  // namespace app
