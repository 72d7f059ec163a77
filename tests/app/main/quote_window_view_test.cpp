// The quote window offscreen: stay-on-top with both pages, the hand-over
// from the main window's view (queued, placed, a fresh window once closed),
// "查询报价", Enter on the grid and inside an open editor, the batch float
// committing an open editor first, the cursor after a failed
// recalculation, and on a small screen its height and the 规格 column.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/schema/quote_line_columns.h"
#include "app/startup/data_location.h"
#include "app/ui/common/error_report.h"
#include "app/ui/main/main_window.h"
#include "app/ui/quote/quote_window.h"
#include "app/ui/report/report_design_form.h"
#include "platform/ui/qt/grid_view.h"
#include "tests/app/main/main_fixture.h"
#include "tests/app/ui/quick_typing.h"
#include "ui_main_window.h"
#include "ui_quote_form.h"

namespace app::quote_window_view_test {

class QuoteWindowViewTest : public main_fixture::MainLogicTest {
 protected:
  void SetUp() override {
    MainLogicTest::SetUp();
    SetErrorPrompts(&prompts_);
    SetDataFolder(dir_.string());
  }
  void TearDown() override {
    main_.reset();
    quote_.reset();
    SetErrorPrompts(nullptr);
    MainLogicTest::TearDown();
  }

  TfrmQuoteBill& Quote() {
    quote_ = std::make_unique<TfrmQuoteBill>(prompts_);
    quote_->show();
    QApplication::processEvents();
    return *quote_;
  }
  TfrmMain& Main() {
    const TSysParas switches = SysParas;
    main_ = std::make_unique<TfrmMain>(prompts_);
    EXPECT_TRUE(main_->Created());
    SysParas = switches;
    main_->Form().FillOnShow();
    main_->ShowState();
    main_->resize(1280, 800);
    main_->show();
    QApplication::processEvents();
    return *main_;
  }
  // The main window's specification row chosen in its view.
  // Hands the first specification over to the quote window and gives that
  // window.
  TfrmQuoteBill* HandOverFirstLine(TfrmMain& main) {
    ChooseSpec(main, 1);
    main.Widgets().sbaddquotebill->click();
    QApplication::processEvents();
    return frmQuoteBill();
  }

