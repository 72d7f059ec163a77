/*
 * Moves a quote line between the lines grid, the history grid and the lxquote table, with the
 * column table kQuoteFields deciding how each field is read, shown and bound. For saving, FromGrid
 * builds a line, SetHeader and SetKeys fill what the grid row lacks, and Params supplies the
 * values for QuoteLineInsertSql. For loading, QuoteLineReader turns query records into lines that
 * ToGrid or ToHistory write out. Totals carry their unrounded number in the cell's hidden text,
 * which the cell helpers at the end read, drop and format.
 */
#include "app/lines/quote_line.h"

#include <charconv>

#include "app/data/app_error.h"
#include "app/data/data_module.h"
#include "app/data/savable_text.h"
#include "app/helpers/close_on_exit.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "engine/datasets/query/query.h"
#include "platform/db/field.h"
#include "platform/text/date_text.h"
#include "platform/text/number_text.h"
#include "platform/ui/grid/grid_model.h"

namespace app {

namespace quote_line {

// An empty value and a text both give 0, so callers that must tell empty from zero check the
// variant themselves.
long double NumberOf(const QuoteValue& value) {
  const long double* number = std::get_if<long double>(&value);
  return number ? *number : 0;
}

std::string TextOf(const QuoteValue& value) {
  const std::string* text = std::get_if<std::string>(&value);
  return text ? *text : std::string();
}

bool IsDate(const QuoteField& field) { return std::string_view(field.SqlType) == "DATE"; }

}  // namespace quote_line

platform::Alignment GridAlignment(QuoteAlign align) {
  switch (align) {
    case QuoteAlign::Center:
      return platform::Alignment::Center;
    case QuoteAlign::Right:
      return platform::Alignment::Right;
    case QuoteAlign::Left:
      break;
  }
  return platform::Alignment::Left;
}

QuoteLine QuoteLine::FromGrid(const platform::GridModel& lines, int row) {
  QuoteLine line;
  for (const QuoteField& field : kQuoteFields) {
    if (field.GridCol == kNoColumn || field.Kind == QuoteFieldKind::Key) continue;
    if (!field.Number) {
      // A blank text cell is set as an empty string, not left unset; Text and Params give the same
      // result for both.
      line.Set(field, std::string(lines.CellView(field.GridCol, row)));
      continue;
    }
    const std::string text = BillCellValue(lines, field.GridCol, row);
    // A blank leaves the field unset, and Params then binds NULL. This is how a stored NULL
    // survives a load and save: its hidden text is a single blank.
    if (!Trim(text).empty()) line.Set(field, QuoteCellNumber(lines, field.GridCol, row, text));
  }
  return line;
}

std::string QuoteLine::Text(const QuoteField& field) const {
  const QuoteValue& value = Value(field);
  if (std::holds_alternative<std::monostate>(value)) return {};
  if (const std::string* text = std::get_if<std::string>(&value)) return *text;
  // Cannot throw: the other two alternatives have returned above.
  const long double number = std::get<long double>(value);
  if (field.Kind == QuoteFieldKind::Key) return std::to_string(static_cast<int64_t>(number));
  // Dates are held as numbers, so this check has to come before the plain number form.
  if (quote_line::IsDate(field)) return platform::DateToText(static_cast<platform::TDateTime>(number));
  return platform::FloatToText(number);
}

void QuoteLine::SetHeader(const QuoteHeader& header) {
  Set(QuoteFieldNamed("FCustomer"), std::string(Trim(header.Customer)));
  Set(QuoteFieldNamed("FPhone"), std::string(Trim(header.Phone)));
  Set(QuoteFieldNamed("FFax"), std::string(Trim(header.Fax)));
  Set(QuoteFieldNamed("FDescription"), std::string(Trim(header.Description)));
  Set(QuoteFieldNamed("FDate"), static_cast<long double>(platform::SplitDateTime(header.Date).day));
}

QuoteHeader QuoteLine::Header() const {
  using quote_line::TextOf;
  // The values are positional and must follow QuoteHeader's member order. Unset fields come back
  // as empty texts and date 0.
  return QuoteHeader{TextOf(Value("FCustomer")), TextOf(Value("FPhone")), TextOf(Value("FFax")),
                    TextOf(Value("FDescription")),
                    static_cast<platform::TDateTime>(quote_line::NumberOf(Value("FDate")))};
}

void QuoteLine::SetKeys(int64_t inter_id, int64_t entry_id) {
  Set(QuoteFieldNamed("FInterID"), static_cast<long double>(inter_id));
  Set(QuoteFieldNamed("FEntryID"), static_cast<long double>(entry_id));
}

// Only number fields can bind NULL. An unset key binds 0, an unset date binds day 0 and an unset
// text binds an empty string, so keys and header need to be set before a line from FromGrid is
// saved.
SqlParams QuoteLine::Params() const {
  SqlParams params;
  params.reserve(kQuoteFields.size());
  for (const QuoteField& field : kQuoteFields) {
    const QuoteValue& value = Value(field);
    SqlValue bound;
    if (field.Kind == QuoteFieldKind::Key) {
      bound = static_cast<int64_t>(quote_line::NumberOf(value));
    } else if (quote_line::IsDate(field)) {
      bound = SqlDate{static_cast<platform::TDateTime>(quote_line::NumberOf(value))};
    } else if (field.Number) {
      const long double* number = std::get_if<long double>(&value);
      // The NULL carries the float type, since there is no value to take a type from.
      bound = number ? SqlValue(*number) : SqlValue(SqlNull{platform::ftFloat});
    } else {
      bound = quote_line::TextOf(value);
    }
    params.push_back({field.Field, std::move(bound)});
  }
  return params;
}

void QuoteLine::SetFormattedNumber(platform::GridModel& grid, int col, int row, const QuoteField& field,
                                   const std::string& price_format) const {
  const long double* number = std::get_if<long double>(&Value(field));
  grid.SetCell(col, row, FormatFloat(price_format, number ? *number : 0));
  // With a two-decimal pattern, 12.345 shows two decimals but keeps "12.345" hidden, so saving
  // does not round it. A missing number shows as a formatted 0; the blank keeps that 0 from being
  // read back as a real one.
  grid.SetCellHiddenText(col, row, number ? StoredNumberText(static_cast<double>(*number)) : " ");
}

void QuoteLine::ToGrid(platform::GridModel& lines, int row, const std::string& price_format) const {
  for (const QuoteField& field : kQuoteFields) {
    if (field.GridCol == kNoColumn) continue;
    if (field.Total) {
      SetFormattedNumber(lines, field.GridCol, row, field, price_format);
    } else {
      lines.SetCell(field.GridCol, row, Text(field));
    }
    // Nothing is written for Left, so such a cell keeps whatever alignment it already has.
    if (field.Align != QuoteAlign::Left) {
      lines.SetCellAlignment(field.GridCol, row, GridAlignment(field.Align));
    }
  }
}

// There is no check for a missing column here, unlike ToGrid: each field needs a valid HistoryCol.
void QuoteLine::ToHistory(platform::GridModel& grid, int row, const std::string& price_format) const {
  for (const QuoteField& field : kQuoteFields) {
    if (field.Total) {
      SetFormattedNumber(grid, field.HistoryCol, row, field, price_format);
    } else {
      grid.SetCell(field.HistoryCol, row, Text(field));
    }
  }
}

// Slot i belongs to kQuoteFields[i], and Read relies on that pairing. The pointers refer to the
// query's own fields, so the query must be open first and outlast the reader.
QuoteLineReader::QuoteLineReader(roz::TABSQuery& query) {
  for (size_t i = 0; i < kQuoteFields.size(); ++i) fields_[i] = &query.FieldByNameOrFail(kQuoteFields[i].Field);
}

QuoteLine QuoteLineReader::Read() const {
  QuoteLine line;
  for (size_t i = 0; i < kQuoteFields.size(); ++i) {
    const QuoteField& field = kQuoteFields[i];
    const platform::Field& value = *fields_[i];
    // NULL leaves the field unset, which keeps a missing number distinct from 0.
    if (value.IsNull()) continue;
    if (field.Kind == QuoteFieldKind::Key) {
      line.Set(field, static_cast<long double>(value.AsLargeInt()));
    } else if (quote_line::IsDate(field)) {
      line.Set(field, static_cast<long double>(value.AsDateTime()));
    } else if (field.Number) {
      line.Set(field, static_cast<long double>(value.AsFloat()));
    } else {
      line.Set(field, value.AsString());
    }
  }
  return line;
}

// Each marker is a colon and field.Field, the name Params gives the matching parameter: FPhone
// binds to :FPhone. The text is built once, on the first call.
const std::string& QuoteLineInsertSql() {
  static const std::string sql =
      " insert into lxquote(" + QuoteFieldNames() + ")Values(\r" +
      QuoteFieldList([](const QuoteField&) { return true; },
                     [](const QuoteField& field) { return ":" + std::string(field.Field); }, ",\r") +
      "\r)";
  return sql;
}

const std::string& QuoteLineSelectSql() {
  static const std::string sql = " select " + QuoteFieldNames() + " \r from lxquote \r";
  return sql;
}

const std::string& SavedQuoteLinesSql() {
  static const std::string sql = QuoteLineSelectSql() + " where FInterID=:id\r order by finterid,fentryid asc ";
  return sql;
}

std::vector<QuoteLine> ReadSavedQuoteLines(DataModule& data, QueryRole role, int64_t inter_id) {
  roz::TABSQuery& query = data.Open(role, SavedQuoteLinesSql(), {{"id", inter_id}});
  // Closes the query on every way out, including an exception while reading. The lines own their
  // values, so they stay valid afterwards.
  CloseOnExit close(query);
  const QuoteLineReader reader(query);
  std::vector<QuoteLine> lines;
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) lines.push_back(reader.Read());
  return lines;
}

