// The click and the batch on a real database: the panels' texts and
// visibility, the cost and weight cells, errors part way, and the data
// readers and standard switch they stand on.
#include "app/cost/cost_panels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cost/cost_data.h"
#include "app/cost/row_progress.h"
#include "app/cost/spec_grid_load.h"
#include "app/cost/standard_switch.h"
#include "app/data/app_error.h"
#include "app/startup/sys_paras.h"
#include "platform/ui/grid/grid_model.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "tests/support/app_data_test.h"

namespace app {
namespace cost_panels_test {

using platform::GridModel;

// Records the calls a batch makes, so a test can check the announced range, one step per row, and
// that the display is hidden once even when a row fails.
class CountingProgress : public RowProgress {
 public:
  void Show(int first, int last) override { shown.push_back({first, last}); }
  void Step() override { ++steps; }
  void Hide() override { ++hidden; }
  std::vector<std::pair<int, int>> shown;
  int steps = 0;
  int hidden = 0;
};

// The detail lines for 3×2.5. Material is (100 × 50 + 80 × 10) / 1000 = 5.80 and the fixed cost
// 300 / 1000 = 0.30. The fee is 10 % of 5.80 = 0.58, and the profit 20 % of 5.80 + 0.58, which is
// 1.276 and shows as 1.28. The total of 7.956 gives the 7.96 expected in the tests.
const std::vector<std::string> kWorkedDetail = {"",
                                                "其中: ",
                                                "1.材料成本    5.80",
                                                "2.固定成本    0.30",
                                                "3.加  工  费    0.58",
                                                "4.利        润    1.28"};

// Model YJV (10): copper 21 (50) in FBOM1, insulation 22 (10) in FBOM2, a
// sheath 23 without price in FBOM3, a material 24 gone from the register in
// FBOM4. Rows: 3×2.5 the worked example, 3×4 nothing, 3×6 copper, sheath,
// removed material and FBOM5 outside the composition.
class CostPanelsTest : public testing::AppDataTest {
 protected:
  void SetUp() override {
    AppDataTest::SetUp();
    CreateAndConnect();
    // SysParas is global, so it starts from a fresh object before the settings these tests need
    // are filled in.
    SysParas = TSysParas();
    SysParas.PriceFormat = "0.00";
    SysParas.StandardID = "1";
    SysParas.ConsumeTable = "lxConsume";
    SysParas.StandardName = "核价数据1";
    SysParas.ShowMaterialPrice = SysParas.ShowDetailCost = SysParas.ShowStructureCost = "1";
    Exec("insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(1,0,'电力电缆',0,1)");
    Exec("insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(10,1,'YJV',0,1)");
    AddMaterial(21, "铜", "50");
    AddMaterial(22, "绝缘料", "10");
    AddMaterial(23, "护套", "");
    AddRelate(10, 21, "FBOM1", 1);
    AddRelate(10, 22, "FBOM2", 2);
    AddRelate(10, 23, "FBOM3", 3);
    // Material 24 has no row in lxmaterial, so its name and price must both read as empty.
    AddRelate(10, 24, "FBOM4", 4);
    Exec("insert into lxConsume(FModelID,FClassID,FGuige,FStandardID,Fgudingchengben,Flirun,Fjiagongfei,FBOM1,FBOM2,"
         "FHide,FIndex) values(100,10,'3×2.5',1,300,20,10,100,80,0,1)");
    Exec("insert into lxConsume(FModelID,FClassID,FGuige,FStandardID,FHide,FIndex) values(101,10,'3×4',1,0,2)");
    // Fixed cost, profit and fee are left NULL in this row, so its cost comes from the material
    // alone.
    Exec("insert into lxConsume(FModelID,FClassID,FGuige,FStandardID,FBOM1,FBOM3,FBOM4,FBOM5,FHide,FIndex) "
         "values(102,10,'3×6',1,10,5,3,7,0,3)");
    model_.ID = 10;
    model_.ParentID = 1;
    model_.Name = "YJV";
  }
  // The settings are global and would otherwise carry over into the next test.
  void TearDown() override {
    SysParas = TSysParas();
    AppDataTest::TearDown();
  }