  void ChooseSpec(TfrmMain& main, int row) {
    QTreeWidget* tree = main.Widgets().tvproduct;
    const auto items = tree->findItems(QStringLiteral("YJV"), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(items.size(), 1);
    tree->setCurrentItem(items.front());
    main.Form().advgrid.SetCurrent(4, row);
    main.Form().advgrid.Click(4, row);
    QApplication::processEvents();
  }
  // The table index of grid cell (col, row): the row numbers are the
  // vertical header.
  static QModelIndex Index(TfrmQuoteBill& window, int col, int row) {
    QTableView* table = window.GridView().Table();
    return table->model()->index(row - 1, col - 1);
  }
  static QLineEdit* OpenEditor(TfrmQuoteBill& window, int col, int row) {
    QTableView* table = window.GridView().Table();
    window.Form().advgrid.SetCurrent(col, row);
    table->edit(Index(window, col, row));
    QApplication::processEvents();
    return table->viewport()->findChild<QLineEdit*>();
  }

  std::unique_ptr<TfrmQuoteBill> quote_;
  std::unique_ptr<TfrmMain> main_;
};

TEST_F(QuoteWindowViewTest, StaysOnTopWithBothPages) {
  TfrmQuoteBill& window = Quote();
  Ui::TfrmQuoteBill& ui = window.Widgets();
  EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(window.isWindow());
  EXPECT_EQ(window.windowTitle(), QStringLiteral("报价单"));
  ASSERT_EQ(ui.PC->count(), 2);
  EXPECT_EQ(ui.PC->tabText(0), QStringLiteral("新建报价"));
  EXPECT_EQ(ui.PC->tabText(1), QStringLiteral("历史报价"));
  EXPECT_EQ(ui.PC->currentIndex(), 0);
  // Showing laid the grid out from the settings and dated the quote today.
  EXPECT_EQ(window.Form().advgrid.ColCount(), 16);
  EXPECT_EQ(ui.eddate->date(), QDate::currentDate());
  EXPECT_TRUE(ui.sbpreview->isEnabled());
  EXPECT_TRUE(ui.sbprint->isEnabled());
  EXPECT_TRUE(ui.sbexcel->isEnabled());
  EXPECT_EQ(ui.sbsetsxf->toolTip(), QStringLiteral("批量设置上下浮，以第一行的为准"));
  EXPECT_EQ(ui.sbrecalc->toolTip(), QStringLiteral("重算成本，并填写到价格列"));
  EXPECT_EQ(ui.pHint->text(), QStringLiteral("双击上面的产品列表进行选取"));
  EXPECT_EQ(ui.edCS->toolTip(), QStringLiteral("完全匹配"));
  EXPECT_EQ(window.OldGridView().toolTip(), QStringLiteral("双击可打开该单"));
  // Closing hides the window; it stays.
  window.close();
  EXPECT_FALSE(window.isVisible());
}

TEST_F(QuoteWindowViewTest, HandOverFromTheMainWindowAddsAQueuedLine) {
  TfrmMain& main = Main();
  ChooseSpec(main, 1);
  Ui::TfrmMain& ui = main.Widgets();
  ASSERT_TRUE(ui.sbaddquotebill->isEnabled());
  ui.sbaddquotebill->click();
  TfrmQuoteBill* window = frmQuoteBill();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  // The line comes once the click's handler has returned.
  EXPECT_EQ(window->Form().advgrid.Cell(3, 1), "");
  QApplication::processEvents();
  EXPECT_EQ(window->Form().advgrid.Cell(3, 1), "YJV");
  EXPECT_EQ(window->Form().advgrid.Cell(4, 1), "3×2.5");
  EXPECT_EQ(window->Form().advgrid.Cell(7, 1), "7.96");
  EXPECT_EQ(window->Form().advgrid.Cell(15, 1), "180.00");

  // As wide as the right panel, the bottom of its frame 50 pixels above
  // the screen's. (This window is wider than the test's 800-pixel screen,
  // where the platform shifts it sideways; the e2e run checks the whole
  // frame inside a screen it fits.)
  const QRect screen = main.screen()->geometry();
  EXPECT_EQ(window->width(), ui.pRight->width());
  EXPECT_EQ(window->frameGeometry().bottom(), screen.bottom() - 50);
  EXPECT_EQ(window->Widgets().PC->currentIndex(), 0);

  // A double-click on another row while it shows: the same window.
  ChooseSpec(main, 2);
  main.Form().advgrid.DoubleClick(4, 2);
  QApplication::processEvents();
  EXPECT_EQ(frmQuoteBill(), window);
  EXPECT_EQ(window->Form().advgrid.Cell(4, 2), "3×4");
  EXPECT_EQ(window->Form().advgrid.Cell(0, 2), "2");

  // Closed (the unsaved question answered Yes), it comes back as a fresh
  // window with only the new line.
  prompts_.QueueAnswer(platform::kIdYes);
  window->close();
  QApplication::processEvents();
  ui.sbaddquotebill->click();
  QApplication::processEvents();
  TfrmQuoteBill* fresh = frmQuoteBill();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->Form().advgrid.RowCount(), 2);
  EXPECT_EQ(fresh->Form().advgrid.Cell(4, 1), "3×4");

  // "查询报价": the history page of the window showing.
  ui.sbquerybill->click();
  QApplication::processEvents();
  EXPECT_EQ(frmQuoteBill()->Widgets().PC->currentIndex(), 1);
  EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{QuoteFormLogic::kDiscardQuestion}));
}

