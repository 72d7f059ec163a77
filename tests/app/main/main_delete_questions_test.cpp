// Questions of the main window whose 是 deletes data or overwrites it in
// every row: 否 is their default button, so a reflex Enter keeps the data;
// answered 否, nothing changes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/main/bulk_updates.h"
#include "tests/app/main/main_fixture.h"

namespace app::main_delete_questions_test {

class DestructiveQuestionsTest : public main_fixture::MainLogicTest {};

TEST_F(DestructiveQuestionsTest, DefaultToNoAndChangeNothingOnNo) {
  struct Case {
    const char* node;
    std::function<void(MainWindowLogic&, platform::Prompts&)> run;
    const char* question;
  };
  const Case cases[] = {
      {"电力电缆", [](MainWindowLogic& m, platform::Prompts&) { m.sbdeleteClick(); }, "确实要删除电缆分类【电力电缆】吗？"},
      {"VV", [](MainWindowLogic& m, platform::Prompts&) { m.sbdeleteClick(); }, "确实要删除电缆型号【VV】吗？"},
      {"YJV",
       [](MainWindowLogic& m, platform::Prompts&) {
         m.advgrid.SetCurrent(4, 2);
         m.sbdeleteGuigeClick();
       },
       "确实要删除产品【YJV 3×4】吗？"},
      {"YJV", [](MainWindowLogic& m, platform::Prompts&) { m.sbdeleteallClick(); }, "确实要删除型号【YJV】下的所有产品吗？"},
      {"YJV",
       [](MainWindowLogic& m, platform::Prompts& prompts) {
         BulkContext context{m.advgrid, frmData(), prompts};
         N11Click(context);
       },
       "将表格中所有产品的【固定成本】设置为【300】吗？"},
  };
  const std::string everything =
      "select FModelID,FClassID,FGuige,Fgudingchengben,Flirun,Fjiagongfei,FBOM1,FBOM2 from lxConsume order by FModelID";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    prompts_.QueueAnswer(platform::kIdNo);  // VV has no composition: not set up now
    Choose(c.node);
    const auto specs = Rows(everything);
    const auto classes = Rows("select FClassID,FName from lxproductclass order by FClassID");
    prompts_.Reset();
    prompts_.QueueAnswer(platform::kIdNo);
    c.run(*logic_, prompts_);
    ASSERT_EQ(prompts_.Records().size(), 1U);
    EXPECT_EQ(prompts_.Records()[0].text, c.question);
    EXPECT_EQ(prompts_.Records()[0].flags, platform::kMbYesNo | platform::kMbDefButton2);
    EXPECT_EQ(Rows(everything), specs);
    EXPECT_EQ(Rows("select FClassID,FName from lxproductclass order by FClassID"), classes);
  }
}

}  // namespace app::main_delete_questions_test
