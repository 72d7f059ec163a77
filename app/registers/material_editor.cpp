// The material editor.
#include "app/registers/material_editor.h"

#include "app/catalogue/name_rows.h"
#include "app/data/data_module.h"
#include "app/data/savable_text.h"
#include "app/helpers/close_on_exit.h"
#include "app/helpers/lookups.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/tree_loaders.h"
#include "app/helpers/trim.h"
#include "app/registers/price_text.h"
#include "app/helpers/text_width.h"
#include "app/startup/sys_paras.h"
#include "engine/datasets/query/query.h"

namespace app {

namespace material_editor {

// The stored texts and their labels, in the order of the form.
struct TextField {
  // A pointer to member, so one constant table serves whichever editor is being checked; it is
  // read as this->*text. `column` names the lxmaterial column whose width limits the text, and
  // `control` is what goes into Focus.
  std::string TfrmAddMaterial::*text;
  const char* column;
  const char* label;
  const char* control;
};

// The order is also the order of checking, so the first bad text in it is the one reported. The
// price is not here because ReadPrice checks it as a number.
constexpr TextField kTextFields[] = {
    {&TfrmAddMaterial::edModel, "FName", "材料简称", "edModel"},
    {&TfrmAddMaterial::edAllName, "FAllName", "材料全称", "edAllName"},
    {&TfrmAddMaterial::edEngName, "FEngName", "英文名称", "edEngName"},
    {&TfrmAddMaterial::edMidu, "FMidu", "密度", "edMidu"},
    {&TfrmAddMaterial::edUnit, "FUnit", "单位", "edUnit"},
    {&TfrmAddMaterial::edMemo, "FMemo", "材料说明", "edMemo"},
};

}  // namespace material_editor

void TfrmAddMaterial::FormShow() {
  edModel.clear();
  edAllName.clear();
  edEngName.clear();
  edMidu.clear();
  edPrice.clear();
  edMemo.clear();
  edUnit = std::string(kDefaultUnit);
  LoadMaterialTree(tvmaterial);
  Caption = std::string(kCaption) + (AddFlag ? " - 新增" : " - 编辑");
  // Comes after the clearing and the default unit, which it overwrites, and before the unit list
  // below: both use the query Q1, and the list's query stays open until this method ends.
  if (!AddFlag) LoadMaterial();
  // Needs the tree already loaded. Nodes without a record are passed over, and an empty
  // EditParentID matches none, so nothing is selected here and btnYESClick asks for a class if
  // none has been chosen by then.
  platform::TreeNode* node = tvmaterial.Find([this](const platform::TreeNode& candidate) {
    const TBases* record = candidate.DataAs<TBases>();
    return record != nullptr && std::to_string(record->ID) == EditParentID;
  });
  if (node != nullptr) tvmaterial.Select(node);
  edUnitItems.clear();
  roz::TABSQuery& query = frmData().Open(QueryRole::Q1, "select * from lxunit order by FItemID");
  CloseOnExit close(query);
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) edUnitItems.push_back(FieldText(query, "FName"));
}

void TfrmAddMaterial::LoadMaterial() {
  roz::TABSQuery& query =
      frmData().Open(QueryRole::Q1, "select * from lxmaterial where FItemID=:id", {{"id", int64_t{StrToInt(EditID)}}});
  CloseOnExit close(query);
  query.MoveFirst();
  // The material is gone: the controls keep the cleared texts and default unit set by FormShow.
  if (query.Eof()) return;
  edModel = FieldText(query, "FName");
  edPrice = FieldText(query, "FPrice");
  edUnit = FieldText(query, "FUnit");
  edEngName = FieldText(query, "FEngName");
  edMidu = FieldText(query, "FMidu");
  edAllName = FieldText(query, "FAllName");
  edMemo = FieldText(query, "FMemo");
}

// Its result is false in every case, so a check can show its message and leave btnYESClick in one
// statement.
bool TfrmAddMaterial::Refuse(platform::Prompts& prompts, std::string_view text, const char* focus) {
  Focus = focus;
  prompts.Information(text);
  return false;
}

