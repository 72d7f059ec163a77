/*
 * Turns typed text into a norm or into the words of its refusal. ReadNorm and NormRefusal both go
 * through Parse and test the same two bounds, so a changed bound must change in both;
 * CostCellRefusal wraps NormRefusal's reason in the caption and the rule.
 */
#include "app/cost/norm_rule.h"

#include <cmath>
#include <exception>

#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"

namespace app {

namespace norm_rule {

std::optional<long double> Parse(std::string_view text) {
  try {
    const long double value = StrToFloat(Trim(text));
    // A NaN would slip past both range tests of the callers, since its comparisons are false, so
    // it has to stop here.
    if (std::isfinite(value)) return value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace norm_rule

std::optional<long double> ReadNorm(std::string_view text) {
  const std::optional<long double> value = norm_rule::Parse(text);
  if (!value || *value < 0 || *value > kMaxNorm) return std::nullopt;
  return value;
}

std::string NormRefusal(std::string_view text) {
  const std::optional<long double> value = norm_rule::Parse(text);
  if (!value) return "不是数字";
  if (*value < 0) return "小于0";
  if (*value > kMaxNorm) return "超过1000000000";
  return {};
}

std::string CostCellRefusal(std::string_view caption, bool norm, std::string_view text) {
  const std::string_view trimmed = Trim(text);
  const std::string reason = NormRefusal(trimmed);
  if (reason.empty()) return {};
  // The norm's rule text with the column's caption in place of "定额".
  constexpr std::string_view kNormWord = "定额";
  // substr counts bytes, so this works only while kNormRuleText begins with exactly kNormWord.
  const std::string rule =
      norm ? std::string(kNormRuleText) : std::string(caption) + std::string(kNormRuleText.substr(kNormWord.size()));
  return "【" + std::string(caption) + "】的值【" + std::string(trimmed) + "】" + reason + "，" + rule + "。";
}

}  // namespace app
