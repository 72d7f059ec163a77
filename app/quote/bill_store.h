// Saving a quote's lines into lxquote and bringing a saved quote back onto
// the lines grid (its columns: QuoteCol; a line's values: QuoteLine).
#pragma once

#include <optional>
#include <string>

#include "app/lines/quote_line.h"

namespace platform {
class GridModel;
}  // namespace platform

namespace app {

class DataModule;

// SaveBill: in one transaction, the old rows of `inter_id` go (when it is
// not "0"), or the next FInterID is taken; then one INSERT per non-empty
// line with its 20 values bound (numbers read with StrToFloat, NULL when
// empty; texts as they stand; header texts trimmed; FDate as a DATE).
// After the commit the empty lines leave the grid (one empty line stays when
// none is left), columns 1 and 2 get the id and the line number, column 0 is
// renumbered; the new id is returned. Any error rolls back and passes on
// with the grid and the table as they were.
std::string SaveBillLines(DataModule& data, platform::GridModel& lines, const std::string& inter_id,
                          const QuoteHeader& header);

// LoadBill: the lines grid cut to one empty line and 16 columns, then
// filled with the quote's rows in FEntryID order (formatted cells keeping
// their stored values, alignments set, columns 1 and 2 hidden). The header
// of the first row is returned; nothing when the quote has no row (the grid
// then holds one empty line).
std::optional<QuoteHeader> LoadBillLines(DataModule& data, platform::GridModel& lines, const std::string& inter_id,
                                        const std::string& price_format);

}  // namespace app
