// Grid fillers on real queries: the register grid's layout, the
// specification grid's columns, headers and weights, and layouts that do
// not fit (errors raised before the grid changes).
#include "app/helpers/grid_fill.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/data/app_error.h"
#include "app/helpers/setting_lists.h"
#include "platform/os/errors.h"
#include "platform/ui/grid/grid_model.h"
#include "tests/app/helpers/helpers_fixture.h"

namespace app {
namespace grid_fill_test {

using helpers_fixture::HelpersTest;
using platform::Alignment;
using platform::GridModel;

// Every text of the grid, row by row.
std::vector<std::vector<std::string>> Texts(const GridModel& grid) {
  // The result is indexed by row and then column, the reverse of Cell, and includes the header row
  // and the row-number column.
  std::vector<std::vector<std::string>> rows;
  for (int row = 0; row < grid.RowCount(); ++row) {
    std::vector<std::string>& texts = rows.emplace_back();
    for (int col = 0; col < grid.ColCount(); ++col) texts.push_back(grid.Cell(col, row));
  }
  return rows;
}

// Counts change notifications, so a test can tell that a fill refreshes the grid once however many
// cells it sets.
class Refreshes : public platform::GridObserver {
 public:
  void GridChanged(const platform::GridChange&) override { ++count; }
  int count = 0;
};

class GridFillTest : public HelpersTest {
 protected:
  void SetUp() override {
    HelpersTest::SetUp();
    // The last text is the alignment code; as the layout test shows, "0" centres, "-1" aligns left
    // and "1" aligns right. Widths are stored as text too, which is why a malformed one can occur.
    AddGridRow("test_grid", "FItemID", "编号", "50", "0", 1);
    AddGridRow("test_grid", "FName", "名称", "100", "-1", 2);
    AddGridRow("test_grid", "FPrice", "单价", "70", "1", 3);
    AddGridRow("test_grid", "FUnit", "单位", "40", "2", 4);  // no such code: left as it is
    AddMaterial(1, 0, "导体", 1);
    AddMaterial(2, 1, "铜", 1);
    AddMaterial(3, 1, "绝缘料", 2);
    Exec("update lxmaterial set FPrice=:p, FUnit=:u where FItemID=2", {{"p", 62.5L}, {"u", std::string("公斤")}});
    // The sum is not exactly 0.3 in binary, so the grid must round it to show "0.3" and not a long
    // tail of digits.
    Exec("update lxmaterial set FPrice=:p where FItemID=3", {{"p", 0.1L + 0.2L}});
    // A grid with something in it, to see what a refused fill leaves.
    old_.SetColCount(3);
    old_.SetRowCount(3);
    old_.SetCell(1, 1, "kept");
    old_.SetColWidth(2, 33);
  }

  // Fills old_ from the select; returns the refreshes it caused.
  int Fill(const std::string& select, const std::string& grid_name) {
    roz::TABSQuery& query = Open(select);
    Refreshes refreshes;
    old_.AddObserver(&refreshes);
    try {
      FillGridFromDataSet(old_, query, grid_name);
    } catch (...) {
      // The observer is a local object, so it must be removed on this path as well; otherwise old_
      // would keep a pointer to it after it is destroyed. The query is closed on both paths too.
      old_.RemoveObserver(&refreshes);
      query.Close();
      throw;
    }
    old_.RemoveObserver(&refreshes);
    query.Close();
    return refreshes.count;
  }

  // Checks the size, one text and one width from SetUp, so a fill that changed part of the grid
  // before failing would be caught.
  void ExpectOldGrid() {
    EXPECT_EQ(old_.ColCount(), 3);
    EXPECT_EQ(old_.RowCount(), 3);
    EXPECT_EQ(old_.Cell(1, 1), "kept");
    EXPECT_EQ(old_.ColWidth(2), 33);
  }

