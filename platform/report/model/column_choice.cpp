/*
 * Decides per row which of a column's two fields is printed, by testing the value of a third
 * field. The test reads texts as numbers where it can, so a zero stored as text counts like a
 * numeric zero.
 */
#include "platform/report/model/column_choice.h"

#include <string_view>

#include "platform/text/number_text.h"

namespace platform {

// " 0.00 " is not held, "abc" is; blanks alone and a value that is neither number nor text are
// not.
bool HoldsValue(const ReportValue& value) {
  if (const double* number = std::get_if<double>(&value)) return *number != 0;
  const std::string* text = std::get_if<std::string>(&value);
  if (text == nullptr) return false;
  const size_t first = text->find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  const size_t last = text->find_last_not_of(" \t");
  try {
    return TextToFloat(std::string_view(*text).substr(first, last - first + 1)) != 0;
  } catch (const std::exception&) {
    return true;  // a text that is no number is a value
  }
}

// The reference points into `column`, which must outlive it. An unknown "when" field or a row past
// the end selects `otherwise`.
const std::string& ChosenField(const ReportColumn& column, const ReportData& data, size_t row) {
  if (column.when.empty()) return column.field;
  const std::optional<size_t> when = data.ColumnIndex(column.when);
  const bool held = when && row < data.RowCount() && HoldsValue(data.Value(row, *when));
  return held ? column.field : column.otherwise;
}

std::vector<std::string> ColumnFields(const ReportColumn& column) {
  std::vector<std::string> fields{column.field};
  if (!column.when.empty()) fields.push_back(column.when);
  if (!column.otherwise.empty()) fields.push_back(column.otherwise);
  return fields;
}

}  // namespace platform