// All checks come before the transaction, so a refusal has nothing to undo. SavedFlag is set only
// after the commit; callers rely on it to tell a stored material from a cancelled or failed
// dialog.
bool TfrmAddMaterial::btnYESClick(platform::Prompts& prompts) {
  const std::string name(Trim(edModel));
  if (name.empty()) return Refuse(prompts, "必须输入【材料简称】！", "edModel");
  const std::optional<double> price = ReadPrice(edPrice, true);
  if (!price) return Refuse(prompts, "必须输入【价格】！", "edPrice");
  if (Trim(edUnit).empty()) return Refuse(prompts, "必须输入【单位】！", "edUnit");
  const platform::TreeNode* selected = tvmaterial.Selected();
  const TBases* record = selected == nullptr ? nullptr : selected->DataAs<TBases>();
  if (record == nullptr) return Refuse(prompts, "必须选择【原材料分类】！", "tvmaterial");
  for (const material_editor::TextField& field : material_editor::kTextFields) {
    Focus = field.control;  // the view shows a refused text's error, then this field
    // Checks the trimmed text because that is what gets stored; blanks around it neither cause a
    // refusal nor count towards the width.
    CheckSavable(field.label, Trim(this->*field.text));
    if (const auto width = TextWidthExceeded("lxmaterial", field.column, Trim(this->*field.text))) {
      return Refuse(prompts, TextTooLongText(field.label, *width), field.control);
    }
  }
  // Class rows share this table with FParentID 0, so a material may bear the name of a class.
  std::string condition = "FParentID<>0 and FName=:name";
  SqlParams params = {{"name", name}};
  if (!AddFlag) {
    // Leaves out the material being edited. Saving material 12 with its name unchanged would
    // otherwise find row 12 itself and report the name as taken.
    condition += " and FItemID<>:edit_id";
    params.push_back({"edit_id", int64_t{StrToInt(EditID)}});
  }
  if (NameTaken("lxmaterial", condition, params, name)) {
    return Refuse(prompts, "【材料简称】已经使用，请重新输入！", "edModel");
  }

  const int64_t class_id = record->ID;
  // The values both statements share; each branch adds only what it needs, the id and, for a new
  // row, the index.
  SqlParams values = {{"name", name},
                      {"allname", std::string(Trim(edAllName))},
                      {"engname", std::string(Trim(edEngName))},
                      {"midu", std::string(Trim(edMidu))},
                      {"unit", std::string(Trim(edUnit))},
                      {"price", static_cast<long double>(*price)},
                      {"memo", std::string(Trim(edMemo))},
                      {"class", class_id}};
  DataModule& data = frmData();
  Transaction transaction(data);
  if (AddFlag) {
    const int64_t id = StrToInt(GetNextID("lxmaterial", "FItemID"));
    // FItemID is numbered over the whole table, but FIndex only within the class, hence the
    // condition.
    const int64_t index = StrToInt(GetNextID("lxmaterial", "FIndex", " where FParentID=:class", {{"class", class_id}}));
    values.push_back({"id", id});
    values.push_back({"index", index});
    data.Exec(QueryRole::Q1,
              "insert into lxmaterial(FItemID,FParentID,FName,FAllName,FEngName,FMidu,FUnit,FPrice,FMemo,FHide,FIndex) "
              "values(:id,:class,:name,:allname,:engname,:midu,:unit,:price,:memo,0,:index)",
              values);
    saved_id_ = id;
    saved_index_ = index;
  } else {
    const int64_t id = StrToInt(EditID);
    values.push_back({"id", id});
    data.Exec(QueryRole::Q1,
              "update lxmaterial set FName=:name,FAllName=:allname,FEngName=:engname,FMidu=:midu,FUnit=:unit,"
              "FPrice=:price,FMemo=:memo,FParentID=:class where FItemID=:id",
              values);
    saved_id_ = id;
    // The update does not write FIndex, so the stored one is read back for SavedIndex; an empty
    // one counts as 0.
    const std::string index = GetFieldValue("lxmaterial", "FIndex", " where FItemID=:id", {{"id", id}});
    saved_index_ = index.empty() ? 0 : StrToInt(index);
  }
  // An exception before this point leaves SavedFlag false. The saved id and index are already set
  // by then, so they mean something only together with SavedFlag.
  transaction.Commit();
  Focus.clear();
  SavedFlag = true;
  return true;
}

}  // namespace app