std::string BillCellValue(const platform::GridModel& lines, int col, int row) {
  std::string stored = lines.CellHiddenText(col, row);
  // Tested untrimmed on purpose: the single blank that stands for NULL must count as a stored
  // value, otherwise the displayed 0 would be returned.
  if (!stored.empty()) return stored;
  return lines.Cell(col, row);
}

long double QuoteCellNumber(const platform::GridModel& lines, int col, int row, std::string_view text) {
  try {
    return StrToFloat(text);
  } catch (const platform::EConvertError&) {
    // The column is named by its header cell in row 0, then by the field's caption, and at last by
    // its number, so the message names a column even under a blank header.
    std::string caption = lines.Cell(col, 0);
    if (Trim(caption).empty()) {
      const QuoteField* field = QuoteFieldOfCol(col);
      caption = field && field->Caption ? field->Caption : std::to_string(col);
    }
    throw AppConvertError("第" + std::to_string(row) + "行【" + caption + "】的值【" + VisibleText(Trim(text)) +
                          "】不是数字。");
  }
}

void DropStoredValue(platform::GridModel& lines, int col, int row) {
  // A position outside the grid is ignored, so callers need not check the range.
  if (col < 0 || col >= lines.ColCount() || row < 0 || row >= lines.RowCount()) return;
  lines.SetCellHiddenText(col, row, "");
}

// Other cells do not count: a row with only a quantity or price is still empty.
bool IsEmptyBillLine(const platform::GridModel& lines, int row) {
  return Trim(lines.CellView(QuoteCol::Model, row)).empty() && Trim(lines.CellView(QuoteCol::Guige, row)).empty();
}

std::string StoredNumberText(double value) {
  char buffer[64];
  // Without a precision, to_chars gives the shortest form that reads back exactly, such as "0.1"
  // for 0.1, whatever the locale. That takes at most 24 characters for a double, so 64 suffice and
  // the error code needs no check.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace app
