// Any grid to an .xls workbook: the grid's texts and look in one sheet,
// hidden columns left out.
#pragma once

#include <string>

#include "platform/xls/xls_table.h"

namespace platform {
class GridModel;
class Prompts;
}  // namespace platform

namespace app {

struct TSAVEGRID;

// The grid as the writer takes it: cell (0, 0) at A1, the shown texts
// (footer sums included), alignment, bold, font colour, a thin border on
// every cell; column widths (0 for a hidden column) and set row heights.
platform::XlsTable GridToXlsTable(const platform::GridModel& grid, const std::string& sheet_name);

struct ExportResult {
  bool confirmed = false;  // a file was named (by the request or the dialog)
  bool written = false;
  std::string file;        // the final name, ".XLS" appended where needed
};

// Asks for a file when the request names none (title "保存", filter
// "Excel文件（*.XLS）|*.XLS", starting in AppDir); appends ".XLS" unless the
// name ends in ".xls" in any case; overwrites an existing file only when
// "文件 <file> 已经存在，是否覆盖文件？" is answered Yes; writes the grid into
// the sheet the request names, then opens the file with its associated
// program. A write that fails shows an error naming the file and leaves an
// existing file as it was.
ExportResult ExportGridToExcel(const platform::GridModel& grid, const TSAVEGRID& request, platform::Prompts& prompts);

}  // namespace app
