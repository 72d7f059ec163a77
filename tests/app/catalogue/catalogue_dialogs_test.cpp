// The catalogue's Qt dialogs offscreen on a real database: Enter confirms
// the class dialog, a refusal (an unsavable name too) keeps it open with the
// focus on the name, the
// model dialog shows the edited model's class, and the composition grid's
// editors and the picker's double-click reach the form; each dialog opens
// from its main-window control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "app/catalogue/catalogue_commands.h"
#include "app/startup/data_location.h"
#include "app/ui/catalogue/class_dialogs.h"
#include "app/ui/catalogue/composition_dialogs.h"
#include "app/ui/common/error_report.h"
#include "app/ui/main/main_window.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "platform/ui/qt/grid_view.h"
#include "tests/app/helpers/helpers_fixture.h"
#include "tests/app/ui/qt_test_support.h"
#include "ui_add_class.h"
#include "ui_add_model.h"
#include "ui_main_window.h"
#include "ui_model_structure.h"

namespace app::catalogue_dialogs_test {

using qt_test_support::OnDialog;

// Each test builds a form object, which holds the fields and the saving rules, puts a Qt dialog
// over it and drives the widgets. Results are then read from three places: the dialog's state, the
// form, and the database of the base fixture. The messages go to the scripted prompts, so a
// refusal can be compared as text without a message box waiting for a user.
class CatalogueDialogsTest : public helpers_fixture::HelpersTest {
 protected:
  void SetUp() override {
    HelpersTest::SetUp();
    SetErrorPrompts(&prompts);
  }
  void TearDown() override {
    // The registered pointer leads into this fixture, so it is withdrawn before the member is
    // destroyed at the end of the test.
    SetErrorPrompts(nullptr);
    HelpersTest::TearDown();
  }
  platform::ScriptedPrompts prompts;
};

TEST_F(CatalogueDialogsTest, EnterInTheNameConfirms) {
  TfrmAddClass form(ClassKind::Material);
  AddClassDialog dialog(form, prompts);
  dialog.show();
  QApplication::processEvents();
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("原材料分类 - 新增"));
  // Return typed in the line edit confirms only because this button is the dialog's default.
  EXPECT_TRUE(dialog.Widgets().btnYES->isDefault());
  QLineEdit* name = dialog.Widgets().edClass;
  name->setFocus();
  QTest::keyClick(name, Qt::Key_Return);  // empty: refused, still open
  QApplication::processEvents();
  EXPECT_EQ(prompts.Messages(), std::vector<std::string>{"必须输入【分类名称】！"});
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(form.SavedFlag);
  EXPECT_EQ(QApplication::focusWidget(), name);
  name->insert(QString::fromUtf8("导体"));
  QTest::keyClick(name, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(form.SavedFlag);
  // The table starts empty, so the first class stored gets identifier 1.
  EXPECT_EQ(Value("select FName from lxmaterial where FItemID=1"), "导体");
}

TEST_F(CatalogueDialogsTest, CancelStoresNothing) {
  TfrmAddClass form;
  AddClassDialog dialog(form, prompts);
  dialog.show();
  dialog.Widgets().edClass->setText("x");
  dialog.Widgets().btnNO->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(form.SavedFlag);
  EXPECT_EQ(Count("lxproductclass"), 0);
}

// A name the code page cannot hold: refused naming the field, nothing
// written, the dialog open with the focus back on the name.
TEST_F(CatalogueDialogsTest, UnsavableNameKeepsTheFocusOnTheName) {
  // This row gives the model dialog a class to select, and its identifier 1 is the EditParentID
  // set below.
  AddProductClass(1, 0, "电力电缆", 1);
  struct Case {
    const char* dialog;  // a class kind's dialog or the model dialog
    ClassKind kind;
    const char* table;
    const char* text;
    const char* message;
  };
  // The message names the first character that cannot be stored, not all of them: 한국 is reported
  // as 한. The emoji is reported whole although it takes two UTF-16 units in a QString.
  const Case cases[] = {
      {"class", ClassKind::Cable, "lxproductclass", "电缆😀", "【分类名称】中含有无法保存的字符：😀"},
      {"class", ClassKind::Material, "lxmaterial", "한국", "【分类名称】中含有无法保存的字符：한"},
      {"model", ClassKind::Cable, "lxproductclass", "YJV한", "【电缆型号】中含有无法保存的字符：한"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dialog) + " " + c.text);
    // Messages accumulate in the fixture's prompts, so without the reset the second case would
    // also see the first one's refusal.
    prompts.Reset();
    const int rows = Count(c.table);
    // Both forms are declared before the dialog pointer. Locals are destroyed in reverse order, so
    // the dialog goes first and never outlives the form it was built on.
    TfrmAddClass class_form(c.kind);
    TfrmAddModel model_form;
    model_form.EditParentID = "1";
    std::unique_ptr<QDialog> dialog;
    QLineEdit* name = nullptr;
    QPushButton* yes = nullptr;
    if (std::string(c.dialog) == "class") {
      auto* shown = new AddClassDialog(class_form, prompts);
      dialog.reset(shown);
      name = shown->Widgets().edClass;
      yes = shown->Widgets().btnYES;
    } else {
      auto* shown = new AddModelDialog(model_form, prompts);
      dialog.reset(shown);
      name = shown->Widgets().edModel;
      yes = shown->Widgets().btnYES;
      // A model needs a class, so one is selected here; otherwise the missing class would be a
      // second reason for a refusal.
      QTreeWidget* tree = shown->Widgets().tvproduct;
      tree->setCurrentItem(tree->topLevelItem(0));
    }
    dialog->show();
    QApplication::processEvents();
    name->setText(QString::fromUtf8(c.text));
    // The focus is put on the button first, so finding it on the name afterwards proves that the
    // refusal moved it there.
    yes->setFocus();
    yes->click();
    QApplication::processEvents();
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{c.message});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), name);
    EXPECT_EQ(Count(c.table), rows);
  }
}

