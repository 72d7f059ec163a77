// How the SQL probes print a result: a header of field names, one line per
// row with the values separated by tabs, then "rows <n>".
//
//   NULL                      NULL
//   text                      UTF-8, with \\, \t, \r and \n escaped
//   integers                  decimal
//   SINGLE FLOAT EXTENDED CURRENCY  the shortest text that reads back
//   DATE TIME DATETIME        yyyy-mm-dd, hh:nn:ss, both separated by a blank
//   LOGICAL                   true or false
//   BLOB GRAPHIC BYTES VARBYTES  BLOB:<lowercase hex>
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
