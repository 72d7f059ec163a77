// The customer and contact registers.
#include "app/registers/register_form.h"

#include "app/data/data_module.h"
#include "app/data/guarded.h"
#include "app/helpers/close_on_exit.h"
#include "app/helpers/grid_fill.h"
#include "app/helpers/lookups.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/setting_lists.h"
#include "app/helpers/tree_loaders.h"
#include "app/helpers/trim.h"
#include "app/registers/record_editor.h"
#include "app/startup/sys_paras.h"
#include "engine/datasets/query/query.h"

namespace app {

namespace register_form {

// Runs the class tree and record grid of a register for either configuration. Selecting a node
// fires treeChange, which reads that class's visible records into the grid. The class commands
// reload the tree after a change, while the record commands read the grid again. Adding and
// editing records meet in ShowEditor, which prepares a TfrmModRecord and shows it through the
// dialogs. Database work started by the handlers runs inside Guarded, so treeChange itself lets
// errors pass to its caller.
ClassKind ClassKindOf(RegisterKind kind) {
  return kind == RegisterKind::Customers ? ClassKind::Customer : ClassKind::Contact;
}

void LoadTree(RegisterKind kind, platform::TreeModel& tree) {
  if (kind == RegisterKind::Customers)
    LoadCustomerTree(tree);
  else
    LoadLinkerTree(tree);
}

}  // namespace register_form

TfrmRegister::TfrmRegister(RegisterKind kind, RegisterDialogs& dialogs, platform::Prompts& prompts)
    : advgrid(2, 2), config_(RegisterConfigOf(kind)), dialogs_(dialogs), prompts_(prompts) {
  advgrid.SetSelectionMode(platform::SelectionMode::Row);
  tree.onChange = [this](platform::TreeNode*) { Guarded(prompts_, [this] { treeChange(); }); };
  advgrid.hooks.dblClickCell = [this](int, int row) {
    // Row 0 holds the headers. The handler it calls takes the row from the grid's current cell,
    // not from this argument.
    if (row > 0) advgridDblClick();
  };
}

const TBases* TfrmRegister::SelectedClass() const {
  const platform::TreeNode* node = tree.Selected();
  return node == nullptr ? nullptr : node->DataAs<TBases>();
}

void TfrmRegister::FormShow() {
  Guarded(prompts_, [this] {
    register_form::LoadTree(config_.kind, tree);
    // No class is chosen yet: the grid shows its columns and no record.
    treeChange();
  });
}

void TfrmRegister::treeChange() {
  const TBases* record = SelectedClass();
  DataModule& data = frmData();
  const std::string table = config_.table;
  const std::string columns = GetGridSelectList(table, table);
  // Without a selection the class is bound as 0, which contradicts FParentID<>0: the query returns
  // no records but still gives the grid its columns.
  roz::TABSQuery& query = data.Open(QueryRole::Q1,
                                    "select " + columns + " from " + table +
                                        " where FParentID<>0 and fhide=0 and FParentID=:class order by findex asc",
                                    {{"class", record != nullptr ? int64_t{record->ID} : 0}});
  CloseOnExit close(query);
  platform::GridModel::UpdateScope update(advgrid);
  FillGridFromDataSet(advgrid, query, table);
  advgrid.SetColWidth(0, kNumberWidth);
}

void TfrmRegister::sbaddclassClick() {
  Guarded(prompts_, [this] {
    if (AddClass(dialogs_, register_form::ClassKindOf(config_.kind))) register_form::LoadTree(config_.kind, tree);
  });
}

void TfrmRegister::sbeditClick() {
  const TBases* record = SelectedClass();
  if (record == nullptr) return;
  // The pointer leads into the tree, which is loaded anew after the edit; the copy does not depend
  // on its nodes.
  const TBases node = *record;
  Guarded(prompts_, [&] {
    if (EditClass(dialogs_, register_form::ClassKindOf(config_.kind), node)) {
      register_form::LoadTree(config_.kind, tree);
    }
  });
}

void TfrmRegister::sbdeleteClick() {
  const TBases* record = SelectedClass();
  if (record == nullptr) return;
  const TBases node = *record;
  Guarded(prompts_, [&] {
    // Hidden records count: deleting the class would orphan them.
    const int32_t n = GetCount(config_.table, "FItemID", " where FParentID=:class", {{"class", int64_t{node.ID}}});
    // The question comes first even for a class that has records; the refusal follows only after a
    // yes, using the count taken before.
    if (!prompts_.ConfirmDefaultNo(FillIn(config_.class_question, node.Name))) return;
    if (n >= 1) {
      prompts_.Information(FillIn(config_.class_refusal, node.Name));
      return;
    }
    // Classes and records share one table, so a class is deleted by its FItemID just as a record
    // is.
    frmData().Exec(QueryRole::Q1, "delete from " + std::string(config_.table) + " where FItemID=:class",
                   {{"class", int64_t{node.ID}}});
    register_form::LoadTree(config_.kind, tree);
    // The deleted class's columns may still be on show; the grid goes back to its header and one
    // blank row.
    advgrid.SetRowCount(2);
    advgrid.ClearRows(1);
  });
}

// Does nothing without a selected class, because its ID becomes the record's parent. That holds
// for edits too: the update writes fparentid again.
void TfrmRegister::ShowEditor(bool add, const std::string& id) {
  const TBases* record = SelectedClass();
  if (record == nullptr) return;
  const std::string class_id = std::to_string(record->ID);
  Guarded(prompts_, [&] {
    TfrmModRecord editor(config_.kind);
    editor.AddFlag = add;
    editor.EditID = id;
    editor.EditParentID = class_id;
    dialogs_.ShowRecord(editor);
    // The editor keeps no saved flag: the grid is read again whatever happened.
    treeChange();
  });
}

void TfrmRegister::sbAddRecordClick() { ShowEditor(true, {}); }

void TfrmRegister::advgridDblClick() {
  const int row = advgrid.Current().row;
  const std::string id(Trim(advgrid.CellView(kIdCol, row)));
  // A blank id covers the empty data row of a class without records.
  if (row < 1 || id.empty()) return;
  ShowEditor(false, id);
}

void TfrmRegister::sbdeleteRecordClick() {
  const int row = advgrid.Current().row;
  const std::string id_text(Trim(advgrid.CellView(kIdCol, row)));
  if (row < 1 || id_text.empty()) return;
  const std::string name(Trim(advgrid.CellView(kNameCol, row)));
  Guarded(prompts_, [&] {
    const int64_t id = StrToInt(id_text);
    if (!prompts_.ConfirmDefaultNo(FillIn(config_.record_question, name))) return;
    // Removes the row itself; fhide, which the grid's query filters on, plays no part here.
    frmData().Exec(QueryRole::Q1, "delete from " + std::string(config_.table) + " where FItemID=:id", {{"id", id}});
    if (SelectedClass() != nullptr) treeChange();
  });
}

ExportResult TfrmRegister::sbexcelClick(const std::string& file) {
  ExportResult result;
  if (exporting_) return result;
  // Set while the export runs, so that a second call meanwhile returns a default result. Guarded
  // returns after an engine error, and the flag is cleared then as well.
  exporting_ = true;
  Guarded(prompts_, [&] { result = ExportGridToExcel(advgrid, TSAVEGRID{file, config_.excel_sheet}, prompts_); });
  exporting_ = false;
  return result;
}

}  // namespace app
