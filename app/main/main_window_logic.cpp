/*
 * Carries the main window's behaviour on a tree model and a grid model, reaching each dialog
 * through a callback in `windows` that may be unset. A change of tree node leads to
 * tvproductChange, which refills the grid from the current standard's table and drops the old
 * figures. Clicks, cursor moves and edits in the grid then lead to the cost panels, which work out
 * the row. An edit is stored in the database first and mirrored in the grid after. Handlers copy
 * the selected record before a dialog or reload, because the tree's nodes may be replaced
 * meanwhile.
 */
#include "app/main/main_window_logic.h"

#include <cstdlib>
#include <exception>

#include "app/cost/cost_panels.h"
#include "app/cost/norm_rule.h"
#include "app/cost/row_progress.h"
#include "app/cost/spec_grid_load.h"
#include "app/cost/standard_switch.h"
#include "app/data/app_error.h"
#include "app/data/consume_tables.h"
#include "app/data/data_module.h"
#include "app/data/guarded.h"
#include "app/helpers/close_on_exit.h"
#include "app/helpers/flag_scope.h"
#include "app/helpers/grid_export.h"
#include "app/helpers/lookups.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/random_hint.h"
#include "app/helpers/tree_loaders.h"
#include "app/helpers/trim.h"
#include "app/main/calculator.h"
#include "app/main/web_links.h"
#include "engine/datasets/query/query.h"
#include "platform/ui/prompts/prompts.h"

