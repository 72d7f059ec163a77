/*
 * Writes a grid to an .XLS file and then opens it. ExportGridToExcel settles the file name, from
 * the request or a save dialog, asks before overwriting, and hands the table built by
 * GridToXlsTable to the writer. The table carries the grid's texts, widths, heights and looks, and
 * cells that show plain decimals also get a number. The result records how far the export came.
 */
#include "app/helpers/grid_export.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "app/helpers/trim.h"
#include "app/startup/sys_paras.h"
#include "platform/os/errors.h"
#include "platform/text/case_mapping.h"
#include "platform/ui/grid/grid_model.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/xls/number_cell.h"
#include "platform/xls/xls_error.h"
#include "platform/xls/xls_writer.h"

namespace app {

namespace grid_export {

constexpr std::string_view kExtension = ".XLS";

platform::XlsAlign XlsAlignOf(platform::Alignment alignment) {
  switch (alignment) {
    case platform::Alignment::Center:
      return platform::XlsAlign::Center;
    case platform::Alignment::Right:
      return platform::XlsAlign::Right;
    case platform::Alignment::Left:
      break;
  }
  return platform::XlsAlign::Left;
}

std::string WithExtension(std::string file) {
  // The size test must come first, since the subtraction in substr would wrap for a shorter name.
  // "a.xls" stays as it is and "a" becomes "a.XLS".
  if (file.size() < kExtension.size() ||
      platform::AsciiUpperCase(file.substr(file.size() - kExtension.size())) != kExtension) {
    file += kExtension;
  }
  return file;
}

bool Exists(const std::string& file) {
  // lstat does not follow links, so a symbolic link counts as existing even when its target is
  // gone.
  struct stat info;
  return ::lstat(file.c_str(), &info) == 0;
}

std::string OverwriteQuestion(const std::string& file) { return "文件 " + file + " 已经存在，是否覆盖文件？"; }

// The number a cell's hidden text keeps, when it keeps one: a grid that
// shows a number rounded to its pattern keeps the number it was formatted
// from there.
std::optional<double> KeptNumber(const std::string& hidden) {
  const std::string_view text = Trim(hidden);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be one finite number: "12abc" stops at the "a" and is refused, and so are
  // "inf" and "nan", which from_chars itself accepts.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// A cell showing a plain decimal goes out as a number: the number the grid
// holds, in the pattern the grid shows it with, so that the sheet shows the
// grid's text and computes with the stored value. Other texts stay texts.
void SetNumber(platform::XlsCell& cell, const std::string& hidden) {
  const std::optional<platform::PlainDecimal> shown = platform::ParsePlainDecimal(cell.text);
  if (!shown) return;
  // A cell showing "3.14" with "3.14159" hidden gets the number 3.14159 and the pattern "0.00". If
  // the hidden text holds no number, the shown 3.14 is used.
  cell.number = platform::XlsNumber{
      KeptNumber(hidden).value_or(shown->value),
      shown->decimals == 0 ? "0" : "0." + std::string(static_cast<size_t>(shown->decimals), '0')};
}

}  // namespace grid_export

platform::XlsTable GridToXlsTable(const platform::GridModel& grid, const std::string& sheet_name) {
  platform::XlsTable table(grid.ColCount(), grid.RowCount());
  table.sheet_name = sheet_name;
  table.column_widths.resize(static_cast<size_t>(grid.ColCount()));
  for (int col = 0; col < grid.ColCount(); ++col) table.column_widths[static_cast<size_t>(col)] = grid.ColWidth(col);
  // -1 stays for rows whose height was not set in the grid.
  table.row_heights.assign(static_cast<size_t>(grid.RowCount()), -1);
  for (int row = 0; row < grid.RowCount(); ++row) {
    if (grid.RowHeightSet(row)) table.row_heights[static_cast<size_t>(row)] = grid.RowHeight(row);
    for (int col = 0; col < grid.ColCount(); ++col) {
      const platform::CellLook look = grid.Look(col, row);
      platform::XlsCell& cell = table.At(col, row);
      cell.text = grid.DisplayText(col, row);
      // SetNumber reads cell.text, so the text has to be filled in first.
      grid_export::SetNumber(cell, grid.CellHiddenText(col, row));
      cell.align = grid_export::XlsAlignOf(look.alignment);
      cell.bold = look.bold;
      cell.font_color = look.font_color.Rgb();
      cell.border = true;
    }
  }
  return table;
}

ExportResult ExportGridToExcel(const platform::GridModel& grid, const TSAVEGRID& request, platform::Prompts& prompts) {
  ExportResult result;
  std::string file(Trim(request.FileName));
  if (file.empty()) {
    platform::FileDialogRequest dialog;
    dialog.title = "保存";
    dialog.filter = "Excel文件（*.XLS）|*.XLS";
    dialog.folder = SysParas.AppDir;
    std::optional<std::string> chosen = prompts.SaveFileName(dialog);
    if (!chosen) return result;
    file = Trim(*chosen);
    if (file.empty()) return result;
  }
  // A cancelled dialog or a blank name has returned before this. From here `confirmed` stays true
  // even if the user declines to overwrite or the write fails; `written` tells those apart from
  // success.
  result.confirmed = true;
  // The extension is added before the existence check, so the question is about the file that will
  // really be written.
  result.file = grid_export::WithExtension(file);

  if (grid_export::Exists(result.file) && !prompts.ConfirmDefaultNo(grid_export::OverwriteQuestion(result.file))) return result;
  // Shows the reason and returns the result with `written` not yet set.
  const auto failed = [&](const std::exception& error) {
    prompts.Error("文件 " + result.file + " 保存失败：" + error.what());
    return result;
  };
  try {
    // Building the table is covered by the same handlers as writing it. Exceptions other than the
    // two caught types pass on to the caller.
    platform::WriteXls(result.file, GridToXlsTable(grid, request.SheetName));
  } catch (const platform::XlsError& error) {
    return failed(error);
  } catch (const platform::EOSError& error) {
    return failed(error);
  }
  result.written = true;
  // Stands outside the try, so trouble in opening the file is not reported as a failed save.
  prompts.OpenWithAssociatedProgram(result.file);
  return result;
}

}  // namespace app
