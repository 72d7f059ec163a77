// The registers' Qt forms offscreen on a real database: each editor's .ui
// holds one control per column of its table, named after it, on the page
// of its field; Enter moves the focus everywhere and never saves; a
// refusal (an over-long or unsavable text too) brings the field's page to
// front with the focus on it; the price grid logs a price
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
#include "app/ui/common/error_report.h"
#include "app/ui/main/main_window.h"
#include "app/ui/registers/register_views.h"
#include "app/ui/registers/register_windows.h"
#include "platform/ui/qt/grid_table_model.h"
#include "platform/ui/qt/grid_view.h"
#include "platform/ui/qt/qt_text.h"
#include "tests/app/registers/registers_fixture.h"
#include "tests/app/ui/qt_test_support.h"
#include "tests/app/ui/quick_typing.h"
#include "ui_main_window.h"
#include "ui_material.h"

namespace app::registers_ui_test {

using qt_test_support::OnDialog;

// Drives the register forms and the main window with simulated keys and clicks, then reads back
// widget state, table rows and recorded messages. The editor tests build a form object first, set
// its EditParentID, and wrap a dialog around it; the grid tests open a MaterialWindow and pick a
// class in its tree before they touch a row. Focus and page changes arrive through the event loop,
// so processEvents runs between an action and its check. The shared prompts object gathers the
// messages, and SetUp routes error reports into it for the length of a test.
class RegistersUiTest : public registers_fixture::RegistersTest {
 protected:
  void SetUp() override {
    RegistersTest::SetUp();
    SetErrorPrompts(&prompts);
    // One class row per table, with id 1: the editors below name it as their parent through
    // EditParentID. It is also why a later count of 1 means that nothing was saved.
    Exec("insert into picuslink(FItemID,fparentid,fname,fhide,findex) values(1,0,'甲类',0,1)");
    Exec("insert into piperlink(FItemID,fparentid,fname,fhide,findex) values(1,0,'朋友',0,1)");
  }
  void TearDown() override {
    // Taken back before the fixture goes away, as the error reporting would otherwise keep a
    // pointer to a destroyed object.
    SetErrorPrompts(nullptr);
    RegistersTest::TearDown();
  }
};

// Compares the register's configuration with the built dialog in both directions: the control
// count catches a control without a column, the lookup by name a column without a control.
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
    // Must stop the test on a mismatch, because the loop below uses the tab index to index
    // config.pages.
    ASSERT_EQ(pages->count(), static_cast<int>(config.pages.size()));
    for (int page = 0; page < pages->count(); ++page) {
      EXPECT_EQ(platform::ToUtf8(pages->tabText(page)), config.pages[static_cast<size_t>(page)]);
    }
    int controls = 0;
    for (QWidget* child : pages->findChildren<QWidget*>()) {
      // A combo box's own line edit is part of the combo box.
      const bool edit =
          qobject_cast<QLineEdit*>(child) != nullptr && qobject_cast<QComboBox*>(child->parent()) == nullptr;
      // Adds 1 at most per widget, since the bool is the result of the whole chain of tests.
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
      // isAncestorOf holds at any depth, so a control may sit inside further containers as long as
      // they are on the field's page.
      EXPECT_TRUE(pages->widget(field.page)->isAncestorOf(control));
      // The label is found by its name, an l in front of the column: lfname for fname.
      auto* label = dialog.findChild<QLabel*>(QString("l") + field.column);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(platform::ToUtf8(label->text()), field.label);
      // Only a combo box may have items, since the cast is used without a null check. Fields with
      // no items skip the loop.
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
  // The dialog gets its focus only once the show events have been handled, so the check below
  // needs this.
  QApplication::processEvents();
  auto* name = qobject_cast<QLineEdit*>(dialog.Control("fname"));
  ASSERT_TRUE(name->hasFocus());
  name->setText("王五");
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_FALSE(name->hasFocus());
  // An editable combo box hands the focus to its inner line edit, so both the box itself and a
  // child of it count as having moved to fsex.
  EXPECT_TRUE(dialog.Control("fsex")->isAncestorOf(QApplication::focusWidget()) ||
              dialog.Control("fsex") == QApplication::focusWidget());
  auto* pages = dialog.findChild<QTabWidget*>("pc");
  // A widget on a hidden tab page cannot take the focus, so the memo's page has to come to front
  // first.
  pages->setCurrentIndex(3);
  auto* memo = qobject_cast<QPlainTextEdit*>(dialog.Control("fmemo"));
  memo->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(memo->hasFocus());
  QTest::keyClicks(memo, "ab");
  // Return and the keypad's Enter are separate key codes, so both are tried. The second goes
  // straight to the memo although the focus has left it, and must not add a line break either: the
  // text stays "ab".
  QTest::keyClick(memo, Qt::Key_Return);
  QTest::keyClick(memo, Qt::Key_Enter);
  EXPECT_EQ(memo->toPlainText(), "ab");
  EXPECT_FALSE(memo->hasFocus());
  EXPECT_TRUE(dialog.isVisible());
  // Only the class row from SetUp is there, so no contact was written although a name had been
  // typed.
  EXPECT_EQ(Count("piperlink"), 1);
}

TEST_F(RegistersUiTest, OverLongTextBringsItsPageToFront) {
  TfrmModCustomer form;
  form.EditParentID = "1";
  RecordEditorDialog dialog(form, prompts);
  dialog.show();
  QApplication::processEvents();
  // With a name filled in, the web address is the only field left to refuse, which is why exactly
  // one message is expected.
  qobject_cast<QLineEdit*>(dialog.Control("fname"))->setText("甲公司");
  // 101 one-byte letters, one more than the 100 bytes the message allows.
  qobject_cast<QLineEdit*>(dialog.Control("fhttp"))->setText(QString(101, 'w'));
  dialog.findChild<QPushButton*>("btnSave")->click();
  QApplication::processEvents();
  EXPECT_EQ(prompts.Messages(), std::vector<std::string>{"【网址】过长，最多可输入100个字节。"});
  // Page 1 holds fhttp. The page has to change before the focus does, as a field on a hidden page
  // could not take it.
  EXPECT_EQ(dialog.findChild<QTabWidget*>("pc")->currentIndex(), 1);
  EXPECT_TRUE(dialog.Control("fhttp")->hasFocus());
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(Count("picuslink"), 1);
}

// A text the code page cannot hold, typed into a field of an editor: the
// error names the field, nothing is written, the focus lands on that field
// (on its page) once the box is answered.
TEST_F(RegistersUiTest, UnsavableTextTakesTheFocusToItsField) {
  // The class that the material editor gets as its parent, id 1.
  AddMaterial(1, 0, "铜材", 1);
  struct Case {
    const char* editor;  // customer, contact or material
    const char* control;
    const char* text;
    const char* message;
    int page;
  };
  // The message names just the first character that cannot be saved: 한국.kr holds two of them, and
  // only 한 is expected. The last number is the tab index, counted from 0, and is checked only in a
  // dialog with tabs.
  const Case cases[] = {
      {"customer", "fname", "甲公司😀", "【客户名称】中含有无法保存的字符：😀", 0},
      {"customer", "fhttp", "한국.kr", "【网址】中含有无法保存的字符：한", 1},
      {"contact", "fmemo", "注意😀", "【注释】中含有无法保存的字符：😀", 3},
      {"material", "edEngName", "copper 한", "【英文名称】中含有无法保存的字符：한", 0},
      {"material", "edModel", "铜😀", "【材料简称】中含有无法保存的字符：😀", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.editor) + " " + c.control);
    prompts.Reset();
    const std::string editor = c.editor;
    const std::string table = editor == "material" ? "lxmaterial" : editor == "customer" ? "picuslink" : "piperlink";
    // Counted afresh in each case, so the check at the end does not depend on how many rows a
    // table starts with.
    const int rows = Count(table);
    // Declared ahead of the dialog, which is built on one of them, so that the dialog is destroyed
    // first.
    TfrmModCustomer customer;
    TfrmModLinker contact;
    TfrmAddMaterial material;
    std::unique_ptr<QDialog> dialog;
    if (editor == "material") {
      material.EditParentID = "1";
      dialog = std::make_unique<MaterialEditorDialog>(material, prompts);
      // Model and price are filled in so that only the field under test gives a reason to refuse.
      // The edModel case writes over the first of them.
      dialog->findChild<QLineEdit*>("edModel")->setText("铜");
      dialog->findChild<QLineEdit*>("edPrice")->setText("5");
    } else {
      // The cast on one arm gives the conditional a common base type; the two form classes do not
      // convert to each other.
      TfrmModRecord& form = editor == "customer" ? static_cast<TfrmModRecord&>(customer) : contact;
      form.EditParentID = "1";
      dialog = std::make_unique<RecordEditorDialog>(form, prompts);
      qobject_cast<QLineEdit*>(dialog->findChild<QWidget*>("fname"))->setText("甲");
    }
    dialog->show();
    QApplication::processEvents();
    QWidget* field = dialog->findChild<QWidget*>(c.control);
    ASSERT_NE(field, nullptr);
    // At most one of the two casts succeeds, so the text is set once, by the call that fits the
    // control.
    if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->setText(QString::fromUtf8(c.text));
    if (auto* memo = qobject_cast<QPlainTextEdit*>(field)) memo->setPlainText(QString::fromUtf8(c.text));
    // The button takes the focus as a click with the mouse would.
    QPushButton* save = dialog->findChild<QPushButton*>(editor == "material" ? "btnYES" : "btnSave");
    // click() does not move the focus by itself. Without this line the focus check below could
    // pass for a field that had never lost it.
    save->setFocus();
    save->click();
    QApplication::processEvents();
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{c.message});
    EXPECT_TRUE(field->hasFocus());
    if (auto* pages = dialog->findChild<QTabWidget*>("pc")) {
      EXPECT_EQ(pages->currentIndex(), c.page);
    }
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(Count(table), rows);
  }
}

