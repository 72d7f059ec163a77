// The recalculation of a quote's prices on a real database: the same
// price as the main window's click, the lines it skips, zeros written, an
// error part way, and the batch float afterwards.
#include "app/quote/quote_recalc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cost/cost_panels.h"
#include "app/cost/spec_grid_load.h"
#include "app/helpers/number_conversions.h"
#include "app/quote/quote_form_logic.h"
#include "app/startup/sys_paras.h"
#include "platform/ui/grid/grid_model.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "tests/support/app_data_test.h"

namespace app {
namespace quote_recalc_test {

using Texts = std::vector<std::string>;

// Model YJV (10): copper 21 (50.5) in FBOM1, insulation 22 (10) in FBOM2,
// a sheath 23 without price in FBOM3. Model BVr (11): copper in FBOM2 only.
// Specifications in standard 1 and one only in standard 2.
class QuoteRecalcTest : public testing::AppDataTest {
 protected:
  // Builds the price data afresh for each test: materials with their prices, the relations that
  // tie a material to a norm column of a model, and specifications with their norms. Tests put
  // lines into the form's grid, run sbrecalcClick and compare price and weight with those of
  // MainWindowPrice, which works on the same rows through the main window's own classes. The
  // settings must be in place first, since they name the price pattern, the standard and the table
  // to read.
  void SetUp() override {
    AppDataTest::SetUp();
    CreateAndConnect();
    SysParas = TSysParas();
    SysParas.PriceFormat = "0.00";
    SysParas.StandardID = "1";
    SysParas.ConsumeTable = "lxConsume";
    Exec("insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(1,0,'电力电缆',0,1)");
    Exec("insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(10,1,'YJV',0,1)");
    Exec("insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(11,1,'BVr',0,2)");
    Exec("insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(12,1,'BAD',0,3)");
    AddMaterial(21, "铜", "50.5");
    AddMaterial(22, "绝缘料", "10");
    AddMaterial(23, "护套", "");
    AddRelate(10, 21, "FBOM1", 1);
    AddRelate(10, 22, "FBOM2", 2);
    AddRelate(10, 23, "FBOM3", 3);
    AddRelate(11, 21, "FBOM2", 1);
    // This model's relation names a column for which Spec writes no norm. It exists to make the
    // calculation fail, and the error test looks for the column's name in the message.
    AddRelate(12, 21, "FBOM51", 1);
    Spec(100, 10, "3×2.5", "300", "20", "10", {"100", "80", "7.5"});
    // All numbers of this specification are NULL. It is found like any other and must come out as
    // zeros, which is different from a line that is skipped.
    Spec(101, 10, "3×4", "", "", "", {});
    Spec(102, 10, "4x10", "12.34", "33.3", "7", {"333.333", "", "1"});
    Spec(103, 11, "1.5", "", "15", "", {"12.5", "3.3333"});
    Spec(104, 12, "1×1", "", "", "", {"1"});
    Exec("insert into lxConsume2(FModelID,FClassID,FGuige,FStandardID,FHide,FIndex) values(200,10,'9×9',2,0,1)");
  }
  void TearDown() override {
    SysParas = TSysParas();
    AppDataTest::TearDown();
  }

