// The fixture of the main window's logic: a program database with one
// class 电力电缆 (1) and its models YJV (10, composition: insulation 22 in
// FBOM2 before copper 21 in FBOM1) and VV (11, no composition), three
// specifications of YJV in standard 1, and the logic on scripted prompts
// with its tree loaded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/main/main_window_logic.h"
#include "app/startup/init_system.h"
#include "app/startup/sys_paras.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "tests/support/app_data_test.h"

namespace app::main_fixture {

class MainLogicTest : public app::testing::AppDataTest {
 protected:
  void SetUp() override {
    AppDataTest::SetUp();
    CreateAndConnect();
    SysParas = TSysParas();
    LoadSysParas();
    SysParas.PriceFormat = "0.00";
    SysParas.ShowExtraCost = SysParas.AllowNormEdit = "1";
    SysParas.ShowMaterialPrice = SysParas.ShowDetailCost = SysParas.ShowStructureCost = "1";
    Exec("insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(1,0,'电力电缆',0,1)");
    Exec("insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(10,1,'YJV',0,1)");
    Exec("insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(11,1,'VV',0,2)");
    Exec("insert into lxmaterial(FItemID,FParentID,FName,FPrice,FHide,FIndex) values(21,0,'铜',50,0,1)");
    Exec("insert into lxmaterial(FItemID,FParentID,FName,FPrice,FHide,FIndex) values(22,0,'绝缘料',10,0,2)");
    Exec("insert into lxrelate(FClassID,FMaterialID,FFieldName,FWidth,FAlign,FHide,FIndex) "
         "values(10,22,'FBOM2','60','1',0,1)");
    Exec("insert into lxrelate(FClassID,FMaterialID,FFieldName,FWidth,FAlign,FHide,FIndex) "
         "values(10,21,'FBOM1','50','1',0,2)");
    AddSpec("lxConsume", 100, 10, "3×2.5", 1, "Fgudingchengben,Flirun,Fjiagongfei,FBOM1,FBOM2", "300,20,10,100,80");
    AddSpec("lxConsume", 101, 10, "3×4", 2, "FBOM1", "5");
    AddSpec("lxConsume", 102, 10, "3×6", 3);
    prompts_.Reset();
    logic_ = std::make_unique<MainWindowLogic>(prompts_);
    logic_->LoadStandards();
    logic_->LoadTree();
  }
  void TearDown() override {
    logic_.reset();
    SysParas = TSysParas();
    AppDataTest::TearDown();
  }

  void Exec(const std::string& sql, const SqlParams& params = {}) { data_->Exec(QueryRole::Q1, sql, params); }

  // A specification row; `columns`/`values` add literal numbers.
  void AddSpec(const std::string& table, int id, int model, const std::string& text, int index,
               const std::string& columns = "", const std::string& values = "") {
    Exec("insert into " + table + "(FModelID,FClassID,FGuige,FStandardID,FHide,FIndex" +
             (columns.empty() ? "" : "," + columns) + ") values(:id,:model,:text,1,0,:index" +
             (values.empty() ? "" : "," + values) + ")",
         {{"id", int64_t{id}}, {"model", int64_t{model}}, {"text", text}, {"index", int64_t{index}}});
  }

  platform::TreeNode* Node(const std::string& name) {
    return logic_->tvproduct.Find([&](const platform::TreeNode& node) { return node.Text() == name; });
  }
  // Chooses the node as a click in the tree does.
  void Choose(const std::string& name) { logic_->tvproduct.Select(Node(name)); }

  // The grid's column as texts, data rows only.
  std::vector<std::string> Column(int col) {
    std::vector<std::string> texts;
    for (int row = 1; row <= logic_->advgrid.LastDataRow(); ++row) texts.push_back(logic_->advgrid.Cell(col, row));
    return texts;
  }

  platform::ScriptedPrompts prompts_;
  std::unique_ptr<MainWindowLogic> logic_;
};

}  // namespace app::main_fixture
