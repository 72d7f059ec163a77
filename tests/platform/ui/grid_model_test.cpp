// GridModel: texts and properties through structure changes, update
// brackets, footer sums, editing hooks, selection, search and sizing.
#include "platform/ui/grid/grid_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/os/errors.h"
#include "platform/text/fixed_decimal.h"

namespace platform {
namespace grid_model_test {

// Exercises GridModel without any window: tests build a small grid, change it through its public
// calls and read back texts, properties, sizes and selection. Coordinates are given as column
// first, then row, with row 0 as the header and column 0 for row numbers. Many tests run a table
// of cases on a fresh grid for each case, so one case cannot affect the next. FillRows and
// ExpectRowFrom work as a pair that lets a row be recognised after it has moved. This observer
// records the change notices so that a test can count them and inspect their contents.
class CountingObserver : public GridObserver {
 public:
  void GridChanged(const GridChange& change) override { changes.push_back(change); }
  std::vector<GridChange> changes;
};

TEST(GridColorTest, BgrConstantsBecomeRgbAndBack) {
  struct Row {
    // Red sits in the low byte and blue in the high one: 0x7CD8C1 splits into blue 7C, green D8
    // and red C1, giving Color{C1, D8, 7C}. Greys and other values with equal outer bytes read the
    // same both ways, so they cannot reveal a missed swap.
    uint32_t bgr;
    Color rgb;
  };
  const Row rows[] = {
      {0xFF0000, Color{0x00, 0x00, 0xFF}},  // the weight column's blue
      {0x008000, Color{0x00, 0x80, 0x00}},  // green stays green
      {0xC08000, Color{0x00, 0x80, 0xC0}},
      {0xE4E4E4, Color{0xE4, 0xE4, 0xE4}},
      {0x7CD8C1, Color{0xC1, 0xD8, 0x7C}},
      {0xFFBBFF, Color{0xFF, 0xBB, 0xFF}},
      {0x0000FF, Color{0xFF, 0x00, 0x00}},  // red
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bgr);
    EXPECT_EQ(ColorFromBgr(row.bgr), row.rgb);
    EXPECT_EQ(ColorToBgr(row.rgb), row.bgr);
    EXPECT_EQ(Color::FromRgb(row.rgb.Rgb()), row.rgb);
  }
  // What a form stores in BGR comes back as the same RGB colour.
  GridModel grid(3, 3);
  grid.SetCellFontColor(1, 1, ColorFromBgr(0xFF0000));
  EXPECT_EQ(grid.Look(1, 1).font_color, (Color{0, 0, 255}));
  EXPECT_EQ(ColorToBgr(*grid.CellFontColor(1, 1)), 0xFF0000u);
}

TEST(GridModelTest, ReadingOutsideIsEmptyWritingOutsideThrows) {
  GridModel grid(3, 2);
  // The grid has columns 0 to 2 and rows 0 to 1, so this column is outside. Reads answer with an
  // empty text, which lets callers probe past the edge without a check of their own.
  EXPECT_EQ(grid.Cell(5, 0), "");
  EXPECT_EQ(grid.Cell(-1, 0), "");
  EXPECT_EQ(grid.Cell(0, 2), "");
  EXPECT_THROW(grid.SetCell(3, 0, "x"), EGridError);
  EXPECT_THROW(grid.SetCell(0, 2, "x"), EGridError);
  EXPECT_THROW(grid.SetCellBold(0, -1, true), EGridError);
  EXPECT_THROW(grid.RemoveRows(1, 2), EGridError);
  EXPECT_THROW(grid.MoveRow(0, 2), EGridError);
  // Position 3 would still be valid, as inserting at the column count appends. Position 4 would
  // leave a gap and is refused.
  EXPECT_THROW(grid.InsertCols(4), EGridError);
  EXPECT_THROW(grid.SetRowCount(-1), EGridError);
}

// A run of rows or columns reaching outside names its last cell, and
// nothing of the grid changes.
TEST(GridModelTest, RunsOutsideTheGridNameTheirLastCellAndChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(GridModel&)> run;
    const char* message;
  };
  // The last index is start + count - 1, so removing 3 rows from row 1 reports 1 + 3 - 1 = 3. A
  // negative count is an error too: -2 rows from row 1 reports row 0, the one before the start,
  // not 1 - 2 - 1 = -2.
  const Case cases[] = {
      {"remove rows", [](GridModel& g) { g.RemoveRows(1, 3); }, "Grid index out of range (row 3)"},
      {"clear rows", [](GridModel& g) { g.ClearRows(2, 2); }, "Grid index out of range (row 3)"},
      {"negative row count", [](GridModel& g) { g.RemoveRows(1, -2); }, "Grid index out of range (row 0)"},
      {"remove columns", [](GridModel& g) { g.RemoveCols(2, 2); }, "Grid index out of range (column 3)"},
      {"clear columns", [](GridModel& g) { g.ClearCols(-1, 1); }, "Grid index out of range (column -1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GridModel grid(3, 3);
    // The marker sits in the last valid cell, which several of these runs cover. If a call handled
    // the valid part of its run before checking the end, this text would be moved or lost.
    grid.SetCell(2, 2, "kept");
    try {
      c.run(grid);
      // ADD_FAILURE records the failure and carries on, so the state checks below and the
      // remaining cases still run. FAIL would leave the test here.
      ADD_FAILURE() << "no error";
    } catch (const EGridError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    EXPECT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(grid.ColCount(), 3);
    EXPECT_EQ(grid.Cell(2, 2), "kept");
  }
}

TEST(GridModelTest, ResizingKeepsTheCellsThatStay) {
  GridModel grid(4, 4);
  for (int r = 0; r < 4; ++r) {
    // Each text names its own coordinates, so a cell that lands in the wrong place after a resize
    // shows where it came from.
    for (int c = 0; c < 4; ++c) grid.SetCell(c, r, std::to_string(c) + "," + std::to_string(r));
  }
  grid.SetCellTag(1, 1, 7);
  grid.SetCellBold(3, 3, true);

  grid.SetRowCount(6);
  // Changing the column count must not shift the cells of later rows, which is why the checks use
  // cells away from the first row.
  grid.SetColCount(6);
  EXPECT_EQ(grid.Cell(3, 3), "3,3");
  EXPECT_EQ(grid.Cell(5, 5), "");
  EXPECT_EQ(grid.Cell(4, 1), "");
  EXPECT_EQ(grid.CellTag(1, 1), 7);
  EXPECT_TRUE(grid.CellBold(3, 3));

  // Shrinking rows first already drops cell 3,3 together with its bold flag. Cell 3,1 survives
  // this step and is lost when the columns shrink.
  grid.SetRowCount(3);
  grid.SetColCount(3);
  EXPECT_EQ(grid.Cell(2, 2), "2,2");
  EXPECT_EQ(grid.Cell(0, 0), "0,0");
  EXPECT_EQ(grid.CellTag(1, 1), 7);
  // Cells cut off do not come back when the grid grows again.
  grid.SetRowCount(4);
  grid.SetColCount(4);
  EXPECT_EQ(grid.Cell(3, 3), "");
  EXPECT_FALSE(grid.CellBold(3, 3));
  EXPECT_EQ(grid.Cell(3, 1), "");
}

TEST(GridModelTest, TextsOfAnyLengthSitSideBySide) {
  GridModel grid(4, 2);
  const std::string long_text(300, 'x');
  grid.SetCell(1, 1, "规格");
  grid.SetCell(3, 1, long_text);
  grid.SetCell(2, 1, "");
  // The text grows from two characters to six while a 300-character neighbour is already stored in
  // the same row. Replacing a text with a longer one must not touch the cells after it.
  grid.SetCell(1, 1, "岚丘科技电缆");
  EXPECT_EQ(grid.Cell(0, 1), "");
  EXPECT_EQ(grid.Cell(1, 1), "岚丘科技电缆");
  EXPECT_EQ(grid.Cell(2, 1), "");
  EXPECT_EQ(grid.Cell(3, 1), long_text);
  // The later cell is emptied before the earlier one, so a text is removed both with and without
  // stored text before it in the row.
  grid.SetCell(3, 1, "");
  grid.SetCell(1, 1, "");
  EXPECT_EQ(grid.Cell(1, 1), "");
  EXPECT_EQ(grid.Cell(3, 1), "");
}

// Rows of a 4-column grid, each labelled in column 1 and given properties
// that identify it: tag 10*r, bold on odd rows, font colour r, hidden text.
void FillRows(GridModel& grid) {
  // Row 0 is skipped so that callers can put a header there and so that 0 stays free to mean an
  // empty row in ExpectRowFrom.
  for (int r = 1; r < grid.RowCount(); ++r) {
    grid.SetCell(1, r, "r" + std::to_string(r));
    grid.SetCell(3, r, "x" + std::to_string(r));
    grid.SetCellTag(2, r, 10 * r);
    grid.SetCellBold(1, r, r % 2 == 1);
    grid.SetCellFontColor(3, r, Color{static_cast<uint8_t>(r), 0, 0});
    grid.SetCellHiddenText(2, r, "h" + std::to_string(r));
  }
  // These two belong to the row itself, not to its cells. Row 2 alone gets a background and row 3
  // alone a height, so the grid needs at least four rows.
  grid.SetRowBackground(2, ColorFromBgr(0xE4E4E4));
  grid.SetRowHeight(3, 30);
}

// Checks that row `row` holds what FillRows gave row `original` (0: an empty row).
void ExpectRowFrom(const GridModel& grid, int row, int original) {
  SCOPED_TRACE("row " + std::to_string(row) + " from " + std::to_string(original));
  // An inserted row must hold defaults throughout. The formulas further down would wrongly expect
  // texts such as "r0", so this branch returns early.
  if (original == 0) {
    EXPECT_EQ(grid.Cell(1, row), "");
    EXPECT_EQ(grid.CellTag(2, row), 0);
    EXPECT_FALSE(grid.CellBold(1, row));
    EXPECT_FALSE(grid.CellFontColor(3, row).has_value());
    EXPECT_EQ(grid.CellHiddenText(2, row), "");
    EXPECT_FALSE(grid.RowBackground(row).has_value());
    EXPECT_EQ(grid.RowHeight(row), GridModel::kDefaultRowHeight);
    return;
  }
  EXPECT_EQ(grid.Cell(1, row), "r" + std::to_string(original));
  EXPECT_EQ(grid.Cell(3, row), "x" + std::to_string(original));
  EXPECT_EQ(grid.CellTag(2, row), 10 * original);
  EXPECT_EQ(grid.CellBold(1, row), original % 2 == 1);
  EXPECT_EQ(grid.CellFontColor(3, row), (Color{static_cast<uint8_t>(original), 0, 0}));
  EXPECT_EQ(grid.CellHiddenText(2, row), "h" + std::to_string(original));
  EXPECT_EQ(grid.RowBackground(row).has_value(), original == 2);
  // Height 30 was given to original row 3 alone, so it must be found wherever that row now stands
  // and nowhere else.
  EXPECT_EQ(grid.RowHeight(row), original == 3 ? 30 : GridModel::kDefaultRowHeight);
}

TEST(GridModelTest, RowOperationsCarryPropertiesWithTheirCells) {
  struct Case {
    const char* name;
    std::function<void(GridModel&)> op;
    std::vector<int> rows;  // which original row each row 1.. now holds
  };
  // The target of a move is the index the row has afterwards. MoveRow(1, 4) on 1 2 3 4 5 gives 2 3
  // 4 1 5, with row 1 now at index 4. MoveRow(1, 3) gives 2 3 1 4 5, which equals lifting rows 2
  // and 3 above row 1.
  const Case cases[] = {
      {"insert two before row 2", [](GridModel& g) { g.InsertRows(2, 2); }, {1, 0, 0, 2, 3, 4, 5}},
      {"append one", [](GridModel& g) { g.InsertRows(6, 1); }, {1, 2, 3, 4, 5, 0}},
      {"remove rows 2-3", [](GridModel& g) { g.RemoveRows(2, 2); }, {1, 4, 5}},
      {"move row 1 to 4", [](GridModel& g) { g.MoveRow(1, 4); }, {2, 3, 4, 1, 5}},
      {"move row 4 to 1", [](GridModel& g) { g.MoveRow(4, 1); }, {4, 1, 2, 3, 5}},
      {"move a block of two up", [](GridModel& g) { g.MoveRow(1, 3); }, {2, 3, 1, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridModel grid(4, 6);
    grid.SetCell(1, 0, "header");
    FillRows(grid);
    c.op(grid);
    // The size must match before rows are compared, hence ASSERT. The extra 1 is the header, which
    // the expected list leaves out; entry i of the list therefore describes row i + 1.
    ASSERT_EQ(grid.RowCount(), static_cast<int>(c.rows.size()) + 1);
    EXPECT_EQ(grid.Cell(1, 0), "header");
    for (size_t i = 0; i < c.rows.size(); ++i) ExpectRowFrom(grid, static_cast<int>(i) + 1, c.rows[i]);
  }
}

TEST(GridModelTest, ClearingRowsDropsTextsAndCellPropertiesOnly) {
  GridModel grid(4, 6);
  FillRows(grid);
  // The arguments are start and count, so this clears rows 2 and 3. Rows 1 and 4 on either side
  // are checked to catch a run that is one too long.
  grid.ClearRows(2, 2);
  ExpectRowFrom(grid, 1, 1);
  ExpectRowFrom(grid, 4, 4);
  for (int r : {2, 3}) {
    EXPECT_EQ(grid.Cell(1, r), "");
    EXPECT_EQ(grid.CellTag(2, r), 0);
    EXPECT_EQ(grid.CellHiddenText(2, r), "");
  }
  // The row's own background and height are the row's, not its cells'.
  EXPECT_TRUE(grid.RowBackground(2).has_value());
  EXPECT_EQ(grid.RowHeight(3), 30);
}

TEST(GridModelTest, ColumnOperationsCarryPropertiesAndWidths) {
  struct Case {
    const char* name;
    std::function<void(GridModel&)> op;
    // New columns are marked -1 here because 0 is a real original column, unlike in the row test,
    // where original rows start at 1.
    std::vector<int> cols;  // which original column each column 0.. now holds (-1: new)
  };
  const Case cases[] = {
      {"insert one before 2", [](GridModel& g) { g.InsertCols(2, 1); }, {0, 1, -1, 2, 3, 4}},
      {"insert two at the end", [](GridModel& g) { g.InsertCols(5, 2); }, {0, 1, 2, 3, 4, -1, -1}},
      {"remove 1-2", [](GridModel& g) { g.RemoveCols(1, 2); }, {0, 3, 4}},
      {"move 1 to 3", [](GridModel& g) { g.MoveCol(1, 3); }, {0, 2, 3, 1, 4}},
      {"move 4 to 1", [](GridModel& g) { g.MoveCol(4, 1); }, {0, 4, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridModel grid(5, 3);
    for (int col = 0; col < 5; ++col) {
      grid.SetCell(col, 0, "c" + std::to_string(col));
      // The length is seven times the column: column 0 gets an empty text and column 4 gets 28
      // letters 'e'. Unequal lengths would expose a column operation that mixes up where one text
      // ends and the next begins.
      grid.SetCell(col, 2, std::string(col * 7, 'a' + col));  // lengths differ, some empty
      grid.SetCellTag(col, 0, 100 * col);
      grid.SetColWidth(col, 10 * col + 5);
    }
    // The alignment and the background sit in different rows and columns from each other, so both
    // must follow their column. When column 2 is removed, no column may remain right-aligned.
    grid.SetCellAlignment(2, 1, Alignment::Right);
    grid.SetCellBackground(3, 2, Color{1, 2, 3});
    c.op(grid);
    ASSERT_EQ(grid.ColCount(), static_cast<int>(c.cols.size()));
    for (int col = 0; col < grid.ColCount(); ++col) {
      SCOPED_TRACE(col);
      int from = c.cols[static_cast<size_t>(col)];
      // New columns need a branch of their own: with -1 the expected text further down would ask
      // std::string for a negative length, which turns into a huge unsigned size and throws.
      if (from < 0) {
        EXPECT_EQ(grid.Cell(col, 0), "");
        EXPECT_EQ(grid.Cell(col, 2), "");
        EXPECT_EQ(grid.CellTag(col, 0), 0);
        EXPECT_EQ(grid.ColWidth(col), GridModel::kDefaultColWidth);
        continue;
      }
      EXPECT_EQ(grid.Cell(col, 0), "c" + std::to_string(from));
      EXPECT_EQ(grid.Cell(col, 2), std::string(from * 7, 'a' + from));
      EXPECT_EQ(grid.CellTag(col, 0), 100 * from);
      EXPECT_EQ(grid.ColWidth(col), 10 * from + 5);
      EXPECT_EQ(grid.CellAlignment(col, 1), from == 2 ? Alignment::Right : Alignment::Left);
      EXPECT_EQ(grid.CellBackground(col, 2).has_value(), from == 3);
    }
  }
}

TEST(GridModelTest, ClearingColumnsAndTheWholeGrid) {
  GridModel grid(4, 3);
  for (int c = 0; c < 4; ++c) {
    grid.SetCell(c, 1, "v" + std::to_string(c));
    // The added 1 keeps the tag of column 0 away from the default 0, so a wrongly cleared tag can
    // be told from one never set.
    grid.SetCellTag(c, 1, c + 1);
  }
  grid.SetRowBackground(1, kWhite);
  grid.ClearCols(1, 2);
  EXPECT_EQ(grid.Cell(0, 1), "v0");
  EXPECT_EQ(grid.Cell(1, 1), "");
  EXPECT_EQ(grid.Cell(2, 1), "");
  EXPECT_EQ(grid.Cell(3, 1), "v3");
  EXPECT_EQ(grid.CellTag(2, 1), 0);
  EXPECT_EQ(grid.CellTag(3, 1), 4);
  // Clearing the whole grid also drops row backgrounds, which ClearRows leaves alone. The row and
  // column counts stay as they were.
  grid.Clear();
  EXPECT_EQ(grid.Cell(0, 1), "");
  EXPECT_EQ(grid.CellTag(3, 1), 0);
  EXPECT_FALSE(grid.RowBackground(1).has_value());
  EXPECT_EQ(grid.RowCount(), 3);
  EXPECT_EQ(grid.ColCount(), 4);
}

TEST(GridModelTest, RenumberWritesRunningNumbersIntoDataRows) {
  struct Case {
    int rows;
    bool footer;
    std::vector<std::string> col0;  // rows 0..
  };
  const Case cases[] = {
      {4, false, {"hdr", "1", "2", "3"}},
      {4, true, {"hdr", "1", "2", "sum"}},
      {2, false, {"hdr", "1"}},
      {1, false, {"hdr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    GridModel grid(3, c.rows);
    // With the footer shown, the last row is no data row, so four rows number as 1 and 2 and the
    // "sum" text must survive. Without it the same grid numbers up to 3.
    grid.SetFooterVisible(c.footer);
    // Data rows start with "9", a value no case expects, so a row that Renumber misses is noticed.
    for (int r = 0; r < c.rows; ++r) grid.SetCell(0, r, r == 0 ? "hdr" : "9");
    if (c.footer) grid.SetCell(0, c.rows - 1, "sum");
    grid.Renumber();
    for (int r = 0; r < c.rows; ++r) EXPECT_EQ(grid.Cell(0, r), c.col0[static_cast<size_t>(r)]);
  }
  // After a move the numbers are stale until renumbered.
  GridModel grid(2, 4);
  grid.Renumber();
  grid.MoveRow(1, 3);
  // The move turned the numbers 1, 2, 3 into 2, 3, 1, since they travel as ordinary cell text.
  EXPECT_EQ(grid.Cell(0, 1), "2");
  grid.Renumber();
  EXPECT_EQ(grid.Cell(0, 1), "1");
  EXPECT_EQ(grid.Cell(0, 3), "3");
}

TEST(GridModelTest, NestedUpdatesRefreshOnce) {
  GridModel grid(5, 5);
  CountingObserver observer;
  grid.AddObserver(&observer);

  grid.SetCell(1, 1, "a");
  grid.SetCell(1, 1, "a");  // unchanged: nothing to tell
  ASSERT_EQ(observer.changes.size(), 1u);
  // Equality, not a bit test, shows that a plain text change raises neither the layout nor the
  // structure flag.
  EXPECT_EQ(observer.changes[0].what, unsigned{GridChange::kCells});
  EXPECT_EQ(observer.changes[0].cells, (GridRect{1, 1, 1, 1}));
  observer.changes.clear();

  grid.BeginUpdate();
  grid.SetCell(2, 1, "b");
  grid.BeginUpdate();
  grid.SetCell(4, 3, "c");
  grid.SetCellBold(3, 2, true);
  grid.EndUpdate();
  // Brackets are counted: closing the inner one must stay silent while the outer one is open.
  EXPECT_TRUE(observer.changes.empty());
  grid.SetColWidth(2, 80);
  grid.EndUpdate();
  ASSERT_EQ(observer.changes.size(), 1u);
  EXPECT_EQ(observer.changes[0].what, unsigned{GridChange::kCells | GridChange::kLayout});
  // The notice covers the smallest rectangle around the changed cells, as left, top, right,
  // bottom. Cells 2,1, 4,3 and 3,2 give {2, 1, 4, 3}. The width change adds the layout flag
  // without widening the rectangle.
  EXPECT_EQ(observer.changes[0].cells, (GridRect{2, 1, 4, 3}));
  observer.changes.clear();

  // Structure changes inside a bracket: still one refresh.
  {
    GridModel::UpdateScope scope(grid);
    grid.InsertRows(1, 3);
    grid.RemoveRows(1, 1);
    grid.MoveRow(1, 2);
    grid.Renumber();  // has a bracket of its own
  }
  ASSERT_EQ(observer.changes.size(), 1u);
  // Only the structure bit is tested, because Renumber also writes texts in this bracket and other
  // flags may be set with it.
  EXPECT_TRUE(observer.changes[0].what & GridChange::kStructure);
  observer.changes.clear();

  // A bracket with no change tells nothing; one left by an exception ends.
  { GridModel::UpdateScope scope(grid); }
  EXPECT_TRUE(observer.changes.empty());
  try {
    GridModel::UpdateScope scope(grid);
    grid.SetCell(1, 2, "z");
    // Column 99 throws while the bracket is open. The scope's destructor must close it during
    // unwinding, and the "z" written just before must still be reported, which accounts for the
    // one notice expected below.
    grid.SetCell(99, 2, "out");
  } catch (const EGridError&) {
  }
  EXPECT_FALSE(grid.Updating());
  EXPECT_EQ(observer.changes.size(), 1u);
  // The grid was given the observer's address, and the observer, declared later, is destroyed
  // first. Removing it keeps the grid from holding a dangling pointer.
  grid.RemoveObserver(&observer);
}

TEST(GridModelTest, FooterSumsTheShownDataRows) {
  struct Case {
    const char* name;
    std::vector<std::string> cells;  // data rows 1..
    std::vector<int> hidden_rows;
    const char* format;
    const char* sum;
  };
  // Cells that do not parse as a finite number count as nothing, while blanks around a number are
  // ignored: "1" and " 2 " give 3.00. The tie case sums to 1.005, which as a double lies slightly
  // below the tie, so printing that double directly would show 1.00 instead of 1.01. Likewise -1.5
  // and -0.505 make -2.005, shown as -2.01.
  const Case cases[] = {
      {"plain", {"1.5", "2.25", "3"}, {}, "%.2f", "6.75"},
      {"empty, blank and text count nothing", {"1", "", "  ", "abc", " 2 ", "1e", "inf"}, {}, "%.2f", "3.00"},
      {"hidden rows are left out", {"1", "10", "100"}, {2}, "%.2f", "101.00"},
      {"binary fractions round as shown", {"0.1", "0.2"}, {}, "%.2f", "0.30"},
      {"ties go away from zero", {"1.0025", "0.0025"}, {}, "%.2f", "1.01"},
      {"negative", {"-1.5", "-0.505"}, {}, "%.2f", "-2.01"},
      {"three decimals", {"1.2345"}, {}, "%.3f", "1.235"},
      {"nothing to sum", {"", ""}, {}, "%.2f", "0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int data_rows = static_cast<int>(c.cells.size());
    // Two rows are added to the data, one for the header and one for the footer, so the footer has
    // index data_rows + 1.
    GridModel grid(3, data_rows + 2);
    grid.SetFooterVisible(true);
    grid.SetFooterSumColumns({2});
    grid.SetFooterFormat(c.format);
    grid.SetCell(2, 0, "999");               // the header is no data
    grid.SetCell(2, data_rows + 1, "1000");  // nor is the footer's own text
    for (int r = 0; r < data_rows; ++r) grid.SetCell(2, r + 1, c.cells[static_cast<size_t>(r)]);
    // A height of 0 hides a row and takes it out of the sum: 1 + 10 + 100 without row 2 is 101.00.
    for (int r : c.hidden_rows) grid.SetRowHeight(r, 0);
    EXPECT_EQ(grid.FooterText(2), c.sum);
    // The footer cell holds "1000", yet the computed sum is what is displayed in its place.
    EXPECT_EQ(grid.DisplayText(2, data_rows + 1), c.sum);
    EXPECT_EQ(grid.Look(2, data_rows + 1).alignment, Alignment::Right);
    // Only the chosen columns show a sum.
    EXPECT_EQ(grid.DisplayText(1, data_rows + 1), "");
  }
}

TEST(GridModelTest, FooterFollowsChangesAndRowCount) {
  GridModel grid(2, 3);  // header, one data row, footer
  grid.SetFooterVisible(true);
  grid.SetFooterSumColumns({1});
  grid.SetCell(1, 1, "2");
  EXPECT_EQ(grid.FooterText(1), "2.00");
  // Row 2 is the footer at this point, so inserting there pushes it down to row 4 and makes rows 2
  // and 3 data rows that the sum must pick up.
  grid.InsertRows(2, 2);  // rows added before the footer
  grid.SetCell(1, 2, "3");
  grid.SetCell(1, 3, "4.5");
  EXPECT_EQ(grid.LastDataRow(), 3);
  EXPECT_EQ(grid.FooterRow(), 4);
  EXPECT_EQ(grid.FooterText(1), "9.50");
  // Hiding a row must update the sum at once: 9.50 less the 4.5 in row 3 leaves 5.00.
  grid.SetRowHeight(3, 0);
  EXPECT_EQ(grid.FooterText(1), "5.00");
  grid.SetRowHeight(3, 21);
  // Without a footer the last row turns into data: LastDataRow moves from 3 to 4, FooterRow
  // answers -1, and the cell shows its own empty text in place of a sum.
  grid.SetFooterVisible(false);
  EXPECT_EQ(grid.FooterRow(), -1);
  EXPECT_EQ(grid.LastDataRow(), 4);
  EXPECT_EQ(grid.DisplayText(1, 4), "");
  EXPECT_THROW(grid.SetFooterFormat("%d"), EConvertError);
}

TEST(GridModelTest, EditingFollowsTheSwitchFixedCellsAndTheHook) {
  GridModel grid(5, 4);
  grid.SetFooterVisible(true);
  EXPECT_FALSE(grid.CanEdit(1, 1));  // editing is off at first
  grid.SetEditing(true);
  // The hook refuses column 2 alone and would allow the header, the footer, column 0 and cells
  // outside. Those refusals in the table must therefore come from the grid itself.
  grid.hooks.canEditCell = [](int col, int) { return col != 2; };
  struct Case {
    int col, row;
    bool can;
  };
  const Case cases[] = {
      {1, 1, true}, {3, 2, true}, {2, 1, false},  // refused by the hook
      {0, 1, false},                              // row numbers
      {1, 0, false},                              // header
      {1, 3, false},                              // footer
      {5, 1, false}, {1, 4, false},               // outside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.col) + "," + std::to_string(c.row));
    EXPECT_EQ(grid.CanEdit(c.col, c.row), c.can);
  }
  // The hook would still allow this cell, so the switch takes precedence over it.
  grid.SetEditing(false);
  EXPECT_FALSE(grid.CanEdit(1, 1));
}

TEST(GridModelTest, EditorHookPicksTheEditor) {
  GridModel grid(5, 3);
  EXPECT_EQ(grid.EditorFor(1, 1).type, EditorType::Plain);
  // The hook adjusts an editor that starts as Plain. A column it leaves untouched keeps that
  // default, as column 4 shows below.
  grid.hooks.editorType = [](int col, int, CellEditor& editor) {
    if (col == 1) editor.type = EditorType::Float;
    if (col == 2) editor.type = EditorType::PositiveInteger;
    if (col == 3) {
      editor.type = EditorType::ListCombo;
      editor.items = {"向左", "居中", "向右"};
    }
  };
  EXPECT_EQ(grid.EditorFor(1, 2).type, EditorType::Float);
  EXPECT_EQ(grid.EditorFor(2, 2).type, EditorType::PositiveInteger);
  CellEditor combo = grid.EditorFor(3, 1);
  EXPECT_EQ(combo.type, EditorType::ListCombo);
  EXPECT_EQ(combo.items, (std::vector<std::string>{"向左", "居中", "向右"}));
  EXPECT_EQ(grid.EditorFor(4, 1).type, EditorType::Plain);
}

TEST(GridModelTest, CellValidateDecidesWhatACommitStores) {
  struct Case {
    const char* name;
    std::string typed;
    bool stored;
    std::string cell;      // col 2 after the commit
    std::string computed;  // col 3, written by the hook
  };
  const Case cases[] = {
      {"accepted", "12", true, "12", "24.00"},
      {"a lone minus is refused, the old value stays", "-", false, "5", ""},
      {"an empty value is replaced by the stored one and refused", " ", false, "5", ""},
      {"the hook may rewrite the value", " 7 ", true, "7", "14.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridModel grid(4, 3);
    grid.SetEditing(true);
    grid.SetCell(2, 1, "5");
    // Each entry joins the cell's current text and the typed value with a bar. This shows both
    // that the hook runs once and that it runs before the new value is stored.
    std::vector<std::string> seen;  // what the hook found in the cell and was given
    grid.hooks.cellValidate = [&grid, &seen](int col, int row, std::string& value, bool& valid) {
      seen.push_back(grid.Cell(col, row) + "|" + value);
      std::string trimmed = value;
      trimmed.erase(0, trimmed.find_first_not_of(' '));
      // For an all-blank value the line above has already emptied the string. find_last_not_of
      // then returns npos, and adding 1 wraps it to 0, a valid position for erase.
      trimmed.erase(trimmed.find_last_not_of(' ') + 1);
      if (trimmed == "-" || trimmed.empty()) {
        // The accepting path never sets the flag, so it has to arrive as true. Returning here also
        // leaves column 3 unwritten.
        valid = false;
        return;
      }
      // The value is passed by reference and the commit stores what the hook leaves in it, so " 7
      // " is stored as "7".
      value = trimmed;
      // A hook may write other cells during a commit. Typing 12 puts 24.00 into column 3 of the
      // same row.
      grid.SetCell(3, row, FormatFixed(2 * std::stold(trimmed), 2));
    };
    EXPECT_EQ(grid.CommitEdit(2, 1, c.typed), c.stored);
    EXPECT_EQ(grid.Cell(2, 1), c.cell);
    EXPECT_EQ(grid.Cell(3, 1), c.computed);
    // The hook ran once, with the old text still in the cell.
    EXPECT_EQ(seen, (std::vector<std::string>{"5|" + c.typed}));
  }
  // Without a hook every commit is stored; fixed cells take none.
  GridModel grid(3, 3);
  // Editing was never switched on for this grid and the commit still succeeds, so the switch
  // governs CanEdit and not CommitEdit.
  EXPECT_TRUE(grid.CommitEdit(1, 1, "x"));
  EXPECT_EQ(grid.Cell(1, 1), "x");
  EXPECT_FALSE(grid.CommitEdit(0, 1, "x"));
  EXPECT_FALSE(grid.CommitEdit(1, 0, "x"));
  // A hook that removes the row being edited: nothing is stored anywhere.
  grid.hooks.cellValidate = [&grid](int, int row, std::string&, bool&) { grid.RemoveRows(row, 2); };
  EXPECT_FALSE(grid.CommitEdit(1, 1, "y"));
  EXPECT_EQ(grid.RowCount(), 1);
}

TEST(GridModelTest, LookLayersRowCellAndHook) {
  GridModel grid(4, 3);
  const Color grey = ColorFromBgr(0xE4E4E4);
  const Color green = ColorFromBgr(0x7CD8C1);
  // The layers go from the row's background to the cell's own, which wins in column 2. A cell with
  // neither is white.
  grid.SetRowBackground(1, green);
  grid.SetCellBackground(2, 1, Color{9, 9, 9});
  grid.SetCellAlignment(3, 1, Alignment::Center);
  grid.SetCellBold(3, 1, true);
  EXPECT_EQ(grid.Look(1, 1).background, green);
  EXPECT_EQ(grid.Look(2, 1).background, (Color{9, 9, 9}));
  EXPECT_EQ(grid.Look(1, 2).background, kWhite);
  EXPECT_EQ(grid.Look(3, 1).alignment, Alignment::Center);
  EXPECT_TRUE(grid.Look(3, 1).bold);

  // The hook runs after the stored properties have been applied: column 1 of row 1 turns from the
  // row's green to grey. The row test in it leaves the header white.
  grid.hooks.cellColor = [grey](int col, int row, CellLook& look) {
    if (row > 0 && col == 1) look.background = grey;
  };
  grid.hooks.alignment = [](int, int row, Alignment& alignment) {
    if (row == 0) alignment = Alignment::Center;
  };
  grid.hooks.hint = [](int col, int, std::string& hint) {
    if (col == 2) hint = "直接输入单价，输入完毕，回车确认";
  };
  EXPECT_EQ(grid.Look(1, 1).background, grey);
  EXPECT_EQ(grid.Look(1, 0).background, kWhite);
  EXPECT_EQ(grid.Look(2, 0).alignment, Alignment::Center);
  EXPECT_EQ(grid.Hint(2, 1), "直接输入单价，输入完毕，回车确认");
  EXPECT_EQ(grid.Hint(1, 1), "");
}

TEST(GridModelTest, ClicksReachTheHooksHeaderIncluded) {
  GridModel grid(3, 3);
  std::vector<std::string> calls;
  // A call is written as its kind, column and row, so "c12" is a click on column 1, row 2. The
  // order of the entries is checked too.
  grid.hooks.clickCell = [&](int col, int row) { calls.push_back("c" + std::to_string(col) + std::to_string(row)); };
  grid.hooks.dblClickCell = [&](int col, int row) { calls.push_back("d" + std::to_string(col) + std::to_string(row)); };
  grid.Click(1, 2);
  grid.DoubleClick(2, 0);
  grid.Click(0, 1);
  grid.Click(3, 0);  // outside: nothing
  EXPECT_EQ(calls, (std::vector<std::string>{"c12", "d20", "c01"}));
}

TEST(GridModelTest, SelectionModes) {
  GridModel grid(4, 6);
  // Moving the current cell also collapses the selection to that cell.
  grid.SetCurrent(2, 3);
  EXPECT_EQ(grid.Current(), (GridCell{2, 3}));
  EXPECT_EQ(grid.Selection(), (GridRect{2, 3, 2, 3}));

  grid.SetSelectionMode(SelectionMode::Range);
  grid.SetSelection(GridRect{1, 2, 3, 4});
  EXPECT_EQ(grid.SelectionTop(), 2);
  EXPECT_EQ(grid.SelectionBottom(), 4);
  EXPECT_TRUE(grid.CellSelected(3, 4));
  EXPECT_FALSE(grid.CellSelected(3, 5));
  EXPECT_EQ(grid.SelectedRows(), (std::vector<int>{2, 3, 4}));

  grid.SetSelectionMode(SelectionMode::Row);
  // The ends may come in either order. The selection runs from row 2 to 4, spans columns 1 to 3
  // without the row-number column, and puts the current row at the top.
  grid.SelectRows(4, 2);
  EXPECT_EQ(grid.Selection(), (GridRect{1, 2, 3, 4}));
  EXPECT_EQ(grid.Current().row, 2);

  grid.SetSelectionMode(SelectionMode::MultiRow);
  // In this mode moving to a cell also picks its row, which is why row 1 appears in the list below
  // without a SetRowSelected call.
  grid.SetCurrent(1, 1);
  grid.SetRowSelected(4, true);
  grid.SetRowSelected(5, true);
  grid.SetRowSelected(5, false);
  EXPECT_EQ(grid.SelectedRows(), (std::vector<int>{1, 4}));
  // Rows 1 and 4 are picked with a gap between them. Top and bottom give the outer bounds, so code
  // that loops between them would also meet rows that are not picked.
  EXPECT_EQ(grid.SelectionTop(), 1);
  EXPECT_EQ(grid.SelectionBottom(), 4);
  // Picked rows travel with their rows.
  grid.MoveRow(4, 2);
  EXPECT_EQ(grid.SelectedRows(), (std::vector<int>{1, 2}));

  // Removing rows under the selection keeps it inside the grid.
  grid.SetSelectionMode(SelectionMode::Range);
  grid.SetSelection(GridRect{1, 4, 2, 5});
  // This removes rows 3 to 5, which takes away the whole selection of rows 4 and 5. The checks ask
  // only that the current cell and the selection end within the remaining rows 0 to 2.
  grid.RemoveRows(3, 3);
  EXPECT_EQ(grid.RowCount(), 3);
  EXPECT_LE(grid.Current().row, 2);
  EXPECT_LE(grid.SelectionBottom(), 2);
  EXPECT_THROW(grid.SetCurrent(1, 3), EGridError);
}

TEST(GridModelTest, FindWalksRowByRowSkippingHiddenCells) {
  GridModel grid(4, 5);
  grid.SetCell(1, 0, "YJV header");  // never found: the header row
  grid.SetCell(2, 1, "YJV 3*2.5");
  grid.SetCell(1, 2, "yjv22");
  grid.SetCell(3, 2, "电缆YJV");
  grid.SetCell(3, 3, "yjv hidden column");
  grid.SetColWidth(3, 0);
  grid.SetCell(1, 4, "铜芯电缆");

  struct Case {
    const char* text;
    // The start cell itself is not examined, so passing the last hit continues the search. From
    // 2,1, which contains "YJV", a forward search goes on to row 2 and does not return the same
    // cell.
    GridCell from;
    bool forward;
    bool case_sensitive;
    std::optional<GridCell> found;
  };
  // The search does not wrap round: nothing follows 1,4, so a second search for the same text
  // finds nothing. Backwards from 1,2 it reaches 2,1. An empty text finds nothing instead of
  // matching everywhere.
  const Case cases[] = {
      {"YJV", {0, 0}, true, true, GridCell{2, 1}},
      {"YJV", {2, 1}, true, true, std::nullopt},  // 电缆YJV sits in the hidden column
      {"yjv", {2, 1}, true, false, GridCell{1, 2}},
      {"YJV", {1, 2}, false, false, GridCell{2, 1}},
      {"电缆", {0, 0}, true, true, GridCell{1, 4}},
      {"电缆", {1, 4}, true, true, std::nullopt},
      {"", {0, 0}, true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(grid.Find(c.text, c.from, c.forward, c.case_sensitive), c.found);
  }
  // With the column shown again, the same search that found nothing above reaches 3,2. It passes
  // "yjv22" on the way because case matters here.
  grid.SetColWidth(3, 40);
  EXPECT_EQ(grid.Find("YJV", {2, 1}, true, true), (GridCell{3, 2}));
  // Ignoring case has to work beyond ASCII letters.
  EXPECT_TRUE(GridModel::TextContains("Ä-Kabel", "ä", false));
  EXPECT_FALSE(GridModel::TextContains("Ä-Kabel", "ä", true));
}

TEST(GridModelTest, AutoSizeMeasuresHeaderVisibleRowsAndFooter) {
  GridModel grid(3, 8);
  grid.SetFooterVisible(true);
  grid.SetFooterSumColumns({2});
  std::vector<std::string> measured;
  grid.SetTextMeasurer([&](std::string_view text, bool bold) {
    measured.emplace_back(text);
    return static_cast<int>(text.size()) * 10 + (bold ? 1 : 0);
  });
  grid.SetCell(1, 0, "abc");
  grid.SetCell(1, 2, "abcdefgh");  // visible
  grid.SetCell(1, 6, std::string(30, 'z'));  // scrolled away
  grid.SetCellBold(1, 2, true);
  grid.SetCell(2, 3, "12345.5");
  grid.SetColWidth(2, 0);  // hidden columns are sized too
  // Rows 2 and 3 are in view and row 6 is not, so its 30 letters must not widen column 1 to 300.
  grid.SetVisibleRows(2, 4);
  grid.AutoSizeColumns();
  // Eight bold characters measure 8 * 10 + 1 = 81, and the grid adds 8 as padding. The header
  // "abc" would need just 30.
  EXPECT_EQ(grid.ColWidth(1), 81 + 8);
  // The data cell "12345.5" measures 70, but the footer shows the sum with two decimals, one
  // character longer.
  EXPECT_EQ(grid.ColWidth(2), 80 + 8);  // "12345.50" in the footer is the widest
  for (const std::string& text : measured) EXPECT_NE(text, std::string(30, 'z'));
}

TEST(GridModelTest, DefaultPropertiesCostNothing) {
  GridModel plain(40, 200);
  GridModel touched(40, 200);
  for (GridModel* grid : {&plain, &touched}) {
    for (int r = 1; r < 200; ++r) {
      // Both grids get the same texts, so a difference in size can come only from the properties
      // set afterwards.
      for (int c = 1; c < 40; ++c) grid->SetCell(c, r, "12.5");
    }
  }
  for (int r = 1; r < 200; ++r) {
    for (int c = 1; c < 40; ++c) {
      // Writing a default value to a cell that has none stored must not create an entry for it.
      // The loops do this for 199 rows of 39 columns, so even a small cost per cell would show.
      touched.SetCellBold(c, r, false);
      touched.SetCellTag(c, r, 0);
      touched.SetCellAlignment(c, r, Alignment::Left);
      touched.SetCellHiddenText(c, r, "");
      touched.SetCellFontColor(c, r, std::nullopt);
    }
  }
  EXPECT_EQ(touched.MemoryBytes(), plain.MemoryBytes());
  // Setting and clearing a property gives its room back.
  touched.SetCellTag(5, 5, 3);
  EXPECT_GT(touched.MemoryBytes(), plain.MemoryBytes());
  touched.SetCellTag(5, 5, 0);
  EXPECT_EQ(touched.CellTag(5, 5), 0);
  // The sizes must match exactly, so setting the tag back to 0 has to remove the stored entry.
  // Keeping an entry that holds 0 would fail here, although CellTag would read the same.
  EXPECT_EQ(touched.MemoryBytes(), plain.MemoryBytes());
}

}  // namespace grid_model_test
}  // namespace platform
