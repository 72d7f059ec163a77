// The standards list and the default switch.
#include "app/settings/standards.h"

#include <algorithm>

#include "app/data/data_module.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "app/settings/standard_edit.h"
#include "engine/datasets/query/query.h"

namespace app {

namespace standards {

// The FItemID of the current data row; empty when the current cell is on
// the header or an empty row.
std::string CurrentID(const platform::GridModel& grid) {
  const int row = grid.Current().row;
  if (row < 1 || row > grid.LastDataRow()) return {};
  return std::string(Trim(grid.CellView(1, row)));
}

}  // namespace standards

TfrmStandard::TfrmStandard() {
  advgrid.SetSelectionMode(platform::SelectionMode::Row);
  advgrid.hooks.alignment = [](int col, int row, platform::Alignment& alignment) {
    if (row == 0 || col == 0) alignment = platform::Alignment::Center;
  };
}

void TfrmStandard::LoadStandard() {
  platform::GridModel::UpdateScope update(advgrid);
  advgrid.Clear();
  advgrid.SetRowCount(6);
  advgrid.SetColCount(5);
  advgrid.SetCell(1, 0, "FITEMID");
  advgrid.SetCell(2, 0, "标准名称");
  advgrid.SetCell(3, 0, "说明");
  advgrid.SetCell(4, 0, "是否默认");
  roz::TABSQuery& query = frmData().Open(
      QueryRole::Q2, "select * from lxstandard where FHide=0 and FItemID>=1 and FItemID<=5 order by FIndex asc");
  int row = 0;
  int lowest_named = 0;  // the row start-up falls back on
  int lowest_id = 0;
  bool any_default = false;
  for (query.MoveFirst(); !query.Eof() && row < 5; query.MoveNext()) {
    ++row;
    const int id = FieldInteger(query, "FItemID");
    const bool is_default = FieldInteger(query, "FDefault") == 1;
    const std::string name = FieldText(query, "FName");
    advgrid.SetCell(0, row, std::to_string(row));
    advgrid.SetCell(1, row, FieldText(query, "FItemID"));
    advgrid.SetCell(2, row, name);
    advgrid.SetCell(3, row, FieldText(query, "FMemo"));
    advgrid.SetCell(4, row, is_default ? "是" : "否");
    any_default = any_default || is_default;
    if (!name.empty() && (lowest_named == 0 || id < lowest_id)) {
      lowest_named = row;
      lowest_id = id;
    }
  }
  query.Close();
  // Without a default row start-up loads the lowest listed standard that
  // has a name; the list says so rather than showing none as default.
  if (!any_default && lowest_named != 0) advgrid.SetCell(4, lowest_named, "是");
  advgrid.AutoSizeColumns();
  advgrid.SetColWidth(0, std::max(advgrid.ColWidth(0), 30));
  advgrid.SetColWidth(1, 0);
}

void TfrmStandard::sbeditClick(platform::Prompts& prompts) {
  const std::string id = standards::CurrentID(advgrid);
  if (id.empty()) {
    prompts.Information(kSelectFirst);
    return;
  }
  TfrmStandardEdit editor;
  editor.EditID = id;
  if (showEditor) showEditor(editor);
  LoadStandard();
}

void TfrmStandard::sbdefaultClick(platform::Prompts& prompts) {
  const std::string id = standards::CurrentID(advgrid);
  if (id.empty()) {
    prompts.Information(kSelectFirst);
    return;
  }
  const int64_t item = StrToInt(id);
  DataModule& data = frmData();
  {
    Transaction transaction(data);
    data.Exec(QueryRole::Q2, "update lxstandard set FDefault=0 where FItemID<>:id", {{"id", item}});
    data.Exec(QueryRole::Q2, "update lxstandard set FDefault=1 where FItemID=:id", {{"id", item}});
    transaction.Commit();
  }
  LoadStandard();
}

}  // namespace app