// Opening an edited model must select the class given by EditParentID, here the second one. Saving
// with another class selected must then move the model.
TEST_F(CatalogueDialogsTest, ModelDialogShowsTheEditedModelsClass) {
  AddProductClass(1, 0, "电力电缆", 1);
  AddProductClass(2, 0, "控制电缆", 2);
  AddProductClass(3, 2, "KVV", 1);
  TfrmAddModel form;
  form.AddFlag = false;
  form.EditID = "3";
  form.EditParentID = "2";
  form.EditName = "KVV";
  AddModelDialog dialog(form, prompts);
  dialog.show();
  QApplication::processEvents();
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("电缆型号 - 编辑"));
  EXPECT_EQ(dialog.Widgets().edModel->text(), "KVV");
  QTreeWidget* tree = dialog.Widgets().tvproduct;
  ASSERT_NE(tree->currentItem(), nullptr);
  EXPECT_EQ(tree->currentItem()->text(0), QString::fromUtf8("控制电缆"));
  // The first top-level item is class 1, so the save changes the parent of row 3 from 2 to 1.
  tree->setCurrentItem(tree->topLevelItem(0));
  dialog.Widgets().btnYES->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Value("select FParentID from lxproductclass where FClassID=3"), "1");
}

TEST_F(CatalogueDialogsTest, CompositionEditorsAndPicker) {
  AddProductClass(1, 0, "电力电缆", 1);
  AddProductClass(2, 1, "YJV", 1);
  AddMaterial(1, 0, "导体", 1);
  AddMaterial(2, 1, "铜", 1);
  TfrmModelStructure form;
  form.ModelID = "2";
  form.ModelName = "YJV";
  ModelStructureDialog dialog(form, prompts);
  dialog.show();
  QApplication::processEvents();
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("设置型号的原材料构成 - YJV"));
  // A double-click in the picker adds the material.
  form.picker.advgrid_material.DoubleClick(3, 1);
  // Row 0 of the form's grid is the header, so the first material added lands in row 1.
  EXPECT_EQ(form.advgrid.Cell(TfrmModelStructure::kName, 1), "铜");

  QTableView* table = dialog.Grid().Table();
  // The Qt model leaves out the header row and the first column of the form's grid. Cell (kAlign,
  // 1) is therefore index row 0, column kAlign - 1.
  const QModelIndex align = table->model()->index(0, TfrmModelStructure::kAlign - 1);
  table->setCurrentIndex(align);
  table->edit(align);
  QApplication::processEvents();
  // The open editor holds the focus. The cast gives null if that widget is not a combo box, and
  // the assertion stops the test before it is used.
  auto* combo = qobject_cast<QComboBox*>(QApplication::focusWidget());
  ASSERT_NE(combo, nullptr);
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  EXPECT_EQ(items, (QStringList{QString::fromUtf8("向左"), QString::fromUtf8("居中"), QString::fromUtf8("向右")}));
  // Index 1 is 居中. Return closes the editor and commits the text to the form's grid, which the
  // next check reads.
  combo->setCurrentIndex(1);
  QTest::keyClick(combo, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(form.advgrid.Cell(TfrmModelStructure::kAlign, 1), "居中");

  // Saving asks for confirmation, so the answer has to be queued before the click.
  prompts.QueueAnswer(platform::kIdYes);
  dialog.Widgets().btnSave->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The alignment is stored as a code, 居中 as 0. FBOM1 is the first norm column given out in an
  // empty composition.
  EXPECT_EQ(Rows("select FMaterialID,FFieldName,FAlign from lxrelate"),
            (std::vector<std::vector<std::string>>{{"2", "FBOM1", "0"}}));
}

