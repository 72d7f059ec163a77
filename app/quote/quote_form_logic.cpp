/*
 * Runs the quote window's state without widgets: grid hooks supply editors, colours and the cell
 * rules, while button handlers change whole rows or the whole quote. Database reads, rules and
 * exports go through the member Guarded, which turns a failure into a shown error and a false
 * result, so the steps placed after it still run. Row 0 of the lines grid is the header and lines
 * start at row 1, which the row arithmetic relies on. Handlers that alter more than the grids end
 * with Notify so that the view can read the new state.
 */
#include "app/quote/quote_form_logic.h"

#include <algorithm>
#include <ctime>
#include <optional>

#include "app/data/data_module.h"
#include "app/data/guarded.h"
#include "app/helpers/close_on_exit.h"
#include "app/helpers/flag_scope.h"
#include "app/helpers/grid_fill.h"
#include "app/helpers/setting_lists.h"
#include "app/helpers/trim.h"
#include "app/lines/quote_line.h"
#include "app/quote/bill_store.h"
#include "app/quote/quote_cell_rules.h"
#include "app/quote/quote_enter.h"
#include "app/quote/quote_lists.h"
#include "app/quote/quote_recalc.h"
#include "app/startup/sys_paras.h"
#include "engine/datasets/query/query.h"
#include "platform/ui/prompts/prompts.h"

namespace app {

namespace quote_form_logic {

// Columns 1 and 2 hidden again when an export ends, errors included;
// `width` shows them for its length.
class IdColumnsScope {
 public:
  // Without a width the columns keep the one they have, and only the hiding at the end applies.
  IdColumnsScope(platform::GridModel& grid, std::optional<int> width) : grid_(grid) {
    if (width) Set(*width);
  }
  ~IdColumnsScope() { Set(0); }
  IdColumnsScope(const IdColumnsScope&) = delete;
  IdColumnsScope& operator=(const IdColumnsScope&) = delete;

