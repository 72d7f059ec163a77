/*
 * Turns a sheet's used range into a table of texts with a parallel table of Boolean marks, drops
 * blank rows and columns, and writes the rest to a grid with running numbers. ReadUsedRange
 * produces the cells, TidyImportCells reshapes them in place, and FillImportGrid copies them out
 * and ends with NumberImportGrid. Texts, marks and the column count must keep one shape through
 * the passes, since the later steps index them by the same row and column.
 */
#include "app/import/import_grid.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "app/helpers/trim.h"
#include "app/import/import_form.h"
#include "platform/ui/grid/grid_model.h"
#include "platform/xls/xls_reader.h"

namespace app {

namespace import_grid {

bool Blank(const std::string& text) { return Trim(text).empty(); }

// Keeps the rows and, in each, the cells that `keep_rows` and `keep_cols`
// mark, in order; one move per cell.
template <typename Cell>
void Compact(std::vector<std::vector<Cell>>& table, const std::vector<bool>& keep_rows,
             const std::vector<bool>& keep_cols) {
  // Both mark lists are read without a bounds check, so they must cover the table's rows and its
  // longest row.
  std::vector<std::vector<Cell>> kept;
  kept.reserve(table.size());
  for (size_t r = 0; r < table.size(); ++r) {
    if (!keep_rows[r]) continue;
    std::vector<Cell>& row = table[r];
    std::vector<Cell> cells;
    cells.reserve(row.size());
    for (size_t c = 0; c < row.size(); ++c) {
      if (keep_cols[c]) cells.push_back(std::move(row[c]));
    }
    kept.push_back(std::move(cells));
  }
  table = std::move(kept);
}

// Pads every row with `cols` cells and the table with rows to `row_count`.
template <typename Cell>
void Pad(std::vector<std::vector<Cell>>& table, size_t row_count, size_t cols) {
  // resize cuts as well as grows; cells it adds are empty texts or false marks.
  table.resize(row_count);
  for (auto& row : table) row.resize(cols);
}

}  // namespace import_grid

ImportCells::ImportCells(int col_count, int row_count)
    : cols(col_count),
      rows(static_cast<size_t>(row_count), std::vector<std::string>(static_cast<size_t>(col_count))),
      booleans(static_cast<size_t>(row_count), std::vector<bool>(static_cast<size_t>(col_count))) {}

ImportCells ReadUsedRange(const platform::XlsReader& reader) {
  const platform::XlsUsedRange range = reader.UsedRange();
  if (range.empty) return ImportCells(2, 2);
  // Both bounds are inclusive, hence the + 1: rows 2 to 5 make 4 rows.
  ImportCells cells(static_cast<int>(range.last_column - range.first_column + 1),
                    static_cast<int>(range.last_row - range.first_row + 1));
  for (int r = 0; r < cells.RowCount(); ++r) {
    for (int c = 0; c < cells.cols; ++c) {
      platform::XlsCellValue value =
          reader.Cell(range.first_row + static_cast<uint32_t>(r), range.first_column + static_cast<uint32_t>(c));
      if (value.kind == platform::XlsCellKind::Boolean) {
        cells.booleans[static_cast<size_t>(r)][static_cast<size_t>(c)] = true;
      }
      // The text is moved out last, after the kind has been read; an empty cell keeps the empty
      // string from the constructor.
      if (value.kind != platform::XlsCellKind::Empty) cells.At(c, r) = std::move(value.text);
    }
  }
  return cells;
}

// Example: rows ("", "A", "B"), ("S1", "5", ""), ("S2", "", "") become ("", "A"), ("S1", "5"). Row
// 2 has text only in column 0 and column 2 only in row 0, and neither position counts as data.
void DeleteEmptyRowsCols(ImportCells& cells) {
  const size_t row_count = cells.rows.size();
  const size_t col_count = static_cast<size_t>(cells.cols);
  // Compact walks the marks with the same keep lists as the texts, so their row counts must agree
  // first.
  if (cells.booleans.size() != row_count) import_grid::Pad(cells.booleans, row_count, col_count);
  // Rows: a row of data (from 1) stays when any cell from column 1 holds text.
  std::vector<bool> keep_rows(row_count, false);
  for (size_t r = 0; r < row_count; ++r) {
    const auto& row = cells.rows[r];
    // The min keeps the start iterator within a row that has no cells.
    keep_rows[r] = r == 0 || std::any_of(row.begin() + std::min<std::ptrdiff_t>(1, std::ssize(row)), row.end(),
                                         [](const std::string& text) { return !import_grid::Blank(text); });
  }
  // Columns, over the rows that stay.
  std::vector<bool> keep_cols(col_count, false);
  if (col_count > 0) keep_cols[0] = true;
  for (size_t r = 1; r < row_count; ++r) {
    // A dropped row is blank from column 1 on, so skipping it cannot lose a column.
    if (!keep_rows[r]) continue;
    for (size_t c = 1; c < col_count; ++c) {
      if (!keep_cols[c] && !import_grid::Blank(cells.rows[r][c])) keep_cols[c] = true;
    }
  }
  const size_t kept_rows = static_cast<size_t>(std::count(keep_rows.begin(), keep_rows.end(), true));
  const size_t kept_cols = static_cast<size_t>(std::count(keep_cols.begin(), keep_cols.end(), true));
  if (kept_rows == row_count && kept_cols == col_count) return;
  import_grid::Compact(cells.rows, keep_rows, keep_cols);
  import_grid::Compact(cells.booleans, keep_rows, keep_cols);
  // Removing rows or columns one by one from the last stops at two: the
  // only data row or column left is cleared instead.
  const size_t rows_after = row_count >= 2 && kept_rows == 1 ? 2 : kept_rows;
  // With 5 columns and no data, only column 0 is kept; the count becomes 2 and Pad adds a blank
  // column 1. A table that had one column stays at one.
  const size_t cols_after = col_count >= 2 && kept_cols == 1 ? 2 : kept_cols;
  import_grid::Pad(cells.rows, rows_after, cols_after);
  import_grid::Pad(cells.booleans, rows_after, cols_after);
  cells.cols = static_cast<int>(cols_after);
}

void ShiftImportGrid(ImportCells& cells) {
  if (cells.booleans.size() != cells.rows.size()) {
    import_grid::Pad(cells.booleans, cells.rows.size(), static_cast<size_t>(cells.cols));
  }
  for (auto& row : cells.rows) row.insert(row.begin(), 2, std::string());
  for (auto& row : cells.booleans) row.insert(row.begin(), 2, false);
  // Raised before the new rows are built, because they take their width from it.
  cells.cols += 2;
  cells.rows.insert(cells.rows.begin(), 2, std::vector<std::string>(static_cast<size_t>(cells.cols)));
  cells.booleans.insert(cells.booleans.begin(), 2, std::vector<bool>(static_cast<size_t>(cells.cols)));
}

// The first pass never tests the sheet's own first row and column, as they sit at index 0. The
// shift moves them to index 2, so the second pass can drop them if blank. It also drops the blank
// row 1 and column 1 just inserted, which leaves the sheet's first row and column at index 1. The
// shift and the minimum of two guarantee that front() exists below.
void TidyImportCells(ImportCells& cells) {
  DeleteEmptyRowsCols(cells);
  ShiftImportGrid(cells);
  DeleteEmptyRowsCols(cells);
  // Row 0 and column 0 hold the running numbers, nothing of the sheet.
  for (std::string& text : cells.rows.front()) text.clear();
  for (auto& row : cells.rows) row.front().clear();
}

void FillImportGrid(platform::GridModel& grid, const ImportCells& cells) {
  platform::GridModel::UpdateScope update(grid);
  grid.Clear();
  grid.SetColCount(cells.cols);
  grid.SetRowCount(cells.RowCount());
  for (int r = 0; r < cells.RowCount(); ++r) {
    for (int c = 0; c < cells.cols; ++c) {
      const std::string& text = cells.At(c, r);
      // Skipping empty cells relies on the Clear above; tags and colours therefore go only to
      // cells with text.
      if (text.empty()) continue;
      grid.SetCell(c, r, text);
      if (cells.IsBoolean(c, r)) grid.SetCellTag(c, r, kBooleanCellTag);
      // A formula without a usable result shows red at once.
      if (platform::IsXlsErrorText(text)) grid.SetCellFontColor(c, r, TfrmImport::kCellMark);
    }
  }
  // Comes last because it writes over row 0 and column 0.
  NumberImportGrid(grid);
}

void NumberImportGrid(platform::GridModel& grid) {
  platform::GridModel::UpdateScope update(grid);
  grid.SetColWidth(0, TfrmImport::kNumberColWidth);
  grid.Renumber();
  for (int c = 1; c < grid.ColCount(); ++c) grid.SetCell(c, 0, std::to_string(c));
  // Has to follow the loop, which has just put "1" in this cell.
  if (grid.ColCount() > 1) grid.SetCell(1, 0, "规格");
}

}  // namespace app
