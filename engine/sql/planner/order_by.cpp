/*
 * Turns ORDER BY entries into two semicolon-separated column lists, all sort columns and the
 * descending ones among them, and sets them on the operator once every entry is resolved. An
 * unknown column throws before the operator's sort list is touched.
 */
#include "engine/sql/planner/order_by.h"

#include <charconv>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/sql/operators/algebra_operator_base.h"

namespace roz {

namespace {

// A column number as written: an optional sign and digits only.
bool ColumnNumber(const std::string& text, int32_t& number) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  // The whole text must be consumed: "2" gives 2, while "2a" stops early and "99999999999"
  // overflows, so both are looked up as names.
  const auto [end, error] = std::from_chars(first, last, number);
  return error == std::errc() && end == last;
}

}  // namespace

void ApplyOrderBy(TABSAO& op, std::span<const TABSSortSpecification> sort_specification) {
  if (sort_specification.empty()) return;
  std::string fields;
  std::string descending;
  for (const TABSSortSpecification& entry : sort_specification) {
    std::string name = entry.FieldName;
    int32_t number = 0;
    // A qualified entry is always a name, even if it is all digits.
    if (entry.TableName.empty() && ColumnNumber(entry.FieldName, number)) {
      // GetOrderByFieldName checks both ends and reports the number as
      // written.
      name = op.GetOrderByFieldName(number - 1);
    }
    std::vector<int32_t> found;
    const int32_t count = op.FindFields(name, entry.TableName,
                                        {.SkipHidden = false, .KeepHidden = false, .Unhide = !op.IsGroupBy, .PreferDisplayName = true},
                                        &found);
    if (count == 0 || found.empty()) {
      throw EABSException(30195, "Column '%s' from ORDER BY clause not found", {name});
    }
    // When several columns match, the first one found is used.
    const std::string column = op.GetFieldName(found.front(), true);
    fields += (fields.empty() ? "" : ";") + column;
    // For "b DESC, a" the lists become "b;a" and "b".
    if (entry.Descending) descending += (descending.empty() ? "" : ";") + column;
  }
  // ORDER BY always compares case-sensitively.
  op.SetSortSpecification(fields, descending, "");
}

}  // namespace roz