  void Exec(const std::string& sql, const SqlParams& params = {}) { data_->Exec(QueryRole::Q1, sql, params); }
  // An empty price is stored as NULL of the float type and not as 0, so that a material without a
  // price can be told from a free one. The identifier also serves as the index.
  void AddMaterial(int32_t id, const std::string& name, const std::string& price) {
    Exec("insert into lxmaterial(FItemID,FParentID,FName,FPrice,FHide,FIndex) values(:id,0,:name,:price,0,:id)",
         {{"id", int64_t{id}},
          {"name", name},
          {"price", price.empty() ? SqlValue(SqlNull{platform::ftFloat}) : SqlValue(std::stold(price))}});
  }
  // In lxrelate the column FClassID holds the model's identifier. The index sets the order in
  // which the materials are listed.
  void AddRelate(int32_t model, int32_t material, const std::string& field, int32_t index, int32_t hide = 0) {
    Exec("insert into lxrelate(FClassID,FMaterialID,FFieldName,FWidth,FAlign,FHide,FIndex) "
         "values(:m,:mat,:f,'50','1',:h,:i)",
         {{"m", int64_t{model}}, {"mat", int64_t{material}}, {"f", field}, {"h", int64_t{hide}}, {"i", int64_t{index}}});
  }

  // A consumption table whose norms and extra columns are texts, as a file
  // kept by other means may hold; it takes the place of standard 5. (The
  // grid fill itself refuses a text in a shown norm column.)
  void UseTextTable(const std::vector<std::vector<std::string>>& rows) {
    Exec("drop table lxConsume5");
    std::string create =
        "create table lxConsume5 (FModelID integer, FClassID integer, FGuige varchar(100), FStandardID integer, "
        "Fgudingchengben varchar(20), Flirun varchar(20), Fjiagongfei varchar(20)";
    // All fifty norm columns are created even though only three are filled, because the readers
    // work on the full set.
    for (int i = 1; i <= 50; ++i) create += ", FBOM" + std::to_string(i) + " varchar(20)";
    create += ", FHide integer, FIndex integer, FLOAD varchar(20))";
    Exec(create);
    int32_t index = 0;
    for (const auto& row : rows) {  // id, text, FBOM1, FBOM2, Fjiagongfei, FBOM9
      // The running index keeps the rows in the order given, so the first row passed in becomes
      // grid row 1.
      ++index;
      Exec("insert into lxConsume5(FModelID,FClassID,FGuige,FStandardID,FBOM1,FBOM2,Fjiagongfei,FBOM9,FHide,FIndex) "
           "values(:id,10,:g,5,:n1,:n2,:fee,:n9,0,:i)",
           {{"id", int64_t{std::stoi(row[0])}},
            {"g", row[1]},
            {"n1", row[2]},
            {"n2", row[3]},
            {"fee", row[4]},
            {"n9", row[5]},
            {"i", int64_t{index}}});
    }
    // The readers find the table through these settings, so a grid has to be loaded after this
    // call.
    SysParas.StandardID = "5";
    SysParas.ConsumeTable = "lxConsume5";
  }

  GridModel& Load() {
    LoadSpecGrid(grid_, *data_, model_);
    return grid_;
  }
  // Cost and weight are counted from the right edge because the number of norm columns before them
  // depends on the model's composition.
  int CostCol() const { return grid_.ColCount() - 2; }
  int WeightCol() const { return grid_.ColCount() - 3; }

