// XlsTable: what the .xls writer is given, a plain table of cells with the
// look of a grid (filled from the program's grid model by its caller).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class XlsAlign : uint8_t { General, Left, Center, Right };

// A number cell's value and the number format it is shown with ("0",
// "0.00"; empty for the general format).
struct XlsNumber {
  double value = 0;
  std::string format;
};

struct XlsCell {
  // UTF-8. A plain decimal text (number_cell.h) goes in as a number shown
  // with as many decimals as the text has; any other text stays text.
  std::string text;
  XlsAlign align = XlsAlign::General;
  bool bold = false;
  uint32_t font_color = 0x000000;  // RGB, 0xRRGGBB
  bool border = false;             // thin lines on all four sides
  bool wrap = false;
  // Set: a number cell, whose `text` (what a grid showed) is not written.
  std::optional<XlsNumber> number;
};

struct XlsTable {
  XlsTable() = default;
  XlsTable(int column_count, int row_count);

  // Resizes to the given counts; cells, widths and heights that stay keep
  // their values.
  void Resize(int column_count, int row_count);
  int ColumnCount() const { return columns_; }
  int RowCount() const { return rows_; }
  XlsCell& At(int col, int row) { return cells_[static_cast<size_t>(row) * columns_ + col]; }
  const XlsCell& At(int col, int row) const { return cells_[static_cast<size_t>(row) * columns_ + col]; }

  std::string sheet_name = "Sheet1";
  // Pixels per column; 0 hides the column, which the writer leaves out.
  // A negative width keeps the workbook's default.
  std::vector<int> column_widths;
  // Pixels per row; 0 or less keeps the default height.
  std::vector<int> row_heights;

 private:
  int columns_ = 0;
  int rows_ = 0;
  std::vector<XlsCell> cells_;
};

}  // namespace platform
