// The history grid of saved quote lines: its header, the search over a
// date range and, optionally, one exact customer, the footer sums and the
// alternating quote colours.
//
// 21 columns (0 the running number, then the lxquote fields with their
// history captions, QuoteField::HistoryCol); a header row and the floating
// footer, which sums the totals.
#pragma once

#include <cstdint>
#include <string>

#include "app/schema/quote_line_columns.h"
#include "platform/text/date_time.h"
#include "platform/ui/grid/grid_model.h"

namespace app {

class DataModule;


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
