// TfrmImport: the form that brings one model's specifications and their
// norms from a sheet of an .xls workbook into the current standard's
// consumption table, without its widgets. The Qt view
// (app/ui/import/import_window.h) shows the fields below and calls the
// handlers; tests and the probe drive them with scripted prompts.
//
// The workbook is outside input: its texts are bound as values, never put
// into a statement, and names of tables and norm columns are checked.
// Every check runs before anything is written, and the rows go in in one
// transaction, so an import writes all rows or none.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/cost/row_progress.h"
#include "platform/ui/grid/color.h"
#include "platform/ui/grid/grid_model.h"
#include "platform/ui/prompts/prompts.h"

namespace app {

class TfrmImport {
 public:
  static constexpr std::string_view kCaption = "导入电缆规格和材料定额";
  static constexpr std::string_view kFileFilter = "EXCEL文件|*.XLS";
  static constexpr std::string_view kChooseFirst = "请先选择一个含有规格和材料定额的EXCEL文件。";
  static constexpr std::string_view kLoadFailed = "导入过程发生错误，请检查EXCEL文件是否已被删除。";
  static constexpr std::string_view kImportFailed =
      "导入过程中处理表格时出现问题，请检查表格是否按要求进行了调整。\n注意：红字颜色标示的行和列可能存在问题。";
  static constexpr int kMaxDecimals = 9;
  static constexpr int kNumberColWidth = 35;
  // Refused rows named one by one in the import's box; the rest are counted.
  static constexpr int kNamedRows = 15;
  // The marks: a failing row's number cell, a failing column's header
  // cell, a norm that is not a number (text colour).
  static constexpr platform::Color kRowMark = platform::ColorFromBgr(0xFF0000);
  static constexpr platform::Color kColumnMark = platform::ColorFromBgr(0x0000FF);
  static constexpr platform::Color kCellMark = platform::ColorFromBgr(0x0000FF);
  static constexpr platform::Color kFixedColor = platform::ColorFromBgr(0xE4E4E4);

  // `prompts` must outlive the form.
  explicit TfrmImport(platform::Prompts& prompts);
  TfrmImport(const TfrmImport&) = delete;
  TfrmImport& operator=(const TfrmImport&) = delete;

  // Set by the caller before showing: the model's FClassID as text, its name.
  std::string ModelID;
  std::string ModelName;

  platform::GridModel advgrid;
  std::string edexcelname;
  std::vector<std::string> cbsheetname;  // the sheet list's items
  int SheetIndex = -1;                   // the chosen sheet, -1 none
  int edxiaoshuweishu = 2;               // decimals kept, 0 .. 9
  std::string pMODEL;
  bool ImportToAdvGridEnabled = true;
  bool ImportToDataBaseEnabled = false;

  // The status bar's progress bar (may stay unset).
  RowProgress* PB = nullptr;
  // The hourglass: called with true when a long step starts and false when
  // it ends, errors included.
  std::function<void(bool busy)> busy;

  // The grid's hooks and options; the progress bar hidden.
  void FormCreate();
  // pMODEL := ModelName; the progress bar hidden.
  void FormShow();

  // The open dialog, then ChooseWorkbook; a cancelled dialog changes nothing.
  void sbselectexcelClick();
  void edexcelnameDblClick() { sbselectexcelClick(); }
  // The file name shown, the sheet list emptied and, for an ".XLS" file in
  // any case, filled from the workbook with the first sheet chosen. A
  // workbook that cannot be read shows the load-error box.
  void ChooseWorkbook(const std::string& file);

  // Loads the chosen sheet into the grid and tidies it; "数据导入" becomes
  // usable. Nothing chosen: the request box, then the open dialog. A sheet
  // that cannot be read shows the load-error box and leaves the grid as it
  // was. True when loaded.
  bool btnImportToAdvGridClick();

  // Tidying on the grid's selection.
  void sbdeleterowClick();
  void sbdeletecolClick();
  void sbgudingClick();

  // The grid's hooks.
  bool advgridCanEditCell(int col, int row) const;
  void advgridGetCellColor(int col, int row, platform::CellLook& look) const;
  void advgridGetEditorType(int col, int row, platform::CellEditor& editor) const;
  void advgridGetAlignment(int col, int row, platform::Alignment& alignment) const;

  // The model's material names in composition order, each once.
  std::vector<std::string> MaterialNames() const;

  struct ImportResult {
    int written = 0;
    bool checked = false;  // every check passed
    // The norm column of each grid column from 2 (checks passed only).
    std::vector<std::string> columns;
    // The error that stopped the import (its box already shown).
    std::exception_ptr error;
  };
  // Checks every row, column and norm cell, marking failures; when all
  // pass, inserts every row in one transaction and shows the count. A norm
  // that is no number and a text that cannot be stored show the
  // import-error box with their reasons; any error shows it too and
  // writes nothing.
  ImportResult btnImportToDataBaseClick();

 private:
  class BusyScope;
  int64_t ModelKey() const;
  // The row and column checks. Every row refused for a reason its mark
  // does not tell (all but an empty specification and one the model has)
  // adds "第<r>行：<reason>" to `reasons`, the first kNamedRows of them; a
  // material text that cannot be stored adds the first such reason.
  bool CheckRows(const std::string& table, std::string& reasons);
  bool CheckColumns(std::vector<std::string>& fields, std::string& reasons);
  // Why row `row`'s specification cannot go in beside the rows above it
  // (`above`: each specification's first row, this one added), or empty:
  // a Boolean or error value, a text the code page cannot hold, longer
  // than `width` bytes, or one a row above already has.
  std::string SpecRefusal(int row, int32_t width, std::map<std::string, int>& above);
  // The first character of a specification or material text that the code
  // page cannot hold, or empty; such a cell is marked. A cell holding a
  // formula's error value or a Boolean keeps its mark.
  std::string CheckSavableCell(int col, int row);
  // Marks every norm the norm rule refuses; the first one named, or empty.
  std::string CheckNorms();
  int InsertRows(const std::string& table, const std::vector<std::string>& fields);
  void AfterTidy();
  // A row's or column's mark on its fixed cell, or none.
  void Mark(int col, int row, std::optional<platform::Color> color);

  platform::Prompts& prompts_;
};

// The number pattern of `decimals` places: "0", or "0." and that many zeros.
std::string ImportPattern(int decimals);

}  // namespace app
