// The probe's print form of a grid, shared by every command that shows one:
//
//   grid <columns> <rows>
//   widths <w0> <w1> ...
//   one line per row from row 0, cells joined by TAB
//
// with "\", TAB, CR and LF inside a cell written "\\", "\t", "\r", "\n". A
// footer is the last row.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace platform {
class GridModel;
}  // namespace platform

namespace app_probe {

void PrintGrid(std::ostream& out, const platform::GridModel& grid);

// A cell text with "\", TAB, CR and LF escaped.
std::string EscapedCell(std::string_view text);

}  // namespace app_probe