// The recursive flag is needed because models sit below their classes, and findItems would
// otherwise look at top-level items only.
bool InTree(TfrmMain& window, const char* name) {
  return !window.Widgets()
              .tvproduct->findItems(QString::fromUtf8(name), Qt::MatchExactly | Qt::MatchRecursive)
              .isEmpty();
}

// Selects the one node with this text and lets the window react to it. A failed ASSERT_EQ leaves
// only this helper, and the calling test goes on.
void Choose(TfrmMain& window, const char* name) {
  QTreeWidget* tree = window.Widgets().tvproduct;
  const auto items = tree->findItems(QString::fromUtf8(name), Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(items.size(), 1);
  tree->setCurrentItem(items.front());
  QApplication::processEvents();
}

TEST_F(CatalogueDialogsTest, EachDialogOpensFromItsMainWindowControl) {
  AddProductClass(1, 0, "电力电缆", 1);
  AddProductClass(2, 1, "YJV", 1);
  AddMaterial(5, 0, "导体", 1);
  AddMaterial(6, 5, "铜", 1);
  AddRelate(2, 6, "FBOM1", "60", "1", 1);
  SetDataFolder(PathOf(""));
  TfrmMain window(prompts);  // the start routine fills SysParas
  ASSERT_TRUE(window.Created());
  qt_test_support::ShowAsStarted(window);
  Ui::TfrmMain& ui = window.Widgets();
  for (QWidget* control : std::initializer_list<QWidget*>{ui.sbaddclass, ui.sbaddmodel, ui.sbedit, ui.sbModelSetting}) {
    EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
  }

  // The handler is registered before the click. The line after the click already expects the new
  // class in the tree, so the dialog must be opened, filled and closed while the click runs.
  OnDialog<AddClassDialog>([](AddClassDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("电缆分类 - 新增"));
    dialog.Widgets().edClass->setText(QString::fromUtf8("控制电缆"));
    dialog.Widgets().btnYES->click();
  });
  ui.sbaddclass->click();
  EXPECT_TRUE(InTree(window, "控制电缆"));

  OnDialog<AddModelDialog>([](AddModelDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("电缆型号 - 新增"));
    dialog.Widgets().btnNO->click();
  });
  ui.sbaddmodel->click();

  // The edit button acts on the selected node. YJV lies under a class, so the model dialog opens
  // and not the class dialog.
  Choose(window, "YJV");
  OnDialog<AddModelDialog>([](AddModelDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("电缆型号 - 编辑"));
    EXPECT_EQ(dialog.Widgets().edModel->text(), "YJV");
    dialog.Widgets().edModel->setText("YJV22");
    dialog.Widgets().btnYES->click();
  });
  ui.sbedit->click();
  EXPECT_TRUE(InTree(window, "YJV22"));

  // The node is looked up again by its new name, since the composition dialog takes its title from
  // the current selection.
  Choose(window, "YJV22");
  OnDialog<ModelStructureDialog>([](ModelStructureDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("设置型号的原材料构成 - YJV22"));
    EXPECT_EQ(dialog.Grid().Grid().Cell(TfrmModelStructure::kName, 1), "铜");
    dialog.Widgets().btnExit->click();
  });
  ui.sbModelSetting->click();
  // No step on the way may have raised a message, including the start of the window.
  EXPECT_EQ(prompts.Messages(), std::vector<std::string>{});
}

}  // namespace app::catalogue_dialogs_test