// Opens the price cell's editor and confirms it without typing. The log must then hold one row
// with 10.5 as both the old and the new price.
TEST_F(RegistersUiTest, PriceConfirmedUnchangedIsLoggedThroughTheView) {
  AddMaterial(1, 0, "铜材", 1);
  AddMaterial(2, 1, "铜", 1);
  Exec("update lxmaterial set FPrice=10.5 where FItemID=2");
  registers_fixture::ScriptDialogs dialogs;
  MaterialWindow window(dialogs, prompts);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
  window.ShowOrRaise();
  QApplication::processEvents();
  // Selecting the class fills the grid with its materials; before that there is no price cell to
  // look up.
  window.Widgets().tvmaterial->setCurrentItem(window.Widgets().tvmaterial->topLevelItem(0));
  QApplication::processEvents();
  QTableView* table = window.Grid()->Table();
  // Row 1 is the first material in the grid, here the only one.
  const QModelIndex price = window.Grid()->TableModel()->IndexOf(TfrmMaterial::kPriceCol, 1);
  ASSERT_EQ(price.data().toString(), "10.5");
  table->setCurrentIndex(price);
  table->edit(price);
  QApplication::processEvents();
  // The cell editor exists only while the cell is being edited, so it is looked up after edit()
  // and the event loop.
  auto* editor = table->findChild<QLineEdit*>("gridNumberEditor");
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(Rows("select foldprice,fnewprice from lxchangeprice"),
            (std::vector<std::vector<std::string>>{{"10.5", "10.5"}}));
}