TEST_F(QuoteWindowViewTest, ClosingTheProgramAsksForAQuoteWithUnsavedLines) {
  TfrmMain& main = Main();
  TfrmQuoteBill* window = HandOverFirstLine(main);
  ASSERT_NE(window, nullptr);
  const std::string exit_question = "确实要退出【" + SysParas.ProductTitle + "】吗？";
  struct Case {
    int exit;
    int discard;
    std::vector<std::string> asked;
    bool closed;
  };
  const Case cases[] = {
      {platform::kIdNo, platform::kIdYes, {exit_question}, false},
      {platform::kIdYes, platform::kIdNo, {exit_question, QuoteFormLogic::kDiscardQuestion}, false},
      {platform::kIdYes, platform::kIdYes, {exit_question, QuoteFormLogic::kDiscardQuestion}, true},
  };
  for (const Case& c : cases) {
    prompts_.Reset();
    prompts_.QueueAnswer(c.exit);
    prompts_.QueueAnswer(c.discard);
    EXPECT_EQ(main.close(), c.closed);
    EXPECT_EQ(prompts_.Messages(), c.asked);
    EXPECT_EQ(window->Form().advgrid.Cell(3, 1), "YJV");
  }
}

TEST_F(QuoteWindowViewTest, EnterMovesTheCurrentCellOrCommitsTheEditor) {
  TfrmQuoteBill& window = Quote();
  platform::GridModel& grid = window.Form().advgrid;
  window.Form().AddLine({"YJV", "3×2.5", "4", "1"});
  QTableView* table = window.GridView().Table();
  grid.SetCurrent(7, 1);
  QTest::keyClick(table, Qt::Key_Return);
  EXPECT_EQ(grid.Current(), (platform::GridCell{9, 1}));
  grid.SetCurrent(15, 1);
  QTest::keyClick(table, Qt::Key_Enter);
  EXPECT_EQ(grid.RowCount(), 3);
  EXPECT_EQ(grid.Current(), (platform::GridCell{3, 2}));

  // Inside an open editor Enter commits it (and its rule runs); the
  // current cell stays.
  QLineEdit* editor = OpenEditor(window, 5, 1);
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(window.GridView().EditorOpen());
  editor->selectAll();
  QTest::keyClicks(editor, "3");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(grid.Cell(5, 1), "3");
  EXPECT_EQ(grid.Cell(8, 1), "12.00");
  EXPECT_EQ(grid.Current(), (platform::GridCell{5, 1}));
}

// A quantity typed right after a click on its cell goes into that line,
// though the line below starts with the first key.
TEST_F(QuoteWindowViewTest, KeysRightAfterAClickEditTheClickedLine) {
  TfrmQuoteBill& window = Quote();
  platform::GridModel& grid = window.Form().advgrid;
  window.Form().AddLine({"YJV", "3×2.5", "4", "1"});
  window.Form().AddLine({"YJV", "3×4", "2", "1"});
  grid.CommitEdit(5, 2, "30");
  quick_typing::ClickCellAndType(*window.GridView().Table(), Index(window, 5, 1), "35");
  EXPECT_EQ(grid.Cell(5, 1), "35");
  EXPECT_EQ(grid.Cell(8, 1), "140.00");
  EXPECT_EQ(grid.Cell(5, 2), "30");
  EXPECT_EQ(grid.Cell(8, 2), "60.00");
}

