// The main window offscreen: choosing a model fills the view, a click
// fills the price panels, the grid's popup lists its six items in order and
// runs them, and commands without their windows are disabled.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>
#include <string>

#include "app/startup/data_location.h"
#include "app/ui/common/error_report.h"
#include "app/ui/import/import_window.h"
#include "app/ui/main/main_window.h"
#include "app/ui/registers/register_views.h"
#include "platform/ui/qt/grid_view.h"
#include "tests/app/main/main_fixture.h"
#include "tests/app/ui/qt_test_support.h"
#include "tests/app/ui/quick_typing.h"
#include "ui_main_window.h"

namespace app::main_window_view_test {

// Builds the real main window over the fixture's database and drives it through widgets, menu
// actions and key presses, then compares what the widgets show with the grid model and the stored
// rows. Two logic objects exist side by side: the inherited logic_, which these tests leave alone,
// and the window's own, reached through Form(). A choice in the tree widget fills the window's
// grid, and a current row in that grid fills the price panels. Both share the global SysParas and
// the scripted prompts, so answers must be queued before the action that asks.
class MainWindowViewTest : public main_fixture::MainLogicTest {
 protected:
  void SetUp() override {
    MainLogicTest::SetUp();
    SetErrorPrompts(&prompts_);
    // The window's start routine opens the fixture's file again.
    SetDataFolder(dir_.string());
    // Copied before the window is built and put back after it, so that settings loaded by the
    // start routine do not replace the price format and panel switches set by the fixture. The
    // expected texts, such as 7.96 with two decimals, depend on them. The form is filled only
    // after they are back.
    const TSysParas switches = SysParas;
    window_ = std::make_unique<TfrmMain>(prompts_);
    ASSERT_TRUE(window_->Created());
    SysParas = switches;
    window_->Form().FillOnShow();
    window_->ShowState();
    window_->resize(1280, 800);
    window_->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    // The window goes first: it was given a reference to prompts_ and works on the database that
    // the base TearDown takes down.
    window_.reset();
    SetErrorPrompts(nullptr);
    MainLogicTest::TearDown();
  }
  void ChooseInView(const char* name) {
    QTreeWidget* tree = window_->Widgets().tvproduct;
    // Models sit below their class in the tree, so the search has to be recursive. The exact match
    // must give one item; a failed ASSERT here leaves only this helper, and the calling test goes
    // on.
    const auto items = tree->findItems(QString::fromUtf8(name), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(items.size(), 1);
    tree->setCurrentItem(items.front());
    QApplication::processEvents();
  }

  // Hides the fixture's Column, which reads logic_'s grid; this one reads the grid behind the
  // window. Row 0 holds the captions, so data starts at row 1.
  std::vector<std::string> Column(int col) {
    std::vector<std::string> texts;
    const platform::GridModel& grid = window_->Form().advgrid;
    for (int row = 1; row <= grid.LastDataRow(); ++row) texts.push_back(grid.Cell(col, row));
    return texts;
  }

  std::unique_ptr<TfrmMain> window_;
};

TEST_F(MainWindowViewTest, ChoosingAModelFillsTheGrid) {
  ChooseInView("YJV");
  QTableView* table = window_->GridView().Table();
  // The row numbers are the table's vertical header: grid column c is table column c - 1.
  ASSERT_EQ(table->model()->columnCount(), 12);
  EXPECT_EQ(table->model()->rowCount(), 3);
  // Section 3 is grid column 4 and section 7 is grid column 8. 绝缘料 comes before 铜 because its
  // composition row has the lower FIndex.
  EXPECT_EQ(table->model()->headerData(3, Qt::Horizontal).toString(), QString::fromUtf8("规格"));
  EXPECT_EQ(table->model()->headerData(7, Qt::Horizontal).toString(), QString::fromUtf8("绝缘料"));
  // Table column 0 is grid column 1, which holds the specification's id: present for the logic,
  // hidden from the user.
  EXPECT_TRUE(table->isColumnHidden(0));
  EXPECT_EQ(window_->Form().advgrid.Cell(4, 2), "3×4");
}

TEST_F(MainWindowViewTest, AClickFillsThePricePanels) {
  ChooseInView("YJV");
  platform::GridModel& grid = window_->Form().advgrid;
  grid.SetCurrent(4, 1);
  grid.Click(4, 1);
  QApplication::processEvents();
  Ui::TfrmMain& ui = window_->Widgets();
  EXPECT_EQ(ui.pModel->text(), QString::fromUtf8("型号规格:  YJV 3×2.5"));
  // The first line of the price is empty, hence the leading line break. Copper 100 × 50 +
  // insulation 80 × 10 = 5800 per km, or 5.80; a 10 % fee makes 6.38, 20 % profit 7.656, and the
  // fixed 300 per km adds 0.30: 7.956, shown as 7.96.
  EXPECT_EQ(ui.lModelPrice->toPlainText(), QString::fromUtf8("\n7.96"));
  EXPECT_EQ(ui.lmaterialprice->toPlainText(), QString::fromUtf8("绝缘料: 10\n铜: 50"));
  EXPECT_TRUE(ui.lDetailPrice->toPlainText().contains(QString::fromUtf8("1.材料成本    5.80")));
  // The switch is read at each click, even on the row that is already current, so no new window or
  // choice is needed for it to take effect.
  SysParas.ShowDetailCost = "0";
  grid.Click(4, 1);
  EXPECT_TRUE(ui.lDetailPrice->isHidden());
}

// A norm typed right after a click on its cell goes into that cell, though
// the row below starts with the first key.
TEST_F(MainWindowViewTest, KeysRightAfterAClickEditTheClickedNorm) {
  ChooseInView("YJV");
  platform::GridModel& grid = window_->Form().advgrid;
  ASSERT_EQ(grid.Cell(9, 1), "100");  // 铜 of 3×2.5
  ASSERT_EQ(grid.Cell(9, 2), "5");    // 铜 of 3×4
  QTableView* table = window_->GridView().Table();
  // Index (0, 8) is grid row 1, column 9. A table view's own keyboard search jumps to a cell
  // starting with the typed key, here the "5" one row down; were it to take the first key, the
  // edit would miss id 100. Both stored rows are read to tell the cases apart.
  quick_typing::ClickCellAndType(*table, table->model()->index(0, 8), "57");
  EXPECT_EQ(Value("select FBOM1 from lxConsume where FModelID=100"), "57");
  EXPECT_EQ(Value("select FBOM1 from lxConsume where FModelID=101"), "5");
  EXPECT_EQ(Column(9), (std::vector<std::string>{"57", "5", ""}));
}

TEST_F(MainWindowViewTest, ThePopupListsItsSixItemsInOrder) {
  QMenu* popup = window_->AdvPopupMenu();
  ASSERT_NE(popup, nullptr);
  const QList<QAction*> actions = popup->actions();
  // An ASSERT, since the loop and the later lines index the list up to 5.
  ASSERT_EQ(actions.size(), 6);
  const char* names[] = {"N11", "N21", "N31", "N42", "N2", "nrecalc"};
  const char* captions[] = {"1、以第一行内容更新【固定成本】",
                            "2、以第一行内容更新【利润%】",
                            "3、以第一行内容更新【加工费%】",
                            "4、批量更新选中行",
                            "",
                            "5、批量计算表格中的产品成本"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(actions[i]->objectName(), QString::fromLatin1(names[i])) << i;
    EXPECT_EQ(actions[i]->text(), QString::fromUtf8(captions[i])) << i;
  }
  EXPECT_TRUE(actions[4]->isSeparator());
  for (QAction* action : actions) EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
  EXPECT_EQ(window_->GridView().Table()->contextMenuPolicy(), Qt::CustomContextMenu);
  // The batch through the popup writes the costs.
  ChooseInView("YJV");
  // Triggered directly, without opening the menu. No row was clicked, so the figure in column 11
  // can come only from the batch.
  actions[5]->trigger();
  EXPECT_EQ(window_->Form().advgrid.Cell(11, 1), "7.96");
}

TEST_F(MainWindowViewTest, CommandsWithoutTheirWindowsAreDisabled) {
  Ui::TfrmMain& ui = window_->Widgets();
  // The list type is spelled out because the widgets may be of different classes, and a bare
  // braced list needs one common type. The actions below are all QAction pointers and need no such
  // help.
  for (QWidget* widget : std::initializer_list<QWidget*>{ui.sbonline, ui.asl}) {
    EXPECT_FALSE(widget->isEnabled()) << widget->objectName().toStdString();
  }
  for (QAction* action : {ui.ndiscuss}) {
    EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
  }
  // The settings area's windows exist.
  EXPECT_TRUE(ui.btneditstandard->isEnabled());
  for (QAction* action : {ui.nsyssetting, ui.ncable, ui.nabout}) {
    EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
  }
  for (QWidget* widget : std::initializer_list<QWidget*>{ui.sbaddclass, ui.sbaddmodel, ui.sbedit, ui.sbModelSetting,
                                                          ui.sbdelete, ui.sbtvce, ui.sbdeleteGuige, ui.sbdeleteall,
                                                          ui.sbexcel, ui.btnmpveup, ui.btnmpvedown, ui.SpeedButton1,
                                                          ui.sbAddGuige, ui.spcopyguige, ui.sbmatprice, ui.pPrice,
                                                          ui.sbchangeprice, ui.sbaddquotebill, ui.sbquerybill}) {
    EXPECT_TRUE(widget->isEnabled()) << widget->objectName().toStdString();
  }
  for (QAction* action : {ui.nbackup, ui.nrestore, ui.ncalc, ui.nexit, ui.ncustomer, ui.nlinker}) {
    EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
  }
  // The import is there: a class node explains itself, a model node opens
  // the import form for that model (closed here as soon as it is up).
  EXPECT_TRUE(ui.sbImport->isEnabled());
  ChooseInView("电力电缆");
  EXPECT_TRUE(ui.sbImport->isEnabled());
  ChooseInView("YJV");
  EXPECT_TRUE(ui.sbImport->isEnabled());
  std::string imported_model;
  // Queued before the click, because the click does not return until the import form is closed.
  // The timer fires in the form's own event loop, notes the model and rejects the form. Had it
  // found no visible form, imported_model would stay empty and the comparison below would fail.
  QTimer::singleShot(0, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* import = qobject_cast<TfrmImportWindow*>(widget);
      if (import == nullptr || !import->isVisible()) continue;
      imported_model = import->Form().ModelName;
      import->reject();
    }
  });
  ui.sbImport->click();
  EXPECT_EQ(imported_model, "YJV");
  ui.sbtvce->click();
  EXPECT_EQ(ui.sbtvce->text(), QString::fromUtf8("收起"));
}

