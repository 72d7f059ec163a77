// The class dialogs and the model dialog.
#include "app/catalogue/class_dialog.h"

#include <array>
#include <stdexcept>

#include "app/catalogue/name_rows.h"
#include "app/data/data_module.h"
#include "app/data/savable_text.h"
#include "app/helpers/lookups.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/text_width.h"
#include "app/helpers/tree_loaders.h"
#include "app/helpers/trim.h"
#include "app/startup/sys_paras.h"

namespace app {

namespace class_dialog {

// Table and column names cannot be bound as parameters, so they are spliced into the SQL text from
// here. They must stay fixed constants; only values such as names and identifiers go through
// SqlParams.
constexpr std::array<ClassDialogKind, 4> kKinds = {{
    {ClassKind::Cable, "TfrmAddClass", "电缆分类", "lxproductclass", "FClassID"},
    {ClassKind::Material, "TfrmAddMaterialClass", "原材料分类", "lxmaterial", "FItemID"},
    {ClassKind::Customer, "TfrmAddCustomerClass", "客户分类", "picuslink", "FItemID"},
    {ClassKind::Contact, "TfrmAddLinkerClass", "联系人分类", "piperlink", "FItemID"},
}};

// The condition is appended as it stands, so it carries its own leading " where ". Left empty, the
// number is taken over the whole table.
int64_t NextNumber(std::string_view table, std::string_view column, std::string_view condition = {},
                   const SqlParams& params = {}) {
  return StrToInt(GetNextID(table, column, condition, params));
}

// The FIndex of the row (0 when it has none).
int64_t IndexOf(std::string_view table, std::string_view id_column, int64_t id) {
  const std::string index = GetFieldValue(table, "FIndex", " where " + std::string(id_column) + "=:id", {{"id", id}});
  return index.empty() ? 0 : StrToInt(index);
}

}  // namespace class_dialog

// The reference points into kKinds, which lives as long as the program, so TfrmAddClass can keep
// it as a member. A kind without a row throws rather than falling back to some other table.
const ClassDialogKind& ClassDialogRow(ClassKind kind) {
  for (const ClassDialogKind& row : class_dialog::kKinds) {
    if (row.kind == kind) return row;
  }
  throw std::invalid_argument("unknown class dialog");
}

// Caption is declared before kind_ and so is initialized first; it has to look the row up itself,
// because kind_ is not bound yet at that point.
TfrmAddClass::TfrmAddClass(ClassKind kind) : Caption(ClassDialogRow(kind).caption), kind_(ClassDialogRow(kind)) {
  FormCreate();
}

void TfrmAddClass::FormCreate() { SavedFlag = false; }

// AddFlag and EditName must be set before this runs. Caption is rebuilt from the row each time, so
// showing the form again does not add the suffix twice.
void TfrmAddClass::FormShow() {
  Caption = kind_.caption;
  if (AddFlag) {
    Caption += " - 新增";
  } else {
    edClass = EditName;
    Caption += " - 编辑";
  }
}

bool TfrmAddClass::btnYESClick(platform::Prompts& prompts) {
  const std::string name(Trim(edClass));
  // Set ahead of the checks, so every refusal below leaves the focus on the name; it is cleared
  // only after the commit.
  Focus = DialogFocus::Name;
  if (name.empty()) {
    prompts.Information("必须输入【分类名称】！");
    return false;
  }
  if (const auto width = TextWidthExceeded(kind_.table, "FName", name)) {
    prompts.Information(TextTooLongText("分类名称", *width));
    return false;
  }
  CheckSavable("分类名称", name);
  const std::string table = kind_.table;
  const std::string id = kind_.id_column;
  // Class rows have FParentID 0, so a cable model of the same name in lxproductclass is no clash.
  std::string condition = "FParentID=0 and FName=:name";
  SqlParams params = {{"name", name}};
  // An edited row must not collide with itself, or saving an unchanged name would be refused. For
  // a material class the condition becomes "FParentID=0 and FName=:name and FItemID<>:edit_id".
  if (!AddFlag) {
    condition += " and " + id + "<>:edit_id";
    params.push_back({"edit_id", int64_t{StrToInt(EditID)}});
  }
  if (NameTaken(table, condition, params, name)) {
    prompts.Information("【分类名称】已经使用，请重新输入！");
    return false;
  }
  DataModule& data = frmData();
  // Opened before the new numbers are read, so that reading them and inserting the row belong to
  // one transaction.
  Transaction transaction(data);
  if (AddFlag) {
    const int64_t new_id = class_dialog::NextNumber(table, id);
    // The identifier is numbered over the whole table, but FIndex only among the classes, since it
    // orders rows under one parent.
    const int64_t new_index = class_dialog::NextNumber(table, "FIndex", " where FParentID=0");
    data.Exec(QueryRole::Q1,
              "insert into " + table + "(" + id + ",FParentID,FName,FHide,FIndex) values(:id,0,:name,0,:index)",
              {{"id", new_id}, {"name", name}, {"index", new_index}});
    saved_id_ = new_id;
    saved_index_ = new_index;
  } else {
    const int64_t edit_id = StrToInt(EditID);
    data.Exec(QueryRole::Q1, "update " + table + " set FName=:name where " + id + "=:edit_id",
              {{"name", name}, {"edit_id", edit_id}});
    saved_id_ = edit_id;
    saved_index_ = class_dialog::IndexOf(table, id, edit_id);
  }
  // SavedFlag follows the commit, so an error here leaves it unchanged. The saved identifier and
  // index are already assigned by then, and callers should read them only after a true result.
  transaction.Commit();
  Focus = DialogFocus::None;
  SavedFlag = true;
  return true;
}

void TfrmAddModel::FormShow() {
  LoadProductClassTree(tvproduct);
  Caption = std::string(kCaption);
  if (AddFlag) {
    Caption += " - 新增";
    return;
  }
  edModel = EditName;
  Caption += " - 编辑";
  // The tree has to be loaded before this search. Nodes without a TBases record are skipped, and
  // when no class matches EditParentID nothing is selected here.
  platform::TreeNode* node = tvproduct.Find([this](const platform::TreeNode& candidate) {
    const TBases* record = candidate.DataAs<TBases>();
    return record != nullptr && std::to_string(record->ID) == EditParentID;
  });
  if (node != nullptr) tvproduct.Select(node);
}

bool TfrmAddModel::btnYESClick(platform::Prompts& prompts) {
  const std::string name(Trim(edModel));
  Focus = DialogFocus::Name;
  if (name.empty()) {
    prompts.Information("必须输入【电缆型号】！");
    return false;
  }
  // No selected node and a selected node without a record both count as no class chosen. This
  // comes after the empty name check, so with both missing the name is asked for first.
  const platform::TreeNode* selected = tvproduct.Selected();
  const TBases* record = selected == nullptr ? nullptr : selected->DataAs<TBases>();
  if (record == nullptr) {
    Focus = DialogFocus::Tree;
    prompts.Information("必须选择【电缆分类】！");
    return false;
  }
  const int64_t class_id = record->ID;
  if (const auto width = TextWidthExceeded("lxproductclass", "FName", name)) {
    prompts.Information(TextTooLongText("电缆型号", *width));
    return false;
  }
  CheckSavable("电缆型号", name);
  // The parent is not part of the condition, so a model name must be unique across all classes,
  // not just within the selected one.
  std::string condition = "FParentID<>0 and FName=:name";
  SqlParams params = {{"name", name}};
  if (!AddFlag) {
    condition += " and FClassID<>:edit_id";
    params.push_back({"edit_id", int64_t{StrToInt(EditID)}});
  }
  if (NameTaken("lxproductclass", condition, params, name)) {
    prompts.Information("【电缆型号】已经使用，请重新输入！");
    return false;
  }
  DataModule& data = frmData();
  Transaction transaction(data);
  if (AddFlag) {
    const int64_t new_id = class_dialog::NextNumber("lxproductclass", "FClassID");
    const int64_t new_index =
        class_dialog::NextNumber("lxproductclass", "FIndex", " where FParentID=:class", {{"class", class_id}});
    data.Exec(QueryRole::Q1,
              "insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(:id,:class,:name,0,:index)",
              {{"id", new_id}, {"class", class_id}, {"name", name}, {"index", new_index}});
    saved_id_ = new_id;
    saved_index_ = new_index;
  } else {
    // The update also writes the parent, which is how a model changes class. FIndex is not
    // touched: a model moved from class 3 to class 5 keeps its number, and IndexOf reads that
    // number back.
    const int64_t edit_id = StrToInt(EditID);
    data.Exec(QueryRole::Q1, "update lxproductclass set FName=:name,FParentID=:class where FClassID=:edit_id",
              {{"name", name}, {"class", class_id}, {"edit_id", edit_id}});
    saved_id_ = edit_id;
    saved_index_ = class_dialog::IndexOf("lxproductclass", "FClassID", edit_id);
  }
  transaction.Commit();
  Focus = DialogFocus::None;
  SavedFlag = true;
  return true;
}

}  // namespace app
