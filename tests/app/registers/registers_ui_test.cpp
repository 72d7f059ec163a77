// The registers' Qt forms offscreen on a real database: each editor's .ui
// holds one control per column of its table, named after it, on the page
// of its field; Enter moves the focus everywhere and never saves; a
// refusal brings the field's page to front; the price grid logs a price
// confirmed unchanged; each register opens from its main-window control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "app/startup/data_location.h"
#include "app/ui/main/main_window.h"
#include "app/ui/registers/register_views.h"
#include "app/ui/registers/register_windows.h"
#include "app/ui/startup/error_report.h"
#include "platform/ui/qt/grid_table_model.h"
#include "platform/ui/qt/grid_view.h"
#include "platform/ui/qt/qt_text.h"
#include "tests/app/registers/registers_fixture.h"
#include "tests/app/ui/qt_test_support.h"
#include "ui_main_window.h"
#include "ui_material.h"

namespace app::registers_ui_test {

using qt_test_support::OnDialog;

class RegistersUiTest : public registers_fixture::RegistersTest {
 protected:
  void SetUp() override {
    RegistersTest::SetUp();
    SetErrorPrompts(&prompts);
    Exec("insert into picuslink(FItemID,fparentid,fname,fhide,findex) values(1,0,'甲类',0,1)");
    Exec("insert into piperlink(FItemID,fparentid,fname,fhide,findex) values(1,0,'朋友',0,1)");
  }
  void TearDown() override {
    SetErrorPrompts(nullptr);
    RegistersTest::TearDown();
  }
};

TEST_F(RegistersUiTest, EditorsHoldOneControlPerColumnOnItsPage) {
  for (RegisterKind kind : {RegisterKind::Customers, RegisterKind::Contacts}) {
    const RegisterConfig& config = RegisterConfigOf(kind);
    SCOPED_TRACE(config.editor);
    TfrmModRecord form(kind);
    form.EditParentID = "1";
    RecordEditorDialog dialog(form, prompts);
    EXPECT_EQ(dialog.objectName().toStdString(), config.editor);
    auto* pages = dialog.findChild<QTabWidget*>("pc");
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->count(), static_cast<int>(config.pages.size()));
    for (int page = 0; page < pages->count(); ++page) {
      EXPECT_EQ(platform::ToUtf8(pages->tabText(page)), config.pages[static_cast<size_t>(page)]);
    }
    int controls = 0;
    for (QWidget* child : pages->findChildren<QWidget*>()) {
      // A combo box's own line edit is part of the combo box.
      const bool edit =
          qobject_cast<QLineEdit*>(child) != nullptr && qobject_cast<QComboBox*>(child->parent()) == nullptr;
      controls += edit || qobject_cast<QComboBox*>(child) != nullptr || qobject_cast<QPlainTextEdit*>(child) != nullptr;
    }
    EXPECT_EQ(controls, static_cast<int>(config.fields.size()));
    for (const RecordField& field : config.fields) {
      SCOPED_TRACE(field.column);
      QWidget* control = dialog.Control(field.column);
      ASSERT_NE(control, nullptr);
      switch (field.control) {
        case FieldControl::Edit: EXPECT_NE(qobject_cast<QLineEdit*>(control), nullptr); break;
        case FieldControl::Combo: EXPECT_NE(qobject_cast<QComboBox*>(control), nullptr); break;
        case FieldControl::Memo: EXPECT_NE(qobject_cast<QPlainTextEdit*>(control), nullptr); break;
      }
      EXPECT_TRUE(pages->widget(field.page)->isAncestorOf(control));
      auto* label = dialog.findChild<QLabel*>(QString("l") + field.column);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(platform::ToUtf8(label->text()), field.label);
      for (size_t i = 0; i < field.items.size(); ++i) {
        EXPECT_EQ(platform::ToUtf8(qobject_cast<QComboBox*>(control)->itemText(static_cast<int>(i))), field.items[i]);
      }
    }
  }
}

TEST_F(RegistersUiTest, EnterMovesTheFocusAndNeverSaves) {
  TfrmModLinker form;
  form.EditParentID = "1";
  RecordEditorDialog dialog(form, prompts);
  dialog.show();
  QApplication::processEvents();
  auto* name = qobject_cast<QLineEdit*>(dialog.Control("fname"));
  ASSERT_TRUE(name->hasFocus());
  name->setText("王五");
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_FALSE(name->hasFocus());
  EXPECT_TRUE(dialog.Control("fsex")->isAncestorOf(QApplication::focusWidget()) ||
              dialog.Control("fsex") == QApplication::focusWidget());
  auto* pages = dialog.findChild<QTabWidget*>("pc");
  pages->setCurrentIndex(3);
  auto* memo = qobject_cast<QPlainTextEdit*>(dialog.Control("fmemo"));
  memo->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(memo->hasFocus());
  QTest::keyClicks(memo, "ab");
  QTest::keyClick(memo, Qt::Key_Return);
  QTest::keyClick(memo, Qt::Key_Enter);
  EXPECT_EQ(memo->toPlainText(), "ab");
  EXPECT_FALSE(memo->hasFocus());
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(Count("piperlink"), 1);
}

