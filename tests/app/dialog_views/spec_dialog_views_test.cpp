// The Qt views of the specification dialogs: what OK and 取消 hand to the
// logic objects, a refusal keeping the dialog open with the focus on its
// edit, and the fixed size with "确定" as the default button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/add_guige.h"
#include "app/dialogs/batch_change.h"
#include "app/dialogs/replace_choice.h"
#include "app/startup/sys_paras.h"
#include "app/ui/dialogs/spec_dialogs.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "tests/support/app_data_test.h"
#include "tests/app/ui/qt_test_support.h"
#include "ui_add_spec.h"
#include "ui_batch_change.h"
#include "ui_replace.h"

namespace app {
namespace spec_dialog_views_test {

// Drives each dialog as a user would: a test fills a logic object, builds the dialog on it, sets
// widgets, clicks a button, then reads the outcome from the logic object. Fields such as ModelName
// and SourceGuige are set before the dialog is built, because the title and edit text are checked
// right after construction. Only the add-specification tests need a database; the other two
// dialogs are tested on their logic objects alone.
QString Q(const char* text) { return QString::fromUtf8(text); }

// Works for any dialog whose Widgets() has btnYES and btnNO. Equal minimum and maximum sizes are
// what keep the window from being resized.
template <typename Dialog>
void ExpectFixedWithDefaultOk(Dialog& dialog) {
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  EXPECT_TRUE(dialog.Widgets().btnYES->isDefault());
  EXPECT_EQ(dialog.Widgets().btnYES->text(), Q("确定"));
  EXPECT_EQ(dialog.Widgets().btnNO->text(), Q("取消"));
}

// SysParas is shared by the whole program, so it is reset before and after each test; otherwise
// the table and standard set here would leak into later tests. ConsumeTable names the table the
// tests read back.
class AddSpecViewTest : public testing::AppDataTest {
 protected:
  void SetUp() override {
    AppDataTest::SetUp();
    CreateAndConnect();
    SysParas = TSysParas();
    SysParas.StandardID = "1";
    SysParas.ConsumeTable = "lxConsume";
  }
  void TearDown() override {
    SysParas = TSysParas();
    AppDataTest::TearDown();
  }
  platform::ScriptedPrompts prompts_;
};

TEST_F(AddSpecViewTest, CopyModeShowsCaptionAndSourceText) {
  TfrmAddGuige logic(*data_, prompts_);
  logic.ClassID = "10";
  logic.ModelName = "YJV";
  logic.SourceModelID = "3";
  logic.SourceGuige = "3×2.5";
  AddSpecDialog dialog(logic);
  EXPECT_EQ(dialog.windowTitle(), Q("复制规格  型号:YJV"));
  EXPECT_EQ(dialog.Widgets().edGuige->text(), Q("3×2.5"));
  ExpectFixedWithDefaultOk(dialog);
}

// One dialog takes both clicks: three spaces count as missing and give a single message, then "
// 3×4 " is stored without its outer spaces as "3×4".
TEST_F(AddSpecViewTest, RefusalKeepsItOpenAndOkStores) {
  TfrmAddGuige logic(*data_, prompts_);
  logic.ClassID = "10";
  logic.ModelName = "YJV";
  AddSpecDialog dialog(logic);
  EXPECT_EQ(dialog.windowTitle(), Q("新增规格  型号:YJV"));
  // The dialog must be shown first: an unshown one reports isVisible() as false, and the check
  // that a refusal keeps it open would fail.
  dialog.show();
  dialog.Widgets().edGuige->setText(Q("   "));
  dialog.Widgets().btnYES->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{TfrmAddGuige::kMissingText});
  EXPECT_FALSE(logic.SavedFlag);

  dialog.Widgets().edGuige->setText(Q(" 3×4 "));
  dialog.Widgets().btnYES->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(logic.SavedFlag);
  EXPECT_EQ(Value("select FGuige from lxConsume where FClassID=10"), "3×4");
}

TEST_F(AddSpecViewTest, CancelStoresNothing) {
  TfrmAddGuige logic(*data_, prompts_);
  logic.ClassID = "10";
  AddSpecDialog dialog(logic);
  dialog.show();
  dialog.Widgets().edGuige->setText(Q("x"));
  dialog.Widgets().btnNO->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(logic.SavedFlag);
  EXPECT_EQ(Count("lxConsume"), 0);
}

TEST(ReplaceViewTest, CheckedButtonOrNoneOrCancel) {
  // The loop number is both the index of the button to check and the code expected back, so 2
  // checks rbchengtoxing and expects 2. With 0 nothing is checked and OK gives kNoChoice. The
  // nullptr in the array keeps the indexes in step with the codes.
  for (int button = 0; button <= 3; ++button) {
    TfrmTihuan logic;
    ReplaceDialog dialog(logic);
    ExpectFixedWithDefaultOk(dialog);
    QRadioButton* buttons[] = {nullptr, dialog.Widgets().rbxingtocheng, dialog.Widgets().rbchengtoxing,
                               dialog.Widgets().rbtocheng};
    for (QRadioButton* radio : {buttons[1], buttons[2], buttons[3]}) EXPECT_FALSE(radio->isChecked());
    if (button != 0) buttons[button]->setChecked(true);
    dialog.show();
    dialog.Widgets().btnYES->click();
    EXPECT_EQ(logic.ChoiceCode, button == 0 ? kNoChoice : button);
  }
  TfrmTihuan logic;
  ReplaceDialog dialog(logic);
  // Checked before the reject, so kNoChoice shows that closing discards a choice already made.
  dialog.Widgets().rbtocheng->setChecked(true);
  dialog.show();
  dialog.reject();  // the close box
  EXPECT_EQ(logic.ChoiceCode, kNoChoice);
}

TEST(BatchChangeViewTest, RefusedValueKeepsItOpenThenOk) {
  platform::ScriptedPrompts prompts;
  TfrmPiliang logic(prompts);
  BatchChangeDialog dialog(logic);
  ExpectFixedWithDefaultOk(dialog);
  dialog.show();
  dialog.Widgets().rblr->setChecked(true);
  // A comma is not taken as a decimal point. The refused value leaves ChoiceCode at kNoChoice
  // although rblr is checked.
  dialog.Widgets().edValue->setText(Q("1,5"));
  dialog.Widgets().btnYES->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(prompts.Messages(), std::vector<std::string>{TfrmPiliang::kNotANumber});
  EXPECT_EQ(logic.ChoiceCode, kNoChoice);

  // The minus sign is accepted and the outer spaces are dropped; the value is handed over as text,
  // "-2.5", with code 2 for rblr.
  dialog.Widgets().edValue->setText(Q(" -2.5 "));
  dialog.Widgets().btnYES->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(logic.ChoiceCode, 2);
  EXPECT_EQ(logic.ChoiceValue, "-2.5");
}

TEST(BatchChangeViewTest, CancelGivesEight) {
  platform::ScriptedPrompts prompts;
  TfrmPiliang logic(prompts);
  BatchChangeDialog dialog(logic);
  dialog.show();
  // A button and a number are both set, so kNoChoice can't come from an empty form.
  dialog.Widgets().rbgdcb->setChecked(true);
  dialog.Widgets().edValue->setText(Q("3"));
  dialog.Widgets().btnNO->click();
  EXPECT_EQ(logic.ChoiceCode, kNoChoice);
}

}  // namespace spec_dialog_views_test
}  // namespace app