namespace app {

namespace main_window_logic {

// Below this the grid shows no model (a class node's 2×2).
constexpr int kSpecGridMinCols = 11;

// The stored column behind an editable number column of the grid.
const char* ExtraColumn(int col, int col_count) {
  // Columns 5 to 7 are fixed, while FLOAD moves with the width: in a grid of 14 columns it is
  // column 13. Null means the column has no fixed name, and StoredColumn then looks for a
  // material's column.
  switch (col) {
    case 5: return "Fgudingchengben";
    case 6: return "Flirun";
    case 7: return "Fjiagongfei";
    default: return col == col_count - 1 ? "FLOAD" : nullptr;
  }
}

int64_t IdValue(std::string_view id) { return StrToInt(id); }

}  // namespace main_window_logic

using main_window_logic::kSpecGridMinCols;

MainWindowLogic::MainWindowLogic(platform::Prompts& prompts)
    : advgrid(2, 2), prompts_(prompts), panels_(std::make_unique<SpecCostPanels>(advgrid, prompts)) {
  panels_->changed = [this] { Notify(); };
  advgrid.SetColWidth(1, platform::GridModel::kDefaultColWidth);
  // A re-confirmed value is stored and costed again like a typed one.
  advgrid.SetValidateEveryCommit(true);
  InstallHooks();
  // Added last, so the setup above is not reported to a form still under construction.
  advgrid.AddObserver(this);
}

// The grid was given a bare pointer to this object, so it has to be withdrawn before the members
// are torn down.
MainWindowLogic::~MainWindowLogic() { advgrid.RemoveObserver(this); }

void MainWindowLogic::GridChanged(const platform::GridChange& change) {
  // While a reload runs the rows are in flux, so selection changes are ignored; GridReloaded notes
  // the resulting row afterwards.
  if ((change.what & platform::GridChange::kSelection) != 0 && reloading_ == 0) FollowCurrentRow();
}

// Costs the row the cursor has reached without a click. It compares ids rather than row numbers,
// so going from column 4 to column 5 of one row costs nothing again. The id is noted before the
// click is passed on, so a further selection change on that row ends at the test.
void MainWindowLogic::FollowCurrentRow() {
  const int row = advgrid.Current().row;
  std::string id = SpecID(row);
  if (id.empty() || id == followed_id_) return;
  followed_id_ = std::move(id);
  advgridClickCell(advgrid.Current().col, row);
}

// Notes the current row's id without costing it. The panels therefore stay empty after a reload
// until a row is clicked or the cursor reaches a row with another id.
void MainWindowLogic::GridReloaded() {
  panels_->Clear();
  followed_id_ = SpecID(advgrid.Current().row);
}

void MainWindowLogic::RefreshFigures() {
  const TBases* model = SelectedModel();
  if (model == nullptr) {
    panels_->Clear();
    return;
  }
  const TBases record = *model;
  panels_->Refresh(record, advgrid.Current().row);
}

void MainWindowLogic::InstallHooks() {
  // Selecting a node is what fills the grid, and ReloadAfterRestore relies on this when it selects
  // the old node again.
  tvproduct.onChange = [this](platform::TreeNode*) { tvproductChange(); };
  advgrid.hooks.canEditCell = [this](int col, int row) { return advgridCanEditCell(col, row); };
  advgrid.hooks.cellColor = [this](int col, int row, platform::CellLook& look) { advgridGetCellColor(col, row, look); };
  advgrid.hooks.editorType = [this](int col, int row, platform::CellEditor& editor) {
    advgridGetEditorType(col, row, editor);
  };
  advgrid.hooks.cellValidate = [this](int col, int row, std::string& value, bool& valid) {
    advgridCellValidate(col, row, value, valid);
  };
  advgrid.hooks.clickCell = [this](int col, int row) { advgridClickCell(col, row); };
  advgrid.hooks.dblClickCell = [this](int col, int row) { advgridDblClickCell(col, row); };
}

void MainWindowLogic::SetProgress(RowProgress* progress) {
  progress_ = progress;
  panels_->SetProgress(progress);
}

void MainWindowLogic::Notify() {
  if (changed) changed();
}

// ---------------------------------------------------------------- state

const TBases* MainWindowLogic::SelectedNode() const {
  // The pointer returned leads into the tree node's own data, so it must not be kept across
  // anything that reloads the tree.
  const platform::TreeNode* node = tvproduct.Selected();
  return node == nullptr ? nullptr : node->DataAs<TBases>();
}

// A ParentID of 0 marks a class; any other value marks a model. Null therefore covers both no
// selection and a selected class.
const TBases* MainWindowLogic::SelectedModel() const {
  const TBases* node = SelectedNode();
  return node != nullptr && node->ParentID != 0 ? node : nullptr;
}

// Empty stands for every case without a stored row: a grid too narrow to show a model, the header,
// a row past the data, or a blank id. Callers rely on testing for empty alone before they build a
// statement.
std::string MainWindowLogic::SpecID(int row) const {
  if (advgrid.ColCount() < kSpecGridMinCols || row < 1 || row > advgrid.LastDataRow()) return {};
  return std::string(Trim(advgrid.CellView(1, row)));
}

double MainWindowLogic::CurWeight() const { return panels_->CurWeight(); }
const std::string& MainWindowLogic::ModelCaption() const { return panels_->ModelCaption(); }
const PanelMemo& MainWindowLogic::MaterialPrice() const { return panels_->MaterialPrice(); }
const PanelMemo& MainWindowLogic::ModelPrice() const { return panels_->ModelPrice(); }
const PanelMemo& MainWindowLogic::DetailPrice() const { return panels_->DetailPrice(); }

// A command whose window callback is unset is disabled, and the handlers test the callback again,
// so a call made regardless does nothing. Apart from Import, the selection plays no part here;
// handlers that need a node or row check it themselves.
bool MainWindowLogic::Enabled(MainCommand command) const {
  const TBases* node = SelectedNode();
  const bool model = SelectedModel() != nullptr;
  switch (command) {
    case MainCommand::AddClass: return static_cast<bool>(windows.addClass);
    case MainCommand::AddModel: return static_cast<bool>(windows.addModel);
    case MainCommand::Edit: return static_cast<bool>(windows.editNode);
    case MainCommand::ModelSetting: return static_cast<bool>(windows.modelStructure);
    // A class node only shows where imports go until the import exists.
    case MainCommand::Import: return static_cast<bool>(windows.importSpecs) || (node != nullptr && !model);
    case MainCommand::AddSpec:
    case MainCommand::CopySpec: return static_cast<bool>(windows.addSpec);
    case MainCommand::MoveUp:
    // Goes with moving_, which MoveBlock sets before it notifies, so both move commands are off
    // during a move.
    case MainCommand::MoveDown: return !moving_;
    case MainCommand::Excel: return !exporting_;
    case MainCommand::EditStandard: return static_cast<bool>(windows.editStandards);
    case MainCommand::AddQuoteBill: return static_cast<bool>(windows.addQuoteLine);
    case MainCommand::QueryBill: return static_cast<bool>(windows.queryBills);
    case MainCommand::MaterialPrice: return static_cast<bool>(windows.materials);
    case MainCommand::ChangePrice: return static_cast<bool>(windows.changePrice);
    case MainCommand::Settings: return static_cast<bool>(windows.settings);
    case MainCommand::Customers: return static_cast<bool>(windows.customers);
    case MainCommand::Linkers: return static_cast<bool>(windows.linkers);
    case MainCommand::Knowledge: return static_cast<bool>(windows.knowledge);
    case MainCommand::About: return static_cast<bool>(windows.about);
    case MainCommand::Online: return WebLinksEnabled();
    case MainCommand::Delete:
    case MainCommand::TreeExpand:
    case MainCommand::DeleteSpec:
    case MainCommand::DeleteAll:
    case MainCommand::Locate:
    case MainCommand::Calculator:
    case MainCommand::Help:
    case MainCommand::Exit: return true;
  }
  // The switch has no default, so a compiler that checks enum switches can point out a new command
  // without a case. This line only serves a value outside the enumerators.
  return true;
}

// ---------------------------------------------------------------- tree

void MainWindowLogic::LoadTree() {
  LoadProductClassTree(tvproduct);
  // FirstNode has to be asked after the load above, or it would give a node of the old tree.
  LoadProductClassChildren(tvproduct, tvproduct.FirstNode());
}

void MainWindowLogic::ReloadTreeExpanded(bool expanded) {
  LoadTree();
  if (expanded) {
    tvproduct.ExpandAll();
  } else {
    tvproduct.CollapseAll();
  }
  // The caption names the next action, not the present state, and sbtvceClick decides by it. It
  // must therefore change together with the expansion.
  tree_caption_ = expanded ? kCollapseCaption : kExpandCaption;
  Notify();
}

void MainWindowLogic::sbaddclassClick() {
  if (!windows.addClass) return;
  Guarded(prompts_, [&] {
    // The reload is inside the guard too, so its errors are handled like those of the dialog. A
    // new class leaves the tree collapsed, while a new model expands it so that the model can be
    // seen.
    if (windows.addClass()) ReloadTreeExpanded(false);
  });
}

void MainWindowLogic::sbaddmodelClick() {
  if (!windows.addModel) return;
  Guarded(prompts_, [&] {
    if (windows.addModel()) ReloadTreeExpanded(true);
  });
}

void MainWindowLogic::sbeditClick() {
  const TBases* node = SelectedNode();
  if (node == nullptr || !windows.editNode) return;
  // ParentID is still read after the dialog has returned, when the node itself may be gone.
  const TBases record = *node;
  Guarded(prompts_, [&] {
    if (windows.editNode(record)) ReloadTreeExpanded(record.ParentID != 0);
  });
}

// Deletes a class or a model, but only when nothing hangs below it: models below a class,
// specifications below a model. The count is taken before the question, yet the refusal comes only
// after a Yes.
void MainWindowLogic::sbdeleteClick() {
  const TBases* node = SelectedNode();
  if (node == nullptr) return;
  const TBases record = *node;
  const bool model = record.ParentID != 0;
  Guarded(prompts_, [&] {
    DataModule& data = frmData();
    const SqlParams id{{"id", int64_t{record.ID}}};
    const std::string question = model ? "确实要删除电缆型号【" + record.Name + "】吗？"
                                       : "确实要删除电缆分类【" + record.Name + "】吗？";
    int32_t count = 0;
    if (model) {
      // Every standard's table: with ids reused (maximum plus one) a later
      // model would inherit rows left in any of them.
      for (const char* table : kConsumeTables) count += GetCount(table, "FModelID", " where FClassID=:id", id);
    } else {
      count = GetCount("lxproductclass", "FClassID", " where FParentID=:id", id);
    }
    if (!prompts_.ConfirmDefaultNo(question)) return;
    // The counts of the tables are added up, so one row anywhere is enough: 0, 2 and 0 rows give 2
    // and block the model.
    if (count >= 1) {
      prompts_.Information(model ? "电缆型号【" + record.Name + "】下存在电缆规格，不能删除此电缆型号！"
                                 : "电缆分类【" + record.Name + "】下存在电缆型号，不能删除此电缆分类！");
      return;
    }
    {
      // A model's own row and its lxrelate rows go together. If the second statement throws,
      // Commit is not reached and the model is not left without its composition.
      Transaction transaction(data);
      data.Exec(QueryRole::Q1, "delete from lxproductclass where FClassID=:id", id);
      if (model) data.Exec(QueryRole::Q1, "delete from lxrelate where FClassID=:id", id);
      transaction.Commit();
    }
    ReloadTreeExpanded(true);
    // The deleted node took the selection with it.
    tvproductChange();
  });
}

void MainWindowLogic::sbtvceClick() {
  // The caption serves as the state of the toggle; there is no separate flag for expanded or
  // collapsed.
  if (tree_caption_ == kExpandCaption) {
    tree_caption_ = kCollapseCaption;
    tvproduct.ExpandAll();
  } else {
    tree_caption_ = kExpandCaption;
    tvproduct.CollapseAll();
  }
  Notify();
}

void MainWindowLogic::sbModelSettingClick() {
  const TBases* model = SelectedModel();
  if (model == nullptr || !windows.modelStructure) return;
  const TBases record = *model;
  // After an error the grid is left as it is. Otherwise it is reloaded, since StoredColumn and the
  // grid's editing depend on the composition. tvproductChange also calls this method, and it
  // repeats its question for as long as the model has no lxrelate rows.
  if (!Guarded(prompts_, [&] { windows.modelStructure(record); })) return;
  tvproductChange();
}

void MainWindowLogic::sbImportClick() {
  const TBases* node = SelectedNode();
  if (node == nullptr) return;
  if (node->ParentID == 0) {
    prompts_.Information("请选择一个型号的分类，所导入的产品型号规格以及消耗定额将归类到此型号下。");
    return;
  }
  if (!windows.importSpecs) return;
  const TBases record = *node;
  bool wrote = false;
  // If the import throws, `wrote` keeps its false and the grid is not reloaded.
  Guarded(prompts_, [&] { wrote = windows.importSpecs(record); });
  // The new rows show at once: a user who does not see them imports again.
  if (wrote) tvproductChange();
}

// Two columns are fewer than kSpecGridMinCols, so SpecID gives empty ids, cells cannot be edited
// and rows cannot be moved until a model is loaded.
void MainWindowLogic::ClearGrid() {
  platform::GridModel::UpdateScope update(advgrid);
  advgrid.Clear();
  advgrid.SetRowCount(2);
  advgrid.SetColCount(2);
  advgrid.SetColWidth(1, platform::GridModel::kDefaultColWidth);
}

void MainWindowLogic::LoadModelGrid(const TBases& model) {
  platform::GridModel::UpdateScope update(advgrid);
  LoadSpecGrid(advgrid, frmData(), model);
  if (!SwitchOn(SysParas.ShowExtraCost)) {
    // Width 0 hides the columns without removing them, so the column numbers used by the other
    // methods still hold.
    for (int col = 5; col <= 7; ++col) advgrid.SetColWidth(col, 0);
  }
  for (int row = 1; row <= advgrid.LastDataRow(); ++row) advgrid.SetCellBold(4, row, true);
}

// Brings the grid in line with the selected node. No selection, a class node and a failed load all
// end in the empty grid; a model gets its rows, and the offer to set its composition if it has
// none.
void MainWindowLogic::tvproductChange() {
  // The figures of the old grid go with it; the commands that apply
  // change with the node.
  struct ReloadScope {
    MainWindowLogic& logic;
    explicit ReloadScope(MainWindowLogic& reloading) : logic(reloading) { ++logic.reloading_; }
    ~ReloadScope() {
      // The destructor runs on every way out, early returns included. The count drops first, then
      // the panels are cleared and the current row is noted, and only then are listeners told, so
      // they never read the old figures.
      --logic.reloading_;
      logic.GridReloaded();
      logic.Notify();
    }
    ReloadScope(const ReloadScope&) = delete;
    ReloadScope& operator=(const ReloadScope&) = delete;
  } reload{*this};
  // The grid has no filter of its own; its search footer goes.
  advgrid.SetSearchFooterVisible(false);
  const TBases* model = SelectedModel();
  if (model == nullptr) {
    ClearGrid();
    return;
  }
  const TBases record = *model;
  bool ask = false;
  const bool loaded = Guarded(prompts_, [&] {
    LoadModelGrid(record);
    // The composition decides whether the norms have columns to go to. With lxrelate rows present,
    // AllowNormEdit chooses between editing with range selection and whole-row selection without
    // editing.
    if (GetCount("lxrelate", "FClassID", " where FClassID=:id", {{"id", int64_t{record.ID}}}) != 0) {
      const bool edit = SwitchOn(SysParas.AllowNormEdit);
      advgrid.SetEditing(edit);
      advgrid.SetSelectionMode(edit ? platform::SelectionMode::Range : platform::SelectionMode::Row);
    } else {
      ask = true;
    }
  });
  if (!loaded) {
    // Never leave another model's rows under this model's name.
    ClearGrid();
    return;
  }
  // Asked outside the guard, with the reload scope still open. If the dialog leads to another
  // tvproductChange, reloading_ goes from 1 to 2 and back to 1, which is why it is a counter and
  // not a flag.
  if (ask && prompts_.Confirm("还没有设置型号【" + record.Name + "】的原材料构成，现在进行设置吗？")) {
    sbModelSettingClick();
  }
}

// ---------------------------------------------------------------- grid editing

bool MainWindowLogic::advgridCanEditCell(int col, int /*row*/) const {
  // Read-only are columns 1 to 3 and the third and second from the end. With 14 columns these last
  // two are 11 and 12, while column 13, stored as FLOAD, can be edited.
  const int cols = advgrid.ColCount();
  if (cols < kSpecGridMinCols) return false;
  return !(col >= 1 && col <= 3) && col != cols - 3 && col != cols - 2;
}

void MainWindowLogic::advgridGetCellColor(int col, int row, platform::CellLook& look) const {
  if (row < 1 || advgrid.ColCount() < kSpecGridMinCols || advgridCanEditCell(col, row) || col == 0) return;
  look.background = platform::ColorFromBgr(kReadOnlyColor);
}

void MainWindowLogic::advgridGetEditorType(int col, int /*row*/, platform::CellEditor& editor) const {
  // Column 4 holds the specification text; the other columns get the number editor.
  if (col != 4) editor.type = platform::EditorType::Float;
}

void MainWindowLogic::advgridCellValidate(int col, int row, std::string& value, bool& valid) {
  // A lone minus sign is refused without a message and before any database call.
  if (Trim(value) == "-") {
    valid = false;
    return;
  }
  try {
    // An exception must not travel out through the grid's hook. It is shown instead, and the value
    // counts as refused.
    ValidateCell(col, row, value, valid);
  } catch (const std::exception& error) {
    valid = false;
    ShowErrorBox(prompts_, error);
  }
}

// Stores one edited cell and then costs its row. A refused text or number is replaced by the
// stored one, both in `value` and in the cell. A row without an id returns at once, with `valid`
// untouched and nothing stored.
void MainWindowLogic::ValidateCell(int col, int row, std::string& value, bool& valid) {
  const std::string id_text = SpecID(row);
  if (id_text.empty()) return;
  DataModule& data = frmData();
  // A table name cannot be a bound parameter, so it passes CheckConsumeTable before it is joined
  // into the statements; the value and the id are bound.
  const std::string table = data.CheckConsumeTable(SysParas.ConsumeTable);
  const SqlParams id{{"id", main_window_logic::IdValue(id_text)}};

  if (col == 4) {
    if (Trim(value).empty()) {
      // An emptied text takes the stored one back.
      value = GetFieldValue(table, "FGuige", " where FModelID=:id", id);
      advgrid.SetCell(col, row, value);
      valid = false;
      return;
    }
    // Trim served only for the test of emptiness; the text is stored as it was typed.
    data.Exec(QueryRole::Q1, "update " + table + " set FGuige=:value where FModelID=:id",
              {{"value", value}, id.front()});
  } else {
    const std::string column = StoredColumn(col, row);
    // A cell for which no column is known has nowhere to store its value, so the edit is refused.
    if (column.empty()) {
      valid = false;
      return;
    }
    const std::string_view text = Trim(value);
    // An emptied number is stored as NULL, not as 0.
    SqlValue bound = SqlNull{platform::ftFloat};
    if (!text.empty()) {
      // The norm rule: what the import and the bulk commands refuse, the
      // grid refuses too, the stored value coming back.
      const std::optional<long double> norm = ReadNorm(text);
      if (!norm) {
        // The stored value comes back and the box says why, in the words
        // of the bulk commands. The message is made before `value`, which
        // `text` views, is put back.
        const bool norm_col = main_window_logic::ExtraColumn(col, advgrid.ColCount()) == nullptr;
        const std::string refusal = CostCellRefusal(advgrid.Cell(col, 0), norm_col, text);
        value = GetFieldValue(table, column, " where FModelID=:id", id);
        advgrid.SetCell(col, row, value);
        valid = false;
        prompts_.Error(refusal);
        return;
      }
      // The norm is rounded to double before it is bound as long double, so the bound value is one
      // that a double can hold exactly.
      bound = static_cast<long double>(static_cast<double>(*norm));
    }
    data.Exec(QueryRole::Q1, "update " + table + " set " + column + "=:value where FModelID=:id",
              {{"value", bound}, id.front()});
  }
  // The row's cost is worked out from the grid's cells, so the new text goes in first.
  advgrid.SetCell(col, row, value);
  advgridClickCell(col, row);
}

// Finds the database column behind a cell, or an empty string when there is none. Text, extra
// costs and FLOAD have fixed names and need no query. For a norm the row's id leads to its model,
// and the model with the header's material leads to the field name in lxrelate.
std::string MainWindowLogic::StoredColumn(int col, int row) const {
  const std::string id_text = SpecID(row);
  const int cols = advgrid.ColCount();
  if (id_text.empty()) return {};
  if (col == 4) return "FGuige";
  if (const char* extra = main_window_logic::ExtraColumn(col, cols)) return extra;
  // Norm columns end at the fourth from the last: with 14 columns that is column 10. Columns 11
  // and 12 are read-only and have no stored name here, and 13 was answered above.
  if (col < kFirstNormCol || col > cols - 4) return {};
  // The header's tag names the material; the composition names its column.
  DataModule& data = frmData();
  const std::string table = data.CheckConsumeTable(SysParas.ConsumeTable);
  const std::string model =
      GetFieldValue(table, "FClassID", " where FModelID=:id", {{"id", main_window_logic::IdValue(id_text)}});
  const std::string field =
      GetFieldValue("lxrelate", "FFieldName", " where FClassID=:model and FMaterialID=:material",
                    {{"model", int64_t{StrToInt(model)}}, {"material", int64_t{advgrid.CellTag(col, 0)}}});
  // The name comes from data and is joined into an update statement, so it has to pass
  // CheckNormColumn first.
  return DataModule::CheckNormColumn(field);
}

bool MainWindowLogic::advgridClickCell(int /*col*/, int row) {
  const TBases* model = SelectedModel();
  if (model == nullptr) return true;
  // Noting the id keeps FollowCurrentRow from costing the same row a second time. A click reported
  // for a row other than the current one leaves the note alone, so the current row can still be
  // followed.
  if (row == advgrid.Current().row) followed_id_ = SpecID(row);
  const TBases record = *model;
  return panels_->ClickCell(record, row);
}

void MainWindowLogic::advgridDblClickCell(int col, int row) {
  // Row 0 is the header, whose double-click goes to headerDblClick if that is set; a data row is
  // handed to the quote instead.
  if (row == 0) {
    if (headerDblClick) headerDblClick(col);
    return;
  }
  sbaddquotebillClick();
}

void MainWindowLogic::nrecalcClick() {
  const TBases* model = SelectedModel();
  if (model == nullptr) return;
  const TBases record = *model;
  panels_->Recalc(record);
}

// ---------------------------------------------------------------- grid bar

void MainWindowLogic::OpenSpecDialog(const AddSpecRequest& request) {
  if (!windows.addSpec) return;
  bool saved = false;
  if (!Guarded(prompts_, [&] { saved = windows.addSpec(request); })) return;
  // A cancelled dialog keeps the grid, and with it the figures on show.
  if (saved) tvproductChange();
}

void MainWindowLogic::sbAddGuigeClick() {
  const TBases* model = SelectedModel();
  if (model == nullptr) return;
  // A new specification has no source row: "0" stands where spcopyguigeClick passes the id, and
  // the text is empty.
  OpenSpecDialog(AddSpecRequest{model->ID, model->Name, "0", ""});
}

void MainWindowLogic::spcopyguigeClick() {
  const TBases* model = SelectedModel();
  const int row = advgrid.Current().row;
  const std::string id = SpecID(row);
  if (model == nullptr || id.empty()) return;
  OpenSpecDialog(AddSpecRequest{model->ID, model->Name, id, std::string(Trim(advgrid.CellView(4, row)))});
}

void MainWindowLogic::sbdeleteGuigeClick() {
  const TBases* model = SelectedModel();
  const int row = advgrid.Current().row;
  // Taken before the question is asked, so the row named there is the one deleted.
  const std::string id = SpecID(row);
  if (model == nullptr || id.empty()) return;
  const std::string question =
      "确实要删除产品【" + model->Name + " " + std::string(Trim(advgrid.CellView(4, row))) + "】吗？";
  if (!prompts_.ConfirmDefaultNo(question)) return;
  if (!Guarded(prompts_, [&] {
        DataModule& data = frmData();
        data.Exec(QueryRole::Q1,
                  "delete from " + data.CheckConsumeTable(SysParas.ConsumeTable) + " where FModelID=:id",
                  {{"id", main_window_logic::IdValue(id)}});
      })) {
    return;
  }
  tvproductChange();
}

void MainWindowLogic::sbdeleteallClick() {
  const TBases* node = SelectedNode();
  if (node == nullptr) return;
  const TBases record = *node;
  if (!prompts_.ConfirmDefaultNo("确实要删除型号【" + record.Name + "】下的所有产品吗？")) return;
  if (!Guarded(prompts_, [&] {
        DataModule& data = frmData();
        // Only the current standard's table is touched. Rows of the same model under other
        // standards remain, and sbdeleteClick still counts them.
        data.Exec(QueryRole::Q1,
                  "delete from " + data.CheckConsumeTable(SysParas.ConsumeTable) + " where FClassID=:id",
                  {{"id", int64_t{record.ID}}});
      })) {
    return;
  }
  tvproductChange();
}

// Moves the selected rows up or down by one place, first in the table's FIndex and then in the
// grid. It returns false, with nothing changed, when no model is shown, a move is already running,
// the selection is not wholly within the data rows, or the block already touches the edge.
bool MainWindowLogic::MoveBlock(bool up) {
  if (advgrid.ColCount() < kSpecGridMinCols || moving_) return false;
  const int top = advgrid.SelectionTop();
  const int bottom = advgrid.SelectionBottom();
  const int last = advgrid.LastDataRow();
  if (top < 1 || bottom < top || bottom > last) return false;
  if (up ? top == 1 : bottom == last) return false;
  // Set before Notify so that listeners find the move commands disabled. It is cleared on return,
  // and the two button handlers then notify once more to enable them again.
  FlagScope moving(moving_);
  Notify();
  const int block = bottom - top + 1;
  // The neighbour jumps over the block; the block shifts by one.
  const int first = up ? top - 1 : top;
  const int final_row = up ? bottom : bottom + 1;
  // Moving rows 3 to 5 up makes row 2 the neighbour: it gets +3 and the others -1, so indexes 2,
  // 3, 4, 5 become 5, 2, 3, 4. Moving them down makes row 6 the neighbour, with -3 against +1.
  // This relies on the rows having consecutive FIndex values.
  const int neighbour = up ? top - 1 : bottom + 1;
  const bool done = Guarded(prompts_, [&] {
    DataModule& data = frmData();
    const std::string table = data.CheckConsumeTable(SysParas.ConsumeTable);
    const std::string jump = "update " + table + " set FIndex=FIndex" + (up ? "+" : "-") + ":n where FModelID=:id";
    const std::string shift = "update " + table + " set FIndex=FIndex" + (up ? "-" : "+") + "1 where FModelID=:id";
    ProgressScope progress(progress_, 1, block + 1);
    // All rows are renumbered or none: stopping halfway would leave two rows with the same index.
    Transaction transaction(data);
    for (int row = first; row <= final_row; ++row) {
      const std::string id = SpecID(row);
      // A row without an id has nothing stored to renumber, but it still counts as a progress
      // step, so the steps add up to block + 1.
      if (!id.empty()) {
        if (row == neighbour) {
          data.Exec(QueryRole::Q1, jump, {{"n", int64_t{block}}, {"id", main_window_logic::IdValue(id)}});
        } else {
          data.Exec(QueryRole::Q1, shift, {{"id", main_window_logic::IdValue(id)}});
        }
      }
      progress.Step();
    }
    transaction.Commit();
  });
  // The grid follows only after the commit, so a failure leaves it in the table's order.
  if (done) {
    platform::GridModel::UpdateScope update(advgrid);
    if (up) {
      advgrid.MoveRow(top - 1, bottom);
      advgrid.Renumber();
      // The selection travels with the block, rows 3 to 5 becoming 2 to 4, so the command can be
      // repeated to move the same rows further.
      advgrid.SelectRows(top - 1, bottom - 1);
    } else {
      advgrid.MoveRow(bottom + 1, top);
      advgrid.Renumber();
      advgrid.SelectRows(top + 1, bottom + 1);
    }
  }
  return done;
}

void MainWindowLogic::btnmpveupClick() {
  MoveBlock(true);
  Notify();
}

void MainWindowLogic::btnmpvedownClick() {
  MoveBlock(false);
  Notify();
}

ExportResult MainWindowLogic::sbexcelClick(const std::string& file) {
  ExportResult result;
  // A call made while an export is running gets an untouched default result.
  if (exporting_) return result;
  {
    // The inner block ends before the last Notify, so listeners then find exporting_ cleared and
    // the command enabled again.
    FlagScope exporting(exporting_);
    Notify();
    Guarded(prompts_, [&] { result = ExportGridToExcel(advgrid, TSAVEGRID{file, kExcelSheet}, prompts_); });
  }
  Notify();
  return result;
}

void MainWindowLogic::SpeedButton1Click() { advgrid.SetSearchFooterVisible(!advgrid.SearchFooterVisible()); }

// ---------------------------------------------------------------- standards

void MainWindowLogic::LoadStandards() {
  standards_.clear();
  // Stays at -1 when the saved standard is hidden, unnamed or no longer in the table.
  standard_index_ = -1;
  roz::TABSQuery& query =
      frmData().Open(QueryRole::Q1, "select * from lxstandard where FHide=0 and FName<>'' order by FItemID asc");
  // Q1 also serves other statements of this class, so the query is closed on the way out even when
  // reading a name throws.
  CloseOnExit close(query);
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
    standards_.push_back(FieldText(query, "FName"));
    // Only the first match counts, should a name occur twice. The position follows from the list
    // just extended: the third name gives index 2.
    if (standard_index_ < 0 && standards_.back() == SysParas.StandardName) {
      standard_index_ = static_cast<int>(standards_.size()) - 1;
    }
  }
}

