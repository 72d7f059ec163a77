// The tree buttons: delete with its questions, refusals and one
// transaction; expand and collapse; the dialogs that come later through
// their interfaces; the import's class-node message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cost/cost_panels.h"
#include "app/import/import_commands.h"
#include "app/import/import_form.h"
#include "tests/app/main/main_fixture.h"

namespace app::tree_commands_test {

// The tests change the tables with Exec and then compare tree, tables, grid and prompts. Answers
// are queued before the call that asks for them. Choosing a model without a composition asks too,
// so such a choice uses up a queued answer.
class TreeCommandsTest : public main_fixture::MainLogicTest {
 protected:
  // The texts come in the order ForEach visits the nodes, a class before its models. Models under
  // a collapsed class are included, so the result does not depend on what is expanded.
  std::vector<std::string> TreeTexts() {
    std::vector<std::string> texts;
    logic_->tvproduct.ForEach([&](platform::TreeNode& node) { texts.push_back(node.Text()); });
    return texts;
  }
};

TEST_F(TreeCommandsTest, AModelWithSpecificationsInAnyStandardIsKept) {
  // VV's only specification sits in standard 4's table.
  Exec("insert into lxConsume4(FModelID,FClassID,FGuige,FStandardID,FHide,FIndex) values(400,11,'1×1',4,0,1)");
  // Gives VV a composition. Otherwise choosing it would ask about the missing one and use up the
  // Yes meant for the delete question.
  Exec("insert into lxrelate(FClassID,FMaterialID,FFieldName,FWidth,FAlign,FHide,FIndex) "
       "values(11,21,'FBOM1','50','1',0,1)");
  for (const char* name : {"VV", "YJV"}) {
    // Clears the prompts of the previous name, so the exact comparison below sees this model's
    // question and refusal alone.
    prompts_.Reset();
    prompts_.QueueAnswer(platform::kIdYes);
    Choose(name);
    logic_->sbdeleteClick();
    EXPECT_EQ(prompts_.Messages(),
              (std::vector<std::string>{std::string("确实要删除电缆型号【") + name + "】吗？",
                                        std::string("电缆型号【") + name + "】下存在电缆规格，不能删除此电缆型号！"}));
  }
  EXPECT_EQ(TreeTexts(), (std::vector<std::string>{"电力电缆", "YJV", "VV"}));
  EXPECT_EQ(Count("lxproductclass"), 3);
  // YJV's two composition rows and the one added for VV: a refused delete must not have removed
  // the composition either.
  EXPECT_EQ(Count("lxrelate"), 3);
}

TEST_F(TreeCommandsTest, AClassWithModelsIsKeptAndNoKeepsAll) {
  prompts_.QueueAnswer(platform::kIdYes);
  Choose("电力电缆");
  logic_->sbdeleteClick();
  EXPECT_EQ(prompts_.Messages().back(), "电缆分类【电力电缆】下存在电缆型号，不能删除此电缆分类！");
  // With the specifications gone nothing blocks deleting VV any more, so only the answer No can
  // keep it.
  Exec("delete from lxConsume");
  prompts_.Reset();
  prompts_.QueueAnswer(platform::kIdNo);  // the composition question of VV
  prompts_.QueueAnswer(platform::kIdNo);
  Choose("VV");
  logic_->sbdeleteClick();
  EXPECT_EQ(prompts_.Messages().back(), "确实要删除电缆型号【VV】吗？");
  EXPECT_EQ(Count("lxproductclass"), 3);
}

TEST_F(TreeCommandsTest, AModelGoesWithItsCompositionInOneTransaction) {
  // A model that still has specifications is refused, so they go first.
  Exec("delete from lxConsume");
  prompts_.QueueAnswer(platform::kIdYes);
  Choose("YJV");
  logic_->sbdeleteClick();
  EXPECT_EQ(Count("lxrelate"), 0);
  EXPECT_EQ(TreeTexts(), (std::vector<std::string>{"电力电缆", "VV"}));
  // The caption names what the next click does: 收起 means the tree stands expanded after the
  // delete.
  EXPECT_EQ(logic_->TreeButtonCaption(), "收起");
  EXPECT_EQ(logic_->advgrid.ColCount(), 2);  // the deleted model's grid is gone

  // A failing second statement leaves both tables as they were.
  Exec("insert into lxrelate(FClassID,FMaterialID,FFieldName,FWidth,FAlign,FHide,FIndex) "
       "values(11,21,'FBOM1','50','1',0,1)");
  // Without this table the delete of the composition has to fail.
  Exec("drop table lxrelate");
  data_->ForgetCatalogue();
  prompts_.Reset();
  prompts_.QueueAnswer(platform::kIdYes);
  // The selection is dropped before the tree is loaded again, and the handler is taken off before
  // VV is selected, so the delete question is the one that gets the queued Yes.
  logic_->tvproduct.Select(nullptr);
  logic_->LoadTree();
  logic_->tvproduct.onChange = nullptr;  // choosing VV would ask about its composition
  logic_->tvproduct.Select(Node("VV"));
  logic_->sbdeleteClick();
  // The flags carry more than the icon, so they are masked before the comparison.
  EXPECT_EQ(prompts_.Records().back().flags & platform::kMbIconMask, platform::kMbIconError);
  // The class and VV are left, YJV having been deleted above. A count of 1 would mean that VV's
  // row went although its composition could not be deleted.
  EXPECT_EQ(Count("lxproductclass"), 2);
}

TEST_F(TreeCommandsTest, ExpandAndCollapseToggleTheCaption) {
  // 展开 offers to expand, so it stands for a collapsed tree; each click changes both the nodes and
  // the caption.
  EXPECT_EQ(logic_->TreeButtonCaption(), "展开");
  logic_->sbtvceClick();
  EXPECT_EQ(logic_->TreeButtonCaption(), "收起");
  EXPECT_TRUE(Node("电力电缆")->Expanded());
  logic_->sbtvceClick();
  EXPECT_EQ(logic_->TreeButtonCaption(), "展开");
  EXPECT_FALSE(Node("电力电缆")->Expanded());
}

TEST_F(TreeCommandsTest, DialogsThatSaveReloadTheTree) {
  EXPECT_FALSE(logic_->Enabled(MainCommand::AddClass));
  EXPECT_FALSE(logic_->Enabled(MainCommand::Edit));
  bool saved = false;
  // saved is captured by reference: the first call stores nothing and returns false, and after the
  // flag is set the next one inserts a class and returns true. The return value decides whether
  // the tree is loaded again.
  logic_->windows.addClass = [&] {
    if (saved) Exec("insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(2,0,'控制电缆',0,2)");
    return saved;
  };
  logic_->windows.editNode = [&](const TBases& node) {
    EXPECT_EQ(node.Name, "YJV");
    return true;
  };
  EXPECT_TRUE(logic_->Enabled(MainCommand::AddClass));
  logic_->sbaddclassClick();  // not saved: the tree stays
  EXPECT_EQ(TreeTexts().size(), 3U);
  saved = true;
  logic_->sbaddclassClick();
  EXPECT_EQ(TreeTexts(), (std::vector<std::string>{"电力电缆", "YJV", "VV", "控制电缆"}));
  // With no node selected the reloaded tree comes back collapsed. After the edit below, with YJV
  // selected, it comes back expanded.
  EXPECT_EQ(logic_->TreeButtonCaption(), "展开");
  // Without the handler, selecting YJV only moves the selection and leaves the grid alone.
  logic_->tvproduct.onChange = nullptr;
  logic_->tvproduct.Select(Node("YJV"));
  logic_->sbeditClick();
  EXPECT_EQ(logic_->TreeButtonCaption(), "收起");
  EXPECT_TRUE(Node("电力电缆")->Expanded());
}

TEST_F(TreeCommandsTest, ImportOnAClassExplainsWhereImportsGo) {
  // No import window is set in this test, so the command depends on the selection: off with
  // nothing chosen, on for a class, where it only explains, and off again for a model.
  EXPECT_FALSE(logic_->Enabled(MainCommand::Import));
  Choose("电力电缆");
  EXPECT_TRUE(logic_->Enabled(MainCommand::Import));
  logic_->sbImportClick();
  EXPECT_EQ(prompts_.Messages(),
            std::vector<std::string>{"请选择一个型号的分类，所导入的产品型号规格以及消耗定额将归类到此型号下。"});
  EXPECT_EQ(prompts_.Records().back().flags, platform::kMbIconInformation);
  Choose("YJV");
  EXPECT_FALSE(logic_->Enabled(MainCommand::Import));
  logic_->sbImportClick();
  // Still the one message from the class node: on a model without an import window the click does
  // nothing.
  EXPECT_EQ(prompts_.Messages().size(), 1U);
}

// An import that wrote rows shows them at once, costs read again with the
// grid; one that wrote nothing leaves the grid as the user left it.
TEST_F(TreeCommandsTest, AnImportThatWroteRowsShowsThemAtOnce) {
  // The import knows materials by their class.
  Exec("insert into lxmaterial(FItemID,FParentID,FName,FHide,FIndex) values(20,0,'原材料',0,3)");
  // The new class itself is left out, or it would become its own parent.
  Exec("update lxmaterial set FParentID=20 where FItemID<>20");
  Choose("YJV");
  platform::GridModel& grid = logic_->advgrid;
  grid.SetCurrent(9, 1);
  ASSERT_EQ(Column(4), (std::vector<std::string>{"3×2.5", "3×4", "3×6"}));
  // The price panel must hold figures here, or finding it empty at the end would prove nothing.
  ASSERT_FALSE(logic_->ModelPrice().Lines.empty());
  // The import form on this model: materials in row 1, one specification a row.
  const auto import = [this](const std::vector<std::vector<std::string>>& rows) {
    // Every import gets a fresh form. It is created, prepared for the model and shown before the
    // sheet is filled in, so the cells are set on a form that is ready.
    TfrmImport form(prompts_);
    form.FormCreate();
    PrepareImport(form, *logic_->SelectedModel());
    form.FormShow();
    // Row 0 and column 0 are headings, so the grid is one larger each way and rows[r][c] goes to
    // column c + 1, row r + 1: the "7" at [1][1] lands in cell (2, 2). The width comes from the
    // first row, so that row must be the longest.
    form.advgrid.SetRowCount(static_cast<int>(rows.size()) + 1);
    form.advgrid.SetColCount(static_cast<int>(rows.front().size()) + 1);
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t c = 0; c < rows[r].size(); ++c) {
        form.advgrid.SetCell(static_cast<int>(c) + 1, static_cast<int>(r) + 1, rows[r][c]);
      }
    }
    // The window's answer is whether any row was written, and this decides whether the grid is
    // read again.
    return form.btnImportToDataBaseClick().written > 0;
  };
  // Captured by reference below, so assigning a new sheet changes what the next click imports.
  std::vector<std::vector<std::string>> sheet;
  logic_->windows.importSpecs = [&](const TBases& model) {
    EXPECT_EQ(model.Name, "YJV");
    return import(sheet);
  };
  // Refused (the model has 3×4 already): nothing written, nothing read again.
  sheet = {{"", "铜"}, {"3×4", "7"}};
  logic_->sbImportClick();
  EXPECT_EQ(Count("lxConsume"), 3);
  EXPECT_EQ(Column(4), (std::vector<std::string>{"3×2.5", "3×4", "3×6"}));
  // The cursor is still on row 1 and the price is still shown, so the grid was not filled again.
  EXPECT_EQ(grid.Current().row, 1);
  EXPECT_FALSE(logic_->ModelPrice().Lines.empty());

  // The materials stand in the opposite order to the grid's columns, so a match by position would
  // swap the values. For 3×16 the 480 belongs to 铜 in column 9 and the 150 to 绝缘料 in column 8.
  sheet = {{"", "铜", "绝缘料"}, {"3×10", "300", "120"}, {"3×16", "480", "150"}};
  prompts_.Reset();
  logic_->sbImportClick();
  EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{"在型号【YJV】下成功导入了【2】个规格。"});
  EXPECT_EQ(Column(4), (std::vector<std::string>{"3×2.5", "3×4", "3×6", "3×10", "3×16"}));
  EXPECT_EQ(grid.Cell(9, 5), "480");
  EXPECT_EQ(grid.Cell(8, 5), "150");
  // The figures of the old grid went with it.
  EXPECT_TRUE(logic_->ModelPrice().Lines.empty());
}

