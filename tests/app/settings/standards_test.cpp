// The standards list: standards 1 to 5 only, renaming with its refusals,
// the default switch in one transaction, and the list's default agreeing
// with the standard start-up loads when no row is marked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data/app_error.h"
#include "app/settings/standard_edit.h"
#include "app/settings/standards.h"
#include "app/startup/init_system.h"
#include "app/startup/sys_paras.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "tests/app/helpers/helpers_fixture.h"

namespace app::standards_test {

class StandardsTest : public helpers_fixture::HelpersTest {
 protected:
  void SetUp() override {
    HelpersTest::SetUp();
    // A new file has standards 1 to 5: the third renamed, the fourth and
    // fifth hidden, and a sixth that has no consumption table.
    Exec("update lxstandard set FName='GB/T 12706' where FItemID=3");
    Exec("update lxstandard set FName='旧标准', FHide=1 where FItemID=4");
    Exec("update lxstandard set FHide=1 where FItemID=5");
    AddStandard(6, "第六套", 0, 0);
  }
  void AddStandard(int64_t id, const std::string& name, int64_t hide, int64_t index) {
    Exec("insert into lxstandard(FItemID,FName,FMemo,FHide,FIndex,FDefault) values(:id,:name,'',:hide,:index,0)",
         {{"id", id}, {"name", name}, {"hide", hide}, {"index", index}});
  }
  // "<FItemID> <FDefault>" of every row, hidden ones included.
  std::vector<std::string> Defaults() {
    std::vector<std::string> rows;
    roz::TABSQuery& query = Open("select FItemID,FDefault from lxstandard order by FItemID");
    for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
      rows.push_back(FieldText(query, "FItemID") + " " + FieldText(query, "FDefault"));
    }
    query.Close();
    return rows;
  }
  // The listed rows as "<FItemID>|<name>|<是/否>".
  static std::vector<std::string> Listed(const TfrmStandard& form) {
    std::vector<std::string> rows;
    for (int row = 1; row < form.advgrid.RowCount(); ++row) {
      if (form.advgrid.Cell(1, row).empty()) continue;
      rows.push_back(form.advgrid.Cell(1, row) + "|" + form.advgrid.Cell(2, row) + "|" + form.advgrid.Cell(4, row));
    }
    return rows;
  }
  static void Choose(TfrmStandard& form, const std::string& id) {
    for (int row = 1; row < form.advgrid.RowCount(); ++row) {
      if (form.advgrid.Cell(1, row) == id) form.advgrid.SetCurrent(2, row);
    }
  }
  platform::ScriptedPrompts prompts;
};

TEST_F(StandardsTest, ListsTheShownStandardsOneToFive) {
  TfrmStandard form;
  form.FormShow();
  EXPECT_EQ(form.advgrid.RowCount(), 6);
  EXPECT_EQ(form.advgrid.ColCount(), 5);
  EXPECT_EQ(form.advgrid.ColWidth(1), 0);
  EXPECT_EQ(form.advgrid.Cell(4, 0), "是否默认");
  // Standard 6 comes first by FIndex but has no table: not listed.
  EXPECT_EQ(Listed(form), (std::vector<std::string>{"1|核价数据1|是", "2|核价数据2|否", "3|GB/T 12706|否"}));
  EXPECT_EQ(form.advgrid.Cell(0, 3), "3");
  // The empty rows choose nothing.
  form.advgrid.SetCurrent(2, 5);
  form.sbeditClick(prompts);
  form.sbdefaultClick(prompts);
  EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{"请首先选择一个产品标准！", "请首先选择一个产品标准！"}));
}

TEST_F(StandardsTest, DefaultSwitchLeavesExactlyOneDefault) {
  Exec("update lxstandard set FDefault=1 where FItemID=4");  // a hidden one marked too
  TfrmStandard form;
  form.FormShow();
  Choose(form, "3");
  form.sbdefaultClick(prompts);
  EXPECT_EQ(Defaults(), (std::vector<std::string>{"1 0", "2 0", "3 1", "4 0", "5 0", "6 0"}));
  EXPECT_EQ(Listed(form), (std::vector<std::string>{"1|核价数据1|否", "2|核价数据2|否", "3|GB/T 12706|是"}));
  // The next start loads it.
  LoadSysParas();
  EXPECT_EQ(SysParas.StandardID, "3");
}