void MainWindowLogic::cbstandardChange(const std::string& name) {
  // If the switch fails, the index and the grid stay with the standard that was in force.
  if (!Guarded(prompts_, [&] { SwitchStandard(frmData(), name); })) return;
  for (size_t i = 0; i < standards_.size(); ++i) {
    // Compared with the setting and not with `name`, so the index shows the standard actually in
    // force after the switch.
    if (standards_[i] == SysParas.StandardName) standard_index_ = static_cast<int>(i);
  }
  tvproductChange();
}

void MainWindowLogic::btneditstandardClick() {
  if (!windows.editStandards) return;
  Guarded(prompts_, [&] {
    windows.editStandards();
    // Read again even if nothing was edited, and inside the guard because LoadStandards lets its
    // errors out.
    LoadStandards();
  });
  Notify();
}

// ---------------------------------------------------------------- hand-over and windows

std::optional<HandOver> MainWindowLogic::PrepareHandOver() {
  // Builds the quote line for the current row, or nothing when no model or stored row is selected
  // or the row cannot be costed.
  const TBases* model = SelectedModel();
  const int row = advgrid.Current().row;
  if (model == nullptr || SpecID(row).empty()) return std::nullopt;
  // The row handed over is costed now, as a click would: the panels may
  // still show another row (arrow keys, another model or standard).
  const TBases record = *model;
  if (!panels_->ClickCell(record, row)) return std::nullopt;
  HandOver line;
  line.BillModel = record.Name;
  line.BillGuige = std::string(Trim(advgrid.CellView(4, row)));
  // Price and weight belong to the row costed last, so they may be read only after the ClickCell
  // above has succeeded.
  line.BillPrice = panels_->BillPrice();
  line.BillWeight = panels_->BillWeight();
  return line;
}