// A price typed right after a click or a double-click on its cell goes
// into that material, though the row below starts with the first key; the
// log says so. The editor dialog, whose name field took such keys, never
// opens for the price cell; it opens for the name.
TEST_F(RegistersUiTest, KeysRightAfterAClickOrADoubleClickEditThatPrice) {
  AddMaterial(1, 0, "塑料", 1);
  AddMaterial(2, 1, "PVC", 1);
  AddMaterial(3, 1, "PE", 2);
  Exec("update lxmaterial set FPrice=18,FUnit='公斤' where FItemID=3");
  registers_fixture::ScriptDialogs dialogs;
  // Acts out what stray keys in the dialog would do: they are added to the name and saved. A
  // dialog opened by mistake would thus show up in the table as well as in the shown count.
  dialogs.onMaterial = [this](TfrmAddMaterial& editor) {
    editor.edModel += "9.8";
    editor.btnYESClick(prompts);
  };
  MaterialWindow window(dialogs, prompts);
  window.ShowOrRaise();
  for (const quick_typing::Reach reach : {quick_typing::Reach::Click, quick_typing::Reach::DoubleClick}) {
    SCOPED_TRACE(reach == quick_typing::Reach::Click ? "click" : "double-click");
    // Puts back the starting price and empties the log, as the round before leaves 9.8 and one log
    // row behind.
    Exec("update lxmaterial set FPrice=12.5,FUnit='公斤' where FItemID=2");
    Exec("delete from lxchangeprice");
    // The price was changed by SQL behind the window's back, so the window has to read it again.
    window.Reload();
    QApplication::processEvents();
    window.Widgets().tvmaterial->setCurrentItem(window.Widgets().tvmaterial->topLevelItem(0));
    QApplication::processEvents();
    const QModelIndex price = window.Grid()->TableModel()->IndexOf(TfrmMaterial::kPriceCol, 1);
    ASSERT_EQ(price.data().toString(), "12.5");
    quick_typing::ClickCellAndType(*window.Grid()->Table(), price, "9.8", reach);
    EXPECT_EQ(dialogs.shown, 0);
    // Both rows are compared: 9.8 has to land in PVC, while PE keeps its 18.
    EXPECT_EQ(Rows("select FItemID,FName,FPrice from lxmaterial where FParentID<>0 order by FItemID"),
              (std::vector<std::vector<std::string>>{{"2", "PVC", "9.8"}, {"3", "PE", "18"}}));
    EXPECT_EQ(Rows("select fmatname,foldprice,fnewprice from lxchangeprice"),
              (std::vector<std::vector<std::string>>{{"PVC", "12.5", "9.8"}}));
  }
  QTableView& table = *window.Grid()->Table();
  // The second material's name cell, as a point in the viewport's coordinates, which is where the
  // mouse events go.
  const QPoint name = table.visualRect(window.Grid()->TableModel()->IndexOf(TfrmMaterial::kNameCol, 2)).center();
  QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, name);
  quick_typing::DoubleClickAfterClick(table, name);
  // The count runs over the whole test, so 1 means that neither round above opened the dialog.
  EXPECT_EQ(dialogs.shown, 1);
}