TEST_F(TreeCommandsTest, CommandsWaitingForTheirWindowsAreDisabled) {
  // No window is set and no node is chosen here. Import is in neither list because it also depends
  // on the selected node.
  for (MainCommand command :
       {MainCommand::AddClass, MainCommand::AddModel, MainCommand::Edit, MainCommand::ModelSetting,
        MainCommand::AddSpec, MainCommand::CopySpec, MainCommand::EditStandard, MainCommand::AddQuoteBill,
        MainCommand::QueryBill, MainCommand::MaterialPrice, MainCommand::ChangePrice, MainCommand::Settings,
        MainCommand::Customers, MainCommand::Linkers, MainCommand::Knowledge, MainCommand::About,
        MainCommand::Online}) {
    EXPECT_FALSE(logic_->Enabled(command)) << static_cast<int>(command);
  }
  for (MainCommand command : {MainCommand::Delete, MainCommand::TreeExpand, MainCommand::DeleteSpec,
                              MainCommand::DeleteAll, MainCommand::MoveUp, MainCommand::MoveDown,
                              MainCommand::Excel, MainCommand::Locate, MainCommand::Calculator}) {
    EXPECT_TRUE(logic_->Enabled(command)) << static_cast<int>(command);
  }
}

TEST_F(TreeCommandsTest, ARestoreReadsTreeStandardsAndGridAgain) {
  Choose("YJV");
  // Expands the tree, so that the caption 展开 after the restore shows it was loaded anew.
  logic_->sbtvceClick();
  // What a restored file holds instead.
  Exec("delete from lxproductclass where FClassID=11");
  Exec("update lxConsume set FGuige='还原' where FModelID=100");
  Exec("update lxstandard set FName='还原标准' where FItemID=1");
  // The current name is changed along with the stored one, so the reloaded list has an entry for
  // it, found at index 0 below.
  SysParas.StandardName = "还原标准";
  logic_->ReloadAfterRestore();
  EXPECT_EQ(TreeTexts(), (std::vector<std::string>{"电力电缆", "YJV"}));
  EXPECT_EQ(logic_->TreeButtonCaption(), "展开");
  ASSERT_FALSE(logic_->Standards().empty());
  EXPECT_EQ(logic_->Standards()[0], "还原标准");
  EXPECT_EQ(logic_->StandardIndex(), 0);
  // The model chosen before shows its restored rows.
  ASSERT_NE(logic_->SelectedModel(), nullptr);
  EXPECT_EQ(logic_->SelectedModel()->Name, "YJV");
  EXPECT_EQ(Column(4), (std::vector<std::string>{"还原", "3×4", "3×6"}));
  // A model the restored file lacks leaves nothing chosen and the grid empty.
  Choose("YJV");
  // This time the chosen model itself disappears, so the selection cannot be brought back.
  Exec("delete from lxproductclass where FClassID=10");
  logic_->ReloadAfterRestore();
  EXPECT_EQ(logic_->SelectedNode(), nullptr);
  EXPECT_EQ(logic_->advgrid.ColCount(), 2);
}

}  // namespace app::tree_commands_test
