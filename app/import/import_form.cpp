/*
 * Takes specifications and norms from an Excel sheet through an editable grid into the consumption
 * table. A workbook is chosen, one sheet is loaded into advgrid, and the tidying handlers bring it
 * to the layout the checks expect: material names in row 1 from column 2, specifications in column
 * 1 from row 2, norms where they cross. btnImportToDataBaseClick then runs the row, column and
 * norm checks, which mark cells and collect reasons, and calls InsertRows only when nothing was
 * refused. The `fields` list built by CheckColumns ties the two halves together: entry i belongs
 * to grid column i + 2.
 */
#include "app/import/import_form.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/cost/norm_rule.h"
#include "app/data/data_module.h"
#include "app/data/error_text.h"
#include "app/data/field_captions.h"
#include "app/data/savable_text.h"
#include "app/helpers/close_on_exit.h"
#include "app/helpers/lookups.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "app/import/import_grid.h"
#include "app/startup/sys_paras.h"
#include "engine/datasets/query/query.h"
#include "platform/db/field_type.h"
#include "platform/db/names.h"
#include "platform/text/code_page.h"
#include "platform/xls/xls_reader.h"

namespace app {

namespace import_form {

void AddLine(std::string& lines, std::string_view line) {
  // The break goes before each line but the first, so the text never ends in an empty line.
  if (!lines.empty()) lines += '\n';
  lines += line;
}

}  // namespace import_form

// Brackets a long step with the form's busy callback. The destructor makes the closing call, so an
// exception ends the step too; placed inside a try block, the scope is over before the handler
// shows its box.
class TfrmImport::BusyScope {
 public:
  explicit BusyScope(const TfrmImport& form) : busy_(form.busy) {
    if (busy_) busy_(true);
  }
  ~BusyScope() {
    if (busy_) busy_(false);
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  // Refers to the form's own callback, so the form must outlive the scope and `busy` must not be
  // replaced meanwhile.
  const std::function<void(bool)>& busy_;
};

std::string ImportPattern(int decimals) {
  // 2 gives "0.00"; 0 and negative counts give "0", without a point.
  return decimals <= 0 ? std::string("0") : "0." + std::string(static_cast<size_t>(decimals), '0');
}

TfrmImport::TfrmImport(platform::Prompts& prompts) : prompts_(prompts) {}

void TfrmImport::FormCreate() {
  // The hooks capture `this`, which stays valid because the grid is a member of the form and the
  // form cannot be copied or moved.
  advgrid.hooks.canEditCell = [this](int col, int row) { return advgridCanEditCell(col, row); };
  advgrid.hooks.cellColor = [this](int col, int row, platform::CellLook& look) {
    advgridGetCellColor(col, row, look);
  };
  advgrid.hooks.editorType = [this](int col, int row, platform::CellEditor& editor) {
    advgridGetEditorType(col, row, editor);
  };
  advgrid.hooks.alignment = [this](int col, int row, platform::Alignment& alignment) {
    advgridGetAlignment(col, row, alignment);
  };
  advgrid.SetSelectionMode(platform::SelectionMode::Range);
  advgrid.SetEditing(true);
  NumberImportGrid(advgrid);
  if (PB != nullptr) PB->Hide();
}

void TfrmImport::FormShow() {
  pMODEL = ModelName;
  if (PB != nullptr) PB->Hide();
}

void TfrmImport::sbselectexcelClick() {
  platform::FileDialogRequest request;
  request.filter = std::string(kFileFilter);
  request.file_name = edexcelname;
  const std::optional<std::string> file = prompts_.OpenFileName(request);
  if (!file) return;
  ChooseWorkbook(*file);
}

void TfrmImport::ChooseWorkbook(const std::string& file) {
  edexcelname = file;
  cbsheetname.clear();
  // Reset before anything can fail, so every early return below leaves no sheet chosen and the
  // load button asks for a workbook again.
  SheetIndex = -1;
  const std::string extension = std::filesystem::path(std::string(Trim(file))).extension().string();
  // Another extension ends quietly: the name stays shown, with no sheets to choose from.
  if (!platform::SameName(extension, ".XLS")) return;
  try {
    BusyScope hourglass(*this);
    platform::XlsReader reader(file);
    cbsheetname = reader.SheetNames();
    // A workbook without a sheet has nothing to load either.
    if (cbsheetname.empty()) throw platform::XlsError(0, "no sheets in " + file);
  } catch (const std::exception&) {
    cbsheetname.clear();
    prompts_.Information(kLoadFailed);
    return;
  }
  SheetIndex = 0;
}

bool TfrmImport::btnImportToAdvGridClick() {
  // The index is tested against the list because SheetIndex is a public field that others can set.
  // After the dialog the handler still returns false; loading takes another click.
  if (Trim(edexcelname).empty() || SheetIndex < 0 || SheetIndex >= static_cast<int>(cbsheetname.size())) {
    prompts_.Information(kChooseFirst);
    sbselectexcelClick();
    return false;
  }
  // Both buttons go off for the load. A failure turns only the load button back on, so the
  // database import stays off until a sheet has loaded.
  ImportToAdvGridEnabled = false;
  ImportToDataBaseEnabled = false;
  try {
    BusyScope hourglass(*this);
    platform::XlsReader reader(edexcelname);
    // The sheet of the chosen name, wherever the workbook now holds it.
    const std::vector<std::string>& names = reader.SheetNames();
    const std::string& chosen = cbsheetname[static_cast<size_t>(SheetIndex)];
    // The workbook is opened afresh and may have changed since its sheets were listed. If the
    // chosen sheet was at 1 and another now stands before it, the name is found at 2; a name that
    // is gone gives names.size(), which the next check turns into a load failure.
    int index = SheetIndex < static_cast<int>(names.size()) && names[static_cast<size_t>(SheetIndex)] == chosen
                    ? SheetIndex
                    : static_cast<int>(std::find(names.begin(), names.end(), chosen) - names.begin());
    if (index >= static_cast<int>(names.size())) throw platform::XlsError(0, "no sheet " + chosen);
    reader.SelectSheet(index);
    // The whole sheet is read and tidied in `cells` before the grid is touched, so a read error
    // leaves the grid's contents alone.
    ImportCells cells = ReadUsedRange(reader);
    TidyImportCells(cells);
    FillImportGrid(advgrid, cells);
    advgrid.AutoSizeColumns();
    // Automatic sizing may make the number column narrower than kNumberColWidth; this restores the
    // minimum.
    advgrid.SetColWidth(0, std::max(advgrid.ColWidth(0), kNumberColWidth));
  } catch (const std::exception&) {
    ImportToAdvGridEnabled = true;
    prompts_.Information(kLoadFailed);
    return false;
  }
  ImportToAdvGridEnabled = true;
  ImportToDataBaseEnabled = true;
  return true;
}

void TfrmImport::AfterTidy() { NumberImportGrid(advgrid); }

// Sets background, text colour and bold together, or clears all three when `color` is empty.
// Clearing skips a cell that has no background, so cells never marked are left untouched.
void TfrmImport::Mark(int col, int row, std::optional<platform::Color> color) {
  // Views that paint fixed cells in the style's own colour still show the
  // mark: the text takes its colour too, in bold.
  if (!color && !advgrid.CellBackground(col, row)) return;
  advgrid.SetCellBackground(col, row, color);
  advgrid.SetCellFontColor(col, row, color);
  advgrid.SetCellBold(col, row, color.has_value());
}

void TfrmImport::sbdeleterowClick() {
  const platform::GridRect selection = advgrid.Selection();
  const int last = advgrid.RowCount() - 1;
  // Row 0 is the header and is never deleted. In a grid of 5 rows a selection of rows 0 to 2
  // becomes 1 to 2, and 3 rows remain.
  const int top = std::max(selection.top, 1);
  const int bottom = std::min(selection.bottom, last);
  if (top > bottom) return;
  platform::GridModel::UpdateScope update(advgrid);
  // When the selection covers every data row, or there is at most one, the rows are emptied
  // instead of removed, so the grid keeps its header and one blank row.
  if ((top <= 1 && bottom >= last) || advgrid.RowCount() <= 2) {
    if (advgrid.RowCount() > 1) advgrid.ClearRows(1, advgrid.RowCount() - 1);
    advgrid.SetRowCount(2);
  } else {
    advgrid.RemoveRows(top, bottom - top + 1);
  }
  AfterTidy();
}

void TfrmImport::sbdeletecolClick() {
  const platform::GridRect selection = advgrid.Selection();
  const int last = advgrid.ColCount() - 1;
  const int left = std::max(selection.left, 1);
  const int right = std::min(selection.right, last);
  if (left > right) return;
  platform::GridModel::UpdateScope update(advgrid);
  // The same rule as for rows: column 0 stays, and at least one column remains beside it.
  if ((left <= 1 && right >= last) || advgrid.ColCount() <= 2) {
    if (advgrid.ColCount() > 1) advgrid.ClearCols(1, advgrid.ColCount() - 1);
    advgrid.SetColCount(2);
  } else {
    advgrid.RemoveCols(left, right - left + 1);
  }
  AfterTidy();
}

void TfrmImport::sbgudingClick() {
  if (advgrid.RowCount() < 2) return;
  bool any = false;
  // Only a row 1 with some text is pushed down. The inserted row is blank, so a second click finds
  // nothing there and does not add another.
  for (int c = 1; c < advgrid.ColCount() && !any; ++c) any = !Trim(advgrid.CellView(c, 1)).empty();
  if (!any) return;
  platform::GridModel::UpdateScope update(advgrid);
  // The new row 1 is where the material names are chosen; the sheet's own rows now start at row 2,
  // where the checks begin.
  advgrid.InsertRows(1);
  AfterTidy();
}

// Only the material name cells can be edited, not the specifications or norms.
bool TfrmImport::advgridCanEditCell(int col, int row) const { return row == 1 && col >= 2; }

void TfrmImport::advgridGetCellColor(int col, int row, platform::CellLook& look) const {
  // A mark stored on the cell shows through.
  if (advgrid.CellBackground(col, row)) return;
  look.background = advgridCanEditCell(col, row) ? platform::kWhite : kFixedColor;
}

void TfrmImport::advgridGetEditorType(int col, int row, platform::CellEditor& editor) const {
  if (!advgridCanEditCell(col, row)) return;
  editor.type = platform::EditorType::ListCombo;
  try {
    // Queried at each request, so the list follows the current ModelID and the stored composition.
    editor.items = MaterialNames();
  } catch (const std::exception&) {
    // The list stays empty: an editor request has nowhere to report to.
    editor.items.clear();
  }
}

void TfrmImport::advgridGetAlignment(int col, int row, platform::Alignment& alignment) const {
  if (row == 0 || col == 0) alignment = platform::Alignment::Center;
}

int64_t TfrmImport::ModelKey() const { return StrToInt(ModelID); }

std::vector<std::string> TfrmImport::MaterialNames() const {
  DataModule& data = frmData();
  roz::TABSQuery& query = data.Open(QueryRole::Q1,
                                    "select c2.FName from lxrelate c1, lxmaterial c2 "
                                    "where c2.FItemID=c1.FMaterialID and c1.FClassID=:model order by c1.FIndex",
                                    {{"model", ModelKey()}});
  CloseOnExit close(query);
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
    std::string name = FieldText(query, "FName");
    // The set only detects repeats while the vector keeps the query's order, so a material used
    // twice stays at its first place.
    if (seen.insert(name).second) names.push_back(std::move(name));
  }
  return names;
}

std::string TfrmImport::CheckSavableCell(int col, int row) {
  const std::string_view text = Trim(advgrid.CellView(col, row));
  std::string character = FirstUnsavableChar(text);
  const bool refused = !character.empty();
  // A cell that is neither refused nor coloured is left alone. One coloured earlier is judged
  // again, so its mark goes once the text is acceptable, unless it holds an error value or a
  // Boolean.
  if (refused || advgrid.CellFontColor(col, row)) {
    const bool marked = refused || platform::IsXlsErrorText(text) || advgrid.CellTag(col, row) == kBooleanCellTag;
    advgrid.SetCellFontColor(col, row, marked ? std::optional<platform::Color>(kCellMark) : std::nullopt);
  }
  return character;
}

std::string TfrmImport::SpecRefusal(int row, int32_t width, std::map<std::string, int>& above) {
  const std::string spec(Trim(advgrid.CellView(1, row)));
  // Called ahead of the type tests, so the cell's colour is brought up to date even when another
  // reason is returned.
  const std::string character = CheckSavableCell(1, row);
  if (advgrid.CellTag(1, row) == kBooleanCellTag) return "【规格】是逻辑值【" + spec + "】，不能作为规格。";
  if (platform::IsXlsErrorText(spec)) return "【规格】是错误值【" + spec + "】，不能作为规格。";
  if (!character.empty()) return UnsavableTextError("规格", character).what();
  // Counted in engine bytes, as the column stores them. A width of 0 means no limit.
  if (width > 0 && platform::Utf8ToEngine(spec).size() > static_cast<size_t>(width)) {
    return TextTooLongText("规格", width);
  }
  // Reached only by a specification that passed the tests above, so a refused one is never cited
  // as the first occurrence. emplace keeps the earliest row: with the same text in rows 3, 5 and
  // 8, both 5 and 8 name row 3.
  const auto [first, added] = above.emplace(spec, row);
  if (!added) return "规格【" + VisibleText(spec) + "】与第" + std::to_string(first->second) + "行重复。";
  return {};
}

bool TfrmImport::CheckRows(const std::string& table, std::string& reasons) {
  DataModule& data = frmData();
  // The model's specifications in this standard, read once.
  std::set<std::string> existing;
  {
    // A table name cannot be bound as a parameter, so `table` must be a name that
    // CheckConsumeTable returned; the model is bound.
    roz::TABSQuery& query =
        data.Open(QueryRole::Q1, "select FGuige from " + table + " where FClassID=:model", {{"model", ModelKey()}});
    CloseOnExit close(query);
    for (query.MoveFirst(); !query.Eof(); query.MoveNext()) existing.insert(FieldText(query, "FGuige"));
  }
  int32_t width = 0;
  for (const ColumnInfo& column : data.Columns(table)) {
    // If no column matches, width stays 0 and the length test is skipped.
    if (platform::SameName(column.Name, "FGuige")) width = column.Size;
  }

  bool ok = true;
  int named = 0;
  std::map<std::string, int> above;  // each specification's first row
  ProgressScope progress(PB, 1, advgrid.RowCount() - 1);
  for (int r = 2; r < advgrid.RowCount(); ++r) {
    const std::string spec(Trim(advgrid.CellView(1, r)));
    // An empty specification and one the model has are told by the mark
    // alone; every other refusal is named too.
    const std::string refusal = spec.empty() ? std::string() : SpecRefusal(r, width, above);
    // A specification the model already has still went through SpecRefusal and into `above`, so
    // its first row is only marked while a repeat further down is also named.
    const bool fails = spec.empty() || existing.count(spec) != 0 || !refusal.empty();
    // Passing rows are handed on too, which takes off the mark of an earlier run.
    Mark(0, r, fails ? std::optional<platform::Color>(kRowMark) : std::nullopt);
    if (fails) ok = false;
    if (!refusal.empty()) {
      // Every refused row is counted but only the first kNamedRows are written out: 18 refused
      // rows give 15 lines and a closing line that counts the other 3.
      if (named < kNamedRows) import_form::AddLine(reasons, "第" + std::to_string(r) + "行：" + refusal);
      ++named;
    }
    progress.Step();
  }
  if (named > kNamedRows) {
    import_form::AddLine(reasons, "……另有" + std::to_string(named - kNamedRows) + "行规格不能导入，见蓝色行号。");
  }
  return ok;
}

bool TfrmImport::CheckColumns(std::vector<std::string>& fields, std::string& reasons) {
  DataModule& data = frmData();
  // The model's composition, read once: each material's first norm column.
  std::map<std::string, std::string> composition;
  {
    roz::TABSQuery& query = data.Open(
        QueryRole::Q1, "select FMaterialID, FFieldName from lxrelate where FClassID=:model", {{"model", ModelKey()}});
    CloseOnExit close(query);
    for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
      // emplace ignores a material that is already present, so the first row read decides its norm
      // column.
      composition.emplace(FieldText(query, "FMaterialID"), FieldText(query, "FFieldName"));
    }
  }

