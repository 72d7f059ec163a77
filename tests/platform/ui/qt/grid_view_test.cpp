// The grid view under the offscreen platform: headers, cell looks, edits
// committed through cellValidate, selection both ways, clicks, the footer
// bar and the search footer.
#include "platform/ui/qt/grid_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <string>
#include <utility>

#include "platform/ui/qt/grid_table_model.h"
#include "platform/ui/qt/qt_text.h"

namespace platform {
namespace grid_view_test {

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// Keys as the window system delivers them: each to the widget that has the
// focus when it comes, with no pause between them.
void TypeAtFocus(const char* keys) {
  for (const char* key = keys; *key != 0; ++key) QTest::keyClick(QApplication::focusWidget(), *key);
}

// A quote-like grid: header row, three lines, row numbers in column 0.
class GridViewTest : public ::testing::Test {
 protected:
  GridViewTest() : grid(4, 4) {
    grid.SetCell(1, 0, "型号");
    grid.SetCell(2, 0, "数量");
    grid.SetCell(3, 0, "金额");
    grid.SetCell(1, 1, "YJV");
    grid.SetCell(2, 1, "5");
    grid.SetCell(1, 2, "VV");
    grid.SetCell(1, 3, "KVV");
    grid.Renumber();
    grid.SetColWidth(0, 30);
    view = std::make_unique<GridView>(grid);
    view->resize(400, 300);
    view->show();
    // Focus moves only inside the active window, offscreen as anywhere.
    QApplication::setActiveWindow(view.get());
    QApplication::processEvents();
  }

  QModelIndex Index(int col, int row) const { return view->TableModel()->IndexOf(col, row); }

  // Opens the editor of a cell and returns it.
  QWidget* OpenEditor(int col, int row) {
    QTableView* table = view->Table();
    table->setCurrentIndex(Index(col, row));
    table->edit(Index(col, row));
    QApplication::processEvents();
    QWidget* editor = table->indexWidget(Index(col, row));
    if (!editor) editor = QApplication::focusWidget();
    return editor;
  }

  GridModel grid;
  std::unique_ptr<GridView> view;
};

TEST_F(GridViewTest, HeaderRowAndColumnShowTheModelTexts) {
  QAbstractItemModel* model = view->Table()->model();
  EXPECT_EQ(model->rowCount(), 3);
  EXPECT_EQ(model->columnCount(), 3);
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), Text("型号"));
  EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), Text("金额"));
  EXPECT_EQ(model->headerData(0, Qt::Vertical).toString(), "1");
  EXPECT_EQ(model->headerData(2, Qt::Vertical).toString(), "3");
  EXPECT_EQ(model->data(Index(1, 2)).toString(), "VV");

  // Later changes reach the view: texts, a new row, a hidden column.
  grid.SetCell(2, 0, "数量(米)");
  grid.InsertRows(4);
  grid.Renumber();
  grid.SetColWidth(3, 0);
  grid.SetColWidth(2, 77);
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), Text("数量(米)"));
  EXPECT_EQ(model->rowCount(), 4);
  EXPECT_EQ(model->headerData(3, Qt::Vertical).toString(), "4");
  EXPECT_TRUE(view->Table()->horizontalHeader()->isSectionHidden(2));
  EXPECT_EQ(view->Table()->horizontalHeader()->sectionSize(1), 77);
  EXPECT_EQ(view->Table()->verticalHeader()->width(), 30);

  // Looks come from the stored properties and the hooks.
  grid.SetCellFontColor(1, 1, ColorFromBgr(0xFF0000));
  grid.SetCellAlignment(2, 1, Alignment::Right);
  grid.hooks.cellColor = [](int col, int row, CellLook& look) {
    if (row > 0 && col == 3) look.background = ColorFromBgr(0xE4E4E4);
  };
  EXPECT_EQ(model->data(Index(1, 1), Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 0, 255));
  EXPECT_EQ(model->data(Index(2, 1), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
            Qt::AlignRight);
  EXPECT_EQ(model->data(Index(3, 2), Qt::BackgroundRole).value<QBrush>().color(), QColor(0xE4, 0xE4, 0xE4));
}