  void Exec(const std::string& sql, const SqlParams& params = {}) { data_->Exec(QueryRole::Q1, sql, params); }
  // An empty price is stored as NULL and not as 0. The NULL carries the float type because a bare
  // one would not tell the database which type is meant.
  void AddMaterial(int32_t id, const std::string& name, const std::string& price) {
    Exec("insert into lxmaterial(FItemID,FParentID,FName,FPrice,FHide,FIndex) values(:id,0,:name,:price,0,:id)",
         {{"id", int64_t{id}},
          {"name", name},
          {"price", price.empty() ? SqlValue(SqlNull{platform::ftFloat}) : SqlValue(std::stold(price))}});
  }
  // The field name decides which norm belongs to the material: FBOM2 takes the second entry of the
  // list given to Spec.
  void AddRelate(int32_t model, int32_t material, const std::string& field, int32_t index) {
    Exec("insert into lxrelate(FClassID,FMaterialID,FFieldName,FWidth,FAlign,FHide,FIndex) "
         "values(:m,:mat,:f,'50','1',0,:i)",
         {{"m", int64_t{model}}, {"mat", int64_t{material}}, {"f", field}, {"i", int64_t{index}}});
  }
  // The insert grows with the list: the norm at position i goes to column FBOM(i+1) through a
  // parameter of its own. An empty text stores NULL but keeps its place, so {"333.333", "", "1"}
  // fills FBOM1 and FBOM3 with numbers. Columns past the list are not mentioned at all.
  void Spec(int32_t id, int32_t model, const std::string& guige, const std::string& fixed, const std::string& profit,
            const std::string& fee, const Texts& norms) {
    auto number = [](const std::string& text) {
      return text.empty() ? SqlValue(SqlNull{platform::ftFloat}) : SqlValue(std::stold(text));
    };
    std::string sql = "insert into lxConsume(FModelID,FClassID,FGuige,FStandardID,Fgudingchengben,Flirun,Fjiagongfei,"
                      "FHide,FIndex";
    std::string values = "values(:id,:model,:g,1,:fixed,:profit,:fee,0,:id";
    SqlParams params = {{"id", int64_t{id}},       {"model", int64_t{model}}, {"g", guige},
                        {"fixed", number(fixed)}, {"profit", number(profit)}, {"fee", number(fee)}};
    for (size_t i = 0; i < norms.size(); ++i) {
      const std::string name = "n" + std::to_string(i + 1);
      sql += ",FBOM" + std::to_string(i + 1);
      values += ",:" + name;
      params.push_back({name, number(norms[i])});
    }
    Exec(sql + ")" + values + ")", params);
  }

  // The main window's click on the specification: its price and weight as
  // the hand-over takes them.
  std::pair<std::string, std::string> MainWindowPrice(const TBases& model, const std::string& guige) {
    platform::GridModel grid;
    LoadSpecGrid(grid, *data_, model);
    SpecCostPanels panels(grid, prompts);
    for (int row = 1; row < grid.RowCount(); ++row) {
      if (grid.Cell(4, row) == guige) {
        EXPECT_TRUE(panels.ClickCell(model, row));
        return {panels.BillPrice(), panels.BillWeight()};
      }
    }
    ADD_FAILURE() << guige;
    return {};
  }

  Texts Column(int col) const {
    Texts texts;
    for (int row = 1; row < form.advgrid.RowCount(); ++row) texts.push_back(form.advgrid.Cell(col, row));
    return texts;
  }
  // Marker values that no specification here is expected to give: a line that still shows them was
  // skipped, and one that shows 0.00 was calculated.
  static constexpr const char* kOldPrice = "1.11";
  static constexpr const char* kOldWeight = "2.22";

  // A line typed in place (the hand-over would reuse an empty last line).
  void Line(const std::string& model, const std::string& guige) {
    platform::GridModel& grid = form.advgrid;
    int row = grid.RowCount() - 1;
    if (lines_++ > 0) grid.SetRowCount(++row + 1);
    grid.SetCell(3, row, model);
    grid.SetCell(4, row, guige);
    grid.SetCell(7, row, kOldPrice);
    grid.SetCell(15, row, kOldWeight);
  }
  int lines_ = 0;