  bool ok = true;
  const int cols = advgrid.ColCount();
  // One entry per grid column from 2: a grid of 6 columns gives 4 entries, and column 5 is entry
  // 3. The max guards a grid with fewer than two columns.
  fields.assign(static_cast<size_t>(std::max(cols - 2, 0)), std::string());
  std::vector<bool> failed(fields.size(), false);
  bool first_unsavable = true;
  ProgressScope progress(PB, 1, cols);
  for (int c = 2; c < cols; ++c) {
    const size_t i = static_cast<size_t>(c - 2);
    const std::string name(Trim(advgrid.CellView(c, 1)));
    std::string id;
    // No stored material can hold such a name; it is refused before the look-up.
    if (const std::string character = CheckSavableCell(c, 1); !character.empty()) {
      // Only the first such name adds a reason; later ones are marked without a line of their own.
      if (first_unsavable) import_form::AddLine(reasons, UnsavableTextError("原材料", character).what());
      first_unsavable = false;
      failed[i] = true;
    } else if (!name.empty()) {
      // Rows with FParentID 0 are left out of the search. The name comes from the sheet or the
      // user, so it is bound and not joined to the statement.
      id = GetFieldValue("lxmaterial", "FItemID", "where FParentID<>0 and FName=:name", {{"name", name}});
    }
    // A blank name cell and a look-up without a result both end here, and the header cell keeps
    // its present text.
    if (id.empty()) {
      failed[i] = true;
    } else {
      const auto found = composition.find(id);
      const std::string field = found == composition.end() ? std::string() : found->second;
      // Written before the column name is checked, so the header shows even a name that is then
      // rejected; a material outside the composition gets a blank header.
      advgrid.SetCell(c, 0, field);
      try {
        // Thrown only to share the handler below with a name that CheckNormColumn rejects.
        if (found == composition.end()) throw std::invalid_argument("not in the composition");
        // InsertRows joins these names into its statement, so only what CheckNormColumn returns
        // may be stored here.
        fields[i] = DataModule::CheckNormColumn(Trim(field));
      } catch (const std::exception&) {
        failed[i] = true;
      }
    }
    progress.Step();
  }
  // Two columns of one norm column would name it twice.
  std::map<std::string, std::vector<size_t>> by_field;
  for (size_t i = 0; i < fields.size(); ++i) {
    // Failed columns have no usable field name and would otherwise be grouped together under the
    // empty one.
    if (!failed[i]) by_field[fields[i]].push_back(i);
  }
  for (const auto& [field, columns] : by_field) {
    if (columns.size() > 1) {
      // Every column of the group fails, not just the later ones, as nothing here tells which is
      // meant. If grid columns 3 and 5 lead to the same norm column, both are marked.
      for (size_t i : columns) failed[i] = true;
    }
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    const int c = static_cast<int>(i) + 2;
    Mark(c, 0, failed[i] ? std::optional<platform::Color>(kColumnMark) : std::nullopt);
    if (failed[i]) ok = false;
  }
  // The header now names the norm columns, which can be wider than the
  // materials' names the columns were sized for.
  advgrid.AutoSizeColumns();
  return ok;
}