TEST_F(GridViewTest, EnterCommitsThroughCellValidateAndARefusalKeepsTheOldValue) {
  grid.SetEditing(true);
  grid.hooks.editorType = [](int col, int, CellEditor& editor) {
    if (col == 2) editor.type = EditorType::Float;
  };
  std::vector<std::string> validated;
  grid.hooks.cellValidate = [&](int col, int row, std::string& value, bool& valid) {
    validated.push_back(value);
    if (value == "-") {
      valid = false;
      return;
    }
    grid.SetCell(3, row, value + "0");  // a rule writing another cell
    (void)col;
  };

  EXPECT_FALSE(view->EditorOpen());
  QWidget* editor = OpenEditor(2, 1);
  auto* edit = qobject_cast<QLineEdit*>(editor);
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(view->EditorOpen());
  edit->clear();
  QTest::keyClicks(edit, "12.5");
  QTest::keyClick(edit, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(grid.Cell(2, 1), "12.5");
  EXPECT_FALSE(view->EditorOpen());
  EXPECT_EQ(grid.Cell(3, 1), "12.50");
  EXPECT_EQ(view->Table()->model()->data(Index(3, 1)).toString(), "12.50");

  edit = qobject_cast<QLineEdit*>(OpenEditor(2, 1));
  ASSERT_NE(edit, nullptr);
  edit->clear();
  QTest::keyClicks(edit, "-");
  QTest::keyClick(edit, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(grid.Cell(2, 1), "12.5");
  EXPECT_EQ(validated, (std::vector<std::string>{"12.5", "-"}));

  // The float editor takes only the characters of a number.
  edit = qobject_cast<QLineEdit*>(OpenEditor(2, 2));
  ASSERT_NE(edit, nullptr);
  edit->clear();
  QTest::keyClicks(edit, "1a2.x5");
  EXPECT_EQ(edit->text(), "12.5");
  // Leaving the editor commits as Enter does; a change of the grid's
  // options meanwhile keeps what was typed.
  grid.SetSearchFooterVisible(true);
  grid.SetSelectionMode(SelectionMode::Range);
  view->SearchEdit()->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(grid.Cell(2, 2), "12.5");
  EXPECT_EQ(validated.size(), 3u);
}

TEST_F(GridViewTest, UnchangedTextIsValidatedOnlyWhenTheGridAsks) {
  grid.SetEditing(true);
  int validated = 0;
  grid.hooks.cellValidate = [&](int, int, std::string&, bool&) { ++validated; };
  for (const bool every : {false, true}) {
    SCOPED_TRACE(every);
    validated = 0;
    grid.SetValidateEveryCommit(every);
    auto* edit = qobject_cast<QLineEdit*>(OpenEditor(1, 1));
    ASSERT_NE(edit, nullptr);
    QTest::keyClick(edit, Qt::Key_Return);  // the text as it was
    QApplication::processEvents();
    EXPECT_EQ(validated, every ? 1 : 0);
    EXPECT_EQ(grid.Cell(1, 1), "YJV");
  }
}

// A click on the selected cell and keys at once, as a quick hand types: the
// keys edit that cell, though a row below starts with the first key and the
// click still waits for a possible double-click.
TEST_F(GridViewTest, KeysRightAfterAClickOnTheSelectedCellEditThatCell) {
  grid.SetEditing(true);
  grid.SetCell(1, 2, "VV");  // the row below starts with the first key
  QTableView* table = view->Table();
  const QPoint cell = table->visualRect(Index(1, 1)).center();
  struct Case {
    const char* name;
    bool click_first;  // a click on the already selected cell before the keys
  };
  for (const Case& c : {Case{"keys alone", false}, Case{"click, keys at once", true}}) {
    SCOPED_TRACE(c.name);
    grid.SetCell(1, 1, "YJV");
    grid.SetCurrent(1, 1);
    QApplication::processEvents();
    if (c.click_first) QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell);
    EXPECT_EQ(grid.Current(), (GridCell{1, 1}));
    TypeAtFocus("V9");
    ASSERT_TRUE(view->EditorOpen());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(grid.Cell(1, 1), "V9");
    EXPECT_EQ(grid.Cell(1, 2), "VV");
    EXPECT_EQ(grid.Current(), (GridCell{1, 1}));
  }
}

// The click's editor still opens by itself after the double-click
// interval; a double-click on the selected cell is one double-click.
TEST_F(GridViewTest, AClickOnTheSelectedCellOpensItsEditorAfterTheWait) {
  grid.SetEditing(true);
  int double_clicks = 0;
  grid.hooks.dblClickCell = [&](int, int) { ++double_clicks; };
  QTableView* table = view->Table();
  const QPoint cell = table->visualRect(Index(2, 1)).center();
  grid.SetCurrent(2, 1);
  QApplication::processEvents();
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell);
  EXPECT_FALSE(view->EditorOpen());
  QTRY_VERIFY_WITH_TIMEOUT(view->EditorOpen(), 3 * QApplication::doubleClickInterval());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_FALSE(view->EditorOpen());

  // A click on a cell that was not selected only selects it.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(Index(1, 2)).center());
  EXPECT_EQ(grid.Current(), (GridCell{1, 2}));
  QTest::qWait(2 * QApplication::doubleClickInterval());
  EXPECT_FALSE(view->EditorOpen());

  QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(Index(1, 2)).center());
  EXPECT_EQ(double_clicks, 1);
}