  platform::ScriptedPrompts prompts;
  QuoteFormLogic form{prompts};
};

TEST_F(QuoteRecalcTest, SamePriceAsTheMainWindowsClick) {
  const TBases yjv{10, 1, "YJV", "lxproductclass"};
  const TBases bvr{11, 1, "BVr", "lxproductclass"};
  const struct {
    TBases model;
    const char* guige;
    const char* format;
  } cases[] = {
      {yjv, "3×2.5", "0.00"}, {yjv, "4x10", "0.00"},  {yjv, "3×4", "0.00"},   {bvr, "1.5", "0.00"},
      {yjv, "3×2.5", "0"},    {yjv, "4x10", "0.000"}, {bvr, "1.5", "0.0000"},
  };
  for (const auto& c : cases) {
    // The pattern has to change before either price is worked out, so that both sides round alike.
    SysParas.PriceFormat = c.format;
    const auto [price, weight] = MainWindowPrice(c.model, c.guige);
    // The line of the case before is thrown away.
    if (form.Unsaved()) prompts.QueueAnswer(platform::kIdYes);
    form.sbaddbillClick();
    // Price and weight are handed over empty, so whatever stands there afterwards comes from the
    // recalculation.
    form.AddLine({c.model.Name, c.guige, "", ""});
    ASSERT_TRUE(form.sbrecalcClick()) << c.guige;
    EXPECT_EQ(form.advgrid.Cell(7, 1), price) << c.guige << ' ' << c.format;
    EXPECT_EQ(form.advgrid.Cell(15, 1), weight) << c.guige << ' ' << c.format;
  }
  // No box but the unsaved question.
  for (const std::string& message : prompts.Messages()) EXPECT_EQ(message, QuoteFormLogic::kDiscardQuestion);
}

TEST_F(QuoteRecalcTest, SkipsWhatItCannotFindAndWritesZeros) {
  const auto [price, weight] = MainWindowPrice({10, 1, "YJV", "lxproductclass"}, "4x10");
  // The weight is the sum of the norms: 333.333 + nothing + 1 = 334.333, shown as 334.33. The last
  // norm counts although its material has no price.
  EXPECT_EQ(weight, "334.33");
  Line("yjv", "4X10");       // names compared upper-cased
  Line("", "");              // an empty line
  Line("YJV", "");           // no specification
  Line("铠装", "3×2.5");     // no such model
  Line("电力电缆", "3×2.5");  // a class, not a model
  Line("YJV", "9×9");        // only in another standard
  Line("YJV", "3×4");        // no norms at all: zeros written
  Line("한국", "3×2.5");      // a model no stored name can equal
  Line("YJV", "3×한");        // a specification likewise
  ASSERT_TRUE(form.sbrecalcClick()) << ::testing::PrintToString(prompts.Messages());
  // The batch float ran over every line, skipped ones included.
  EXPECT_EQ(form.advgrid.Cell(10, 2), kOldPrice);
  EXPECT_EQ(Column(7),
            (Texts{price, kOldPrice, kOldPrice, kOldPrice, kOldPrice, kOldPrice, "0.00", kOldPrice, kOldPrice}));
  EXPECT_EQ(Column(15), (Texts{weight, kOldWeight, kOldWeight, kOldWeight, kOldWeight, kOldWeight, "0.00", kOldWeight,
                               kOldWeight}));
  // A skipped line is not reported, not even one whose text the code page cannot hold.
  EXPECT_TRUE(prompts.Records().empty());
}

TEST_F(QuoteRecalcTest, ErrorStopsAtItsLineWithoutTheBatchFloat) {
  Line("YJV", "3×2.5");
  Line("BAD", "1×1");
  Line("BVr", "1.5");
  form.advgrid.SetCell(9, 1, "10");
  EXPECT_FALSE(form.sbrecalcClick());
  const auto [price, weight] = MainWindowPrice({10, 1, "YJV", "lxproductclass"}, "3×2.5");
  EXPECT_EQ(Column(7), (Texts{price, kOldPrice, kOldPrice}));
  EXPECT_EQ(Column(15), (Texts{weight, kOldWeight, kOldWeight}));
  EXPECT_EQ(Column(10), (Texts{"", "", ""}));
  EXPECT_EQ(Column(9), (Texts{"10", "", ""}));
  ASSERT_EQ(prompts.Messages().size(), 1u);
  // The message has to name both the column and the model, so that the user can find the faulty
  // entry.
  EXPECT_NE(prompts.Messages()[0].find("FBOM51"), std::string::npos);
  EXPECT_NE(prompts.Messages()[0].find("BAD"), std::string::npos);
}

TEST_F(QuoteRecalcTest, BatchFloatFollowsTheRecalculation) {
  Line("YJV", "3×2.5");
  Line("BVr", "1.5");
  form.advgrid.SetCell(5, 1, "100");
  form.advgrid.SetCell(5, 2, "2");
  form.advgrid.SetCell(9, 1, "10");
  form.advgrid.SetCell(12, 2, "1");
  ASSERT_TRUE(form.sbrecalcClick());
  EXPECT_EQ(Column(9), (Texts{"10", "10"}));
  // Expected values start from the price as shown in the cell, already rounded, because the batch
  // float reads the cells and not the unrounded result.
  for (int row = 1; row <= 2; ++row) {
    const long double price = StrToFloat(form.advgrid.Cell(7, row));
    const long double qty = StrToFloat(form.advgrid.Cell(5, row));
    EXPECT_EQ(form.advgrid.Cell(8, row), FormatFloat("0.00", qty * price)) << row;
    EXPECT_EQ(form.advgrid.Cell(10, row), FormatFloat("0.00", price * 1.1L)) << row;
  }
}

}  // namespace quote_recalc_test
}  // namespace app
