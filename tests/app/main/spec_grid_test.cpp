// Choosing a node fills the specification grid: columns, captions, widths,
// tags and look under the switches; a model without composition asks; a
// class node or none leaves the empty grid. Standards switch the table.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/cost/cost_panels.h"
#include "tests/app/main/main_fixture.h"

namespace app::spec_grid_test {

using platform::Alignment;
using platform::ColorFromBgr;
using platform::SelectionMode;

// Adds nothing to the base fixture but leans on its data: YJV (id 10) has the specifications
// 3×2.5, 3×4 and 3×6 in lxConsume and a composition of two materials, VV (id 11) has no
// composition, and both sit under the class 电力电缆.
class SpecGridTest : public main_fixture::MainLogicTest {};

TEST_F(SpecGridTest, ModelGridHasItsColumnsCaptionsWidthsTagsAndLook) {
  Choose("YJV");
  const platform::GridModel& grid = logic_->advgrid;
  // The 13 columns are the row number, three ids at width 0, the specification, three extra costs,
  // one column per material, then weight, cost and 载流量. Two materials put weight at 10 and cost at
  // 11; the tests use these indexes directly, and they shift with the number of materials.
  ASSERT_EQ(grid.ColCount(), 13);
  ASSERT_EQ(grid.RowCount(), 4);
  const std::vector<std::string> header = {"",       "FModelID", "FClassID", "FStandardID", "规格",
                                           "固定成本", "利润(%)",  "加工费(%)", "绝缘料",      "铜",
                                           "重量",     "成本",     "载流量"};
  const std::vector<int> widths = {64, 0, 0, 0, 100, 55, 50, 65, 60, 50, 64, 64, 64};
  for (int col = 0; col < grid.ColCount(); ++col) {
    EXPECT_EQ(grid.Cell(col, 0), header[static_cast<size_t>(col)]) << col;
    EXPECT_EQ(grid.ColWidth(col), widths[static_cast<size_t>(col)]) << col;
  }
  // The material columns are tagged with the materials, in composition order.
  EXPECT_EQ(grid.CellTag(8, 0), 22);
  EXPECT_EQ(grid.CellTag(9, 0), 21);
  EXPECT_EQ(Column(4), (std::vector<std::string>{"3×2.5", "3×4", "3×6"}));
  EXPECT_EQ(Column(8), (std::vector<std::string>{"80", "", ""}));
  EXPECT_EQ(Column(10), (std::vector<std::string>{"180", "5", ""}));

  for (int row = 1; row <= 3; ++row) {
    EXPECT_TRUE(grid.Look(4, row).bold) << row;
    // The ids and the computed weight and cost are shaded and refuse input. The id columns refuse
    // it although they are hidden, which keeps the keys of the rows from being typed over.
    for (int col : {1, 2, 3, 10, 11}) {
      EXPECT_EQ(grid.Look(col, row).background, ColorFromBgr(0xE4E4E4)) << col << ',' << row;
      EXPECT_FALSE(grid.CanEdit(col, row)) << col;
    }
    // The columns a user fills in: the specification is free text, the others take the numeric
    // editor.
    for (int col : {4, 5, 6, 7, 8, 9, 12}) {
      EXPECT_EQ(grid.Look(col, row).background, platform::kWhite) << col;
      EXPECT_TRUE(grid.CanEdit(col, row)) << col;
      EXPECT_EQ(grid.EditorFor(col, row).type,
                col == 4 ? platform::EditorType::Plain : platform::EditorType::Float)
          << col;
    }
  }
  EXPECT_EQ(grid.Look(10, 1).font_color, ColorFromBgr(0xFF0000));
  EXPECT_EQ(grid.Look(11, 1).font_color, ColorFromBgr(0xC08000));
  // The header keeps its plain shade.
  EXPECT_EQ(grid.Look(1, 0).background, platform::kWhite);
  EXPECT_TRUE(grid.Editing());
  EXPECT_EQ(grid.GetSelectionMode(), SelectionMode::Range);
  // YJV has a composition, so choosing it must raise no question.
  EXPECT_TRUE(prompts_.Records().empty());
}

TEST_F(SpecGridTest, SwitchesHideExtraCostsAndTurnEditingOff) {
  // Both switches are set before the choice, because the grid takes them up while it is filled.
  SysParas.ShowExtraCost = "0";
  SysParas.AllowNormEdit = "0";
  Choose("YJV");
  const platform::GridModel& grid = logic_->advgrid;
  // Width 0 hides the extra costs but keeps their places, so column 8 is still a material further
  // down.
  for (int col : {5, 6, 7}) EXPECT_EQ(grid.ColWidth(col), 0) << col;
  EXPECT_EQ(grid.ColWidth(4), 100);
  EXPECT_FALSE(grid.Editing());
  EXPECT_FALSE(grid.CanEdit(8, 1));
  // With editing off whole rows are selected, where the editable grid selects a range of cells.
  EXPECT_EQ(grid.GetSelectionMode(), SelectionMode::Row);
}

TEST_F(SpecGridTest, ModelWithoutCompositionAsksAndShowsNoMaterialColumns) {
  // The row holds a norm in FBOM1, but without a composition no column stands for it, so the 7
  // must not show up.
  AddSpec("lxConsume", 103, 11, "2×1", 1, "FBOM1", "7");
  int structure_opened = 0;
  logic_->windows.modelStructure = [&](const TBases& model) {
    EXPECT_EQ(model.ID, 11);
    ++structure_opened;
  };
  // After No the grid fills at once. After Yes the dialog opens, but the stub sets nothing, so the
  // composition is still lacking and the question comes back; the second answer, No, ends it.
  for (const int answer : {platform::kIdNo, platform::kIdYes}) {
    prompts_.Reset();
    prompts_.QueueAnswer(answer);
    if (answer == platform::kIdYes) prompts_.QueueAnswer(platform::kIdNo);  // asked again after the dialog
    // VV is still selected from the first pass; clearing the selection makes choosing it a change
    // again.
    logic_->tvproduct.Select(nullptr);
    Choose("VV");
    ASSERT_FALSE(prompts_.Messages().empty());
    EXPECT_EQ(prompts_.Messages().front(), "还没有设置型号【VV】的原材料构成，现在进行设置吗？");
    // 13 less the two material columns, which moves the weight from column 10 to column 8.
    EXPECT_EQ(logic_->advgrid.ColCount(), 11);
    EXPECT_EQ(Column(4), std::vector<std::string>{"2×1"});
    EXPECT_EQ(logic_->advgrid.Cell(8, 0), "重量");
    EXPECT_TRUE(prompts_.AllAnswersUsed());
  }
  EXPECT_EQ(structure_opened, 1);
}

TEST_F(SpecGridTest, ClassNodeOrNoneLeavesTheEmptyGrid) {
  for (const char* name : {"电力电缆", ""}) {
    Choose("YJV");
    // Proves the grid was filled, so the size of 2 below comes from clearing it and not from a
    // grid that never held anything.
    ASSERT_EQ(logic_->advgrid.ColCount(), 13);
    if (*name == 0) {
      logic_->tvproduct.Select(nullptr);
    } else {
      Choose(name);
    }
    const platform::GridModel& grid = logic_->advgrid;
    EXPECT_EQ(grid.ColCount(), 2) << name;
    EXPECT_EQ(grid.RowCount(), 2) << name;
    // As a hidden id, column 1 had width 0; a cleared grid that kept the old widths would fail
    // here.
    EXPECT_EQ(grid.ColWidth(1), 64) << name;
    EXPECT_EQ(grid.Cell(1, 0), "") << name;
    EXPECT_EQ(grid.Cell(1, 1), "") << name;
  }
}

TEST_F(SpecGridTest, ChoosingHidesTheSearchFooterWhichTheLocateButtonToggles) {
  Choose("YJV");
  logic_->SpeedButton1Click();
  EXPECT_TRUE(logic_->advgrid.SearchFooterVisible());
  logic_->SpeedButton1Click();
  EXPECT_FALSE(logic_->advgrid.SearchFooterVisible());
  // Shown once more so that the change of node has a footer to hide.
  logic_->SpeedButton1Click();
  logic_->tvproductChange();
  EXPECT_FALSE(logic_->advgrid.SearchFooterVisible());
}

TEST_F(SpecGridTest, AStandardChosenByNameReloadsFromItsTable) {
  Exec("insert into lxConsume2(FModelID,FClassID,FGuige,FStandardID,FBOM1,FHide,FIndex) "
       "values(200,10,'标准二',2,9,0,1)");
  Choose("YJV");
  ASSERT_GE(logic_->Standards().size(), 2U);
  // A copy, so the argument stays valid even if the change rebuilds the list.
  const std::string second = logic_->Standards()[1];
  logic_->cbstandardChange(second);
  EXPECT_EQ(SysParas.StandardID, "2");
  EXPECT_EQ(SysParas.ConsumeTable, "lxConsume2");
  EXPECT_EQ(logic_->StandardIndex(), 1);
  EXPECT_EQ(Column(4), std::vector<std::string>{"标准二"});
  // A name no standard has is refused and changes nothing; the name is bound.
  logic_->cbstandardChange("x' or '1'='1");
  EXPECT_EQ(SysParas.StandardID, "2");
  // One message in all, so the valid change before it raised none.
  EXPECT_EQ(prompts_.Messages().size(), 1U);
  EXPECT_EQ(Column(4), std::vector<std::string>{"标准二"});
}

TEST_F(SpecGridTest, ClickFillsThePanelsAndAZeroTotalIsWritten) {
  Choose("YJV");
  platform::GridModel& grid = logic_->advgrid;
  grid.SetCurrent(4, 1);
  grid.Click(4, 1);
  EXPECT_EQ(logic_->ModelCaption(), "型号规格:  YJV 3×2.5");
  EXPECT_EQ(logic_->ModelPrice().Lines, (std::vector<std::string>{"", "7.96"}));
  EXPECT_EQ(logic_->MaterialPrice().Lines, (std::vector<std::string>{"绝缘料: 10", "铜: 50"}));
  EXPECT_DOUBLE_EQ(logic_->CurWeight(), 180);
  EXPECT_EQ(grid.Cell(11, 1), "7.96");
  const auto line = logic_->PrepareHandOver();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->BillModel, "YJV");
  EXPECT_EQ(line->BillGuige, "3×2.5");
  EXPECT_EQ(line->BillPrice, "7.96");
  // The bill takes the weight with two decimals, while the grid shows the same figure as 180.
  EXPECT_EQ(line->BillWeight, "180.00");