// An editable grid has no type-to-find: a key on a cell that refuses its
// editor moves nothing. A read-only grid keeps it.
TEST_F(GridViewTest, TypeToFindOnlyInReadOnlyGrids) {
  grid.SetCell(1, 2, "VV");
  grid.hooks.canEditCell = [](int col, int) { return col != 1; };
  for (const bool editing : {true, false}) {
    SCOPED_TRACE(editing);
    grid.SetEditing(editing);
    grid.SetCurrent(1, 1);
    QApplication::processEvents();
    QTest::keyClick(view->Table(), Qt::Key_V);
    QApplication::processEvents();
    EXPECT_FALSE(view->EditorOpen());
    EXPECT_EQ(grid.Current(), (GridCell{1, editing ? 1 : 2}));
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
  }
}

TEST_F(GridViewTest, EditorsFollowTheHooksAndFixedCellsStayShut) {
  grid.SetEditing(true);
  grid.hooks.canEditCell = [](int col, int) { return col != 3; };
  grid.hooks.editorType = [](int col, int, CellEditor& editor) {
    if (col == 1) {
      editor.type = EditorType::ListCombo;
      editor.items = {"向左", "居中", "向右"};
    }
  };
  QAbstractItemModel* model = view->Table()->model();
  EXPECT_TRUE(model->flags(Index(1, 1)) & Qt::ItemIsEditable);
  EXPECT_FALSE(model->flags(Index(3, 1)) & Qt::ItemIsEditable);

  auto* combo = qobject_cast<QComboBox*>(OpenEditor(1, 2));
  ASSERT_NE(combo, nullptr);
  EXPECT_FALSE(combo->isEditable());
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(1), Text("居中"));
  combo->setCurrentIndex(2);
  QTest::keyClick(combo, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(grid.Cell(1, 2), "向右");

  grid.SetEditing(false);
  EXPECT_FALSE(model->flags(Index(1, 1)) & Qt::ItemIsEditable);
  EXPECT_EQ(view->Table()->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(GridViewTest, SelectionGoesBothWays) {
  grid.SetSelectedTextColor(ColorFromBgr(0x0000FF));  // red
  EXPECT_EQ(view->Table()->palette().color(QPalette::HighlightedText), QColor(255, 0, 0));
  grid.SetSelectionMode(SelectionMode::Row);
  grid.SelectRows(2, 3);
  QItemSelectionModel* selection = view->Table()->selectionModel();
  EXPECT_FALSE(selection->isRowSelected(0, QModelIndex()));
  EXPECT_TRUE(selection->isRowSelected(1, QModelIndex()));
  EXPECT_TRUE(selection->isRowSelected(2, QModelIndex()));
  EXPECT_EQ(selection->currentIndex().row(), 1);

  // The user clicks a cell: the grid's current cell and selection follow.
  std::vector<std::pair<int, int>> clicks;
  grid.hooks.clickCell = [&](int col, int row) {
    clicks.emplace_back(col, row);
    if (row > 0 && col > 0) {
      EXPECT_EQ(grid.Current(), (GridCell{col, row}));  // current before the hook runs
    }
  };
  QTableView* table = view->Table();
  QRect cell = table->visualRect(Index(2, 1));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(grid.Current(), (GridCell{2, 1}));
  EXPECT_EQ(grid.SelectedRows(), (std::vector<int>{1}));
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0], (std::pair<int, int>{2, 1}));

  // Header row and column clicks come as row 0 and column 0.
  emit table->horizontalHeader()->sectionClicked(1);
  emit table->verticalHeader()->sectionClicked(2);
  ASSERT_EQ(clicks.size(), 3u);
  EXPECT_EQ(clicks[1], (std::pair<int, int>{2, 0}));
  EXPECT_EQ(clicks[2], (std::pair<int, int>{0, 3}));
  std::vector<std::pair<int, int>> double_clicks;
  grid.hooks.dblClickCell = [&](int col, int row) { double_clicks.emplace_back(col, row); };
  emit table->horizontalHeader()->sectionDoubleClicked(2);
  EXPECT_EQ(double_clicks, (std::vector<std::pair<int, int>>{{3, 0}}));

  grid.SetSelectionMode(SelectionMode::MultiRow);
  grid.SetCurrent(1, 1);
  grid.SetRowSelected(3, true);
  EXPECT_TRUE(selection->isRowSelected(0, QModelIndex()));
  EXPECT_FALSE(selection->isRowSelected(1, QModelIndex()));
  EXPECT_TRUE(selection->isRowSelected(2, QModelIndex()));
}

