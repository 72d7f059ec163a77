/*
 * Writes an open dataset to stdout as tab-separated text, moving its cursor from the first record
 * to the end. PrintResult gets each cell from ResultValueText, which reads the current record and
 * can also serve other row printers.
 */
#include "tests/probe/result_printer.h"

#include <iostream>

#include "engine/core/values/variant.h"
#include "engine/datasets/dataset/dataset.h"
#include "platform/db/field.h"
#include "tests/probe/sql_value.h"

namespace probe {

std::string ResultValueText(roz::TABSDataSet& dataset, int32_t field_index) {
  // Through the engine value, so query results print exactly as plan rows do.
  roz::TABSVariant value;
  // Field numbers start at 1 and this index at 0, so field number 3 is read as 2.
  dataset.GetFieldValue(value, dataset.Fields(field_index).FieldNo() - 1, roz::TFieldNumbering::Visible);
  return FormatSqlValue(value);
}

void PrintResult(roz::TABSDataSet& dataset) {
  for (int32_t i = 0; i < dataset.FieldCount(); ++i) std::cout << (i > 0 ? "\t" : "") << dataset.Fields(i).FieldName();
  std::cout << '\n';
  int64_t rows = 0;
  for (dataset.MoveFirst(); !dataset.Eof(); dataset.MoveNext()) {
    for (int32_t i = 0; i < dataset.FieldCount(); ++i) std::cout << (i > 0 ? "\t" : "") << ResultValueText(dataset, i);
    std::cout << '\n';
    ++rows;
  }
  std::cout << "rows " << rows << '\n';
}

}  // namespace probe