TEST_F(MainWindowViewTest, ThePopupsCopyDownAsksAndWritesEveryRow) {
  ChooseInView("YJV");
  prompts_.QueueAnswer(platform::kIdYes);
  // Item 0 is N11. Row 1 holds 300 while the other two rows have no fixed cost, so three times 300
  // shows that the value was copied down, both in the grid and in the table.
  window_->AdvPopupMenu()->actions()[0]->trigger();
  EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{"将表格中所有产品的【固定成本】设置为【300】吗？"});
  EXPECT_EQ(Column(5), (std::vector<std::string>{"300", "300", "300"}));
  EXPECT_EQ(Rows("select Fgudingchengben from lxConsume where FClassID=10 order by FIndex"),
            (std::vector<std::vector<std::string>>{{"300"}, {"300"}, {"300"}}));
}

// The keys move the current row in the view; the panels follow as a click
// would have them.
TEST_F(MainWindowViewTest, ThePanelsFollowTheKeys) {
  ChooseInView("YJV");
  QTableView* table = window_->GridView().Table();
  Ui::TfrmMain& ui = window_->Widgets();
  table->setFocus();
  // Table column 3 is the specification text in grid column 4. The keys need a current cell to
  // start from: from row 1, the first Down lands on 3×4.
  table->setCurrentIndex(table->model()->index(0, 3));
  QApplication::processEvents();
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* spec;
    const char* price;
  };
  // The cases form one walk, each key starting where the one before it stopped, so their order
  // matters. Home and End carry Ctrl because without it they move only within the row. The three
  // rows fit on one page, so PageDown and PageUp reach the last and first. 3×4 has only copper: 5
  // × 50 = 250 per km, or 0.25; 3×6 has no norms and costs 0.00.
  const Case cases[] = {
      {Qt::Key_Down, Qt::NoModifier, "3×4", "\n0.25"},
      {Qt::Key_Down, Qt::NoModifier, "3×6", "\n0.00"},
      {Qt::Key_Up, Qt::NoModifier, "3×4", "\n0.25"},
      {Qt::Key_Home, Qt::ControlModifier, "3×2.5", "\n7.96"},
      {Qt::Key_PageDown, Qt::NoModifier, "3×6", "\n0.00"},
      {Qt::Key_PageUp, Qt::NoModifier, "3×2.5", "\n7.96"},
      {Qt::Key_End, Qt::ControlModifier, "3×6", "\n0.00"},
  };
  for (const Case& c : cases) {
    QTest::keyClick(table, c.key, c.modifiers);
    QApplication::processEvents();
    EXPECT_EQ(ui.pModel->text(), QString::fromUtf8("型号规格:  YJV ") + QString::fromUtf8(c.spec)) << c.spec;
    EXPECT_EQ(ui.lModelPrice->toPlainText(), QString::fromUtf8(c.price)) << c.spec;
  }
  EXPECT_TRUE(prompts_.Records().empty());
}

