#include "app/quote/bill_history.h"

#include <string_view>

#include "app/data/data_module.h"
#include "app/helpers/close_on_exit.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "engine/datasets/query/query.h"
#include "platform/db/field.h"

namespace app {

namespace bill_history {

struct Column {
  const char* caption;
  int width;
};

constexpr Column kColumns[history_col::kCount] = {
    {"", 30},        {"FInterID", 0},  {"FEntryID", 0},     {"日期", 70},      {"客户名称", 150}, {"电话", 70},
    {"传真", 70},    {"型号", 85},     {"规格", 90},        {"数量", 60},      {"单位", 55},      {"价格", 55},
    {"金额", 55},    {"上下浮动%", 80}, {"浮动后单价", 80}, {"浮动后金额", 80}, {"个人成本", 80},  {"利润", 80},
    {"行备注", 150}, {"头备注", 150},  {"重量", 100},
};

// How a field fills its column.
enum class Shown { Text, Price };

struct Filled {
  int col;
  const char* field;
  Shown shown;
};

constexpr Filled kFilled[] = {
    {1, "FInterID", Shown::Text},     {2, "FEntryID", Shown::Text},        {3, "FDate", Shown::Text},
    {4, "FCustomer", Shown::Text},    {5, "FPhone", Shown::Text},          {6, "FFax", Shown::Text},
    {7, "FModel", Shown::Text},       {8, "FGuige", Shown::Text},          {9, "FQty", Shown::Price},
    {10, "FUnit", Shown::Text},       {11, "FPrice", Shown::Text},         {12, "FAmount", Shown::Price},
    {13, "FFuDong", Shown::Text},     {14, "FPrice_FD", Shown::Text},      {15, "FAmount_FD", Shown::Price},
    {16, "FGRCB", Shown::Text},       {17, "FLR", Shown::Price},           {18, "FEntryDescription", Shown::Text},
    {19, "FDescription", Shown::Text}, {20, "FWEIGHT", Shown::Price},
};

constexpr const char* kSelect =
    " select FInterID,FEntryID,FDate,FCustomer,FModel,FGuige,FPhone,FFax,\r"
    " FQty,FPrice,FUnit,FAmount,FDescription,FEntryDescription, \r"
    " FFuDong,FPrice_FD,FAmount_FD,FGRCB,FLR,FWEIGHT \r"
    " from lxquote \r"
    " where FDate>=:from and FDate<=:to\r";
constexpr const char* kCustomerFilter = " and FCustomer=:customer\r";
constexpr const char* kOrder = " order by finterid asc,fentryid asc ";

SqlDate DateOnly(platform::TDateTime value) {
  return SqlDate{static_cast<platform::TDateTime>(platform::SplitDateTime(value).day)};
}

}  // namespace bill_history

void SetOldGridHeader(platform::GridModel& grid) {
  using namespace bill_history;
  platform::GridModel::UpdateScope update(grid);
  grid.Clear();
  grid.SetFooterVisible(false);
  grid.SetColCount(history_col::kCount);
  grid.SetRowCount(3);
  grid.SetFooterVisible(true);
  grid.SetFooterSumColumns(
      {history_col::kQty, history_col::kAmount, history_col::kAmountFD, history_col::kLR, history_col::kWeight});
  for (int col = 0; col < history_col::kCount; ++col) {
    grid.SetCell(col, 0, kColumns[col].caption);
    grid.SetColWidth(col, kColumns[col].width);
  }
}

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
  if (col == 9 || (col >= 11 && col <= 17) || col == 20) alignment = platform::Alignment::Right;
}

int SearchHistory(DataModule& data, platform::GridModel& grid, const HistorySearch& search,
                  const std::string& price_format) {
  using namespace bill_history;
  // A pattern the settings cannot hold is refused before the grid changes.
  FormatFloat(price_format, 0);
  std::string sql = kSelect;
  SqlParams params = {{"from", DateOnly(search.From)}, {"to", DateOnly(search.To)}};
  const std::string customer(Trim(search.Customer));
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
    platform::Field* fields[std::size(kFilled)];
    for (size_t i = 0; i < std::size(kFilled); ++i) fields[i] = &query.FieldByNameOrFail(kFilled[i].field);
    QuoteStripes stripes;
    for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
      ++rows;
      // Rows go in before the footer.
      if (rows > 1) grid.InsertRows(grid.RowCount() - 1);
      grid.SetCell(0, rows, std::to_string(rows));
      for (size_t i = 0; i < std::size(kFilled); ++i) {
        const platform::Field& field = *fields[i];
        grid.SetCell(kFilled[i].col, rows,
                     kFilled[i].shown == Shown::Text
                         ? field.AsString()
                         : FormatFloat(price_format, field.IsNull() ? 0.0 : field.AsFloat()));
      }
      stripes.Paint(grid, rows);
    }
    grid.SetFooterFormat(HistoryFooterFormat(price_format));
  }
  grid.AutoSizeColumns();
  grid.SetColWidth(history_col::kInterID, 0);
  grid.SetColWidth(history_col::kEntryID, 0);
  return rows;
}

void QuoteStripes::Paint(platform::GridModel& grid, int row) {
  const std::string_view id = Trim(grid.CellView(history_col::kInterID, row));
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
