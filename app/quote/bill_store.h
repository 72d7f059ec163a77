// Saving a quote's lines into lxquote and bringing a saved quote back onto
// the lines grid.
//
// The lines grid has 16 columns: 0 running number, 1 FInterID, 2 FEntryID,
// 3 model, 4 specification, 5 quantity, 6 unit, 7 price, 8 amount,
// 9 floating %, 10 floated price, 11 floated amount, 12 personal cost,
// 13 profit, 14 line remark, 15 weight.
//
// Loading shows quantity, amount, floated amount, profit and weight with the
// price pattern, which may have fewer decimals than the stored numbers; each
// such cell keeps the stored number as its hidden text, and whoever reads a
// line's number (the cell rules, the batch float, saving) reads that hidden
// value while it is there (BillCellValue). Writing the cell, by an edit or a
// rule, drops it (DropStoredValue). A stored NULL is kept as a single blank,
// since an empty hidden text means there is none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/text/date_time.h"

namespace platform {
class GridModel;
}  // namespace platform

namespace app {

class DataModule;

namespace bill_col {
inline constexpr int kInterID = 1;
inline constexpr int kEntryID = 2;
inline constexpr int kModel = 3;
inline constexpr int kGuige = 4;
inline constexpr int kQty = 5;
inline constexpr int kUnit = 6;
inline constexpr int kPrice = 7;
inline constexpr int kAmount = 8;
inline constexpr int kFuDong = 9;
inline constexpr int kPriceFD = 10;
inline constexpr int kAmountFD = 11;
inline constexpr int kGRCB = 12;
inline constexpr int kLR = 13;
inline constexpr int kEntryDescription = 14;
inline constexpr int kWeight = 15;
inline constexpr int kCount = 16;
}  // namespace bill_col

// The header fields of a quote, as the form holds them (untrimmed).
struct BillHeader {
  std::string Customer;     // edCustomer
  std::string Phone;        // edPhone1
  std::string Fax;          // edFax1
  std::string Description;  // edDescription
  platform::TDateTime Date = 0;  // eddate, the date part counts
};

// The columns LoadBill formats with the price pattern and SaveBill reads
// through their stored value.
bool IsStoredValueColumn(int col);

// The text a line cell stands for: its hidden stored value while it has
// one, else the cell's text.
std::string BillCellValue(const platform::GridModel& lines, int col, int row);
// The cell is written anew: its stored value no longer applies.
void DropStoredValue(platform::GridModel& lines, int col, int row);

// A line whose trimmed model and trimmed specification are both empty.
bool IsEmptyBillLine(const platform::GridModel& lines, int row);

// SaveBill: in one transaction, the old rows of `inter_id` go (when it is
// not "0"), or the next FInterID is taken; then one INSERT per non-empty
// line with its 20 values bound (numbers read with StrToFloat, NULL when
// empty; texts as they stand; header texts trimmed; FDate as a DATE).
// After the commit the empty lines leave the grid (one empty line stays when
// none is left), columns 1 and 2 get the id and the line number, column 0 is
// renumbered; the new id is returned. Any error rolls back and passes on
// with the grid and the table as they were.
std::string SaveBillLines(DataModule& data, platform::GridModel& lines, const std::string& inter_id,
                          const BillHeader& header);

// LoadBill: the lines grid cut to one empty line and 16 columns, then
// filled with the quote's rows in FEntryID order (formatted cells keeping
// their stored values, alignments set, columns 1 and 2 hidden). The header
// of the first row is returned; nothing when the quote has no row (the grid
// then holds one empty line).
std::optional<BillHeader> LoadBillLines(DataModule& data, platform::GridModel& lines, const std::string& inter_id,
                                        const std::string& price_format);

// The shortest text that reads back as the same double.
std::string StoredNumberText(double value);

}  // namespace app