  GridModel old_;
};

TEST_F(GridFillTest, RegisterGridFollowsItsLayout) {
  // The select list is built from the same layout rows that the fill reads, which keeps fields and
  // layout in step. The parent filter drops material 1, leaving 铜 and 绝缘料.
  const std::string select = "select " + GetGridSelectList("test_grid", "lxmaterial") +
                             " from lxmaterial where FParentID<>0 and FHide=0 order by FIndex";
  EXPECT_EQ(Fill(select, "test_grid"), 1);
  EXPECT_EQ(Texts(old_), (std::vector<std::vector<std::string>>{{"", "编号", "名称", "单价", "单位"},
                                                                {"1", "2", "铜", "62.5", "公斤"},
                                                                {"2", "3", "绝缘料", "0.3", ""}}));
  // Column 0 holds the row numbers and has no layout row, so grid column 1 takes entry 0.
  const int widths[] = {50, 100, 70, 40};
  const Alignment aligns[] = {Alignment::Center, Alignment::Left, Alignment::Right, Alignment::Left};
  for (int col = 1; col <= 4; ++col) {
    EXPECT_EQ(old_.ColWidth(col), widths[col - 1]);
    // Headers are centred whatever the column's own alignment.
    EXPECT_EQ(old_.CellAlignment(col, 0), Alignment::Center);
    for (int row = 1; row <= 2; ++row) EXPECT_EQ(old_.CellAlignment(col, row), aligns[col - 1]) << col << "," << row;
  }
}

TEST_F(GridFillTest, EmptyDatasetLeavesOneEmptyRow) {
  Fill("select FItemID,FName,FPrice,FUnit from lxmaterial where 1=2", "test_grid");
  // An empty result still leaves a blank row under the header, and its row number is blank as
  // well.
  EXPECT_EQ(Texts(old_), (std::vector<std::vector<std::string>>{{"", "编号", "名称", "单价", "单位"},
                                                                {"", "", "", "", ""}}));
}

TEST_F(GridFillTest, LayoutsThatDoNotFitAreRefusedBeforeTheGridChanges) {
  try {
    // Five fields meet four layout rows, so looking up the fifth fails at index 4, as the message
    // says.
    Fill("select FItemID,FName,FPrice,FUnit,FMemo from lxmaterial", "test_grid");
    ADD_FAILURE() << "a fifth field without a layout row was accepted";
  } catch (const platform::EListError& error) {
    EXPECT_STREQ(error.what(), "List index out of bounds (4)");
  }
  ExpectOldGrid();
  // A grid name without layout rows fails at the very first field.
  EXPECT_THROW(Fill("select FItemID from lxmaterial", "no_grid"), platform::EListError);
  ExpectOldGrid();

  // The width is a 5 followed by the letter O, so it does not convert to a number.
  AddGridRow("bad_width", "FItemID", "编号", "5O", "0", 1);
  EXPECT_THROW(Fill("select FItemID from lxmaterial", "bad_width"), platform::EConvertError);
  ExpectOldGrid();

  AddGridRow("bad_name", "FItemID", "编号", "50", "0", 1);
  AddGridRow("bad_name", "FName from lxmaterial; delete from lxmaterial --", "名称", "50", "0", 2);
  const auto before = RowCounts();
  // The second row's field name is not a plain name, so building the list fails before there is a
  // statement to run, and the row counts stay the same.
  EXPECT_THROW(GetGridSelectList("bad_name", "lxmaterial"), AppError);
  EXPECT_EQ(RowCounts(), before);
  ExpectOldGrid();
}

// Fills a grid with specification rows, whose norm columns depend on the materials related to the
// model. Model 10 has two materials and model 12 has none.
class SpecGridTest : public HelpersTest {
 protected:
  void SetUp() override {
    HelpersTest::SetUp();
    AddMaterial(1, 0, "导体", 1);
    AddMaterial(21, 1, "铜", 1);
    AddMaterial(23, 1, "绝缘料", 2);
    // The second material is inserted first, so the expected order 铜, 绝缘料 can only come from the
    // order number in the last argument. The specifications below are out of order for the same
    // reason.
    AddRelate(10, 23, "FBOM2", "60", "1", 2);
    AddRelate(10, 21, "FBOM1", "50", "-1", 1);
    AddSpec(100, 10, "3×2.5", 2, 1.5L, 2.25L);
    AddSpec(101, 10, "3×4", 1, std::nullopt, std::nullopt);
    AddSpec(102, 10, "3×6", 3, 0.1L, 0.2L);
    // This row has a norm, but its model has no related material, so neither the norm nor a weight
    // may appear.
    AddSpec(103, 12, "1×1", 1, 1.0L, std::nullopt);
  }

  void AddSpec(int32_t id, int32_t model, const std::string& spec, int32_t index, std::optional<long double> bom1,
               std::optional<long double> bom2) {
    // A missing norm becomes a NULL typed as float, so the parameter still matches its column.
    auto value = [](std::optional<long double> v) -> SqlValue {
      if (v) return *v;
      return SqlNull{platform::ftFloat};
    };
    Exec("insert into lxConsume(FModelID,FClassID,FGuige,FStandardID,Fgudingchengben,Flirun,Fjiagongfei,FBOM1,FBOM2,"
         "FHide,FIndex,FLOAD) values(:id,:model,:spec,1,:fixed,:profit,:fee,:b1,:b2,0,:index,:load)",
         {{"id", int64_t{id}}, {"model", int64_t{model}}, {"spec", spec}, {"fixed", 120.0L}, {"profit", 8.0L},
          {"fee", 5.5L}, {"b1", value(bom1)}, {"b2", value(bom2)}, {"index", int64_t{index}}, {"load", 30.0L}});
  }