TEST_F(RegistersUiTest, RegisterFrameMeetsTheScreensRightEdge) {
  registers_fixture::ScriptDialogs dialogs;
  MaterialWindow window(dialogs, prompts);
  // Small enough for the test's screen.
  window.setMinimumSize(0, 0);
  // The minimum size is lifted first, since Qt would otherwise hold the window at that minimum.
  window.resize(400, 300);
  window.ShowOrRaise();
  QApplication::processEvents();
  // The whole screen, not just the part that a task bar leaves free.
  const QRect area = QGuiApplication::primaryScreen()->geometry();
  const QRect frame = window.frameGeometry();
  // QRect's right() is left + width - 1, the last pixel inside, on both sides of the comparison:
  // 799 on a screen 800 wide starting at 0.
  EXPECT_EQ(frame.right(), area.right());
  EXPECT_EQ(frame.bottom(), area.bottom() - TfrmMaterial::kBottomGap);
}

TEST_F(RegistersUiTest, EachRegisterOpensFromItsMainWindowControl) {
  AddMaterial(1, 0, "铜材", 1);
  // Set before the main window is built, so that it starts on the test's own database.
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
  // Stops the test if there is no window, as front() is used on the list below.
  ASSERT_EQ(materials.size(), 1);
  EXPECT_TRUE(materials.front()->isVisible());
  EXPECT_EQ(materials.front()->Widgets().tvmaterial->topLevelItemCount(), 1);
  ui.pPrice->click();  // raised, not made again
  EXPECT_EQ(window.findChildren<MaterialWindow*>().size(), 1);
  // A restore reads the register's classes again.
  AddMaterial(2, 0, "塑料", 2);
  // The second class went straight into the table, so the tree can only go from 1 to 2 by reading
  // it again.
  window.Form().ReloadAfterRestore();
  EXPECT_EQ(materials.front()->Widgets().tvmaterial->topLevelItemCount(), 2);

  // Each handler is set before its control is used; afterwards would be too late for a dialog that
  // holds up the click until it closes.
  OnDialog<PriceLogDialog>([](PriceLogDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("原材料价格变更记录表"));
  });
  ui.sbchangeprice->click();
  OnDialog<RegisterDialog>([](RegisterDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("客户资料"));
    EXPECT_EQ(dialog.objectName(), "TfrmCustomer");
    // The single class row that SetUp put into picuslink.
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
