// The materials register.
#include "app/registers/material_register.h"

#include "app/data/data_module.h"
#include "app/data/guarded.h"
#include "app/helpers/close_on_exit.h"
#include "app/helpers/grid_fill.h"
#include "app/helpers/lookups.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/setting_lists.h"
#include "app/helpers/tree_loaders.h"
#include "app/helpers/trim.h"
#include "app/registers/material_editor.h"
#include "app/registers/price_text.h"
#include "app/registers/register_clock.h"
#include "app/helpers/text_width.h"
#include "app/startup/sys_paras.h"
#include "engine/datasets/query/query.h"
#include "platform/text/date_text.h"

namespace app {

namespace material_register {

// An identifier cell as a number; nothing when it holds none.
std::optional<int64_t> IdOf(std::string_view text) {
  // Gives " 42 " as 42 and nothing for a blank cell or a text StrToInt rejects, so callers can
  // treat rows without a material as having no id instead of handling an exception.
  const std::string_view trimmed = Trim(text);
  if (trimmed.empty()) return std::nullopt;
  try {
    return StrToInt(trimmed);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace material_register

// The hooks capture `this`, so the form must stay at its address while the tree and grid can call
// them. The dialogs and prompts are held by reference and must outlive the form.
TfrmMaterial::TfrmMaterial(RegisterDialogs& dialogs, platform::Prompts& prompts)
    : advgrid(2, 2), dialogs_(dialogs), prompts_(prompts) {
  // Choosing a class queries the database, so errors are caught here instead of passing into the
  // tree.
  tvmaterial.onChange = [this](platform::TreeNode*) { Guarded(prompts_, [this] { tvmaterialChange(); }); };
  advgrid.SetEditing(true);
  // A price typed again as it stands is still a confirmation to log.
  advgrid.SetValidateEveryCommit(true);
  advgrid.hooks.canEditCell = [this](int col, int row) { return advgridCanEditCell(col, row); };
  advgrid.hooks.cellColor = [this](int col, int row, platform::CellLook& look) {
    advgridGetCellColor(col, row, look);
  };
  advgrid.hooks.editorType = [this](int col, int row, platform::CellEditor& editor) {
    advgridGetEditorType(col, row, editor);
  };
  advgrid.hooks.hint = [this](int col, int row, std::string& hint) { advgridGridHint(col, row, hint); };
  advgrid.hooks.cellValidate = [this](int col, int row, std::string& value, bool& valid) {
    advgridCellValidate(col, row, value, valid);
  };
  advgrid.hooks.dblClickCell = [this](int col, int row) { advgridDblClickCell(col, row); };
}

// Puts the window in the lower right corner, kBottomGap above the bottom edge: width 800 on a
// screen of 1920 gives left 1120. A window larger than the screen gets a negative position.
std::pair<int, int> TfrmMaterial::Placement(int screen_width, int screen_height, int width, int height) {
  return {screen_width - width, screen_height - height - kBottomGap};
}

// Null when no node is selected or the node carries no record. The record belongs to the tree, so
// it must not be used after the tree is loaded again.
const TBases* TfrmMaterial::SelectedClass() const {
  const platform::TreeNode* node = tvmaterial.Selected();
  return node == nullptr ? nullptr : node->DataAs<TBases>();
}

void TfrmMaterial::FormShow() {
  Guarded(prompts_, [this] {
    LoadMaterialTree(tvmaterial);
    // The tree is new: no class is chosen, so the grid shows its columns
    // and no material.
    tvmaterialChange();
  });
}

void TfrmMaterial::tvmaterialChange() {
  const TBases* record = SelectedClass();
  platform::GridModel::UpdateScope update(advgrid);
  // Class 0 holds no material (FParentID<>0): the columns without rows.
  FillClassMaterials(advgrid, record != nullptr ? int64_t{record->ID} : 0);
  advgrid.SetColWidth(0, kNumberWidth);
}

void TfrmMaterial::sbaddclassClick() {
  Guarded(prompts_, [this] {
    if (AddClass(dialogs_, ClassKind::Material)) LoadMaterialTree(tvmaterial);
  });
}

void TfrmMaterial::sbeditclassClick() {
  const TBases* record = SelectedClass();
  if (record == nullptr) return;
  // A copy, because the dialog and the reload of the tree may outlast the record that
  // SelectedClass points to.
  const TBases node = *record;
  Guarded(prompts_, [&] {
    if (EditClass(dialogs_, ClassKind::Material, node)) LoadMaterialTree(tvmaterial);
  });
}

// The count is taken before the question, but a class that still holds materials is refused only
// after the user has confirmed. An error while counting ends it before anything is asked.
void TfrmMaterial::sbdeleteclassClick() {
  const TBases* record = SelectedClass();
  if (record == nullptr) return;
  const TBases node = *record;
  Guarded(prompts_, [&] {
    // Hidden materials count: deleting the class would orphan them.
    const int32_t n = GetCount("lxmaterial", "FItemID", " where FParentID=:class", {{"class", int64_t{node.ID}}});
    if (!prompts_.ConfirmDefaultNo("确实要删除原材料分类【" + node.Name + "】吗？")) return;
    if (n >= 1) {
      prompts_.Information("原材料分类【" + node.Name + "】下存在原材料，不能删除此原材料分类！");
      return;
    }
    // Classes are rows of lxmaterial too, so the class's own id is matched against FItemID, not
    // FParentID.
    frmData().Exec(QueryRole::Q1, "delete from lxmaterial where FItemID=:class", {{"class", int64_t{node.ID}}});
    LoadMaterialTree(tvmaterial);
    // The deleted class was the one on show, so the grid is cut down to the title row and one
    // blank row.
    advgrid.SetRowCount(2);
    advgrid.ClearRows(1);
  });
}

void TfrmMaterial::sbAddMaterialClick() {
  const TBases* record = SelectedClass();
  if (record == nullptr) return;
  const std::string class_id = std::to_string(record->ID);
  Guarded(prompts_, [&] {
    TfrmAddMaterial editor;
    editor.AddFlag = true;
    editor.EditParentID = class_id;
    dialogs_.ShowMaterial(editor);
    // An editor closed without saving leaves the grid and the listeners alone. The reload shows
    // the class selected here, so a material stored under another class does not appear in it.
    if (editor.SavedFlag) {
      tvmaterialChange();
      PricesChanged();
    }
  });
}

void TfrmMaterial::sbeditmaterialClick() {
  const int row = advgrid.Current().row;
  const std::string id(Trim(advgrid.CellView(kIdCol, row)));
  // Excludes the title row and the blank row of an empty class.
  if (row < 1 || id.empty()) return;
  const TBases* record = SelectedClass();
  // May be empty when no class is selected; the editor then opens with no class preselected.
  const std::string class_id = record == nullptr ? std::string() : std::to_string(record->ID);
  Guarded(prompts_, [&] {
    TfrmAddMaterial editor;
    editor.AddFlag = false;
    editor.EditID = id;
    editor.EditParentID = class_id;
    dialogs_.ShowMaterial(editor);
    if (editor.SavedFlag) {
      tvmaterialChange();
      PricesChanged();
    }
  });
}

void TfrmMaterial::advgridDblClickCell(int col, int row) {
  // The grid opens the price's own editor: keys typed right after the
  // double-click must land in the price, never in the editor dialog.
  if (row < 1 || advgridCanEditCell(col, row)) return;
  advgridDblClick();
}

void TfrmMaterial::sbdeletematerialClick() {
  const int row = advgrid.Current().row;
  if (row < 1) return;
  const std::optional<int64_t> id = material_register::IdOf(advgrid.CellView(kIdCol, row));
  if (!id) return;
  const std::string name(Trim(advgrid.CellView(kNameCol, row)));
  Guarded(prompts_, [&] {
    // Quotes keep the name as text, so only a composition holds the material.
    const int32_t uses = GetCount("lxrelate", "FClassID", " where FMaterialID=:id", {{"id", *id}});
    // As with classes, a material in use is refused only after the confirmation, and nothing is
    // deleted.
    if (!prompts_.ConfirmDefaultNo("确实要删除原材料【" + name + "】吗？")) return;
    if (uses >= 1) {
      prompts_.Information("原材料【" + name + "】已经被产品调用，不能删除此原材料！");
      return;
    }
    frmData().Exec(QueryRole::Q1, "delete from lxmaterial where FItemID=:id", {{"id", *id}});
    tvmaterialChange();
  });
}

ExportResult TfrmMaterial::sbexcelClick(const std::string& file) {
  ExportResult result;
  // A call made while an export is still running gets an empty result. Guarded handles the
  // export's error and returns, so the flag is reset after a failure as well.
  if (exporting_) return result;
  exporting_ = true;
  Guarded(prompts_, [&] { result = ExportGridToExcel(advgrid, TSAVEGRID{file, std::string(kExcelSheet)}, prompts_); });
  exporting_ = false;
  return result;
}

// Decides by column alone; a row without a material is turned away later, in advgridCellValidate,
// for lack of an id.
bool TfrmMaterial::advgridCanEditCell(int col, int) const { return col == kPriceCol; }

void TfrmMaterial::advgridGetCellColor(int col, int row, platform::CellLook& look) const {
  // Paints the cells that cannot be typed into like fixed ones; the title row and column 0 keep
  // their own look.
  if (row > 0 && col >= 1 && col != kPriceCol) look.background = kFixedColor;
}

void TfrmMaterial::advgridGetEditorType(int col, int, platform::CellEditor& editor) const {
  if (col == kPriceCol) editor.type = platform::EditorType::Float;
}

void TfrmMaterial::advgridGridHint(int col, int, std::string& hint) const {
  if (col == kPriceCol) hint = std::string(kPriceHint);
}

// Stores a typed price at once, without a save button. The old price is read first, then the new
// price and its log entry are written in one transaction, and `value` comes back as the database
// holds it. On a refused price or an error, `value` and the cell go back to the old price and
// `valid` turns false.
void TfrmMaterial::advgridCellValidate(int col, int row, std::string& value, bool& valid) {
  if (col != kPriceCol) {
    valid = false;
    return;
  }
  const std::optional<int64_t> id = material_register::IdOf(advgrid.CellView(kIdCol, row));
  if (!id) {
    valid = false;
    return;
  }
  // Declared outside the try so that the catch can put it back into the cell.
  std::string old;
  try {
    const SqlParams where{{"id", *id}};
    old = GetFieldValue("lxmaterial", "FPrice", " where FItemID=:id", where);
    const std::string name = GetFieldValue("lxmaterial", "FName", " where FItemID=:id", where);
    const std::string typed(Trim(value));
    const std::optional<double> price = ReadPrice(typed, false);
    // A text that is no valid price is undone without a message, and nothing is written or logged.
    if (!price) {
      value = old;
      advgrid.SetCell(col, row, old);
      valid = false;
      return;
    }
    DataModule& data = frmData();
    // Keeps the price and its log entry together: if the insert fails, the new price is not kept
    // either.
    Transaction transaction(data);
    data.Exec(QueryRole::Q1, "update lxmaterial set FPrice=:price where FItemID=:id",
              {{"price", static_cast<long double>(*price)}, {"id", *id}});
    const int64_t entry = StrToInt(GetNextID("lxchangeprice", "finterid"));
    // The log takes the old price as stored and the new one as typed, trimmed but not reformatted.
    data.Exec(QueryRole::Q1,
              "insert into lxchangeprice(finterid,ftime,fuser,fmatname,foldprice,fnewprice) "
              "values(:entry,:time,:user,:name,:old,:new)",
              {{"entry", entry},
               {"time", platform::DateTimeToText(RegisterNow())},
               // The log keeps shorter names than the register: a long one is cut
               // rather than refusing the price.
               {"user", FitToColumn("lxchangeprice", "fuser", SysParas.UserName)},
               {"name", FitToColumn("lxchangeprice", "fmatname", name)},
               {"old", old},
               {"new", typed}});
    transaction.Commit();
    // The cell shows the price as stored, as a reload would.
    value = GetFieldValue("lxmaterial", "FPrice", " where FItemID=:id", where);
  } catch (const std::exception& error) {
    ShowErrorBox(prompts_, error);
    value = old;
    advgrid.SetCell(col, row, old);
    valid = false;
    return;
  }
  // Reached only when the price was stored; the refusals and the catch return before it.
  PricesChanged();
}

void TfrmMaterial::PricesChanged() {
  // The callback may be left unset, in which case nobody is told.
  if (pricesChanged) pricesChanged();
}

}  // namespace app
