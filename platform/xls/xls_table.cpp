/*
 * Keeps the table's cells in one vector, row after row, which Resize rebuilds because a new column
 * count shifts the cells' indexes.
 */
#include "platform/xls/xls_table.h"

#include <algorithm>
#include <stdexcept>

namespace platform {

XlsTable::XlsTable(int column_count, int row_count) { Resize(column_count, row_count); }

void XlsTable::Resize(int column_count, int row_count) {
  if (column_count < 0 || row_count < 0) throw std::invalid_argument("XlsTable: negative size");
  std::vector<XlsCell> cells(static_cast<size_t>(column_count) * row_count);
  for (int r = 0; r < std::min(rows_, row_count); ++r) {
    for (int c = 0; c < std::min(columns_, column_count); ++c) {
      // Going from 3 to 4 columns moves column 1, row 2 from index 7 to 9.
      cells[static_cast<size_t>(r) * column_count + c] = std::move(At(c, r));
    }
  }
  cells_ = std::move(cells);
  columns_ = column_count;
  rows_ = row_count;
  // New columns and rows get the default size.
  column_widths.resize(column_count, -1);
  row_heights.resize(row_count, 0);
}

}  // namespace platform