// Colours every refused norm but describes only the first, reading along each row in turn. Blank
// cells pass, because InsertRows stores them as null; a cell that now passes loses its earlier
// colour.
std::string TfrmImport::CheckNorms() {
  std::string first_refused;
  for (int r = 2; r < advgrid.RowCount(); ++r) {
    for (int c = 2; c < advgrid.ColCount(); ++c) {
      const std::string_view text = Trim(advgrid.CellView(c, r));
      // The grid's own norm rule; a formula's error or missing result is no number either.
      const bool fails = !text.empty() && !ReadNorm(text);
      if (fails || advgrid.CellFontColor(c, r)) {
        advgrid.SetCellFontColor(c, r, fails ? std::optional<platform::Color>(kCellMark) : std::nullopt);
      }
      if (fails && first_refused.empty()) {
        first_refused = "第" + std::to_string(r) + "行第" + std::to_string(c) + "列的定额【" + VisibleText(text) +
                        "】" + NormRefusal(text) + "，" + std::string(kNormRuleText) + "。";
      }
    }
  }
  return first_refused;
}

// Expects the checks to have passed: each entry of `fields` is a checked, distinct column name,
// and each norm cell is blank or a number. Returns the number of rows inserted.
int TfrmImport::InsertRows(const std::string& table, const std::vector<std::string>& fields) {
  DataModule& data = frmData();
  const int64_t model = ModelKey();
  const int64_t standard = StrToInt(SysParas.StandardID);
  // edxiaoshuweishu is a public field, so it is held to 0 .. kMaxDecimals before it sets the
  // length of the pattern.
  const std::string pattern = ImportPattern(std::clamp(edxiaoshuweishu, 0, kMaxDecimals));

  std::string columns = "FModelID,FClassID,FGuige,FStandardID,FIndex,FHide";
  std::string values = ":id,:model,:guige,:standard,:idx,:hide";
  for (size_t i = 0; i < fields.size(); ++i) {
    // Column names and placeholders grow in step, so the i-th norm column takes :v followed by i;
    // two fields add :v0 and :v1.
    columns += "," + fields[i];
    values += ",:v" + std::to_string(i);
  }
  const std::string sql = "insert into " + table + "(" + columns + ") values(" + values + ")";
  // The loop below reaches these by position: 0 is the id, 2 the specification, 4 the index, and
  // norms start at 6. Adding or moving an entry means changing those numbers too.
  SqlParams params = {{"id", int64_t{0}},     {"model", model}, {"guige", std::string()},
                      {"standard", standard}, {"idx", int64_t{0}}, {"hide", int64_t{0}}};
  for (size_t i = 0; i < fields.size(); ++i) params.push_back({"v" + std::to_string(i), SqlNull{platform::ftFloat}});

  // Opened before the next numbers are read, so they and the inserts belong to one transaction. An
  // exception from any row skips the Commit at the end.
  Transaction transaction(data);
  // Both numbers are read once and counted up in memory. FModelID runs over the whole table,
  // FIndex only within this model.
  int64_t next_model = StrToInt(GetNextID(table, "FModelID"));
  int64_t next_index = StrToInt(GetNextID(table, "FIndex", "where FClassID=:model", {{"model", model}}));
  int count = 0;
  ProgressScope progress(PB, 0, advgrid.RowCount());
  for (int r = 2; r < advgrid.RowCount(); ++r) {
    params[0].value = next_model;
    params[2].value = std::string(Trim(advgrid.CellView(1, r)));
    params[4].value = next_index;
    for (size_t i = 0; i < fields.size(); ++i) {
      const std::string_view text = Trim(advgrid.CellView(static_cast<int>(i) + 2, r));
      if (text.empty()) {
        // `params` is reused for every row, so a blank cell must be set to null or it would repeat
        // the norm of the row above.
        params[6 + i].value = SqlNull{platform::ftFloat};
      } else {
        // Rounds by formatting and reading back, so the stored norm is the decimal the pattern
        // shows: with 2 decimals 1.23456 becomes "1.23" and then 1.23.
        const std::string shown = FormatFloat(pattern, StrToFloat(text));
        // The step through double drops the extra digits a long double may carry, leaving the
        // value a double holds.
        params[6 + i].value = static_cast<long double>(static_cast<double>(StrToFloat(shown)));
      }
    }
    data.Exec(QueryRole::Q1, sql, params);
    ++next_model;
    ++next_index;
    ++count;
    progress.Step();
  }
  transaction.Commit();
  return count;
}

