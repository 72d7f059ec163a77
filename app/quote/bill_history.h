// The history grid of saved quote lines: its header, the search over a
// date range and, optionally, one exact customer, the footer sums and the
// alternating quote colours.
//
// 21 columns: 0 running number, 1 FInterID, 2 FEntryID, 3 日期, 4 客户名称,
// 5 电话, 6 传真, 7 型号, 8 规格, 9 数量, 10 单位, 11 价格, 12 金额,
// 13 上下浮动%, 14 浮动后单价, 15 浮动后金额, 16 个人成本, 17 利润,
// 18 行备注, 19 头备注, 20 重量; a header row and the floating footer.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text/date_time.h"
#include "platform/ui/grid/grid_model.h"

namespace app {

class DataModule;

namespace history_col {
inline constexpr int kInterID = 1;
inline constexpr int kEntryID = 2;
inline constexpr int kDate = 3;
inline constexpr int kCustomer = 4;
inline constexpr int kQty = 9;
inline constexpr int kAmount = 12;
inline constexpr int kAmountFD = 15;
inline constexpr int kLR = 17;
inline constexpr int kWeight = 20;
inline constexpr int kCount = 21;
}  // namespace history_col

// Background of every other quote in the history ($7CD8C1).
inline constexpr uint32_t kQuoteStripeBgr = 0x7CD8C1;

// All rows cleared; header, one empty data row and the footer; 21 columns
// with their captions and widths; the footer shown with the sum columns.
void SetOldGridHeader(platform::GridModel& grid);

// The footer's pattern for the price pattern: "%.<n>f", n its decimals, 2
// when it has none.
std::string HistoryFooterFormat(const std::string& price_format);

// advgrid_oldGetAlignment: the number columns right, the header centred.
void HistoryAlignment(int col, int row, platform::Alignment& alignment);

struct HistorySearch {
  platform::TDateTime From = 0;  // the date parts count
  platform::TDateTime To = 0;
  std::string Customer;  // trimmed; empty: every customer
};

// sbsearchClick's work: SetOldGridHeader, the lines of the range (both ends
// included) and customer in FInterID, FEntryID order, the footer pattern
// from `price_format`, the quote colours, the columns fitted and 1 and 2
// hidden. Returns the number of lines found.
int SearchHistory(DataModule& data, platform::GridModel& grid, const HistorySearch& search,
                  const std::string& price_format);

// The quote colours: white for the first quote, $7CD8C1 for the next, and
// so on, flipping where the trimmed FInterID changes; nothing when the
// first data row has no FInterID.
void PaintQuoteColours(platform::GridModel& grid);

// The same, row by row as the rows are filled, from row 1 on.
class QuoteStripes {
 public:
  void Paint(platform::GridModel& grid, int row);

 private:
  bool painting_ = false;
  bool striped_ = false;
  std::string previous_;
};

}  // namespace app