// Reached from the command and from a double-click on a data row alike. Without a line to hand
// over it ends with no message of its own.
void MainWindowLogic::sbaddquotebillClick() {
  if (!windows.addQuoteLine) return;
  const std::optional<HandOver> line = PrepareHandOver();
  if (!line) return;
  Guarded(prompts_, [&] { windows.addQuoteLine(*line); });
}

void MainWindowLogic::sbquerybillClick() {
  // The callback itself is what the guard runs; when it is unset the click does nothing. The
  // similar handlers below work the same way.
  if (windows.queryBills) Guarded(prompts_, windows.queryBills);
}
void MainWindowLogic::sbmatpriceClick() {
  if (windows.materials) Guarded(prompts_, windows.materials);
}
void MainWindowLogic::sbchangepriceClick() {
  if (windows.changePrice) Guarded(prompts_, windows.changePrice);
}
void MainWindowLogic::nsyssettingClick() {
  if (!windows.settings) return;
  // The result is not tested, because the Notify below is due even when the dialog ended in an
  // error.
  Guarded(prompts_, windows.settings);
  // The user's name in the caption and the status bar follows at once.
  Notify();
}
void MainWindowLogic::ncustomerClick() {
  if (windows.customers) Guarded(prompts_, windows.customers);
}
void MainWindowLogic::nlinkerClick() {
  if (windows.linkers) Guarded(prompts_, windows.linkers);
}
void MainWindowLogic::ncableClick() {
  if (windows.knowledge) Guarded(prompts_, windows.knowledge);
}
void MainWindowLogic::naboutClick() {
  if (windows.about) Guarded(prompts_, windows.about);
}

