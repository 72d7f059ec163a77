// QuoteLine: one row of lxquote as typed values, each field empty, a text or
// a number (the ids and the date as numbers too), after the column table
// of app/schema/quote_line_columns.h. Saving reads it from a row of the
// lines grid, loading and the history read it from a query and write it
// into their grids, and the printed quote reads a saved quote's lines
// through it.
//
// A number cell of a loaded quote shows the price pattern, which may have
// fewer decimals than the stored number; the cell keeps the stored number as
// its hidden text, and whoever reads a line's number (the cell rules, the
// batch float, saving) reads that hidden value while it is there
// (BillCellValue). Writing the cell, by an edit or a rule, drops it
// (DropStoredValue). A stored NULL is kept as a single blank, since an empty
// hidden text means there is none.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/data/query_role.h"
#include "app/data/statement_params.h"
#include "app/schema/quote_header.h"
#include "app/schema/quote_line_columns.h"
#include "platform/text/date_time.h"
#include "platform/ui/grid/grid_model.h"

namespace platform {
class Field;
}  // namespace platform

namespace roz {
class TABSQuery;
}  // namespace roz

namespace app {

class DataModule;

using QuoteValue = std::variant<std::monostate, std::string, long double>;

class QuoteLine {
 public:
  // Row `row` of the lines grid: texts as they stand, numbers read with
  // StrToFloat from the value a cell keeps or its text, empty when blank (a
  // cell that is no number throws platform::EConvertError). Keys and header
  // stay empty.
  static QuoteLine FromGrid(const platform::GridModel& lines, int row);

  const QuoteValue& Value(const QuoteField& field) const { return values_[Index(field)]; }
  const QuoteValue& Value(std::string_view field) const { return Value(QuoteFieldNamed(field)); }
  void Set(const QuoteField& field, QuoteValue value) { values_[Index(field)] = std::move(value); }

  // The value's text as the field would give it: a number's shortest
  // decimal form, an id's digits, a date "yyyy-mm-dd", empty when empty.
  std::string Text(const QuoteField& field) const;

  // The header, texts trimmed and the date without its time.
  void SetHeader(const QuoteHeader& header);
  QuoteHeader Header() const;
  void SetKeys(int64_t inter_id, int64_t entry_id);

  // Every field bound to the marker of its name (numbers NULL when empty).
  SqlParams Params() const;

  // Into row `row` of the lines grid: the totals with the price pattern,
  // keeping the stored number (a NULL as a blank); the other fields as
  // their text; alignments set.
  void ToGrid(platform::GridModel& lines, int row, const std::string& price_format) const;
  // Into row `row` of the history grid: the totals with the price pattern
  // (empty counts as 0), keeping the stored number as ToGrid does; the
  // other fields as their text.
  void ToHistory(platform::GridModel& grid, int row, const std::string& price_format) const;

 private:
  // A total's cell: the number in the price pattern, the stored number
  // (a NULL as a blank) as the cell's hidden text.
  void SetFormattedNumber(platform::GridModel& grid, int col, int row, const QuoteField& field,
                          const std::string& price_format) const;
  static size_t Index(const QuoteField& field) { return static_cast<size_t>(&field - kQuoteFields.data()); }

  std::array<QuoteValue, kQuoteFields.size()> values_;
};

// Reads QuoteLines from a query that selects every lxquote field; the
// fields are found once.
class QuoteLineReader {
 public:
  explicit QuoteLineReader(roz::TABSQuery& query);
  // The current record.
  QuoteLine Read() const;

 private:
  std::array<const platform::Field*, kQuoteFields.size()> fields_{};
};

// " insert into lxquote(<every field>)Values(<a marker each>)", the
// markers named after the fields.
const std::string& QuoteLineInsertSql();
// " select <every field> \r from lxquote \r".
const std::string& QuoteLineSelectSql();
// QuoteLineSelectSql() for the lines of the quote bound to :id, in their
// order (FEntryID).
const std::string& SavedQuoteLinesSql();

// The lines quote `inter_id` was saved with, in their order, read on query
// `role`; none when it has no saved line.
std::vector<QuoteLine> ReadSavedQuoteLines(DataModule& data, QueryRole role, int64_t inter_id);

// A grid column's alignment as the grids take it.
platform::Alignment GridAlignment(QuoteAlign align);

// The text a line cell stands for: its hidden stored value while it has
// one, else the cell's text.
std::string BillCellValue(const platform::GridModel& lines, int col, int row);
// `text`, which line cell (col, row) stands for, as a number, blanks around
// it ignored. A text that is none throws AppConvertError naming the line
// and the column as the grid's header shows it, the text as typed:
// "第2行【重量】的值【12公斤】不是数字。".
long double QuoteCellNumber(const platform::GridModel& lines, int col, int row, std::string_view text);

// The cell is written anew: its stored value no longer applies.
void DropStoredValue(platform::GridModel& lines, int col, int row);

// A line whose trimmed model and trimmed specification are both empty.
bool IsEmptyBillLine(const platform::GridModel& lines, int row);

// The shortest text that reads back as the same double.
std::string StoredNumberText(double value);

}  // namespace app
