// The one rule for a norm (and for the fixed cost, percentages and load
// typed beside it) wherever one enters: the specification grid, the
// import and the bulk commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app {

// kg per km; far above any cable, far below what the cost can overflow at
// with sane prices.
inline constexpr long double kMaxNorm = 1e9L;

// The trimmed text read as a norm: a finite decimal number (the strict
// reading: no thousands separator, no "1,5") from 0 to kMaxNorm. Nothing
// when it is not one. An empty text is no norm; callers that allow an
// empty cell test for it first.
std::optional<long double> ReadNorm(std::string_view text);

// Why a non-empty text is refused, for messages: "不是数字", "小于0" or
// "超过1000000000".
std::string NormRefusal(std::string_view text);

// The rule as the messages state it.
inline constexpr std::string_view kNormRuleText = "定额必须是0至1000000000之间的数字";

// The refusal of a non-empty text typed into a cost column of the
// specification grid (or set by its bulk commands), naming the column by
// its caption and the rule by what the column holds: "【铜】的值【-5】小于0，
// 定额必须是0至1000000000之间的数字。" for a norm, "【利润(%)】的值【1e10】
// 超过1000000000，利润(%)必须是0至1000000000之间的数字。" for the fixed
// cost, the percentages and the load. Empty when the text passes.
std::string CostCellRefusal(std::string_view caption, bool norm, std::string_view text);

}  // namespace app
