// Which field a detail column prints on a row: its "field", or, for a
// column with "when", the field the row's "when" value chooses.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/report/model/report_data.h"
#include "platform/report/model/report_template.h"

namespace platform {

// A value counts as held when it is not empty and, as a number (or a text
// that reads as one), not zero.
bool HoldsValue(const ReportValue& value);

// The name of the field the column prints on `row` (empty: nothing).
const std::string& ChosenField(const ReportColumn& column, const ReportData& data, size_t row);

// The fields a column names, for the warnings of unknown ones.
std::vector<std::string> ColumnFields(const ReportColumn& column);

}  // namespace platform