// A price typed into the materials register: the panels and every cost the
// grid shows are worked out again with it.
TEST_F(MainWindowViewTest, APriceTypedInTheRegisterReachesTheFigures) {
  Exec("insert into lxmaterial(FItemID,FParentID,FName,FHide,FIndex) values(5,0,'金属',0,3)");
  // Copper and insulation move under a group node, so that selecting 金属 in the register lists them
  // in its grid.
  Exec("update lxmaterial set FParentID=5 where FItemID in (21,22)");
  ChooseInView("YJV");
  platform::GridModel& grid = window_->Form().advgrid;
  // A row gets its cost when it becomes current. Visiting row 2 and then row 1 leaves figures in
  // both, with the panels on row 1; row 3 is never visited and stays blank.
  grid.SetCurrent(4, 2);
  grid.SetCurrent(4, 1);
  QApplication::processEvents();
  Ui::TfrmMain& ui = window_->Widgets();
  ASSERT_EQ(ui.lModelPrice->toPlainText(), QString::fromUtf8("\n7.96"));
  ASSERT_EQ(Column(11), (std::vector<std::string>{"7.96", "0.25", ""}));

  ui.sbmatprice->click();
  QApplication::processEvents();
  MaterialWindow* materials = window_->findChild<MaterialWindow*>();
  ASSERT_NE(materials, nullptr);
  TfrmMaterial& reg = materials->Form();
  reg.tvmaterial.Select(reg.tvmaterial.Find([](const platform::TreeNode& node) { return node.Text() == "金属"; }));
  // Zero means not found, as data rows start at 1. The row is looked up by name so that the
  // register's sort order does not matter.
  int copper = 0;
  for (int row = 1; row <= reg.advgrid.LastDataRow(); ++row) {
    if (reg.advgrid.Cell(TfrmMaterial::kNameCol, row) == "铜") copper = row;
  }
  ASSERT_GT(copper, 0);
  ASSERT_TRUE(reg.advgrid.CommitEdit(TfrmMaterial::kPriceCol, copper, "60"));
  QApplication::processEvents();
  EXPECT_EQ(ui.lModelPrice->toPlainText(), QString::fromUtf8("\n9.28"));
  EXPECT_EQ(ui.lmaterialprice->toPlainText(), QString::fromUtf8("绝缘料: 10\n铜: 60"));
  // Row 1 is now 6800 per km, giving 9.276 with fee, profit and fixed cost; row 2 is 5 × 60 = 300,
  // or 0.30. Row 3 stays blank: only rows already showing a figure are worked out again.
  EXPECT_EQ(Column(11), (std::vector<std::string>{"9.28", "0.30", ""}));
  materials->close();
}