TEST_F(StandardsTest, WithoutADefaultTheListShowsWhatStartUpLoads) {
  struct Case {
    const char* setup;
    const char* expected_id;
  };
  const Case cases[] = {
      {"update lxstandard set FDefault=0", "1"},
      {"update lxstandard set FDefault=0, FHide=1 where FItemID=1", "2"},
      // A default that is hidden counts as none.
      {"update lxstandard set FDefault=1 where FItemID=4", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    Exec(c.setup);
    LoadSysParas();
    TfrmStandard form;
    form.FormShow();
    std::vector<std::string> marked;
    for (int row = 1; row < form.advgrid.RowCount(); ++row) {
      if (form.advgrid.Cell(4, row) == "是") marked.push_back(form.advgrid.Cell(1, row));
    }
    EXPECT_EQ(marked, std::vector<std::string>{c.expected_id});
    EXPECT_EQ(SysParas.StandardID, c.expected_id);
  }
}

TEST_F(StandardsTest, Rename) {
  struct Case {
    const char* id;
    std::string name;
    std::string memo;
    const char* message;  // nullptr: saved
  };
  const Case cases[] = {
      {"2", "核价数据1", "", "【标准名称】已经使用，请重新输入！"},
      {"2", "旧标准", "", "【标准名称】已经使用，请重新输入！"},  // hidden ones count
      {"2", "  ", "", "必须输入产品标准名称！"},
      {"2", std::string(101, 'x'), "", "【产品标准】过长，最多可输入100个字节。"},
      {"2", "新名称", std::string(256, 'm'), "【说明】过长，最多可输入255个字节。"},
      {"2", "核价数据2", "own name", nullptr},
      {"1", " 国标'A' ", " 说明 ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompts.Reset();
    TfrmStandard list;
    list.FormShow();
    Choose(list, c.id);
    bool saved = false;
    list.showEditor = [&](TfrmStandardEdit& editor) {
      EXPECT_EQ(editor.EditID, c.id);
      editor.FormShow();
      editor.edname = c.name;
      editor.edmemo = c.memo;
      saved = editor.btnYESClick(prompts);
    };
    list.sbeditClick(prompts);
    EXPECT_EQ(saved, c.message == nullptr);
    EXPECT_EQ(prompts.Messages(), c.message == nullptr ? std::vector<std::string>{}
                                                       : std::vector<std::string>{c.message});
  }
  // Texts the code page cannot hold: refused naming the field by its
  // caption (the view shows it in the error box); nothing changes.
  const struct {
    const char* name;
    const char* memo;
    const char* message;
  } unsavable[] = {
      {"국标", "", "【产品标准】中含有无法保存的字符：국"},
      {"新名称", "한", "【说明】中含有无法保存的字符：한"},
  };
  for (const auto& c : unsavable) {
    SCOPED_TRACE(c.name);
    TfrmStandard list;
    list.FormShow();
    Choose(list, "2");
    list.showEditor = [&](TfrmStandardEdit& editor) {
      editor.FormShow();
      editor.edname = c.name;
      editor.edmemo = c.memo;
      editor.btnYESClick(prompts);
    };
    try {
      list.sbeditClick(prompts);
      ADD_FAILURE() << "saved";
    } catch (const AppError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  roz::TABSQuery& query = Open("select FName,FMemo from lxstandard where FItemID<=2 order by FItemID");
  EXPECT_EQ(FieldText(query, "FName"), "国标'A'");
  EXPECT_EQ(FieldText(query, "FMemo"), "说明");
  query.MoveNext();
  EXPECT_EQ(FieldText(query, "FName"), "核价数据2");
  EXPECT_EQ(FieldText(query, "FMemo"), "own name");
  query.Close();
}

}  // namespace app::standards_test
