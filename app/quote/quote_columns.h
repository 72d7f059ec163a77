// The columns of the quote's lines grid. The layout rows of 'lxquote' name
// the fields in this order, and every rule addresses a column by its index.
#pragma once

namespace app::quote_col {

inline constexpr int kInterID = 1;     // FInterID, written when saved
inline constexpr int kEntryID = 2;     // FEntryID, written when saved
inline constexpr int kModel = 3;       // FModel
inline constexpr int kGuige = 4;       // FGuige
inline constexpr int kQty = 5;         // FQty
inline constexpr int kUnit = 6;        // FUnit
inline constexpr int kPrice = 7;       // FPrice
inline constexpr int kAmount = 8;      // FAmount, computed
inline constexpr int kFloat = 9;       // FFuDong, percent up (+) or down (-)
inline constexpr int kPriceFD = 10;    // FPrice_FD, computed
inline constexpr int kAmountFD = 11;   // FAmount_FD, computed
inline constexpr int kCost = 12;       // FGRCB, the salesman's own cost price
inline constexpr int kProfit = 13;     // FLR, computed
inline constexpr int kRemark = 14;     // FDescription (saved as FEntryDescription)
inline constexpr int kWeight = 15;     // FWEIGHT
inline constexpr int kCount = 16;

// Columns the user never types into: the ids and the computed ones.
inline constexpr bool ReadOnly(int col) {
  return col == kInterID || col == kEntryID || col == kAmount || col == kPriceFD || col == kAmountFD ||
         col == kProfit;
}

// The computed columns Enter walks past.
inline constexpr bool Computed(int col) {
  return col == kAmount || col == kPriceFD || col == kAmountFD || col == kProfit;
}

inline constexpr const char* kDefaultUnit = "米";

}  // namespace app::quote_col