// A user name changed in the settings shows in the caption and the status
// bar at once.
TEST_F(MainWindowViewTest, TheCaptionAndStatusBarFollowTheUserName) {
  Ui::TfrmMain& ui = window_->Widgets();
  auto* user = window_->findChild<QLabel*>(QStringLiteral("SBPanel1"));
  ASSERT_NE(user, nullptr);
  // A copy, because the settings callback below overwrites the global name.
  const std::string before = SysParas.UserName;
  EXPECT_EQ(window_->windowTitle().toStdString(), MainCaption(SysParas.FullTitle, before, SysParas.EnglishTitle));
  // Takes the place of the settings dialog: it changes the name and returns at once. The window
  // must therefore read SysParas again after the callback, not before.
  window_->Form().windows.settings = [] { SysParas.UserName = "李四"; };
  ui.nsyssetting->trigger();
  EXPECT_EQ(window_->windowTitle().toStdString(), MainCaption(SysParas.FullTitle, "李四", SysParas.EnglishTitle));
  EXPECT_EQ(user->text(), QString::fromUtf8("李四"));
  // 42 pixels for two Chinese characters: each counts as two units of 8, plus 10. Counting
  // characters would give 26, and counting UTF-8 bytes 58.
  EXPECT_EQ(user->width(), 4 * 8 + 10);
}

}  // namespace app::main_window_view_test