TEST_F(GridViewTest, FooterBarAndSearchFooter) {
  EXPECT_FALSE(view->FooterBar()->isVisible());
  EXPECT_FALSE(view->SearchEdit()->isVisible());
  grid.InsertRows(4);
  grid.SetFooterVisible(true);
  grid.SetFooterSumColumns({2});
  grid.SetCell(2, 2, "2.5");
  EXPECT_TRUE(view->FooterBar()->isVisible());
  EXPECT_EQ(view->Table()->model()->rowCount(), 3);  // the footer row is not a table row
  EXPECT_EQ(grid.DisplayText(2, 4), "7.50");

  grid.SetSearchFooterVisible(true);
  EXPECT_TRUE(view->SearchEdit()->isVisible());
  EXPECT_EQ(view->FindNextButton()->text(), Text("下一个"));
  EXPECT_EQ(view->FindPreviousButton()->text(), Text("上一个"));
  EXPECT_EQ(view->HighlightBox()->text(), Text("高亮显示"));
  EXPECT_EQ(view->CaseSensitiveBox()->text(), Text("大小写敏感"));

  grid.SetCurrent(1, 1);
  view->SearchEdit()->setText("v");
  EXPECT_TRUE(view->FindNext(true));
  EXPECT_EQ(grid.Current(), (GridCell{1, 2}));  // VV, case ignored
  EXPECT_TRUE(view->FindNext(true));
  EXPECT_EQ(grid.Current(), (GridCell{1, 3}));  // KVV
  EXPECT_FALSE(view->FindNext(true));
  view->CaseSensitiveBox()->setChecked(true);
  EXPECT_FALSE(view->FindNext(false));
  view->CaseSensitiveBox()->setChecked(false);
  EXPECT_TRUE(view->FindNext(false));
  EXPECT_EQ(grid.Current(), (GridCell{1, 2}));

  view->HighlightBox()->setChecked(true);
  QAbstractItemModel* model = view->Table()->model();
  EXPECT_NE(model->data(Index(1, 2), Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::white));
  EXPECT_EQ(model->data(Index(2, 2), Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::white));

  grid.SetSearchFooterVisible(false);
  EXPECT_FALSE(view->SearchEdit()->isVisible());
}

TEST_F(GridViewTest, AutoSizeMeasuresWithTheViewsFont) {
  grid.SetCell(1, 2, "一条很长很长的规格说明文字");
  grid.SetColWidth(1, 20);
  grid.AutoSizeColumns();
  int width = grid.ColWidth(1);
  QFontMetrics metrics(view->Table()->font());
  EXPECT_GE(width, metrics.horizontalAdvance(Text("一条很长很长的规格说明文字")));
  EXPECT_EQ(view->Table()->horizontalHeader()->sectionSize(0), width);
}

