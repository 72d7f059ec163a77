// XlsReader: the one wrapper of FreeXL. Opens a workbook (BIFF5 or BIFF8
// in a compound file), lists its sheets and reads one sheet's cells as
// text with their kind.
//
// Cell texts: text as stored; integers in decimal; doubles in the general
// 15-digit form (FloatToText); dates "yyyy-mm-dd", date-times
// "yyyy-mm-dd hh:nn:ss", times "hh:nn:ss". A formula gives its cached
// result (formula_results.h): a number, a text, a Boolean ("TRUE",
// "FALSE") or an error value ("#DIV/0!" ...); a formula without one is an
// Error cell reading kXlsNoResultText, so that no calculated value is
// lost without a word.
//
// A text cell of no characters reads as an empty cell: FreeXL opens no
// workbook holding one, so such a workbook is read through a mended copy
// (empty_text_mend.h).
//
// FreeXL (1.0.6) misreads a shared string that spans more than two
// records (over 8221 characters; our writer never splits shorter ones so):
// it either gives no workbook (XlsError -2 here) or a cut text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/file.h"
#include "platform/xls/formula_results.h"
#include "platform/xls/xls_error.h"

namespace platform {

enum class XlsCellKind { Empty, Integer, Number, Text, Date, DateTime, Time, Boolean, Error };

// The text of a formula cell whose workbook holds no calculated result.
inline constexpr std::string_view kXlsNoResultText = "#无计算结果";

// True for the texts of Error cells: a formula's error value or
// kXlsNoResultText.
bool IsXlsErrorText(std::string_view text);

struct XlsCellValue {
  XlsCellKind kind = XlsCellKind::Empty;
  std::string text;  // UTF-8
};

// Least and greatest row and column holding a value (not empty and, for
// text, not blank); `empty` when the sheet holds none.
struct XlsUsedRange {
  bool empty = true;
  uint32_t first_row = 0;
  uint32_t last_row = 0;
  uint32_t first_column = 0;
  uint32_t last_column = 0;
};

// A workbook protected by a password (its sheets cannot be read).
inline constexpr int kXlsEncrypted = 2;

class XlsReader {
 public:
  // Throws XlsError with FreeXL's code (for example -1: file not found,
  // -7: not a compound file, -17: no workbook stream).
  explicit XlsReader(const std::string& path);
  XlsReader(const XlsReader&) = delete;
  XlsReader& operator=(const XlsReader&) = delete;
  ~XlsReader();

  // The worksheets' names in workbook order.
  const std::vector<std::string>& SheetNames() const { return sheet_names_; }

  // Makes sheet `index` (from 0) the one that the calls below read.
  void SelectSheet(int index);
  int SelectedSheet() const { return selected_; }
  // The selected sheet's size as its DIMENSIONS record gives it: cells
  // exist at rows < RowCount() and columns < ColumnCount().
  uint32_t RowCount() const { return rows_; }
  uint32_t ColumnCount() const { return columns_; }

  XlsCellValue Cell(uint32_t row, uint32_t column) const;
  XlsUsedRange UsedRange() const;

 private:
  struct Closer {
    void operator()(const void* handle) const noexcept;
  };
  // FreeXL's handle of a mended copy of the workbook, or null.
  const void* OpenMended();

  std::string path_;
  // The mended copy FreeXL reads, when it needs one; closed after the handle.
  File mended_copy_;
  std::unique_ptr<const void, Closer> handle_;
  std::vector<std::string> sheet_names_;
  int selected_ = -1;
  uint32_t rows_ = 0;
  uint32_t columns_ = 0;
  FormulaResults formulas_;
};

}  // namespace platform