TEST_F(QuoteWindowViewTest, EnterOnAnUnchangedCellRunsItsRule) {
  // The quote grid: a handed-over line has no amounts until a rule runs.
  TfrmQuoteBill& window = Quote();
  platform::GridModel& grid = window.Form().advgrid;
  window.Form().AddLine({"YJV", "3×2.5", "4", "1"});
  grid.SetCell(5, 1, "3");
  ASSERT_EQ(grid.Cell(10, 1), "");
  QLineEdit* editor = OpenEditor(window, 7, 1);
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(editor->text(), QStringLiteral("4"));
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(grid.Cell(7, 1), "4");
  EXPECT_EQ(grid.Cell(8, 1), "12.00");
  EXPECT_EQ(grid.Cell(10, 1), "4.00");
  EXPECT_EQ(grid.Cell(11, 1), "12.00");

  // The specification grid: the value re-confirmed is stored again.
  TfrmMain& main = Main();
  ChooseSpec(main, 1);
  Exec("update lxConsume set Flirun=99 where FModelID=100");
  platform::GridModel& specs = main.Form().advgrid;
  ASSERT_EQ(specs.Cell(6, 1), "20");
  QTableView* table = main.GridView().Table();
  specs.SetCurrent(6, 1);
  table->edit(table->model()->index(0, 5));
  QApplication::processEvents();
  QLineEdit* spec_editor = table->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(spec_editor, nullptr);
  QTest::keyClick(spec_editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(Value("select Flirun from lxConsume where FModelID=100"), "20");
}

TEST_F(QuoteWindowViewTest, TheDesignerOutlivesTheQuoteWindowThatOpenedIt) {
  TfrmMain& main = Main();
  QPointer<TfrmQuoteBill> first = HandOverFirstLine(main);
  ASSERT_NE(first, nullptr);
  first->Widgets().sbprint->click();  // saves the quote, opens the designer
  QApplication::processEvents();
  QPointer<TReportDesignForm> designer = ReportDesignForm();
  ASSERT_NE(designer, nullptr);
  ASSERT_TRUE(designer->isVisible());
  const size_t columns = designer->Designer().Design().detail.columns.size();
  designer->Designer().AddColumn();
  ASSERT_TRUE(designer->Dirty());

  // The quote window closed, then replaced by the next hand-over: the
  // designer stays open with its edit.
  first->close();
  main.Widgets().sbaddquotebill->click();
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(first, nullptr);
  ASSERT_NE(designer, nullptr);
  EXPECT_TRUE(designer->isVisible());
  EXPECT_TRUE(designer->isWindow());
  EXPECT_TRUE(designer->Dirty());
  EXPECT_EQ(designer->Designer().Design().detail.columns.size(), columns + 1);

  // The new quote window's design run asks; kept, the edit goes on.
  prompts_.Reset();
  prompts_.QueueAnswer(platform::kIdNo);
  frmQuoteBill()->Widgets().sbprint->click();
  QApplication::processEvents();
  // (The test's program folder has no template file: that box comes first.)
  ASSERT_FALSE(prompts_.Messages().empty());
  EXPECT_EQ(prompts_.Messages().back(), ReportDesigner::kDiscardQuestion);
  EXPECT_EQ(ReportDesignForm(), designer.data());
  EXPECT_EQ(designer->Designer().Design().detail.columns.size(), columns + 1);
  EXPECT_EQ(designer->Designer().Report().InterID(), 2);

  // Leaving the program asks about the unsaved design too.
  const std::string exit_question = "确实要退出【" + SysParas.ProductTitle + "】吗？";
  prompts_.Reset();
  prompts_.QueueAnswer(platform::kIdYes);
  prompts_.QueueAnswer(platform::kIdNo);  // keep the design
  EXPECT_FALSE(main.close());
  EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{exit_question, ReportDesigner::kDiscardQuestion}));
  ASSERT_NE(designer, nullptr);
  EXPECT_TRUE(designer->Dirty());
  delete designer.data();
}

TEST_F(QuoteWindowViewTest, BatchFloatCommitsAnOpenEditorFirst) {
  TfrmQuoteBill& window = Quote();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  platform::GridModel& grid = window.Form().advgrid;
  window.Form().AddLine({"YJV", "3×2.5", "4", "1"});
  window.Form().AddLine({"YJV", "3×4", "10", "1"});
  QLineEdit* editor = OpenEditor(window, 9, 1);
  ASSERT_NE(editor, nullptr);
  editor->setFocus();
  QTest::keyClicks(editor, "10");
  window.sbsetsxfClick();
  QApplication::processEvents();
  EXPECT_EQ(grid.Cell(9, 1), "10");
  EXPECT_EQ(grid.Cell(9, 2), "10");
  EXPECT_EQ(grid.Cell(10, 2), "11.00");
}

