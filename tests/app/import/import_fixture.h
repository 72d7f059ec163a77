// The import form's tests: a program database with one class, the model
// YJV (10) and its composition, a second model, and what the tests write
// into the form's grid or a workbook.
//
// Materials (FParentID 1): 21 铜 and 22 绝缘料 in YJV's composition as
// FBOM1 and FBOM2, 23 护套 outside it, 24 钢带 mapped to the bad column
// "FBOM99", 25 铝 and 26 "x'; delete from lxquote; --" as FBOM3 and FBOM4,
// 27 填充 as FBOM5. lxConsume holds YJV's "3×2.5" (FModelID 500, FIndex 7)
// and model 11's row (FModelID 900); lxConsume2 holds YJV's "3×4".
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/data/data_module.h"
#include "app/import/import_form.h"
#include "app/import/import_grid.h"
#include "app/startup/sys_paras.h"
#include "engine/datasets/query/query.h"
#include "platform/ui/grid/grid_model.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "platform/xls/xls_table.h"
#include "platform/xls/xls_writer.h"
#include "tests/support/app_data_test.h"

namespace app::import_fixture {

using TextRows = std::vector<std::vector<std::string>>;

// The texts of a grid, row by row.
inline TextRows GridTexts(const platform::GridModel& grid) {
  TextRows rows(static_cast<size_t>(grid.RowCount()));
  for (int r = 0; r < grid.RowCount(); ++r) {
    for (int c = 0; c < grid.ColCount(); ++c) rows[static_cast<size_t>(r)].push_back(grid.Cell(c, r));
  }
  return rows;
}

// Cells from rows of texts (rows padded to the widest).
inline ImportCells CellsOf(const TextRows& rows) {
  size_t cols = 0;
  for (const auto& row : rows) cols = std::max(cols, row.size());
  ImportCells cells(static_cast<int>(cols), static_cast<int>(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) cells.At(static_cast<int>(c), static_cast<int>(r)) = rows[r][c];
  }
  return cells;
}

inline TextRows RowsOf(const ImportCells& cells) { return cells.rows; }

// A workbook of one sheet (or several) written with the program's writer.
inline void WriteWorkbook(const std::string& path, const TextRows& rows, const std::string& sheet = "Sheet1") {
  size_t cols = 1;
  for (const auto& row : rows) cols = std::max(cols, row.size());
  platform::XlsTable table(static_cast<int>(cols), static_cast<int>(std::max<size_t>(rows.size(), 1)));
  table.sheet_name = sheet;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) table.At(static_cast<int>(c), static_cast<int>(r)).text = rows[r][c];
  }
  platform::WriteXls(path, table);
}

class ImportTest : public app::testing::AppDataTest {
 protected:
  void SetUp() override {
    AppDataTest::SetUp();
    CreateAndConnect();
    SysParas = TSysParas();
    SysParas.StandardID = "1";
    SysParas.ConsumeTable = "lxConsume";
    Exec("insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(1,0,'电力电缆',0,1)");
    Exec("insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(10,1,'YJV',0,1)");
    Exec("insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(11,1,'VV',0,2)");
    Exec("insert into lxmaterial(FItemID,FParentID,FName,FHide,FIndex) values(1,0,'原材料',0,1)");
    const std::vector<std::pair<int64_t, std::string>> materials = {
        {21, "铜"}, {22, "绝缘料"}, {23, "护套"}, {24, "钢带"}, {25, "铝"}, {26, std::string(kHostileMaterial)}, {27, "填充"}};
    for (const auto& [id, name] : materials) {
      Exec("insert into lxmaterial(FItemID,FParentID,FName,FHide,FIndex) values(:id,1,:name,0,:id)",
           {{"id", id}, {"name", name}});
    }
    // FIndex order differs from the material ids: the drop-down follows it.
    AddRelate(10, 22, "FBOM2", 1);
    AddRelate(10, 21, "FBOM1", 2);
    AddRelate(10, 24, "FBOM99", 3);
    AddRelate(10, 25, "FBOM3", 4);
    AddRelate(10, 26, "FBOM4", 5);
    AddRelate(10, 27, "FBOM5", 6);
    AddRelate(11, 23, "FBOM1", 1);
    Exec("insert into lxConsume(FModelID,FClassID,FGuige,FStandardID,FHide,FIndex) values(500,10,'3×2.5',1,0,7)");
    Exec("insert into lxConsume(FModelID,FClassID,FGuige,FStandardID,FHide,FIndex) values(900,11,'3×6',1,0,40)");
    Exec("insert into lxConsume2(FModelID,FClassID,FGuige,FStandardID,FHide,FIndex) values(1,10,'3×4',2,0,1)");
    form_.FormCreate();
    form_.ModelID = "10";
    form_.ModelName = "YJV";
    form_.FormShow();
  }
  void TearDown() override {
    SysParas = TSysParas();
    AppDataTest::TearDown();
  }

  static constexpr std::string_view kHostileMaterial = "x'; delete from lxquote; --";

  void Exec(std::string_view sql, const SqlParams& params = {}) { data_->Exec(QueryRole::Q1, sql, params); }
  void AddRelate(int64_t model, int64_t material, const std::string& field, int64_t index) {
    Exec("insert into lxrelate(FClassID,FMaterialID,FFieldName,FHide,FIndex) values(:m,:id,:f,0,:i)",
         {{"m", model}, {"id", material}, {"f", field}, {"i", index}});
  }

  // The grid as loading leaves it: `rows` from grid row 1 and column 1
  // (row 1 the materials, column 1 the specifications), numbered.
  void SetGrid(const TextRows& rows) {
    TextRows padded = {{}};
    for (const auto& row : rows) {
      std::vector<std::string> line = {""};
      line.insert(line.end(), row.begin(), row.end());
      padded.push_back(line);
    }
    ImportCells cells = CellsOf(padded);
    FillImportGrid(form_.advgrid, cells);
    form_.ImportToDataBaseEnabled = true;
  }

  // The rows of every table, by name.
  std::map<std::string, int64_t> RowCounts() {
    std::map<std::string, int64_t> counts;
    for (const std::string& table : data_->Tables()) counts[table] = Count(table);
    return counts;
  }

  platform::ScriptedPrompts prompts_;
  TfrmImport form_{prompts_};
};

}  // namespace app::import_fixture
