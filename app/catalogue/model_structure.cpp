// The composition forms of a model.
#include "app/catalogue/model_structure.h"

#include <algorithm>
#include <set>
#include <utility>

#include "app/data/data_module.h"
#include "app/helpers/consume_table.h"
#include "app/helpers/grid_fill.h"
#include "app/helpers/lookups.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "engine/datasets/query/query.h"

namespace app {

namespace model_structure {

// The digits after the first four characters as a number; nothing when
// they are not all digits (or too many to matter).
std::optional<int> NumberAfterPrefix(std::string_view text) {
  // Five to twelve characters leave one to eight digits, at most 99999999, so the sum below cannot
  // overflow an int. The first four characters are not looked at here; NormColumnNumber checks
  // them itself.
  if (text.size() <= 4 || text.size() > 12) return std::nullopt;
  int number = 0;
  for (char c : text.substr(4)) {
    if (c < '0' || c > '9') return std::nullopt;
    // For "FBOM12" number goes 0, 1, 12.
    number = number * 10 + (c - '0');
  }
  return number;
}

// Stored "-1", "0" and "1" become kAlignTexts[0], [1] and [2]; other values, an empty one
// included, show as blank.
std::string AlignText(std::string_view stored) {
  const std::string_view value = Trim(stored);
  if (value == "-1") return std::string(TfrmModelStructure::kAlignTexts[0]);
  if (value == "0") return std::string(TfrmModelStructure::kAlignTexts[1]);
  if (value == "1") return std::string(TfrmModelStructure::kAlignTexts[2]);
  return {};
}

// Reverse of AlignText. Only the second and third texts are tested, so the first text and a blank
// cell are both stored as "-1".
std::string AlignValue(std::string_view shown) {
  if (shown == TfrmModelStructure::kAlignTexts[1]) return "0";
  if (shown == TfrmModelStructure::kAlignTexts[2]) return "1";
  return "-1";
}

int64_t IdOf(std::string_view text) { return StrToInt(Trim(text)); }

}  // namespace model_structure

// Accepts "FBOM7" or "fbom7" as 7 and refuses "FBOM", "FBOM07" and "FBOM51". Since the caller
// builds a column name from the number alone, the stored text itself never reaches the statement
// as an identifier.
std::optional<int> NormColumnNumber(std::string_view field_name) {
  if (field_name.size() < 5) return std::nullopt;
  std::string prefix(field_name.substr(0, 4));
  for (char& c : prefix) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  // Refusing a leading zero leaves one spelling per number, apart from letter case, and also rules
  // out number 0.
  if (prefix != "FBOM" || field_name[4] == '0') return std::nullopt;
  const auto number = model_structure::NumberAfterPrefix(field_name);
  if (!number || *number < 1 || *number > kNormColumns) return std::nullopt;
  return number;
}

// With FBOM1 and FBOM3 in use the answer is 4: the gap at 2 is left alone while there is room at
// the top. With FBOM1 and FBOM50 the highest is already 50, so the loop looks for the lowest gap
// and returns 2.
std::optional<int> NextNormNumber(const std::vector<std::string>& field_names) {
  std::set<int> used;
  for (const std::string& name : field_names) {
    if (const auto number = model_structure::NumberAfterPrefix(Trim(name))) used.insert(*number);
  }
  // The set is ordered, so its last element is the largest number. Numbers above 50 count too, and
  // they push the search into the gap loop.
  const int highest = used.empty() ? 0 : *used.rbegin();
  if (highest < kNormColumns) return highest + 1;
  for (int number = 1; number <= kNormColumns; ++number) {
    if (used.count(number) == 0) return number;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- replace

void TfrmModOldMaterial::FormShow() {
  picker.Show();
  loldmat = "原材料: " + OldMaterialName;
  lnewmat.clear();
  // An empty new_id_ means nothing has been picked yet, and btnSaveClick then returns without
  // touching the database.
  new_id_.clear();
}

void TfrmModOldMaterial::advgrid_materialClickCell(int /*col*/, int row) {
  // A click on the header or on a row without an identifier keeps the earlier choice; the label
  // and the identifier change together.
  if (const auto picked = picker.MaterialAt(row)) {
    lnewmat = picked->name;
    new_id_ = picked->id;
  }
}

bool TfrmModOldMaterial::btnSaveClick(platform::Prompts& prompts) {
  btnSaveEnabled = false;
  // The destructor switches the button back on along every way out, the early returns and
  // exceptions from the database calls included.
  struct Enable {
    bool& flag;
    ~Enable() { flag = true; }
  } enable{btnSaveEnabled};
  if (new_id_.empty()) return false;
  const SqlParams params = {{"model", model_structure::IdOf(ModelID)}, {"material", model_structure::IdOf(new_id_)}};
  // A material may occur once per model. The count also finds the old material's own row, so
  // picking the same material again is refused with the same message.
  if (GetCount("lxrelate", "fClassID", " where FClassID=:model and FMaterialID=:material", params) > 0) {
    prompts.Error("原材料【" + lnewmat + "】的已经存在！原材料的构成不能重复！");
    return false;
  }
  // Only FMaterialID changes. The row keeps FFieldName, so the norms already entered in that
  // column now count for the new material; width, alignment and order stay as well.
  frmData().Exec(QueryRole::Q2, "update lxrelate set FMaterialID=:material where FClassID=:model and FMaterialID=:old",
                 {{"material", model_structure::IdOf(new_id_)},
                  {"model", model_structure::IdOf(ModelID)},
                  {"old", model_structure::IdOf(OldMaterialID)}});
  prompts.Information("保存成功！");
  return true;
}

// ---------------------------------------------------------------- composition

TfrmModelStructure::TfrmModelStructure() : advgrid(kColCount, 2) { SetUpGrid(); }

void TfrmModelStructure::SetUpGrid() {
  static constexpr std::string_view kHeaders[kColCount] = {"",       "FClassID", "FMaterialID", "FFieldName",
                                                           "FIndex", "原材料",   "显示宽度",    "显示方向"};
  // The headers are placed by position, so kHeaders has to keep the order of the Col enum.
  for (int col = 0; col < kColCount; ++col) advgrid.SetCell(col, 0, kHeaders[col]);
  // The key columns are hidden by width 0 but stay filled: saving, deleting and replacing read
  // their identifiers and field name from these cells.
  for (int col = kClassID; col <= kIndex; ++col) advgrid.SetColWidth(col, 0);
  advgrid.SetColWidth(kNo, 30);
  advgrid.SetColWidth(kName, 150);
  advgrid.SetColWidth(kWidth, 100);
  advgrid.SetColWidth(kAlign, 100);
  advgrid.SetEditing(true);
  advgrid.SetSelectionMode(platform::SelectionMode::Range);
  // These hooks capture this, which is one reason the form cannot be copied.
  advgrid.hooks.canEditCell = [this](int col, int row) { return advgridCanEditCell(col, row); };
  advgrid.hooks.editorType = [this](int col, int row, platform::CellEditor& editor) {
    advgridGetEditorType(col, row, editor);
  };
  advgrid.hooks.cellColor = [this](int col, int row, platform::CellLook& look) { advgridGetCellColor(col, row, look); };
  advgrid.hooks.alignment = [this](int col, int row, platform::Alignment& alignment) {
    advgridGetAlignment(col, row, alignment);
  };
  // The editors' rules hold for every way a value arrives.
  advgrid.hooks.cellValidate = [](int col, int, std::string& value, bool& valid) {
    if (col == kWidth) {
      value = std::string(Trim(value));
      // all_of is true for an empty text, so a blank width is valid here; btnSaveClick stores
      // kDefaultCompositionWidth for it.
      valid = std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    } else if (col == kAlign) {
      valid = std::find(kAlignTexts.begin(), kAlignTexts.end(), value) != kAlignTexts.end();
    }
  };
}

// ModelID and ModelName must be set before this runs, since the captions and the composition query
// are built from them.
void TfrmModelStructure::FormShow() {
  Caption = std::string(kCaption) + " - " + ModelName;
  pMaterial = ModelName + " - " + std::string(kListCaption);
  picker.Show();
  LoadComposition();
}

// Reads all rows into memory and closes the query first, because filling the grid runs a further
// lookup in lxmaterial for each row that has a material.
void TfrmModelStructure::LoadComposition() {
  DataModule& data = frmData();
  struct Stored {
    std::string class_id, material_id, field, index, width, align;
  };
  std::vector<Stored> rows;
  roz::TABSQuery& query = data.Open(QueryRole::Q1, "select * from lxrelate where FClassID=:model order by FIndex asc",
                                    {{"model", model_structure::IdOf(ModelID)}});
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
    rows.push_back({FieldText(query, "FClassID"), FieldText(query, "FMaterialID"), FieldText(query, "FFieldName"),
                    FieldText(query, "FIndex"), FieldText(query, "FWidth"), FieldText(query, "FAlign")});
  }
  query.Close();
  platform::GridModel::UpdateScope update(advgrid);
  // Cutting the grid back to its header first keeps cells of an earlier load out of the new rows.
  // It then grows to at least two rows: no stored rows give 2 (one blank line), three give 4.
  advgrid.SetRowCount(1);
  advgrid.SetRowCount(std::max<int>(2, static_cast<int>(rows.size()) + 1));
  for (size_t i = 0; i < rows.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    const Stored& stored = rows[i];
    advgrid.SetCell(kNo, row, std::to_string(row));
    advgrid.SetCell(kClassID, row, stored.class_id);
    advgrid.SetCell(kMaterialID, row, stored.material_id);
    advgrid.SetCell(kFieldName, row, stored.field);
    advgrid.SetCell(kIndex, row, stored.index);
    advgrid.SetCell(kName, row,
                    stored.material_id.empty() ? std::string()
                                               : GetFieldValue("lxmaterial", "FName", " where FItemID=:id",
                                                               {{"id", model_structure::IdOf(stored.material_id)}}));
    advgrid.SetCell(kWidth, row, stored.width);
    advgrid.SetCell(kAlign, row, model_structure::AlignText(stored.align));
  }
}

// Changes the grid only; the new row reaches lxrelate when btnSaveClick runs. One pass over the
// rows refuses a duplicate identifier and gathers the field names from which the next free norm
// number is taken.
void TfrmModelStructure::advgrid_materialDblClick(int row, platform::Prompts& prompts) {
  const auto picked = picker.MaterialAt(row);
  if (!picked) return;
  const int last = advgrid.LastDataRow();
  std::vector<std::string> fields;
  for (int r = 1; r <= last; ++r) {
    if (Trim(advgrid.CellView(kMaterialID, r)) == picked->id) {
      prompts.Information("原材料【" + picked->name + "】已经被添加，不能重复添加！");
      return;
    }
    if (!Trim(advgrid.CellView(kFieldName, r)).empty()) fields.emplace_back(advgrid.CellView(kFieldName, r));
  }
  const auto number = NextNormNumber(fields);
  if (!number) {
    prompts.Information("型号【" + ModelName + "】已有50种原材料，不能再添加！");
    return;
  }
  platform::GridModel::UpdateScope update(advgrid);
  int target = last;
  // A last row without a material, such as the blank line of an empty composition, is filled in
  // place. Otherwise a row is added below: with last 3 in use, the material goes to row 4.
  if (last < 1 || !advgrid.CellView(kMaterialID, last).empty()) {
    advgrid.InsertRows(last + 1);
    target = last + 1;
  }
  advgrid.SetCell(kNo, target, std::to_string(target));
  advgrid.SetCell(kClassID, target, ModelID);
  advgrid.SetCell(kMaterialID, target, picked->id);
  // The field name ties the material to its norm column, so it is fixed now and not renumbered
  // when rows move. kIndex stays unset because saving writes it from the row position.
  advgrid.SetCell(kFieldName, target, "FBOM" + std::to_string(*number));
  advgrid.SetCell(kName, target, picked->name);
  advgrid.SetCell(kWidth, target, "60");
  advgrid.SetCell(kAlign, target, kAlignTexts[2]);
}

bool TfrmModelStructure::advgridCanEditCell(int col, int /*row*/) const { return col == kWidth || col == kAlign; }

void TfrmModelStructure::advgridGetEditorType(int col, int /*row*/, platform::CellEditor& editor) const {
  if (col == kWidth) {
    editor.type = platform::EditorType::PositiveInteger;
  } else if (col == kAlign) {
    editor.type = platform::EditorType::ListCombo;
    editor.items.assign(kAlignTexts.begin(), kAlignTexts.end());
  }
}

void TfrmModelStructure::advgridGetCellColor(int col, int row, platform::CellLook& look) const {
  // Shades the columns from kClassID to kName, which cannot be edited; the header row and the
  // number column keep their look.
  if (row > 0 && col >= kClassID && col <= kName) look.background = platform::ColorFromBgr(0xE4E4E4);
}

void TfrmModelStructure::advgridGetAlignment(int /*col*/, int row, platform::Alignment& alignment) const {
  if (row == 0) alignment = platform::Alignment::Center;
}

// Moves the selected block up by carrying the row above it to the block's end. With rows 3 to 4
// selected, row 2 goes to 4 and the block becomes 2 to 3, which is selected again so that repeated
// clicks carry on. The new order is stored on save.
void TfrmModelStructure::sbupClick() {
  const int top = advgrid.SelectionTop();
  const int bottom = advgrid.SelectionBottom();
  // A block that starts in row 1 has no data row above it to swap with.
  if (top <= 1 || bottom > advgrid.LastDataRow() || bottom < top) return;
  platform::GridModel::UpdateScope update(advgrid);
  advgrid.MoveRow(top - 1, bottom);
  advgrid.Renumber();
  advgrid.SelectRows(top - 1, bottom - 1);
}

// Mirror of sbupClick: with rows 2 to 3 selected, row 4 goes to 2 and the block becomes 3 to 4. A
// block that ends at the last data row stays put.
void TfrmModelStructure::sbdownClick() {
  const int top = advgrid.SelectionTop();
  const int bottom = advgrid.SelectionBottom();
  if (top < 1 || bottom >= advgrid.LastDataRow() || bottom < top) return;
  platform::GridModel::UpdateScope update(advgrid);
  advgrid.MoveRow(bottom + 1, top);
  advgrid.Renumber();
  advgrid.SelectRows(top + 1, bottom + 1);
}

// Works in three stages: read the row's keys, ask once or twice, then write in one transaction and
// update the grid. Each refusal returns before the transaction starts, so the database and the
// grid are both unchanged.
std::optional<std::array<int64_t, 5>> TfrmModelStructure::sbdeleterowClick(platform::Prompts& prompts) {
  const int row = advgrid.Current().row;
  if (row < 1 || row > advgrid.LastDataRow()) return std::nullopt;
  const std::string c1(Trim(advgrid.CellView(kClassID, row)));
  const std::string c2(Trim(advgrid.CellView(kMaterialID, row)));
  const std::string c3(Trim(advgrid.CellView(kFieldName, row)));
  const std::string material = advgrid.Cell(kName, row);
  // A blank row has no keys to delete by.
  if (c1.empty() || c2.empty()) return std::nullopt;
  if (!prompts.ConfirmDefaultNo("确实要删除型号【" + ModelName + "】的原材料构成【" + material + "】吗？")) return std::nullopt;

  DataModule& data = frmData();
  const int64_t model = model_structure::IdOf(c1);
  std::array<std::string, 5> tables;
  int64_t specs = 0;
  // Counts the model's specification rows over all five consumption tables. The names returned by
  // CheckConsumeTable are kept, because the update below puts them into its statement text, where
  // a name cannot be bound.
  for (int standard = 1; standard <= 5; ++standard) {
    std::string& table = tables[static_cast<size_t>(standard - 1)];
    GetConsumeTableName(standard, table);
    table = data.CheckConsumeTable(table);
    specs += GetCount(table, "FModelID", " where FClassID=:model", {{"model", model}});
  }
  const auto norm = NormColumnNumber(c3);
  // Norms are cleared only if the model has specification rows and the field is one of FBOM1 to
  // FBOM50. Otherwise the second question is skipped and only the composition row is deleted.
  const bool clear_norms = specs >= 1 && norm.has_value();
  if (clear_norms && !prompts.ConfirmDefaultNo("检测到型号【" + ModelName + "】下已经有规格使用原材料构成【" + material +
                                      "】，\n" + "且可能已经录入了部分材料定额数据，为慎重起见，请再次检查数据。\n" +
                                      "删除该型号的原材料构成，将同时清除该型号下所有规格的涉及该原材料的定额数据！\n" +
                                      "确认将清除这些数据，确认吗？")) {
    return std::nullopt;
  }
  std::array<int64_t, 5> cleared{};
  {
    // Clearing the norms and deleting the composition row are committed together, so a norm column
    // is not emptied while its material stays in the composition.
    Transaction transaction(data);
    if (clear_norms) {
      // The name is rebuilt from the parsed number, so a stored "fbom7" becomes "FBOM7" before it
      // is checked and placed in the statement.
      const std::string column = DataModule::CheckNormColumn("FBOM" + std::to_string(*norm));
      for (size_t i = 0; i < tables.size(); ++i) {
        cleared[i] = data.Exec(QueryRole::Q1, "update " + tables[i] + " set " + column + "=:norm where FClassID=:model",
                               {{"norm", SqlNull{platform::ftFloat}}, {"model", model}});
      }
    }
    data.Exec(QueryRole::Q1,
              "delete from lxrelate where FClassID=:model and FMaterialID=:material and FFieldName=:field",
              {{"model", model}, {"material", model_structure::IdOf(c2)}, {"field", c3}});
    transaction.Commit();
  }
  platform::GridModel::UpdateScope update(advgrid);
  // The only data row is emptied rather than removed, so the grid keeps a line under its header
  // for the next material.
  if (advgrid.LastDataRow() > 1) {
    advgrid.RemoveRows(row);
    advgrid.Renumber();
  } else {
    advgrid.ClearRows(row);
  }
  return cleared;
}

void TfrmModelStructure::N1Click(const ShowReplace& show) {
  const int row = advgrid.Current().row;
  if (row < 1 || row > advgrid.LastDataRow()) return;
  TfrmModOldMaterial form;
  form.ModelID = std::string(Trim(advgrid.CellView(kClassID, row)));
  form.OldMaterialID = std::string(Trim(advgrid.CellView(kMaterialID, row)));
  form.OldMaterialName = std::string(Trim(advgrid.CellView(kName, row)));
  // A blank row has nothing to replace, so the form is not shown.
  if (form.ModelID.empty() || form.OldMaterialID.empty()) return;
  show(form);
  // show reports no result, so the composition is reread whether or not a replacement was saved.
  LoadComposition();
}

// Compares each grid row with the stored pairs of material and field name: known pairs are
// updated, new ones inserted. Rows absent from the grid are not deleted here, as sbdeleterowClick
// writes removals at once.
bool TfrmModelStructure::btnSaveClick(platform::Prompts& prompts) {
  try {
    DataModule& data = frmData();
    const int64_t model = model_structure::IdOf(ModelID);
    std::set<std::pair<std::string, std::string>> stored;
    roz::TABSQuery& query = data.Open(
        QueryRole::Q1, "select FMaterialID,FFieldName from lxrelate where FClassID=:model", {{"model", model}});
    for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
      stored.emplace(FieldText(query, "FMaterialID"), FieldText(query, "FFieldName"));
    }
    query.Close();
    Transaction transaction(data);
    for (int row = 1; row <= advgrid.LastDataRow(); ++row) {
      // Skips the blank line that an empty composition shows.
      if (Trim(advgrid.CellView(kClassID, row)).empty()) continue;
      // The row position becomes FIndex, which is how moves made with sbupClick and sbdownClick
      // reach the database; LoadComposition sorts by it.
      advgrid.SetCell(kIndex, row, std::to_string(row));
      const std::string material(Trim(advgrid.CellView(kMaterialID, row)));
      // The field name is not trimmed, so it can match the text read into stored and the value in
      // the where clause.
      const std::string field = advgrid.Cell(kFieldName, row);
      const std::string shown_width(Trim(advgrid.CellView(kWidth, row)));
      const SqlParams params = {{"model", model_structure::IdOf(advgrid.CellView(kClassID, row))},
                                {"material", model_structure::IdOf(material)},
                                {"field", field},
                                {"width", shown_width.empty() ? std::to_string(kDefaultCompositionWidth) : shown_width},
                                {"align", model_structure::AlignValue(Trim(advgrid.CellView(kAlign, row)))},
                                {"index", int64_t{row}}};
      if (stored.count({material, field}) == 0) {
        data.Exec(QueryRole::Q1,
                  "insert into lxrelate(FClassID,FMaterialID,FFieldName,FWidth,FAlign,FHide,FIndex) "
                  "values(:model,:material,:field,:width,:align,0,:index)",
                  params);
        // If the same pair occurs again further down the grid, it is updated instead of inserted
        // twice.
        stored.emplace(material, field);
      } else {
        data.Exec(QueryRole::Q1,
                  "update lxrelate set FWidth=:width,FAlign=:align,FIndex=:index "
                  "where FClassID=:model and FMaterialID=:material and FFieldName=:field",
                  params);
      }
    }
    transaction.Commit();
  } catch (const std::exception&) {
    // An exception at any step, a failed number conversion included, ends here; the form stays
    // open with the grid still filled.
    prompts.Error("型号【" + ModelName + "】的原材料构成保存失败！请检查数据");
    return false;
  }
  // The data is already committed at this point; the answer decides only whether the form closes.
  return prompts.Confirm("型号【" + ModelName + "】的原材料构成保存成功，现在退出此编辑界面吗？");
}

}  // namespace app
