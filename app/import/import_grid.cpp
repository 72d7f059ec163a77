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

}  // namespace import_grid

ImportCells::ImportCells(int col_count, int row_count)
    : cols(col_count), rows(static_cast<size_t>(row_count), std::vector<std::string>(static_cast<size_t>(col_count))) {}

ImportCells ReadUsedRange(const platform::XlsReader& reader) {
  const platform::XlsUsedRange range = reader.UsedRange();
  if (range.empty) return ImportCells(2, 2);
  ImportCells cells(static_cast<int>(range.last_column - range.first_column + 1),
                    static_cast<int>(range.last_row - range.first_row + 1));
  for (int r = 0; r < cells.RowCount(); ++r) {
    for (int c = 0; c < cells.cols; ++c) {
      platform::XlsCellValue value =
          reader.Cell(range.first_row + static_cast<uint32_t>(r), range.first_column + static_cast<uint32_t>(c));
      if (value.kind != platform::XlsCellKind::Empty) cells.At(c, r) = std::move(value.text);
    }
  }
  return cells;
}

void DeleteEmptyRowsCols(ImportCells& cells) {
  // Rows: a row of data (from 1) stays when any cell from column 1 holds text.
  std::vector<std::vector<std::string>> kept_rows;
  kept_rows.reserve(cells.rows.size());
  for (int r = 0; r < cells.RowCount(); ++r) {
    auto& row = cells.rows[static_cast<size_t>(r)];
    const bool keep = r == 0 || std::any_of(row.begin() + std::min<std::ptrdiff_t>(1, std::ssize(row)), row.end(),
                                            [](const std::string& text) { return !import_grid::Blank(text); });
    if (keep) kept_rows.push_back(std::move(row));
  }
  // Removing rows one by one from the last stops at two rows: the only data
  // row left is cleared instead.
  if (cells.RowCount() >= 2 && kept_rows.size() == 1) {
    kept_rows.emplace_back(static_cast<size_t>(cells.cols));
  }
  cells.rows = std::move(kept_rows);

  // Columns, over the rows that stayed.
  std::vector<bool> keep(static_cast<size_t>(cells.cols), false);
  if (cells.cols > 0) keep[0] = true;
  for (int r = 1; r < cells.RowCount(); ++r) {
    for (int c = 1; c < cells.cols; ++c) {
      if (!keep[static_cast<size_t>(c)] && !import_grid::Blank(cells.At(c, r))) keep[static_cast<size_t>(c)] = true;
    }
  }
  const int kept_cols = static_cast<int>(std::count(keep.begin(), keep.end(), true));
  if (kept_cols == cells.cols) return;
  const bool clear_one = cells.cols >= 2 && kept_cols == 1;
  for (auto& row : cells.rows) {
    size_t out = 0;
    for (size_t c = 0; c < row.size(); ++c) {
      if (!keep[c]) continue;
      if (out != c) row[out] = std::move(row[c]);
      ++out;
    }
    row.resize(out);
    if (clear_one) row.emplace_back();
  }
  cells.cols = clear_one ? 2 : kept_cols;
}

void ShiftImportGrid(ImportCells& cells) {
  for (auto& row : cells.rows) row.insert(row.begin(), 2, std::string());
  cells.cols += 2;
  cells.rows.insert(cells.rows.begin(), 2, std::vector<std::string>(static_cast<size_t>(cells.cols)));
}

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
      if (text.empty()) continue;
      grid.SetCell(c, r, text);
      // A formula without a usable result shows red at once.
      if (platform::IsXlsErrorText(text)) grid.SetCellFontColor(c, r, TfrmImport::kCellMark);
    }
  }
  NumberImportGrid(grid);
}

void NumberImportGrid(platform::GridModel& grid) {
  platform::GridModel::UpdateScope update(grid);
  grid.SetColWidth(0, TfrmImport::kNumberColWidth);
  grid.Renumber();
  for (int c = 1; c < grid.ColCount(); ++c) grid.SetCell(c, 0, std::to_string(c));
  if (grid.ColCount() > 1) grid.SetCell(1, 0, "规格");
}

}  // namespace app