  TBases model_;
  GridModel grid_;
  platform::ScriptedPrompts prompts_;
};

TEST_F(CostPanelsTest, ClickFillsPanelsCellsAndWeight) {
  Load();
  ASSERT_EQ(grid_.ColCount(), 15);
  SpecCostPanels panels(grid_, prompts_);
  EXPECT_EQ(panels.ModelCaption(), "型号规格");
  int changed = 0;
  // The callback tells the owner to redraw; counting it shows whether a click touched the panels
  // at all.
  panels.changed = [&changed] { ++changed; };

  EXPECT_TRUE(panels.ClickCell(model_, 1));
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(panels.ModelCaption(), "型号规格:  YJV 3×2.5");
  // One line per material of the composition. The sheath has a name but no price, and the removed
  // material has neither, so only the separator is left.
  EXPECT_EQ(panels.MaterialPrice().Lines, (std::vector<std::string>{"铜: 50", "绝缘料: 10", "护套: ", ": "}));
  EXPECT_EQ(panels.ModelPrice().Lines, (std::vector<std::string>{"", "7.96"}));
  EXPECT_EQ(panels.DetailPrice().Lines, kWorkedDetail);
  EXPECT_EQ(panels.BillPrice(), "7.96");
  // The weight is the sum of the norms, 100 + 80.
  EXPECT_EQ(panels.CurWeight(), 180.0);
  EXPECT_EQ(panels.BillWeight(), "180.00");
  ASSERT_TRUE(panels.LastParts());
  // The parts keep their full precision; rounding to two places happens only in the shown texts.
  EXPECT_EQ(panels.LastParts()->C, "1.276");
  EXPECT_EQ(grid_.Cell(CostCol(), 1), "7.96");
  EXPECT_EQ(grid_.CellAlignment(CostCol(), 1), platform::Alignment::Right);
  // The cell shows the plain number, while the bill field formats the same weight as 180.00.
  EXPECT_EQ(grid_.Cell(WeightCol(), 1), "180");
  EXPECT_EQ(grid_.CellAlignment(WeightCol(), 1), platform::Alignment::Right);
  EXPECT_EQ(grid_.Cell(CostCol(), 2), "");  // other rows untouched
  EXPECT_TRUE(prompts_.Records().empty());
}

TEST_F(CostPanelsTest, MemosShowByTheirSwitches) {
  Load();
  // ShowMaterialPrice, ShowDetailCost, ShowStructureCost.
  for (int bits = 0; bits < 8; ++bits) {
    SCOPED_TRACE(bits);
    // Each switch gets a different off value, 0, an empty text or 2, to show that only 1 turns a
    // memo on.
    SysParas.ShowMaterialPrice = (bits & 1) ? "1" : "0";
    SysParas.ShowDetailCost = (bits & 2) ? "1" : "";
    SysParas.ShowStructureCost = (bits & 4) ? "1" : "2";
    SpecCostPanels panels(grid_, prompts_);
    ASSERT_TRUE(panels.ClickCell(model_, 1));
    EXPECT_EQ(panels.MaterialPrice().Visible, (bits & 1) != 0);
    EXPECT_EQ(panels.DetailPrice().Visible, (bits & 2) != 0);
    EXPECT_EQ(panels.ModelPrice().Visible, (bits & 4) != 0);
    // Hidden or not, everything is computed and written.
    EXPECT_EQ(panels.MaterialPrice().Lines.size(), 4u);
    EXPECT_EQ(panels.DetailPrice().Lines, kWorkedDetail);
    EXPECT_EQ(panels.BillPrice(), "7.96");
    EXPECT_EQ(grid_.Cell(CostCol(), 1), "7.96");
  }
}

TEST_F(CostPanelsTest, ClickWritesAZeroTotalAndClearsTheWeight) {
  Load();
  // Old values are planted first. The row has no norms, so the cost must be overwritten with 0.00,
  // while a weight of zero is shown as an empty cell.
  grid_.SetCell(CostCol(), 2, "9.99");
  grid_.SetCell(WeightCol(), 2, "123");
  SpecCostPanels panels(grid_, prompts_);
  ASSERT_TRUE(panels.ClickCell(model_, 2));
  EXPECT_EQ(grid_.Cell(CostCol(), 2), "0.00");
  EXPECT_EQ(grid_.Cell(WeightCol(), 2), "");
  EXPECT_EQ(panels.ModelPrice().Lines, (std::vector<std::string>{"", "0.00"}));
  EXPECT_EQ(panels.CurWeight(), 0.0);
}

TEST_F(CostPanelsTest, CurWeightCountsNormsTheGridDoesNotShow) {
  // FBOM5 (7) belongs to no material of the model: CurWeight 10+5+3+7, the
  // weight cell only the model's columns.
  Load();
  SpecCostPanels panels(grid_, prompts_);
  ASSERT_TRUE(panels.ClickCell(model_, 3));
  EXPECT_EQ(panels.CurWeight(), 25.0);
  // The cell adds only FBOM1, FBOM3 and FBOM4: 10 + 5 + 3 = 18, without the 7 from FBOM5.
  EXPECT_EQ(grid_.Cell(WeightCol(), 3), "18");
  // 10 × 50 / 1000 = 0.50. The sheath and the removed material have norms but add nothing, as
  // their prices are empty.
  EXPECT_EQ(grid_.Cell(CostCol(), 3), "0.50");  // only copper has a price
}

TEST_F(CostPanelsTest, HeaderEmptyAndForeignRowsDoNothing) {
  Load();
  grid_.InsertRows(2);  // a row without an id
  SpecCostPanels panels(grid_, prompts_);
  int changed = 0;
  panels.changed = [&changed] { ++changed; };
  // The header, the row without an id, one past the last row and a negative index. Each returns
  // true, as having nothing to compute is not an error.
  for (const int row : {0, 2, grid_.RowCount(), -1}) EXPECT_TRUE(panels.ClickCell(model_, row)) << row;
  // A grid of two columns is not a specification grid. Its cell holds 100, the identifier of a
  // real specification, and must still not be priced or overwritten.
  GridModel class_grid(2, 2);
  class_grid.SetCell(1, 1, "100");
  SpecCostPanels class_panels(class_grid, prompts_);
  EXPECT_TRUE(class_panels.ClickCell(model_, 1));
  EXPECT_TRUE(class_panels.Recalc(model_));
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(panels.ModelCaption(), "型号规格");
  EXPECT_TRUE(panels.ModelPrice().Lines.empty());
  EXPECT_EQ(class_grid.Cell(1, 1), "100");
  EXPECT_TRUE(prompts_.Records().empty());
}

TEST_F(CostPanelsTest, PricesAreReadAtEachClick) {
  Load();
  SpecCostPanels panels(grid_, prompts_);
  ASSERT_TRUE(panels.ClickCell(model_, 1));
  // The price changes in the database while the grid stays as loaded. The next click gives (100 ×
  // 60 + 80 × 10) / 1000 = 6.8, so prices are not kept between clicks.
  Exec("update lxmaterial set FPrice=60 where FItemID=21");
  ASSERT_TRUE(panels.ClickCell(model_, 1));
  EXPECT_EQ(panels.MaterialPrice().Lines.front(), "铜: 60");
  EXPECT_EQ(panels.LastParts()->A, "6.8");
}

TEST_F(CostPanelsTest, TextsThatAreNotNumbersStopTheClickPartWay) {
  UseTextTable({{"500", "好", "100", "80", "", ""}, {"501", "坏", "1", "1", "abc", ""}, {"502", "外", "1", "1", "", "x"}});
  Load();
  SpecCostPanels panels(grid_, prompts_);
  // A good click first fills the panels and the parts, which makes it visible later what a failed
  // click replaces and what it leaves.
  ASSERT_TRUE(panels.ClickCell(model_, 1));
  grid_.SetCell(CostCol(), 2, "old");
  int changed = 0;
  panels.changed = [&changed] { ++changed; };

  // A fee that is not a number: the weight is taken, the price is not.
  EXPECT_FALSE(panels.ClickCell(model_, 2));
  // The owner is told to redraw even though the click failed, since caption, prices and weight
  // have already changed.
  EXPECT_EQ(changed, 1);
  ASSERT_EQ(prompts_.Records().size(), 1u);
  EXPECT_EQ(prompts_.Records()[0].text, "型号【YJV】规格【坏】的【加工费(%)】不是数字（abc），无法计算成本。");
  EXPECT_EQ(prompts_.Records()[0].flags, platform::kMbIconError);
  EXPECT_EQ(panels.ModelCaption(), "型号规格:  YJV 坏");
  EXPECT_EQ(panels.MaterialPrice().Lines.size(), 4u);
  EXPECT_EQ(panels.CurWeight(), 2.0);
  // Still the cost of row 1: without fee, profit and fixed cost it is the material alone, (5000 +
  // 800) / 1000 = 5.80.
  EXPECT_EQ(panels.ModelPrice().Lines, (std::vector<std::string>{"", "5.80"}));
  EXPECT_EQ(panels.DetailPrice().Lines[2], "1.材料成本    5.80");
  // The parts are dropped on failure, unlike the shown texts, so nothing can go on computing with
  // those of another row.
  EXPECT_FALSE(panels.LastParts());
  EXPECT_EQ(grid_.Cell(CostCol(), 2), "old");

  // A norm outside the composition that is not a number stops at the weight.
  EXPECT_FALSE(panels.ClickCell(model_, 3));
  EXPECT_EQ(prompts_.Messages().back(), "型号【YJV】规格【外】的【FBOM9】不是数字（x），无法计算成本。");
  EXPECT_EQ(panels.ModelCaption(), "型号规格:  YJV 外");
  EXPECT_EQ(panels.CurWeight(), 2.0);
  EXPECT_EQ(grid_.Cell(CostCol(), 3), "");
}

TEST_F(CostPanelsTest, BatchWritesEveryRowsCostAndNothingElse) {
  Load();
  grid_.SetCell(CostCol(), 2, "9.99");
  // The empty row pushes 3×6 down from row 3 to row 4, which is where its 0.50 is expected.
  grid_.InsertRows(3);  // a row without an id is passed over
  SpecCostPanels panels(grid_, prompts_);
  CountingProgress progress;
  panels.SetProgress(&progress);
  EXPECT_TRUE(panels.Recalc(model_));
  const std::string costs[] = {"7.96", "0.00", "", "0.50"};
  for (int row = 1; row <= 4; ++row) EXPECT_EQ(grid_.Cell(CostCol(), row), costs[row - 1]) << row;
  EXPECT_EQ(grid_.Cell(WeightCol(), 2), "");
  EXPECT_EQ(grid_.Cell(WeightCol(), 1), "180");  // as the fill left it
  // The batch writes into the grid only. Caption, price memo and current weight belong to a click
  // and stay as they were.
  EXPECT_EQ(panels.ModelCaption(), "型号规格");
  EXPECT_TRUE(panels.ModelPrice().Lines.empty());
  EXPECT_EQ(panels.CurWeight(), 0.0);
  EXPECT_EQ(progress.shown, (std::vector<std::pair<int, int>>{{1, 4}}));
  // The row without an id is stepped as well, so the count matches the announced range of 1 to 4.
  EXPECT_EQ(progress.steps, 4);
  EXPECT_EQ(progress.hidden, 1);
  // The batch must release the grid's update lock when it ends; the failing batch below is held to
  // the same rule.
  EXPECT_FALSE(grid_.Updating());
  EXPECT_TRUE(prompts_.Records().empty());
}

TEST_F(CostPanelsTest, BatchStopsAtAFailingRow) {
  // The batch prices no weight, so the stray norm of 500 does not stop it.
  UseTextTable({{"500", "好", "100", "80", "", "x"}, {"501", "坏", "1", "1", "1,5", ""}, {"502", "后", "1", "1", "", ""}});
  Load();
  SpecCostPanels panels(grid_, prompts_);
  CountingProgress progress;
  panels.SetProgress(&progress);
  EXPECT_FALSE(panels.Recalc(model_));
  // Costs written before the failure stay in the grid; the rows after it are not reached.
  EXPECT_EQ(grid_.Cell(CostCol(), 1), "5.80");
  EXPECT_EQ(grid_.Cell(CostCol(), 2), "");
  EXPECT_EQ(grid_.Cell(CostCol(), 3), "");
  ASSERT_EQ(prompts_.Messages(), (std::vector<std::string>{"型号【YJV】规格【坏】的【加工费(%)】不是数字（1,5），无法计算成本。"}));
  // The failing row is counted too: one step for row 1 and one for row 2.
  EXPECT_EQ(progress.steps, 2);
  // Hidden exactly once although the batch broke off, so no progress display is left standing.
  EXPECT_EQ(progress.hidden, 1);
  EXPECT_FALSE(grid_.Updating());
}

TEST_F(CostPanelsTest, ACompositionColumnBeyondFbom50StopsClickAndBatch) {
  Load();
  // Added after the grid is loaded, because loading refuses such a composition, as the end of this
  // test shows.
  AddRelate(10, 22, "FBOM51", 5);
  SpecCostPanels panels(grid_, prompts_);
  EXPECT_FALSE(panels.Recalc(model_));
  EXPECT_EQ(grid_.Cell(CostCol(), 1), "");
  EXPECT_FALSE(panels.ClickCell(model_, 1));
  // The material list is filled before the columns are checked, so it already shows five lines
  // while the price memo is still empty.
  EXPECT_EQ(panels.MaterialPrice().Lines.size(), 5u);
  EXPECT_TRUE(panels.ModelPrice().Lines.empty());
  // One message from the batch and one from the click.
  ASSERT_EQ(prompts_.Messages().size(), 2u);
  for (const std::string& message : prompts_.Messages()) {
    EXPECT_NE(message.find("YJV"), std::string::npos) << message;
    EXPECT_NE(message.find("FBOM51"), std::string::npos) << message;
  }
  // The grid of such a model is refused the same way.
  GridModel other;
  EXPECT_THROW(LoadSpecGrid(other, *data_, model_), AppError);
}

TEST_F(CostPanelsTest, DataReaders) {
  // A second row for identifier 21 with a smaller index, 9 against 21. The first row must still
  // win, so the price stays 50 and the name 铜.
  Exec("insert into lxmaterial(FItemID,FParentID,FName,FPrice,FHide,FIndex) values(21,0,'重复',99,0,9)");
  // This row and the next have index 0, so they would come first in the composition if the hidden
  // flag or the model were ignored.
  AddRelate(10, 22, "FBOM9", 0, 1);  // hidden
  AddRelate(11, 22, "FBOM9", 0);     // another model
  const MaterialPrices prices = MaterialPrices::Load(*data_);
  EXPECT_EQ(prices.Price(21), "50");
  EXPECT_EQ(prices.Name(21), "铜");
  EXPECT_EQ(prices.Price(23), "");
  EXPECT_EQ(prices.Name(23), "护套");
  // An unknown material gives empty texts and no error, which lets a removed one stay in a
  // composition.
  EXPECT_EQ(prices.Price(24), "");
  EXPECT_EQ(prices.Name(24), "");
  EXPECT_EQ(prices.Lookup()(22), "10");

  const std::vector<CompositionRow> composition = LoadComposition(*data_, 10);
  ASSERT_EQ(composition.size(), 4u);
  EXPECT_EQ(composition[0].MaterialID, 21);
  EXPECT_EQ(composition[3].MaterialID, 24);
  EXPECT_EQ(composition[3].FieldName, "FBOM4");

  // The table name is matched without regard to case. Element 0 holds FBOM1, and fixed cost,
  // profit and fee have their own positions.
  const SpecTexts texts = LoadSpecTexts(*data_, "LXCONSUME", 100);
  EXPECT_EQ(texts[0], "100");
  EXPECT_EQ(texts[1], "80");
  EXPECT_EQ(texts[2], "");
  EXPECT_EQ(texts[kSpecFixedCostText], "300");
  EXPECT_EQ(texts[kSpecProfitText], "20");
  EXPECT_EQ(texts[kSpecFeeText], "10");
  // A specification that does not exist reads as a full set of empty texts.
  for (const std::string& text : LoadSpecTexts(*data_, "lxConsume", 999)) EXPECT_EQ(text, "");
  // A table name cannot be bound as a parameter, so only the names of the standards' own tables
  // are accepted and anything else throws.
  for (const char* table : {"lxquote", "lxConsume6", "lxConsume where 1=1 --"}) {
    EXPECT_THROW(LoadSpecTexts(*data_, table, 100), AppError) << table;
  }
}

TEST_F(CostPanelsTest, StandardSwitchByBoundName) {
  Exec("insert into lxConsume2(FModelID,FClassID,FGuige,FStandardID,FBOM1,FHide,FIndex) values(200,10,'二号',2,1,0,1)");
  // The blanks around the name are cut off before it is looked up, and the trimmed name is what
  // SysParas keeps.
  SwitchStandard(*data_, "  核价数据2 ");
  EXPECT_EQ(SysParas.StandardName, "核价数据2");
  EXPECT_EQ(SysParas.StandardID, "2");
  EXPECT_EQ(SysParas.ConsumeTable, "lxConsume2");
  Load();
  // The header and the one row of the second standard; the three rows of lxConsume are no longer
  // read.
  ASSERT_EQ(grid_.RowCount(), 2);
  EXPECT_EQ(grid_.Cell(4, 1), "二号");
  SpecCostPanels panels(grid_, prompts_);
  ASSERT_TRUE(panels.ClickCell(model_, 1));
  // 1 × 50 / 1000 = 0.05, priced from the norms of the new table.
  EXPECT_EQ(panels.BillPrice(), "0.05");

  // A name that is not found throws before any setting changes, so the second standard stays in
  // force. The quoted text is compared as a plain name and matches nothing.
  for (const char* name : {"x' or '1'='1", "核价数据9", ""}) {
    EXPECT_THROW(SwitchStandard(*data_, name), AppError) << name;
    EXPECT_EQ(SysParas.StandardID, "2");
    EXPECT_EQ(SysParas.ConsumeTable, "lxConsume2");
  }
}

}  // namespace cost_panels_test
}  // namespace app
