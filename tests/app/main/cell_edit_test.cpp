// Editing a cell of the specification grid: each committed text is checked,
// bound into the current consumption table's own column, kept in the cell
// as typed, and the row's cost worked out again; refused texts store
// nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cost/cost_panels.h"
#include "app/cost/norm_rule.h"
#include "app/helpers/trim.h"
#include "tests/app/main/main_fixture.h"

namespace app::cell_edit_test {

class CellEditTest : public main_fixture::MainLogicTest {
 protected:
  std::string Stored(const std::string& column, int id) {
    const auto rows = Rows("select " + column + " from lxConsume where FModelID=:id", {{"id", int64_t{id}}});
    return rows.empty() ? "<none>" : rows[0][0];
  }
};

struct EditCase {
  int row;
  int col;
  const char* text;
  bool valid;
  const char* cell;    // the cell afterwards
  const char* column;  // the stored column
  const char* stored;  // read back ("" for NULL)
  bool error_box;
};

// Row 1 is 3×2.5 (id 100: 300, 20, 10, FBOM2 80 in column 8, FBOM1 100 in
// column 9), row 2 is 3×4 (id 101: FBOM1 5).
const EditCase kCases[] = {
    {1, 8, "-", false, "80", "FBOM2", "80", false},
    {1, 8, " - ", false, "80", "FBOM2", "80", false},
    {1, 8, "", true, "", "FBOM2", "", false},
    {1, 8, "  ", true, "  ", "FBOM2", "", false},
    {1, 8, "-1", false, "80", "FBOM2", "80", true},
    {1, 8, "12.5", true, "12.5", "FBOM2", "12.5", false},
    {1, 9, "0", true, "0", "FBOM1", "0", false},
    {1, 9, " 7 ", true, " 7 ", "FBOM1", "7", false},
    {1, 9, "abc", false, "100", "FBOM1", "100", true},
    {1, 9, "1,5", false, "100", "FBOM1", "100", true},
    {1, 9, "inf", false, "100", "FBOM1", "100", true},
    {1, 9, "nan", false, "100", "FBOM1", "100", true},
    {1, 9, "1e999", false, "100", "FBOM1", "100", true},
    {1, 9, "0x10", false, "100", "FBOM1", "100", true},
    {1, 9, "1e308", false, "100", "FBOM1", "100", true},
    {1, 9, "1e9", true, "1e9", "FBOM1", "1000000000", false},
    {1, 6, "1e10", false, "20", "Flirun", "20", true},
    {1, 5, "abc", false, "300", "Fgudingchengben", "300", true},
    {1, 7, "1e300", false, "10", "Fjiagongfei", "10", true},
    {1, 12, "2e9", false, "", "FLOAD", "", true},
    {1, 12, "-3", false, "", "FLOAD", "", true},
    {1, 9, "1; delete from lxConsume", false, "100", "FBOM1", "100", true},
    {1, 5, "-0.5", false, "300", "Fgudingchengben", "300", true},
    {1, 5, "", true, "", "Fgudingchengben", "", false},
    {1, 6, "12.5", true, "12.5", "Flirun", "12.5", false},
    {1, 7, "1e2", true, "1e2", "Fjiagongfei", "100", false},
    {1, 12, "35", true, "35", "FLOAD", "35", false},
    {2, 4, "", false, "3×4", "FGuige", "3×4", false},
    {2, 4, "   ", false, "3×4", "FGuige", "3×4", false},
    {2, 4, "O'Brien", true, "O'Brien", "FGuige", "O'Brien", false},
    {2, 4, "a;b", true, "a;b", "FGuige", "a;b", false},
    {2, 4, "x'; delete from lxConsume; --", true, "x'; delete from lxConsume; --", "FGuige",
     "x'; delete from lxConsume; --", false},
    {2, 4, "-", false, "3×4", "FGuige", "3×4", false},
};

TEST_F(CellEditTest, EachTextIsCheckedBoundAndKept) {
  for (const EditCase& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " in column " + std::to_string(c.col));
    // Back to the fixture's rows, and the grid read again.
    Exec("update lxConsume set FGuige='3×2.5',Fgudingchengben=300,Flirun=20,Fjiagongfei=10,FBOM1=100,FBOM2=80,"
         "FLOAD=NULL where FModelID=100");
    Exec("update lxConsume set FGuige='3×4',FBOM1=5 where FModelID=101");
    prompts_.Reset();
    Choose("YJV");
    logic_->tvproductChange();
    platform::GridModel& grid = logic_->advgrid;
    const int id = c.row == 1 ? 100 : 101;
    grid.SetCurrent(c.col, c.row);
    EXPECT_EQ(grid.CommitEdit(c.col, c.row, c.text), c.valid);
    EXPECT_EQ(grid.Cell(c.col, c.row), c.cell);
    EXPECT_EQ(Stored(c.column, id), c.stored);
    EXPECT_EQ(prompts_.Messages().size(), c.error_box ? 1U : 0U);
    // Refusals speak Chinese, naming the column and its own rule: a norm's
    // is the norm rule, the other columns' rules name their caption.
    const std::string caption = grid.Cell(c.col, 0);
    const bool norm = c.col >= 8 && c.col < grid.ColCount() - 3;
    const std::string rule = (norm ? std::string("定额") : caption) + "必须是0至1000000000之间的数字";
    for (const std::string& message : prompts_.Messages()) {
      EXPECT_EQ(message.rfind("【" + caption + "】的值【" + std::string(Trim(c.text)) + "】", 0), 0U) << message;
      EXPECT_NE(message.find("，" + rule + "。"), std::string::npos) << message;
      if (!norm) {
        EXPECT_EQ(message.find("定额"), std::string::npos) << message;
      }
    }
    EXPECT_EQ(Count("lxConsume"), 3);
  }
}

