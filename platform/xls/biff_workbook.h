// The BIFF8 `Workbook` stream of one sheet built from an XlsTable.
//
// Globals: fonts (one per bold/colour pair in use), a palette holding the
// colours in use, number formats for the decimals in use, one XF per
// alignment/font/border/wrap/format combination, the sheet's BOUNDSHEET
// and the SST (UTF-16 text, CONTINUE records past 8224 bytes). The sheet:
// COLINFO widths, ROW heights, LABELSST/NUMBER/BLANK cells, WINDOW2 and a
// 100% zoom. No formulas. Hidden columns (width 0) are left out and the
// columns after them move left.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/xls/xls_table.h"

namespace platform {

// Throws XlsError (kXlsTableTooLarge) when the visible table does not fit.
std::vector<uint8_t> BuildWorkbookStream(const XlsTable& table);

}  // namespace platform