  // The field list and the fill use the same model, which keeps the norm fields matched to the
  // materials. The returned reference is to the shared grid_, so a later call changes what an
  // earlier result shows.
  GridModel& FillSpec(int32_t model, const std::string& table = "lxConsume") {
    roz::TABSQuery& query = Open("select " + GetModelFieldList(model, "lxrelate", "ffieldname") + " from " + table +
                                     " where FClassID=:m order by FIndex",
                                 {{"m", int64_t{model}}});
    try {
      FillSpecGrid(grid_, query, model);
    } catch (...) {
      query.Close();
      throw;
    }
    query.Close();
    return grid_;
  }

  GridModel grid_;
};

TEST_F(SpecGridTest, ColumnsHeadersAndWeights) {
  const GridModel& grid = FillSpec(10);
  // One row-number column, seven fixed fields, two materials, then weight, cost and load make 13.
  ASSERT_EQ(grid.ColCount(), 13);
  // The weight is the sum of the row's norms: 1.5 + 2.25 gives 3.75, and 0.1 + 0.2 shows as 0.3.
  // Row 101 has no norms and so no weight. The cost column stays blank after a fill.
  EXPECT_EQ(Texts(grid), (std::vector<std::vector<std::string>>{
                             {"", "FModelID", "FClassID", "FStandardID", "规格", "固定成本", "利润(%)", "加工费(%)",
                              "铜", "绝缘料", "重量", "成本", "载流量"},
                             {"1", "101", "10", "1", "3×4", "120", "8", "5.5", "", "", "", "", "30"},
                             {"2", "100", "10", "1", "3×2.5", "120", "8", "5.5", "1.5", "2.25", "3.75", "", "30"},
                             {"3", "102", "10", "1", "3×6", "120", "8", "5.5", "0.1", "0.2", "0.3", "", "30"}}));
  const int widths[] = {0, 0, 0, 100, 55, 50, 65, 50, 60};
  // The three id columns have width 0: they stay readable in the grid but are not shown.
  for (int col = 1; col <= 9; ++col) EXPECT_EQ(grid.ColWidth(col), widths[col - 1]) << col;
  // A material column's header carries the material id as its tag, which ties the column to its
  // material.
  EXPECT_EQ(grid.CellTag(8, 0), 21);
  EXPECT_EQ(grid.CellTag(9, 0), 23);
  for (int col = 1; col < 13; ++col) EXPECT_EQ(grid.CellAlignment(col, 0), Alignment::Center) << col;
  const Alignment aligns[] = {Alignment::Left,  Alignment::Left,  Alignment::Left, Alignment::Left,
                              Alignment::Right, Alignment::Right, Alignment::Right, Alignment::Left,
                              Alignment::Right};
  for (int col = 1; col <= 9; ++col) EXPECT_EQ(grid.CellAlignment(col, 2), aligns[col - 1]) << col;
  EXPECT_EQ(grid.CellAlignment(12, 2), Alignment::Right);
  for (int row = 1; row <= 3; ++row) {
    EXPECT_EQ(grid.CellFontColor(10, row), platform::Color({0, 0, 255}));
    EXPECT_EQ(grid.CellFontColor(11, row), platform::Color({0, 128, 192}));
    EXPECT_TRUE(grid.CellBold(11, row));
    EXPECT_EQ(grid.CellFontColor(12, row), platform::Color({0, 128, 0}));
  }
  EXPECT_EQ(grid.CellAlignment(10, 2), Alignment::Right);
  EXPECT_EQ(grid.CellAlignment(10, 1), Alignment::Left);  // no weight written
}

TEST_F(SpecGridTest, ModelWithoutMaterials) {
  const GridModel& grid = FillSpec(12);
  EXPECT_EQ(Texts(grid), (std::vector<std::vector<std::string>>{
                             {"", "FModelID", "FClassID", "FStandardID", "规格", "固定成本", "利润(%)", "加工费(%)",
                              "重量", "成本", "载流量"},
                             {"1", "103", "12", "1", "1×1", "120", "8", "5.5", "", "", "30"}}));
  // Without materials, weight moves to column 8 and cost to column 9, and neither gets the colour
  // or bold seen for model 10.
  EXPECT_FALSE(grid.CellFontColor(8, 1).has_value());
  EXPECT_FALSE(grid.CellBold(9, 1));
}

TEST_F(SpecGridTest, WeightSumsTrimmedNormsAndSkipsEmptyOnes) {
  // The norm columns are text here, unlike the numeric parameters used for lxConsume, so blanks,
  // tabs and non-numbers can be stored.
  Exec("create table spec_text (FModelID INTEGER, FClassID INTEGER, FGuige VARCHAR(100), FStandardID INTEGER, "
       "Fgudingchengben FLOAT, Flirun FLOAT, Fjiagongfei FLOAT, FLOAD FLOAT, FBOM1 VARCHAR(20), FBOM2 VARCHAR(20), "
       "FHide INTEGER, FIndex INTEGER)");
  // Trimmed, the first pair gives 1.5 + 2 = 3.5. In the second, the blank norm is skipped and 0.5
  // remains; the third has nothing to add.
  const char* norms[][2] = {{" 1.5 ", "\t2\t"}, {"   ", "0.5"}, {"", ""}, {" -1 ", "1"}};
  int32_t id = 0;
  for (const auto& pair : norms) {
    ++id;
    // The order equals the id, so grid row n shows pair n.
    Exec("insert into spec_text(FModelID,FClassID,FBOM1,FBOM2,FIndex) values(:id,10,:a,:b,:id)",
         {{"id", int64_t{id}}, {"a", std::string(pair[0])}, {"b", std::string(pair[1])}});
  }
  const GridModel& grid = FillSpec(10, "spec_text");
  const char* weights[] = {"3.5", "0.5", "", ""};  // the last sums to 0: nothing written
  for (int row = 1; row <= 4; ++row) EXPECT_EQ(grid.Cell(10, row), weights[row - 1]) << row;

  // A norm that is neither blank nor a number raises an error instead of being skipped, as it
  // would make the weight wrong.
  Exec("insert into spec_text(FModelID,FClassID,FBOM1,FIndex) values(9,10,:a,9)", {{"a", std::string("1.5kg")}});
  EXPECT_THROW(FillSpec(10, "spec_text"), platform::EConvertError);
}

TEST_F(SpecGridTest, CompositionWithoutWidthOrAlignmentOpensWithDefaults) {
  // Older or hand-edited databases: FWidth or FAlign NULL.
  Exec("update lxrelate set FWidth=NULL where FClassID=10 and FMaterialID=21");
  // This material was set up with alignment "1", so the left alignment expected below shows the
  // default and not a stored value. Its stored width of 60 must survive.
  Exec("update lxrelate set FAlign=NULL where FClassID=10 and FMaterialID=23");
  const GridModel& grid = FillSpec(10);
  ASSERT_EQ(grid.ColCount(), 13);
  EXPECT_EQ(grid.ColWidth(8), kDefaultCompositionWidth);
  EXPECT_EQ(grid.ColWidth(9), 60);
  EXPECT_EQ(grid.CellAlignment(8, 2), Alignment::Left);
  EXPECT_EQ(grid.CellAlignment(9, 2), Alignment::Left);
  EXPECT_EQ(grid.Cell(9, 2), "2.25");
}

TEST_F(SpecGridTest, AWidthThatIsNoWholeNumberOpensWithTheDefault) {
  struct Case {
    const char* stored;
    int width;
  };
  // A width is used only if it is a whole number from 0 that fits an int, once outer blanks are
  // removed. So " 80 " gives 80 and "0" stays 0, while "12345678901" exceeds 2147483647 and falls
  // back like "-5" and "12.5".
  const Case cases[] = {{"abc", kDefaultCompositionWidth},  {"1e3", kDefaultCompositionWidth},
                        {"12345678901", kDefaultCompositionWidth}, {"-5", kDefaultCompositionWidth},
                        {"12.5", kDefaultCompositionWidth}, {" 80 ", 80}, {"0", 0}};
  // A database whose column was widened by hand holds more digits than an int.
  Exec("alter table lxrelate modify (FWidth string(20))");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Exec("update lxrelate set FWidth=:w where FClassID=10 and FMaterialID=21", {{"w", std::string(c.stored)}});
    const GridModel& grid = FillSpec(10);
    ASSERT_EQ(grid.ColCount(), 13);
    EXPECT_EQ(grid.ColWidth(8), c.width);
    // Only material 21's width was changed, so its neighbour must keep 60 and the norms must still
    // be filled in.
    EXPECT_EQ(grid.ColWidth(9), 60);
    EXPECT_EQ(grid.Cell(8, 2), "1.5");
  }
}

TEST_F(SpecGridTest, FewerFieldsThanMaterialsIsAnError) {
  // Filling with model 12 first leaves a recognisable 11-column grid, so the refused fill below
  // can be shown to have changed nothing.
  GridModel& grid = FillSpec(12);
  // FBOM2 is left out, so the model's two materials meet a single norm field.
  roz::TABSQuery& query = Open(
      "select FModelID,FClassID,FGuige,FStandardID,Fgudingchengben,Flirun,Fjiagongfei,FLOAD,FBOM1 from lxConsume "
      "where FClassID=10");
  EXPECT_THROW(FillSpecGrid(grid, query, 10), platform::EListError);
  query.Close();
  EXPECT_EQ(grid.ColCount(), 11);  // still the last fill
  EXPECT_EQ(grid.Cell(4, 1), "1×1");
}

}  // namespace grid_fill_test
}  // namespace app