TEST_F(QuoteWindowViewTest, FailedRecalculationRestoresTheCursor) {
  Exec("insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(12,1,'BAD',0,3)");
  Exec("insert into lxrelate(FClassID,FMaterialID,FFieldName,FWidth,FAlign,FHide,FIndex) "
       "values(12,21,'FBOM52','50','1',0,1)");
  AddSpec("lxConsume", 103, 12, "1×1", 1, "FBOM1", "1");
  TfrmQuoteBill& window = Quote();
  window.Form().AddLine({"BAD", "1×1", "1", "1"});
  window.Widgets().sbrecalc->click();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  ASSERT_EQ(prompts_.Messages().size(), 1u);
  EXPECT_NE(prompts_.Messages()[0].find("FBOM52"), std::string::npos);
  EXPECT_EQ(window.Form().advgrid.Cell(7, 1), "1");
}

// On a small desktop: the window leaves the specification grid in sight,
// and a new database's 规格 column holds typical specification texts.
TEST(QuoteWindowHeightTest, LeavesTheRoomItIsGivenAndNoLessThanAFewLines) {
  struct Case {
    int designed;
    int room;
    int height;
  };
  const Case cases[] = {
      {460, 560, 460},  // a large screen keeps the design
      {460, 460, 460},  // exactly the room
      {460, 244, 244},  // an office laptop: the grid's first rows stay in sight
      {460, 120, kQuoteWindowSmallestHeight},  // never too low to show a few lines
      {460, -30, kQuoteWindowSmallestHeight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    EXPECT_EQ(QuoteWindowHeight(c.designed, c.room), c.height);
  }
}

// The owner stands for the main window: a grid with its header and rows
// some way down the screen.
TEST_F(QuoteWindowViewTest, PlacedWindowLeavesTheGridsFirstRowsInSight) {
  QWidget owner;
  const QRect area = owner.screen()->geometry();
  owner.setGeometry(area);
  platform::GridModel grid(3, 10);
  grid.SetDefaultRowHeight(21);
  auto* view = new platform::GridView(grid, &owner);
  view->setGeometry(0, 350, area.width(), area.height() - 350);
  owner.show();
  QApplication::processEvents();
  QTableView* table = view->Table();
  const int third_row_bottom = table->viewport()->mapToGlobal(QPoint(0, 0)).y() + 3 * 21;

  quote_ = std::make_unique<TfrmQuoteBill>(prompts_);
  PlaceQuoteWindow(*quote_, owner, 700, QuoteFormLogic::kTSNEW);
  QApplication::processEvents();
  EXPECT_LT(quote_->height(), 460);
  EXPECT_GE(quote_->frameGeometry().top(), third_row_bottom);
  EXPECT_EQ(quote_->frameGeometry().bottom(), area.bottom() - 50);
  // The user may still make it taller.
  quote_->resize(quote_->width(), 460);
  EXPECT_EQ(quote_->height(), 460);
  quote_.reset();
  delete view;
}

TEST_F(QuoteWindowViewTest, SpecificationColumnHoldsTypicalTexts) {
  QTableView* table = Quote().GridView().Table();
  // The room a cell's text gets inside its column, as the view paints it.
  const int margins = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) + 1;
  const int spec_width = table->columnWidth(3);  // grid column 4, 规格
  for (const char* spec : {"3×120+1×70", "3×185+2×95", "3×240+1×120", "4×95+1×50"}) {
    SCOPED_TRACE(spec);
    EXPECT_LE(table->fontMetrics().horizontalAdvance(QString::fromUtf8(spec)) + margins, spec_width);
  }
}

