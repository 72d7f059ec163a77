// Questions of the registers whose 是 deletes data: 否 is their default
// button, so a reflex Enter keeps the data; answered 否, nothing changes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/registers/material_register.h"
#include "app/registers/price_log.h"
#include "app/registers/register_form.h"
#include "app/startup/sys_paras.h"
#include "tests/app/registers/registers_fixture.h"

namespace app::register_delete_questions_test {

// Shows the register with class 1 chosen and its first record current.
template <typename Form>
void ShowFirst(Form& form, platform::TreeModel& tree) {
  form.FormShow();
  // Selecting the class fills the grid, so the current cell can be set only afterwards.
  tree.Select(tree.Find([](const platform::TreeNode& node) { return node.DataAs<TBases>()->ID == 1; }));
  form.advgrid.SetCurrent(1, 1);
}

// Seeds each register alike, a class with number 1 holding one record with number 2, so that
// ShowFirst fits all the forms, and adds one log entry. Everything() turns the four tables into
// one text, and a test compares that text before and after a question.
class RegisterQuestionsTest : public registers_fixture::RegistersTest {
 protected:
  void SetUp() override {
    RegistersTest::SetUp();
    AddMaterial(1, 0, "铜材", 1);
    AddMaterial(2, 1, "铜", 1);
    for (const char* table : {"picuslink", "piperlink"}) {
      Exec(std::string("insert into ") + table + "(FItemID,fparentid,fname,fhide,findex) values(1,0,'甲类',0,1)");
      Exec(std::string("insert into ") + table + "(FItemID,fparentid,fname,fhide,findex) values(2,1,'张三',0,1)");
    }
    Exec("insert into lxchangeprice(finterid,ftime,fuser,fmatname,foldprice,fnewprice) "
         "values(1,'2026-03-04 05:06:07','张三','铜','10','12')");
  }
  // Cells end in a bar and rows in a line break, so a value moving between columns or rows changes
  // the text. The first three queries are sorted to make two readings comparable; the log holds a
  // single row.
  std::string Everything() {
    std::string rows;
    for (const char* sql : {"select FItemID,FParentID,FName from lxmaterial order by FItemID",
                            "select FItemID,fparentid,fname from picuslink order by FItemID",
                            "select FItemID,fparentid,fname from piperlink order by FItemID",
                            "select finterid,fmatname from lxchangeprice"}) {
      for (const auto& row : Rows(sql)) {
        for (const std::string& cell : row) rows += cell + "|";
        rows += "\n";
      }
    }
    return rows;
  }
};

TEST_F(RegisterQuestionsTest, DefaultToNoAndChangeNothingOnNo) {
  using Run = std::function<void(RegisterDialogs&, platform::Prompts&)>;
  struct Case {
    // Each run builds its own form and drops it on return, so no selection carries over to the
    // next case.
    Run run;
    const char* question;
  };
  const Case cases[] = {
      {[](RegisterDialogs& dialogs, platform::Prompts& prompts) {
         TfrmMaterial form(dialogs, prompts);
         ShowFirst(form, form.tvmaterial);
         form.sbdeletematerialClick();
       },
       "确实要删除原材料【铜】吗？"},
      {[](RegisterDialogs& dialogs, platform::Prompts& prompts) {
         TfrmMaterial form(dialogs, prompts);
         ShowFirst(form, form.tvmaterial);
         form.sbdeleteclassClick();
       },
       "确实要删除原材料分类【铜材】吗？"},
      {[](RegisterDialogs& dialogs, platform::Prompts& prompts) {
         TfrmCustomer form(dialogs, prompts);
         ShowFirst(form, form.tree);
         form.sbdeleteGuigeClick();
       },
       "确实要删除客户【张三】吗？"},
      {[](RegisterDialogs& dialogs, platform::Prompts& prompts) {
         TfrmCustomer form(dialogs, prompts);
         ShowFirst(form, form.tree);
         form.sbdeleteClick();
       },
       "确实要删除客户分类【甲类】吗？"},
      {[](RegisterDialogs& dialogs, platform::Prompts& prompts) {
         TfrmLinker form(dialogs, prompts);
         ShowFirst(form, form.tree);
         form.sbdeleteLinkerClick();
       },
       "确实要删除联系人【张三】吗？"},
      {[](RegisterDialogs& dialogs, platform::Prompts& prompts) {
         TfrmLinker form(dialogs, prompts);
         ShowFirst(form, form.tree);
         form.sbdeleteClick();
       },
       "确实要删除联系人分类【甲类】吗？"},
      {[](RegisterDialogs&, platform::Prompts& prompts) {
         TfrmChangePrice log(prompts);
         log.FormShow();
         log.sbdelbillClick();
       },
       "确实要清除所有的原材料价格变更记录吗？"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    // Taken anew for each case, so a deletion is blamed on the question that caused it.
    const std::string before = Everything();
    prompts.Reset();
    prompts.QueueAnswer(platform::kIdNo);
    c.run(dialogs, prompts);
    // Exactly one prompt: the classes still hold a record, but after No the refusal to delete a
    // filled class must not appear. The assertion also protects the index below.
    ASSERT_EQ(prompts.Records().size(), 1U);
    EXPECT_EQ(prompts.Records()[0].text, c.question);
    // The flags are compared whole: Yes and No are the only buttons, and the second one, 否, is
    // what Enter presses.
    EXPECT_EQ(prompts.Records()[0].flags, platform::kMbYesNo | platform::kMbDefButton2);
    EXPECT_EQ(Everything(), before);
  }
}

}  // namespace app::register_delete_questions_test
