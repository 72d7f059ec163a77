// How the SQL probes print a result: a header of field names, one line per
// row with the values separated by tabs, then "rows <n>". Values print as
// FormatSqlValue (sql_value.h) prints them.
#pragma once

#include <cstdint>
#include <string>

namespace roz {
class TABSDataSet;
}

namespace probe {

std::string ResultValueText(roz::TABSDataSet& dataset, int32_t field_index);
// Prints the open dataset from its first record.
void PrintResult(roz::TABSDataSet& dataset);

}  // namespace probe
