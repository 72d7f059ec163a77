// Placeholders in report item texts:
//   ${param:<name>}  a parameter        ${field:<name>}  a field of the current record
//   ${page}          the page number    ${pages}         the number of pages
// each with an optional ":<pattern>" (number_pattern.h) for numbers, for
// example "${param:总金额:0.00}" or "${param:总金额:金额格式}". Parameter and field names are separate
// (one name may be both). An unknown placeholder renders empty and adds a
// warning; "$" elsewhere is plain text.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/model/report_data.h"

namespace platform {

struct PlaceholderContext {
  const ReportData* data = nullptr;
  std::optional<size_t> record;  // the current record, if any
  int page = 1;
  int pages = 1;
};

// The text of a value: numbers in the general 15-digit form, or by the
// pattern when one is given (a text that reads as a number too).
std::string ValueText(const ReportValue& value, std::string_view pattern);

// The number pattern a template's pattern stands for with this data: a
// pattern name gives the data's pattern of that name (nothing when the data
// has none); any other pattern is itself.
std::optional<std::string> ResolvePattern(std::string_view pattern, const ReportData* data);

// Expands every placeholder; `where` names the item in warnings.
std::string ExpandPlaceholders(std::string_view text, const PlaceholderContext& context, std::string_view where,
                               std::set<std::string>& warnings);

// Checks the placeholders' syntax and patterns without data (a pattern name
// passes); an error text
// for the first fault, or empty.
std::string CheckPlaceholders(std::string_view text);

// The known placeholders of a text in order: kind "param", "field", "page"
// or "pages", the name (empty for the page kinds) and the pattern.
struct PlaceholderUse {
  std::string kind;
  std::string name;
  std::string pattern;
};
std::vector<PlaceholderUse> ListPlaceholders(std::string_view text);

}  // namespace platform