// A hand-over while the history page is in front brings the new-quote page
// forward with the line handed over current, so the user sees it.
TEST_F(QuoteWindowViewTest, AHandOverOnTheHistoryPageShowsItsLine) {
  TfrmMain& main = Main();
  TfrmQuoteBill* window = HandOverFirstLine(main);
  ASSERT_NE(window, nullptr);
  struct Case {
    const char* label;
    int row;
    std::function<void()> hand;
  };
  const Case cases[] = {
      {"double-click", 2, [&] { main.Form().advgrid.DoubleClick(4, 2); }},
      {"添加到报价单", 3, [&] { main.Widgets().sbaddquotebill->click(); }},
  };
  for (const Case& c : cases) {
    main.Widgets().sbquerybill->click();
    QApplication::processEvents();
    ASSERT_EQ(window->Widgets().PC->currentIndex(), QuoteFormLogic::kTSOLD) << c.label;
    ChooseSpec(main, c.row);
    c.hand();
    QApplication::processEvents();
    EXPECT_EQ(frmQuoteBill(), window) << c.label;
    EXPECT_EQ(window->Widgets().PC->currentIndex(), QuoteFormLogic::kTSNEW) << c.label;
    EXPECT_EQ(window->Form().PC, QuoteFormLogic::kTSNEW) << c.label;
    const platform::GridModel& lines = window->Form().advgrid;
    EXPECT_EQ(lines.Cell(4, c.row), main.Form().advgrid.Cell(4, c.row)) << c.label;
    EXPECT_EQ(lines.Current(), (platform::GridCell{QuoteCol::Qty, c.row})) << c.label;
    EXPECT_EQ(window->GridView().Table()->currentIndex(), Index(*window, QuoteCol::Qty, c.row)) << c.label;
  }
  EXPECT_EQ(window->Form().advgrid.RowCount(), 4);
}

// Leaving the program, the quote given up but the template design kept:
// the program goes on and the quote is still unsaved, asked about again
// when its window closes.
TEST_F(QuoteWindowViewTest, ACancelledExitKeepsTheQuoteUnsaved) {
  TfrmMain& main = Main();
  TfrmQuoteBill* window = HandOverFirstLine(main);
  ASSERT_NE(window, nullptr);
  window->Widgets().sbprint->click();  // saves the quote, opens the designer
  QApplication::processEvents();
  QPointer<TReportDesignForm> designer = ReportDesignForm();
  ASSERT_NE(designer, nullptr);
  designer->Designer().AddColumn();
  ASSERT_TRUE(designer->Dirty());
  ChooseSpec(main, 2);
  main.Widgets().sbaddquotebill->click();
  QApplication::processEvents();
  ASSERT_TRUE(window->Form().Unsaved());

  const std::string exit_question = "确实要退出【" + SysParas.ProductTitle + "】吗？";
  prompts_.Reset();
  prompts_.QueueAnswer(platform::kIdYes);  // leave
  prompts_.QueueAnswer(platform::kIdYes);  // give the quote up
  prompts_.QueueAnswer(platform::kIdNo);   // keep the design
  EXPECT_FALSE(main.close());
  EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{exit_question, QuoteFormLogic::kDiscardQuestion,
                                                           ReportDesigner::kDiscardQuestion}));
  EXPECT_TRUE(window->Form().Unsaved());

  // Closing the quote window asks again; kept, its lines stay.
  prompts_.Reset();
  prompts_.QueueAnswer(platform::kIdNo);
  window->close();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{QuoteFormLogic::kDiscardQuestion});
  EXPECT_EQ(window->Form().advgrid.Cell(4, 2), "3×4");

  // Leaving for good gives it up: nothing is asked about it afterwards.
  prompts_.Reset();
  for (int i = 0; i < 3; ++i) prompts_.QueueAnswer(platform::kIdYes);
  EXPECT_TRUE(main.close());
  EXPECT_FALSE(window->Form().Unsaved());
  delete designer.data();
}

}  // namespace app::quote_window_view_test