TfrmImport::ImportResult TfrmImport::btnImportToDataBaseClick() {
  ImportResult result;
  ImportToDataBaseEnabled = false;
  try {
    DataModule& data = frmData();
    const std::string table = data.CheckConsumeTable(SysParas.ConsumeTable);
    // Every check in full before anything is written.
    std::string reasons;
    const bool rows_ok = CheckRows(table, reasons);
    std::vector<std::string> fields;
    const bool columns_ok = CheckColumns(fields, reasons);
    // Runs whatever the row and column checks found, so a single click marks all the problems in
    // the sheet.
    const std::string refused_norm = CheckNorms();
    if (!refused_norm.empty()) import_form::AddLine(reasons, refused_norm);
    // Any reason stops the import here, before InsertRows is reached.
    if (!reasons.empty()) {
      ImportToDataBaseEnabled = true;
      prompts_.Information(std::string(kImportFailed) + "\n" + reasons);
      return result;
    }
    // Failures told by marks alone leave `reasons` empty: nothing is written, no box appears, and
    // `checked` stays false.
    if (rows_ok && columns_ok) {
      // Set before the insert, so after a failing insert `checked` is true while `error` holds the
      // exception.
      result.checked = true;
      result.columns = fields;
      result.written = InsertRows(table, fields);
    }
  } catch (...) {
    result.written = 0;
    // Kept for the caller, since the exception itself does not leave this handler.
    result.error = std::current_exception();
    ImportToDataBaseEnabled = true;
    // A failing disk is no fault of the sheet: say what failed.
    std::string disk;
    try {
      // Thrown again inside catch (...) to get at the std::exception, which the disk test needs;
      // any other type adds no detail to the box.
      throw;
    } catch (const std::exception& error) {
      if (!DiskFailureLine(error).empty()) disk = "\n" + DescribeError(error).message;
    } catch (...) {
    }
    prompts_.Information(std::string(kImportFailed) + disk);
    return result;
  }
  ImportToDataBaseEnabled = true;
  if (result.checked) {
    prompts_.Information("在型号【" + ModelName + "】下成功导入了【" + std::to_string(result.written) + "】个规格。");
  }
  return result;
}

}  // namespace app
