// The price-change log viewer.
#include "app/registers/price_log.h"

#include "app/data/data_module.h"
#include "app/data/guarded.h"
#include "app/helpers/close_on_exit.h"
#include "app/startup/sys_paras.h"
#include "engine/datasets/query/query.h"

namespace app {

// Fills a grid from lxchangeprice, exports it and clears the table. The constructor writes the
// header row and hooks up the alignment. FormShow and a confirmed sbdelbillClick both go through
// LoadChangePrice, which rebuilds the data rows and hides the entry column again, while
// sbexcelClick widens that column just for the export.
TfrmChangePrice::TfrmChangePrice(platform::Prompts& prompts) : advgrid(7, 2), prompts_(prompts) {
  advgrid.SetSelectionMode(platform::SelectionMode::Row);
  for (int col = 0; col < advgrid.ColCount(); ++col) advgrid.SetCell(col, 0, kHeaders[col]);
  advgrid.hooks.alignment = [this](int col, int row, platform::Alignment& alignment) {
    advgridGetAlignment(col, row, alignment);
  };
}

void TfrmChangePrice::FormShow() {
  Guarded(prompts_, [this] { LoadChangePrice(); });
}

void TfrmChangePrice::LoadChangePrice() {
  platform::GridModel::UpdateScope update(advgrid);
  // Back to the header and one blank row, so that no rows of a longer earlier log remain and an
  // empty log still has a data row.
  advgrid.SetRowCount(2);
  advgrid.ClearRows(1);
  roz::TABSQuery& query = frmData().Open(
      QueryRole::Q1,
      "select finterid,ftime,fmatname,foldprice,fnewprice,fuser from lxchangeprice order by finterid desc");
  CloseOnExit close(query);
  int row = 0;
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
    ++row;
    // The first record fits row 1 of the two rows; the second, at row 2, grows the grid to 3.
    if (row >= advgrid.RowCount()) advgrid.SetRowCount(row + 1);
    advgrid.SetCell(0, row, std::to_string(row));
    advgrid.SetCell(1, row, FieldText(query, "finterid"));
    advgrid.SetCell(2, row, FieldText(query, "ftime"));
    advgrid.SetCell(3, row, FieldText(query, "fmatname"));
    advgrid.SetCell(4, row, FieldText(query, "foldprice"));
    advgrid.SetCell(5, row, FieldText(query, "fnewprice"));
    advgrid.SetCell(6, row, FieldText(query, "fuser"));
  }
  advgrid.SetColWidth(kEntryCol, 0);
}

void TfrmChangePrice::advgridGetAlignment(int col, int row, platform::Alignment& alignment) const {
  if (row == 0) {
    alignment = platform::Alignment::Center;
  } else if (col == 4 || col == 5) {
    alignment = platform::Alignment::Right;
  }
}

ExportResult TfrmChangePrice::sbexcelClick(const std::string& file) {
  ExportResult result;
  if (exporting_) return result;
  exporting_ = true;
  // A hidden column has width 0, so it gets a width for the export. Guarded returns after an
  // engine error, so the width and the flag are put back then too.
  advgrid.SetColWidth(kEntryCol, kExportEntryWidth);
  Guarded(prompts_, [&] { result = ExportGridToExcel(advgrid, TSAVEGRID{file, std::string(kExcelSheet)}, prompts_); });
  advgrid.SetColWidth(kEntryCol, 0);
  exporting_ = false;
  return result;
}

bool TfrmChangePrice::sbdelbillClick() {
  if (!prompts_.ConfirmDefaultNo("确实要清除所有的原材料价格变更记录吗？")) return false;
  return Guarded(prompts_, [this] {
    frmData().Exec(QueryRole::Q1, "delete from lxchangeprice");
    LoadChangePrice();
  });
}

}  // namespace app