  // Norms emptied after a price was shown: the click writes 0.00, never
  // leaving the old price in the grid.
  Exec("update lxConsume set FBOM1=NULL,FBOM2=NULL,Fgudingchengben=NULL where FModelID=100");
  grid.SetCell(8, 1, "");
  grid.SetCell(9, 1, "");
  grid.Click(4, 1);
  EXPECT_EQ(grid.Cell(11, 1), "0.00");
  // A zero weight is left blank, although a zero cost is written out as 0.00.
  EXPECT_EQ(grid.Cell(10, 1), "");
  EXPECT_EQ(logic_->ModelPrice().Lines, (std::vector<std::string>{"", "0.00"}));
}

TEST_F(SpecGridTest, HandOverNeedsAModelAndASpecification) {
  // Nothing is chosen yet, and a cursor position alone gives no line. The class node chosen next
  // is refused as well.
  logic_->advgrid.SetCurrent(1, 1);
  EXPECT_FALSE(logic_->PrepareHandOver().has_value());
  Choose("电力电缆");
  EXPECT_FALSE(logic_->PrepareHandOver().has_value());
  std::vector<HandOver> lines;
  logic_->windows.addQuoteLine = [&](const HandOver& line) { lines.push_back(line); };
  Choose("YJV");
  logic_->advgrid.SetCurrent(4, 2);
  logic_->advgrid.Click(4, 2);
  // The double click hands its line to addQuoteLine, once; the click before it has no such effect.
  logic_->advgrid.DoubleClick(4, 2);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].BillGuige, "3×4");
  EXPECT_EQ(lines[0].BillPrice, "0.25");
  EXPECT_EQ(lines[0].BillWeight, "5.00");
}