TEST_F(RegistersUiTest, OverLongTextBringsItsPageToFront) {
  TfrmModCustomer form;
  form.EditParentID = "1";
  RecordEditorDialog dialog(form, prompts);
  dialog.show();
  QApplication::processEvents();
  qobject_cast<QLineEdit*>(dialog.Control("fname"))->setText("甲公司");
  qobject_cast<QLineEdit*>(dialog.Control("fhttp"))->setText(QString(101, 'w'));
  dialog.findChild<QPushButton*>("btnSave")->click();
  QApplication::processEvents();
  EXPECT_EQ(prompts.Messages(), std::vector<std::string>{"【网址】过长，最多可输入100个字节。"});
  EXPECT_EQ(dialog.findChild<QTabWidget*>("pc")->currentIndex(), 1);
  EXPECT_TRUE(dialog.Control("fhttp")->hasFocus());
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(Count("picuslink"), 1);
}

TEST_F(RegistersUiTest, PriceConfirmedUnchangedIsLoggedThroughTheView) {
  AddMaterial(1, 0, "铜材", 1);
  AddMaterial(2, 1, "铜", 1);
  Exec("update lxmaterial set FPrice=10.5 where FItemID=2");
  registers_fixture::ScriptDialogs dialogs;
  MaterialWindow window(dialogs, prompts);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
  window.ShowOrRaise();
  QApplication::processEvents();
  window.Widgets().tvmaterial->setCurrentItem(window.Widgets().tvmaterial->topLevelItem(0));
  QApplication::processEvents();
  QTableView* table = window.Grid()->Table();
  const QModelIndex price = window.Grid()->TableModel()->IndexOf(TfrmMaterial::kPriceCol, 1);
  ASSERT_EQ(price.data().toString(), "10.5");
  table->setCurrentIndex(price);
  table->edit(price);
  QApplication::processEvents();
  auto* editor = table->findChild<QLineEdit*>("gridNumberEditor");
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(Rows("select foldprice,fnewprice from lxchangeprice"),
            (std::vector<std::vector<std::string>>{{"10.5", "10.5"}}));
}

TEST_F(RegistersUiTest, RegisterFrameMeetsTheScreensRightEdge) {
  registers_fixture::ScriptDialogs dialogs;
  MaterialWindow window(dialogs, prompts);
  // Small enough for the test's screen.
  window.setMinimumSize(0, 0);
  window.resize(400, 300);
  window.ShowOrRaise();
  QApplication::processEvents();
  const QRect area = QGuiApplication::primaryScreen()->geometry();
  const QRect frame = window.frameGeometry();
  EXPECT_EQ(frame.right(), area.right());
  EXPECT_EQ(frame.bottom(), area.bottom() - TfrmMaterial::kBottomGap);
}

TEST_F(RegistersUiTest, EachRegisterOpensFromItsMainWindowControl) {
  AddMaterial(1, 0, "铜材", 1);
  SetDataFolder(PathOf(""));
  TfrmMain window(prompts);
  ASSERT_TRUE(window.Created());
  qt_test_support::ShowAsStarted(window);
  Ui::TfrmMain& ui = window.Widgets();
  for (QWidget* control : std::initializer_list<QWidget*>{ui.sbmatprice, ui.pPrice, ui.sbchangeprice}) {
    EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
  }
  EXPECT_TRUE(ui.ncustomer->isEnabled());
  EXPECT_TRUE(ui.nlinker->isEnabled());

  ui.sbmatprice->click();
  QApplication::processEvents();
  const auto materials = window.findChildren<MaterialWindow*>();
  ASSERT_EQ(materials.size(), 1);
  EXPECT_TRUE(materials.front()->isVisible());
  EXPECT_EQ(materials.front()->Widgets().tvmaterial->topLevelItemCount(), 1);
  ui.pPrice->click();  // raised, not made again
  EXPECT_EQ(window.findChildren<MaterialWindow*>().size(), 1);
  // A restore reads the register's classes again.
  AddMaterial(2, 0, "塑料", 2);
  window.Form().ReloadAfterRestore();
  EXPECT_EQ(materials.front()->Widgets().tvmaterial->topLevelItemCount(), 2);

  OnDialog<PriceLogDialog>([](PriceLogDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("原材料价格变更记录表"));
  });
  ui.sbchangeprice->click();
  OnDialog<RegisterDialog>([](RegisterDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("客户资料"));
    EXPECT_EQ(dialog.objectName(), "TfrmCustomer");
    EXPECT_EQ(dialog.findChild<QTreeWidget*>("tvcustomer")->topLevelItemCount(), 1);
  });
  ui.ncustomer->trigger();
  OnDialog<RegisterDialog>([](RegisterDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("联系人资料"));
    EXPECT_NE(dialog.findChild<QPushButton*>("sbAddLinker"), nullptr);
  });
  ui.nlinker->trigger();
  EXPECT_EQ(prompts.Messages(), std::vector<std::string>{});
}

}  // namespace app::registers_ui_test
