#include "app/helpers/money_words.h"

#include <array>
#include <cmath>
#include <string_view>

#include "app/helpers/number_conversions.h"

namespace app {
namespace money_words {

constexpr std::array<std::string_view, 10> kDigits = {"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"};
// Unit k belongs to the digit k places left of the fen digit.
constexpr std::array<std::string_view, 15> kUnits = {"分", "角", "元", "拾", "佰", "仟", "万", "拾",
                                                     "佰", "仟", "亿", "拾", "佰", "仟", "万"};
constexpr std::string_view kZero = "零";
constexpr std::string_view kYi = "亿";
constexpr std::string_view kWan = "万";
constexpr std::string_view kYuan = "元";
constexpr std::string_view kFen = "分";
constexpr std::string_view kWhole = "整";
constexpr std::string_view kNegative = "负";

bool EndsWith(const std::string& text, std::string_view tail) { return text.ends_with(tail); }

void DropTrailingZero(std::string& text) {
  if (EndsWith(text, kZero)) text.resize(text.size() - kZero.size());
}

// The words of a fen count given as its decimal digits without leading
// zeros (at most 15 of them).
std::string FenWords(std::string_view fen) {
  std::string words;
  const size_t n = fen.size();
  for (size_t i = 0; i < n; ++i) {
    const int digit = fen[i] - '0';
    const std::string_view unit = kUnits[n - 1 - i];
    if (digit != 0) {
      words += kDigits[static_cast<size_t>(digit)];
      words += unit;
    } else if (unit == kYi || unit == kWan || unit == kYuan) {
      DropTrailingZero(words);
      if (EndsWith(words, kYi)) {
        if (unit == kYuan) words += kYuan;
        words += kZero;
      } else {
        words += unit;
        words += kZero;
      }
    } else if (unit == kFen) {
      DropTrailingZero(words);
      words += kWhole;
    } else if (!EndsWith(words, kZero)) {
      words += kZero;
    }
  }
  return words;
}

}  // namespace money_words

std::string MoneyToChineseWords(double amount) {
  using namespace money_words;
  // Far beyond the limit (or no number at all) there is nothing to round.
  if (!(std::fabs(amount) <= kMoneyWordsLimit * 2)) return "";
  // Rounded to the fen as the program shows amounts: the 15-digit decimal
  // the value shows, half away from zero. The fen count is then the digits
  // of that text, so 1.05 gives 105 although 1.05 × 100 is not exact in
  // binary.
  const std::string rounded = FormatFloat("0.00", amount);
  const bool negative = rounded.starts_with('-');
  std::string fen;
  for (char c : std::string_view(rounded).substr(negative ? 1 : 0)) {
    if (c == '.') continue;
    if (fen.empty() && c == '0') continue;
    fen += c;
  }
  if (fen.empty()) return "零元";  // "0.00" and "-0.00"
  if (fen.size() > kUnits.size()) return "";
  std::string words = FenWords(fen);
  return negative ? std::string(kNegative) + words : words;
}

}  // namespace app
