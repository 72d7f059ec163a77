// What a quote line keeps up to date: amount, floated price, floated amount
// and profit from quantity, price, floating percentage and personal cost.
// Every value lives in the cell text (or, for a cell of a loaded quote, in
// the stored value it keeps: app/lines/quote_line.h); an operand is that text
// trimmed, "0" when empty, read with QuoteCellNumber, so a cell that is not
// a number raises its Chinese AppConvertError (a platform::EConvertError),
// and the cells written before that step keep their new texts. A cell a
// rule writes drops its stored value.
#pragma once

#include <string>
#include <string_view>

namespace platform {
class GridModel;
}

namespace app {

// The rules of a commit of `value` into column `col` of line `row`, run
// before the grid stores the value (so `value` is the operand of its own
// column). Quantity: amount, floated amount, profit; price: amount,
// floated price, floated amount, profit; floating percentage or personal
// cost: floated price, floated amount, profit; specification: the unit "米"
// when the line has none. A zero amount or floated amount is emptied.
void QuoteCellRule(platform::GridModel& grid, int col, int row, std::string_view value,
                   const std::string& price_format);

// The batch float's recomputation of one line from its own cells: all four
// results, a zero amount or floated amount written "0.00".
void FloatQuoteLine(platform::GridModel& grid, int row, const std::string& price_format);

}  // namespace app
