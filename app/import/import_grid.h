// The import grid in memory: a sheet's used range read into a table of
// texts, the tidying passes over it, and the one fill of the form's grid.
//
// After loading, the grid reads: row 0 the running column numbers (cell
// (1, 0) "规格"), column 0 the running row numbers, row 1 from column 2 the
// material names, column 1 from row 2 the specifications, the norms from
// row 2 and column 2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class GridModel;
class XlsReader;
}  // namespace platform

namespace app {

// Rows of cell texts; every row has the same number of cells. `booleans`
// has the same shape and marks the cells that held a Boolean ("TRUE",
// "FALSE"), which their text cannot tell from a typed word.
struct ImportCells {
  int cols = 0;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::vector<bool>> booleans;

  ImportCells() = default;
  ImportCells(int col_count, int row_count);
  int RowCount() const { return static_cast<int>(rows.size()); }
  const std::string& At(int col, int row) const { return rows[static_cast<size_t>(row)][static_cast<size_t>(col)]; }
  std::string& At(int col, int row) { return rows[static_cast<size_t>(row)][static_cast<size_t>(col)]; }
  bool IsBoolean(int col, int row) const {
    return static_cast<size_t>(row) < booleans.size() && booleans[static_cast<size_t>(row)][static_cast<size_t>(col)];
  }
};

// The tag FillImportGrid gives a cell that held a Boolean.
inline constexpr int32_t kBooleanCellTag = 1;

// The selected sheet's used range, its first used cell at (0, 0), texts as
// the reader gives them; a sheet without a used cell gives 2 x 2 empty
// cells.
ImportCells ReadUsedRange(const platform::XlsReader& reader);

// Drops every row (from 1) whose cells of columns 1 .. last are blank after
// trimming, then every column (from 1) whose cells of rows 1 .. last are;
// the only data row or column left is cleared rather than removed. Row 0
// and column 0 are never tested. One compaction per pass.
void DeleteEmptyRowsCols(ImportCells& cells);

// Two empty rows and columns in front: the data then start at row 2 and
// column 2.
void ShiftImportGrid(ImportCells& cells);

// The load's passes: DeleteEmptyRowsCols, ShiftImportGrid and
// DeleteEmptyRowsCols again.
void TidyImportCells(ImportCells& cells);

// Replaces the grid's cells, properties and size by `cells`, then numbers
// it (NumberImportGrid); one update for the whole fill. A Boolean cell
// gets the tag kBooleanCellTag.
void FillImportGrid(platform::GridModel& grid, const ImportCells& cells);

// Column 0 width 35, running numbers in column 0 and row 0, "规格" in
// cell (1, 0).
void NumberImportGrid(platform::GridModel& grid);

}  // namespace app