 private:
  void Set(int width) {
    for (int col : {QuoteCol::InterID, QuoteCol::EntryID}) {
      // The grid may have been laid out with fewer columns than the ids need.
      if (col < grid_.ColCount()) grid_.SetColWidth(col, width);
    }
  }
  platform::GridModel& grid_;
};

}  // namespace quote_form_logic

platform::DateParts QuoteToday() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  // tm counts years from 1900 and months from 0; the day of the month already starts at 1.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

QuoteFormLogic::QuoteFormLogic(platform::Prompts& prompts)
    : advgrid(QuoteCol::Count, 2), advgrid_old(kQuoteHistoryColCount, 3), today(QuoteToday), prompts_(prompts) {
  SetUpGrids();
  SetUpSaving();
}

// The hooks capture this, so they hold only while the object stays at its address; the class is
// not copyable for the same reason to hold.
void QuoteFormLogic::SetUpGrids() {
  advgrid.SetDefaultRowHeight(platform::GridModel::kDefaultRowHeight);
  advgrid.SetColWidth(0, kFixedColWidth);
  advgrid.SetSelectionMode(platform::SelectionMode::Range);
  advgrid.SetEditing(true);
  // Enter on an unchanged price still works out the line (a handed-over
  // line has no amounts until a rule runs).
  advgrid.SetValidateEveryCommit(true);
  advgrid.hooks.editorType = [this](int col, int row, platform::CellEditor& editor) {
    advgridGetEditorType(col, row, editor);
  };
  advgrid.hooks.alignment = [this](int col, int row, platform::Alignment& alignment) {
    advgridGetAlignment(col, row, alignment);
  };
  advgrid.hooks.canEditCell = [this](int col, int row) { return advgridCanEditCell(col, row); };
  advgrid.hooks.cellColor = [this](int col, int row, platform::CellLook& look) { advgridGetCellColor(col, row, look); };
  advgrid.hooks.cellValidate = [this](int col, int row, std::string& value, bool& valid) {
    advgridCellValidate(col, row, value, valid);
  };
  advgrid.Renumber();

  // The history page's grid: whole rows, running numbers; what it lists is
  // filled by the history search.
  advgrid_old.SetDefaultRowHeight(platform::GridModel::kDefaultRowHeight);
  advgrid_old.SetColWidth(0, kFixedColWidth);
  advgrid_old.SetSelectionMode(platform::SelectionMode::Row);
  advgrid_old.SetFooterVisible(true);
}

bool QuoteFormLogic::Guarded(const std::function<void()>& work) {
  // The qualified name is needed: a plain Guarded would find this member, which hides the free
  // function.
  if (app::Guarded(prompts_, work)) return true;
  ++errors_shown_;
  return false;
}

void QuoteFormLogic::Notify() {
  if (changed) changed();
}

// ---------------------------------------------------------------- showing

void QuoteFormLogic::FormShow() {
  BillInterID = "0";
  Guarded([&] {
    DataModule& data = frmData();
    const std::string fields = GetGridSelectList("lxquote", "lxquote");
    // The condition 1=2 matches no row, so the result brings the fields for the layout but no
    // lines.
    roz::TABSQuery& query = data.Open(QueryRole::Q1, "select " + fields + " from lxquote where 1=2");
    CloseOnExit close(query);
    platform::GridModel::UpdateScope update(advgrid);
    FillGridFromDataSet(advgrid, query, "lxquote");
    advgrid.SetColWidth(0, kFixedColWidth);
    advgrid.Renumber();
    // A layout with fewer columns than the model's index would otherwise put the current cell
    // outside the grid.
    advgrid.SetCurrent(std::min<int>(QuoteCol::Model, advgrid.ColCount() - 1), 1);
  });
  // Stands outside the guarded block, so the quote is dated even when the grid could not be laid
  // out. The history below has its own guard, so neither failure stops the other.
  eddate = today ? today() : QuoteToday();
  if (showHistory) Guarded(showHistory);
  Notify();
}

// ---------------------------------------------------------------- hand-over

void QuoteFormLogic::S_ADD_BILL() {
  Guarded([&] {
    platform::GridModel::UpdateScope update(advgrid);
    int row = advgrid.RowCount() - 1;
    if (row < 1 || !IsEmptyBillLine(advgrid, row)) {
      advgrid.InsertRows(advgrid.RowCount());
      row = advgrid.RowCount() - 1;
    }
    // The cells written below use fixed indexes, which a narrower layout might not reach.
    if (advgrid.ColCount() < QuoteCol::Count) advgrid.SetColCount(QuoteCol::Count);
    advgrid.SetCell(QuoteCol::Model, row, BillModel);
    advgrid.SetCell(QuoteCol::Guige, row, BillGuige);
    advgrid.SetCell(QuoteCol::Unit, row, kDefaultQuoteUnit);
    advgrid.SetCell(QuoteCol::Price, row, BillPrice);
    advgrid.SetCell(QuoteCol::Weight, row, BillWeight);
    advgrid.Renumber();
    // The line handed over is shown, current at its quantity, whichever
    // page was in front.
    advgrid.SetCurrent(QuoteCol::Qty, row);
  });
  // Runs after a failure too, so the new-quote page comes forward with whatever was written.
  PC = kTSNEW;
  Notify();
}

void QuoteFormLogic::AddLine(const HandOver& line) {
  BillModel = line.BillModel;
  BillGuige = line.BillGuige;
  BillPrice = line.BillPrice;
  BillWeight = line.BillWeight;
  S_ADD_BILL();
}

// ---------------------------------------------------------------- the lines grid

void QuoteFormLogic::advgridGetEditorType(int col, int row, platform::CellEditor& editor) {
  using platform::EditorType;
  editor.type = EditorType::Plain;
  editor.items.clear();
  if (QuoteColNumberEdit(col)) {
    editor.type = EditorType::Float;
    return;
  }
  switch (col) {
    case QuoteCol::Model:
      Guarded([&] {
        editor.items = QuoteModelItems(frmData());
        // Set after the lookup on purpose: if the lookup throws, the type is still Plain and the
        // cell can be typed into.
        editor.type = EditorType::EditCombo;
      });
      return;
    case QuoteCol::Unit:
      Guarded([&] {
        editor.items = QuoteUnitItems(frmData());
        editor.type = EditorType::EditCombo;
      });
      return;
    case QuoteCol::Guige: {
      const std::string model(Trim(advgrid.CellView(QuoteCol::Model, row)));
      if (model.empty()) return;
      Guarded([&] {
        DataModule& data = frmData();
        const std::string id = QuoteModelID(data, model, false);
        // Leaves only the lambda, which counts as success: a model without an id gets the plain
        // editor and no error box.
        if (id.empty()) return;
        editor.items = QuoteSpecItems(data, id);
        editor.type = EditorType::EditCombo;
      });
      return;
    }
    default:
      return;
  }
}

void QuoteFormLogic::advgridGetAlignment(int col, int row, platform::Alignment& alignment) const {
  using platform::Alignment;
  if (row == 0) {
    alignment = Alignment::Center;
    return;
  }
  // A column without a field description keeps the alignment the grid passed in.
  if (const QuoteField* field = QuoteFieldOfCol(col)) alignment = GridAlignment(field->Align);
}

bool QuoteFormLogic::advgridCanEditCell(int col, int) const { return !QuoteColReadOnly(col); }

void QuoteFormLogic::advgridGetCellColor(int col, int row, platform::CellLook& look) const {
  // The header row keeps its own look, even above read-only columns.
  if (row > 0 && QuoteColReadOnly(col)) look.background = kReadOnlyColor;
}

void QuoteFormLogic::advgridCellValidate(int col, int row, std::string& value, bool& valid) {
  // The value is stored whatever the rules meet; a rule that fails leaves
  // the cells it wrote before the failure.
  valid = true;
  // A text left as the cell shows it is no new value: a loaded cell's rule
  // runs on the number it keeps, not on its rounded text, and keeps it.
  const bool unchanged = value == advgrid.CellView(col, row);
  // If a cell shows 1.23 but keeps 1.2345, committing 1.23 again works the line out with 1.2345.
  const std::string operand = unchanged ? BillCellValue(advgrid, col, row) : value;
  Guarded([&] { QuoteCellRule(advgrid, col, row, operand, SysParas.PriceFormat); });
  // The typed value replaces what a loaded cell kept of the stored one.
  if (!unchanged) DropStoredValue(advgrid, col, row);
}

void QuoteFormLogic::FormKeyPress(platform::GridModel& grid) { QuoteEnterKey(grid); }

// ---------------------------------------------------------------- header

void QuoteFormLogic::edCustomerExit() {
  Guarded([&] {
    const CustomerContact contact = QuoteCustomerContact(frmData(), Trim(edCustomer));
    if (!contact.found) return;
    // Phone and fax are tested separately, so a number already typed stays while the blank one is
    // filled. Spaces alone count as blank.
    if (Trim(edPhone1).empty()) edPhone1 = contact.phone;
    if (Trim(edFax1).empty()) edFax1 = contact.fax;
  });
  Notify();
}

// ---------------------------------------------------------------- row commands

void QuoteFormLogic::sbaddbillClick() {
  // Asked before anything is touched, so a refusal leaves the lines and the id as they were.
  if (!ConfirmDiscard()) return;
  BillInterID = "0";
  {
    platform::GridModel::UpdateScope update(advgrid);
    if (advgrid.RowCount() > 1) advgrid.ClearRows(1, advgrid.RowCount() - 1);
    // The header and one empty line remain, so there is a row for the current cell.
    advgrid.SetRowCount(2);
    advgrid.Renumber();
    advgrid.SetCurrent(std::min<int>(QuoteCol::Model, advgrid.ColCount() - 1), 1);
  }
  // Must follow the clearing: the state at this moment becomes the one later changes are measured
  // against.
  MarkUnchanged();
  Notify();
}

void QuoteFormLogic::sbaddrowClick() {
  platform::GridModel::UpdateScope update(advgrid);
  const int row = advgrid.RowCount();
  advgrid.InsertRows(row);
  advgrid.Renumber();
  // Written after the insertion, since the row index is the old row count and names no row until
  // then.
  if (QuoteCol::Unit < advgrid.ColCount()) advgrid.SetCell(QuoteCol::Unit, row, kDefaultQuoteUnit);
}

void QuoteFormLogic::sbdeleterowClick() {
  const int row = advgrid.Current().row;
  if (row < 1 || row >= advgrid.RowCount()) return;
  platform::GridModel::UpdateScope update(advgrid);
  advgrid.ClearRows(row);
  // Two rows are the header and the last remaining line; that line is emptied but kept, so the
  // grid still has one to type into.
  if (advgrid.RowCount() > 2) advgrid.RemoveRows(row);
  advgrid.Renumber();
}

void QuoteFormLogic::sbupClick() {
  const int top = advgrid.SelectionTop();
  const int bottom = advgrid.SelectionBottom();
  if (top <= 1 || bottom < top || bottom >= advgrid.RowCount()) return;
  platform::GridModel::UpdateScope update(advgrid);
  // Moves the one row above the block to below it instead of moving the block. With rows 3 to 5
  // selected, row 2 goes to 5 and the block becomes 2 to 4, which is then selected again.
  advgrid.MoveRow(top - 1, bottom);
  advgrid.SelectRows(top - 1, bottom - 1);
}

void QuoteFormLogic::sbdownClick() {
  const int top = advgrid.SelectionTop();
  const int bottom = advgrid.SelectionBottom();
  // The block needs a row beneath it to trade places with, so one that ends on the last row stays.
  if (top < 1 || bottom < top || bottom >= advgrid.RowCount() - 1) return;
  platform::GridModel::UpdateScope update(advgrid);
  // The mirror of moving up: with rows 2 to 4 selected, row 5 goes to 2 and the block becomes 3 to
  // 5.
  advgrid.MoveRow(bottom + 1, top);
  advgrid.SelectRows(top + 1, bottom + 1);
}

// ---------------------------------------------------------------- exports

ExportResult QuoteFormLogic::sbexcelClick(const std::string& file) {
  ExportResult result;
  // A second call while an export is still running, for instance from its dialog, gets an empty
  // result.
  if (exporting_) return result;
  {
    // The inner block sets the order: the first Notify shows the controls disabled, and the scopes
    // end before the second one, which then finds them enabled and the id columns hidden.
    FlagScope exporting(exporting_);
    quote_form_logic::IdColumnsScope ids(advgrid, kExportColWidth);
    Notify();
    Guarded([&] { result = ExportGridToExcel(advgrid, TSAVEGRID{file, kExcelSheet}, prompts_); });
  }
  Notify();
  return result;
}

ExportResult QuoteFormLogic::sbexcel_oldClick(const std::string& file) {
  ExportResult result;
  if (exporting_old_) return result;
  {
    // Every column, the hidden ids included, fitted to what it holds.
    advgrid_old.AutoSizeColumns();
    FlagScope exporting(exporting_old_);
    // No width is passed, so the widths just fitted stay for the export and the ids are hidden
    // afterwards.
    quote_form_logic::IdColumnsScope ids(advgrid_old, std::nullopt);
    Notify();
    Guarded([&] { result = ExportGridToExcel(advgrid_old, TSAVEGRID{file, kOldExcelSheet}, prompts_); });
  }
  Notify();
  return result;
}

// ---------------------------------------------------------------- whole quote

bool QuoteFormLogic::sbrecalcClick() {
  bool done = Guarded([&] {
    platform::GridModel::UpdateScope update(advgrid);
    RecalcQuoteLines(advgrid, frmData(), SysParas.ConsumeTable, SysParas.PriceFormat);
  });
  // Floats the lines only when the recalculation went through, because it works from the prices in
  // the cells. The result is false if either step failed.
  if (done) done = sbsetsxfClick();
  return done;
}

bool QuoteFormLogic::sbsetsxfClick() {
  return Guarded([&] {
    platform::GridModel::UpdateScope update(advgrid);
    if (advgrid.ColCount() < QuoteCol::Count) advgrid.SetColCount(QuoteCol::Count);
    // An owned copy, because the loop below also rewrites the cell it was read from.
    const std::string f1(Trim(advgrid.CellView(QuoteCol::FuDong, 1)));
    for (int row = 1; row < advgrid.RowCount(); ++row) advgrid.SetCell(QuoteCol::FuDong, row, f1);
    // A separate pass, so every line has the new percentage before any is worked out; if a line
    // fails, those after it keep their old results. With 5 percent a price of 10 floats to (5 /
    // 100 + 1) × 10 = 10.5, and an empty percentage counts as 0, which leaves the price as it is.
    for (int row = 1; row < advgrid.RowCount(); ++row) FloatQuoteLine(advgrid, row, SysParas.PriceFormat);
  });
}

}  // namespace app