// A negative value says why, as the bulk commands say it for the same
// value, and the stored value comes back; nothing is written.
TEST_F(CellEditTest, ANegativeValueSaysWhyAsTheBulkCommandsDo) {
  struct Case {
    int col;
    const char* column;
    const char* stored;
    const char* message;
  };
  const Case cases[] = {
      {5, "Fgudingchengben", "300", "【固定成本】的值【-5】小于0，固定成本必须是0至1000000000之间的数字。"},
      {6, "Flirun", "20", "【利润(%)】的值【-5】小于0，利润(%)必须是0至1000000000之间的数字。"},
      {7, "Fjiagongfei", "10", "【加工费(%)】的值【-5】小于0，加工费(%)必须是0至1000000000之间的数字。"},
      {8, "FBOM2", "80", "【绝缘料】的值【-5】小于0，定额必须是0至1000000000之间的数字。"},
      {9, "FBOM1", "100", "【铜】的值【-5】小于0，定额必须是0至1000000000之间的数字。"},
      {12, "FLOAD", "35", "【载流量】的值【-5】小于0，载流量必须是0至1000000000之间的数字。"},
  };
  Exec("update lxConsume set FLOAD=35 where FModelID=100");
  Choose("YJV");
  platform::GridModel& grid = logic_->advgrid;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    prompts_.Reset();
    grid.SetCurrent(c.col, 1);
    EXPECT_FALSE(grid.CommitEdit(c.col, 1, " -5 "));
    EXPECT_EQ(grid.Cell(c.col, 1), c.stored);
    EXPECT_EQ(Stored(c.column, 100), c.stored);
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{c.message});
    // The bulk commands' own words for the value.
    if (c.col < 8 || c.col == 12) {
      EXPECT_EQ(prompts_.Messages().front(), CostCellRefusal(grid.Cell(c.col, 0), false, "-5"));
    }
  }
  EXPECT_EQ(Count("lxConsume"), 3);
}

TEST_F(CellEditTest, AStoredEditWorksTheRowsCostOutAgain) {
  Choose("YJV");
  platform::GridModel& grid = logic_->advgrid;
  grid.SetCurrent(9, 1);
  ASSERT_TRUE(grid.CommitEdit(9, 1, "120"));
  // Copper 120 × 50 + insulation 80 × 10 = 6800 per km; fee 10 %, profit 20 %, fixed 300.
  EXPECT_EQ(grid.Cell(10, 1), "200");
  EXPECT_EQ(grid.Cell(11, 1), "9.28");
  EXPECT_EQ(logic_->ModelPrice().Lines.back(), "9.28");
  EXPECT_DOUBLE_EQ(logic_->CurWeight(), 200);
}

TEST_F(CellEditTest, TheMaterialsColumnComesFromTheCompositionNotItsPlace) {
  // Insulation's norms move to FBOM7: the grid's column 8 follows.
  Exec("update lxrelate set FFieldName='FBOM7' where FClassID=10 and FMaterialID=22");
  Choose("YJV");
  EXPECT_EQ(logic_->StoredColumn(8, 1), "FBOM7");
  EXPECT_EQ(logic_->StoredColumn(9, 1), "FBOM1");
  ASSERT_TRUE(logic_->advgrid.CommitEdit(8, 1, "33"));
  EXPECT_EQ(Stored("FBOM7", 100), "33");
  EXPECT_EQ(Stored("FBOM2", 100), "80");
}

TEST_F(CellEditTest, ACompositionColumnOutsideTheNormsIsRefused) {
  Choose("YJV");
  // Changed behind the grid's back: the edit must not write Fgudingchengben or FBOM51.
  Exec("update lxrelate set FFieldName='FBOM51' where FClassID=10 and FMaterialID=22");
  EXPECT_FALSE(logic_->advgrid.CommitEdit(8, 1, "1"));
  EXPECT_EQ(prompts_.Messages().size(), 1U);
  EXPECT_EQ(Rows("select FBOM2,Fgudingchengben from lxConsume where FModelID=100"),
            (std::vector<std::vector<std::string>>{{"80", "300"}}));
}

TEST_F(CellEditTest, ARowWithoutIdAcceptsTheTextAndStoresNothing) {
  Choose("YJV");
  platform::GridModel& grid = logic_->advgrid;
  grid.SetCell(1, 3, "");
  EXPECT_TRUE(grid.CommitEdit(9, 3, "5"));
  EXPECT_EQ(Rows("select FBOM1 from lxConsume where FModelID=102"), (std::vector<std::vector<std::string>>{{""}}));
}

}  // namespace app::cell_edit_test
