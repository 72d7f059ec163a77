/*
 * Fills the history grid with saved quote lines and colours them quote by quote. SearchHistory
 * rebuilds the grid through SetOldGridHeader, runs one query over lxquote and, row by row, writes
 * a line and lets QuoteStripes pick its background. The stripes depend on rows arriving grouped by
 * FInterID, which the query's order provides; PaintQuoteColours repeats the same colouring on a
 * grid already filled.
 */
#include "app/quote/bill_history.h"

#include <string_view>
#include <vector>

#include "app/data/data_module.h"
#include "app/helpers/close_on_exit.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "app/lines/quote_line.h"
#include "engine/datasets/query/query.h"

namespace app {

namespace bill_history {

constexpr int kRunningNumberWidth = 30;
constexpr int kInterIDCol = QuoteHistoryCol("FInterID");
constexpr int kEntryIDCol = QuoteHistoryCol("FEntryID");
constexpr const char* kRange = " where FDate>=:from and FDate<=:to\r";
constexpr const char* kCustomerFilter = " and FCustomer=:customer\r";
constexpr const char* kOrder = " order by finterid asc,fentryid asc ";

// Drops the time of day, so a From of 45000.75 becomes 45000 and lines dated that day still match
// the range.
SqlDate DateOnly(platform::TDateTime value) {
  return SqlDate{static_cast<platform::TDateTime>(platform::SplitDateTime(value).day)};
}

}  // namespace bill_history

void SetOldGridHeader(platform::GridModel& grid) {
  using namespace bill_history;
  platform::GridModel::UpdateScope update(grid);
  grid.Clear();
  grid.SetFooterVisible(false);
  grid.SetColCount(kQuoteHistoryColCount);
  // Three rows are the header, one data row and the footer, which takes the last row once it is
  // shown again.
  grid.SetRowCount(3);
  grid.SetFooterVisible(true);
  std::vector<int> sums;
  for (const QuoteField& field : kQuoteFields) {
    if (field.Total) sums.push_back(field.HistoryCol);
  }
  grid.SetFooterSumColumns(sums);
  grid.SetCell(0, 0, "");
  grid.SetColWidth(0, kRunningNumberWidth);
  for (const QuoteField& field : kQuoteFields) {
    grid.SetCell(field.HistoryCol, 0, field.HistoryCaption);
    grid.SetColWidth(field.HistoryCol, field.HistoryWidth);
  }
}

// The first two characters are taken as the digit and the point: "0.000" has five, giving 3 and
// "%.3f"; "0" gives -1, which falls back to 2.
std::string HistoryFooterFormat(const std::string& price_format) {
  int decimals = static_cast<int>(price_format.size()) - 2;
  if (decimals < 1) decimals = 2;
  return "%." + std::to_string(decimals) + "f";
}

void HistoryAlignment(int col, int row, platform::Alignment& alignment) {
  if (row == 0) {
    alignment = platform::Alignment::Center;
    return;
  }
  // Text columns keep the alignment the caller passed in.
  for (const QuoteField& field : kQuoteFields) {
    if (field.HistoryCol == col && field.Number) alignment = platform::Alignment::Right;
  }
}

int SearchHistory(DataModule& data, platform::GridModel& grid, const HistorySearch& search,
                  const std::string& price_format) {
  using namespace bill_history;
  // A pattern the settings cannot hold is refused before the grid changes.
  FormatFloat(price_format, 0);
  std::string sql = QuoteLineSelectSql() + kRange;
  SqlParams params = {{"from", DateOnly(search.From)}, {"to", DateOnly(search.To)}};
  const std::string customer(Trim(search.Customer));
  // The condition and its parameter are added together, so the statement never names a parameter
  // that is not bound.
  if (!customer.empty()) {
    sql += kCustomerFilter;
    params.push_back({"customer", customer});
  }
  sql += kOrder;
  int rows = 0;
  // One update for the view: header, rows with their colours, footer and
  // fitted columns.
  platform::GridModel::UpdateScope update(grid);
  SetOldGridHeader(grid);
  {
    roz::TABSQuery& query = data.Open(QueryRole::Q1, sql, params);
    CloseOnExit close(query);
    const QuoteLineReader reader(query);
    QuoteStripes stripes;
    for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
      // The first line uses the empty row left by the header; each later one is inserted at the
      // footer's index, pushing the footer down. With no lines found, that empty row stays.
      ++rows;
      // Rows go in before the footer.
      if (rows > 1) grid.InsertRows(grid.RowCount() - 1);
      grid.SetCell(0, rows, std::to_string(rows));
      reader.Read().ToHistory(grid, rows, price_format);
      // Must follow ToHistory, since the colour is chosen from the row's FInterID cell.
      stripes.Paint(grid, rows);
    }
    grid.SetFooterFormat(HistoryFooterFormat(price_format));
  }
  grid.AutoSizeColumns();
  // Hidden after the fitting, which would otherwise give these columns a width again.
  grid.SetColWidth(kInterIDCol, 0);
  grid.SetColWidth(kEntryIDCol, 0);
  return rows;
}

// Row 1 resets the state, so rows must come in order from there. FInterIDs 7, 7, 9, 12 give white,
// white, striped, white.
void QuoteStripes::Paint(platform::GridModel& grid, int row) {
  const std::string_view id = Trim(grid.CellView(bill_history::kInterIDCol, row));
  if (row == 1) {
    // The first data row decides whether there are colours at all.
    painting_ = !id.empty();
    striped_ = false;
    previous_ = std::string(id);
  }
  if (!painting_) return;
  if (id != previous_) {
    striped_ = !striped_;
    previous_ = std::string(id);
  }
  grid.SetRowBackground(row, striped_ ? platform::ColorFromBgr(kQuoteStripeBgr) : platform::kWhite);
}

void PaintQuoteColours(platform::GridModel& grid) {
  platform::GridModel::UpdateScope update(grid);
  QuoteStripes stripes;
  for (int row = 1; row <= grid.LastDataRow(); ++row) stripes.Paint(grid, row);
}

}  // namespace app