// A view with room below its rows measures rows added later too: a sheet
// loaded into a grid that showed one row fits its columns to every line.
TEST_F(GridViewTest, AutoSizeMeasuresRowsAddedBelowAShortGrid) {
  {
    GridModel::UpdateScope update(grid);
    grid.Clear();
    grid.SetColCount(4);
    grid.SetRowCount(2);
  }
  QApplication::processEvents();
  {
    GridModel::UpdateScope update(grid);
    grid.SetRowCount(7);
    grid.SetCell(1, 6, "一条很长很长的规格说明文字");
  }
  grid.AutoSizeColumns();
  QFontMetrics metrics(view->Table()->font());
  EXPECT_GE(grid.ColWidth(1), metrics.horizontalAdvance(Text("一条很长很长的规格说明文字")));
}

// A view not shown yet has no rows on screen: a window that fills its grid
// before it first shows still fits the columns to the rows it will show.
TEST(GridViewHidden, AutoSizeMeasuresTheFirstScreenfulBeforeTheViewShows) {
  GridModel grid(2, 2);
  grid.SetColWidth(0, 30);
  GridView view(grid);
  view.resize(400, 300);
  {
    GridModel::UpdateScope update(grid);
    grid.SetRowCount(6);
    grid.SetCell(1, 5, "一条很长很长的规格说明文字");
  }
  grid.AutoSizeColumns();
  QFontMetrics metrics(view.Table()->font());
  EXPECT_GE(grid.ColWidth(1), metrics.horizontalAdvance(Text("一条很长很长的规格说明文字")));
}

// The darkest stretch of a horizontal scroll bar's middle line, between its
// arrow buttons: where a person sees the thumb.
std::pair<int, int> DarkStretch(QScrollBar& bar) {
  const QImage shot = bar.grab().toImage();
  const int y = shot.height() / 2;
  const int arrow = shot.height();
  int darkest = 255;
  for (int x = arrow; x < shot.width() - arrow; ++x) darkest = std::min(darkest, qGray(shot.pixel(x, y)));
  int first = -1;
  int last = -1;
  for (int x = arrow; x < shot.width() - arrow; ++x) {
    if (qGray(shot.pixel(x, y)) > darkest + 24) continue;
    if (first < 0) first = x;
    last = x;
  }
  return {first, last};
}

// The thumb a person sees is where the bar's value puts it: at the left
// while the view shows its left edge, moving right with ▶.
TEST(GridViewScrolling, TheThumbShowsWhereTheViewIs) {
  GridModel grid(12, 3);
  grid.SetColWidth(0, 30);
  for (int col = 1; col < 12; ++col) {
    grid.SetCell(col, 0, "列" + std::to_string(col));
    grid.SetColWidth(col, 100);
  }
  GridView view(grid);
  view.resize(420, 200);
  view.show();
  QApplication::processEvents();
  QScrollBar& bar = *view.Table()->horizontalScrollBar();
  ASSERT_TRUE(bar.isVisible());
  ASSERT_GT(bar.maximum(), 0);

  auto thumb = [&] {
    const auto [first, last] = DarkStretch(bar);
    return (first + last) / 2;
  };
  bar.setValue(0);
  QApplication::processEvents();
  const int at_start = thumb();
  EXPECT_LT(at_start, bar.width() / 2);
  EXPECT_EQ(view.Table()->horizontalHeader()->offset(), 0);

  // ▶, the button at the right end, scrolls towards the right and the
  // thumb follows.
  QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(bar.width() - bar.height() / 2, bar.height() / 2));
  QApplication::processEvents();
  EXPECT_GT(bar.value(), 0);
  EXPECT_GT(view.Table()->horizontalHeader()->offset(), 0);
  EXPECT_GT(thumb(), at_start);

  bar.setValue(bar.maximum());
  QApplication::processEvents();
  EXPECT_GT(thumb(), bar.width() / 2);
}

}  // namespace grid_view_test
}  // namespace platform