TEST_F(SpecGridTest, HandOverCostsTheRowHandedOverNotTheLastClick) {
  Choose("YJV");
  platform::GridModel& grid = logic_->advgrid;
  // What a click on each row shows.
  std::vector<HandOver> clicked;
  // The expected values come from real clicks, so the test needs no cost formula of its own. Row r
  // is kept at index r - 1.
  for (int row = 1; row <= 3; ++row) {
    grid.SetCurrent(4, row);
    grid.Click(4, row);
    clicked.push_back({"YJV", grid.Cell(4, row), logic_->Panels().BillPrice(), logic_->Panels().BillWeight()});
  }
  // If the two rows cost or weighed the same, a line built from the wrong row would go unnoticed.
  ASSERT_NE(clicked[0].BillPrice, clicked[1].BillPrice);
  ASSERT_NE(clicked[0].BillWeight, clicked[1].BillWeight);
  struct Case {
    const char* label;
    int clicked_row;  // 0: nothing clicked since the model was chosen
    int handed_row;
  };
  const Case cases[] = {{"arrow key down", 1, 2}, {"arrow key up", 3, 1}, {"nothing clicked", 0, 2}};
  for (const Case& c : cases) {
    // Going through the class node empties the grid, so YJV is loaded anew and no click of the
    // previous case lingers.
    Choose("电力电缆");
    Choose("YJV");
    if (c.clicked_row > 0) {
      grid.SetCurrent(4, c.clicked_row);
      grid.Click(4, c.clicked_row);
    }
    grid.SetCurrent(4, c.handed_row);  // moved without a click
    const std::optional<HandOver> line = logic_->PrepareHandOver();
    ASSERT_TRUE(line.has_value()) << c.label;
    // In "arrow key down" row 1 was clicked and row 2 is handed over, so clicked[1] is expected:
    // 3×4 at 0.25, not the 7.96 of the click.
    const HandOver& expected = clicked[c.handed_row - 1];
    EXPECT_EQ(line->BillGuige, expected.BillGuige) << c.label;
    EXPECT_EQ(line->BillPrice, expected.BillPrice) << c.label;
    EXPECT_EQ(line->BillWeight, expected.BillWeight) << c.label;
    // The panels show the row handed over.
    EXPECT_EQ(logic_->ModelCaption(), "型号规格:  YJV " + expected.BillGuige) << c.label;
    EXPECT_EQ(logic_->ModelPrice().Lines.at(1), expected.BillPrice) << c.label;
  }
}

TEST_F(SpecGridTest, BatchWritesEveryRowsCost) {
  Choose("YJV");
  // No row is clicked first: the batch fills the cost column by itself, and 3×6 gets 0.00, not an
  // empty cell.
  logic_->nrecalcClick();
  EXPECT_EQ(Column(11), (std::vector<std::string>{"7.96", "0.25", "0.00"}));
}

}  // namespace app::spec_grid_test