void MainWindowLogic::ncalcClick(const char* path) {
  // A null `path` means the PATH of the environment. If that is missing too, the empty path finds
  // no program and the user gets the message.
  if (path == nullptr) path = std::getenv("PATH");
  const std::optional<std::string> program = FindCalculator(path == nullptr ? "" : path);
  if (!program || !StartDetached(*program)) prompts_.Information(kNoCalculator);
}

// ---------------------------------------------------------------- status bar and restore

void MainWindowLogic::TimerHintTimer() {
  // If fetching a hint fails, the previous one stays on show.
  Guarded(prompts_, [&] { status_hint_ = std::string(Trim(GetRandomHint())); });
  Notify();
}

// Brings everything that was read from the old database up to date after a restore. The material
// and quote windows come first, each under its own guard, so an error in one does not keep the
// rest from reloading. The tree, the standards and the grid follow.
void MainWindowLogic::ReloadAfterRestore() {
  if (windows.materialsReload) Guarded(prompts_, windows.materialsReload);
  if (windows.quoteAfterRestore) Guarded(prompts_, windows.quoteAfterRestore);
  // A copy, because LoadTree replaces the nodes and a pointer into the old tree would dangle.
  const std::optional<TBases> chosen =
      SelectedNode() == nullptr ? std::nullopt : std::optional<TBases>(*SelectedNode());
  LoadTree();
  // The toggle goes by this caption, so it is reset together with the newly loaded tree.
  tree_caption_ = kExpandCaption;
  LoadStandards();
  // The same node again when the restored data has it, so its grid shows.
  platform::TreeNode* again = nullptr;
  if (chosen) {
    again = tvproduct.Find([&](const platform::TreeNode& node) {
      const TBases* record = node.DataAs<TBases>();
      // The id alone is not enough: in the restored data the same number may belong to a class
      // where it was a model before. Both the id and the kind must agree.
      return record != nullptr && record->ID == chosen->ID && (record->ParentID == 0) == (chosen->ParentID == 0);
    });
  }
  if (again != nullptr) {
    // The tree's change hook fills the grid from here. In the other branch no node is chosen, so
    // tvproductChange is called directly to bring the grid in line.
    tvproduct.Select(again);
  } else {
    tvproductChange();
  }
  Notify();
}

}  // namespace app
