// Enter in the quote's grids: from a current cell and a set of column
// widths to the next cell, appending a line past the last one.
#include "app/quote/quote_enter.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/ui/grid/grid_model.h"

namespace app {
namespace quote_enter_test {

struct Case {
  const char* name;
  int cols;
  int rows;  // header included
  std::vector<std::pair<int, int>> widths;  // (col, width); others 64
  int col;
  int row;
  int next_col;
  int next_row;
  bool append;
};

TEST(QuoteEnterTest, NextCellFromCurrentCellAndWidths) {
  const Case cases[] = {
      {"plain step", 16, 3, {}, 5, 1, 6, 1, false},
      {"past the amount", 16, 3, {}, 7, 1, 9, 1, false},
      {"past floated price and amount", 16, 3, {}, 9, 1, 12, 1, false},
      {"past the profit", 16, 3, {}, 12, 1, 14, 1, false},
      {"hidden ids from the row numbers", 16, 3, {{1, 0}, {2, 0}}, 0, 1, 3, 1, false},
      {"narrow unit passed over", 16, 3, {{6, 4}}, 5, 1, 7, 1, false},
      {"five pixels is shown", 16, 3, {{6, 5}}, 5, 1, 6, 1, false},
      {"hidden amount, then the float", 16, 3, {{8, 0}}, 7, 1, 9, 1, false},
      // The computed column is skipped once the narrow ones are: a hidden
      // float after it is not looked at again.
      {"computed then hidden", 16, 3, {{9, 0}}, 7, 1, 9, 1, false},
      {"narrow run up to a computed column", 16, 3, {{9, 0}}, 8, 2, 12, 2, false},
      {"last column, another line follows", 16, 3, {}, 15, 1, 3, 2, false},
      {"last column of the last line", 16, 3, {}, 15, 2, 3, 3, true},
      {"model hidden: the specification", 16, 3, {{3, 4}}, 15, 1, 4, 2, false},
      {"model hidden, last line", 16, 2, {{3, 0}}, 15, 1, 4, 2, true},
      {"narrow columns up to the last", 16, 3, {{14, 0}, {15, 0}}, 13, 1, 15, 1, false},
      {"computed, then a hidden remark", 16, 3, {{14, 0}}, 12, 1, 14, 1, false},
      {"short layout ends on its last column", 9, 3, {}, 7, 1, 8, 1, false},
      {"short layout wraps from its last column", 10, 3, {}, 9, 1, 3, 2, false},
      {"three columns wrap to the last", 3, 2, {}, 2, 1, 2, 2, true},
  };
  for (const Case& c : cases) {
    platform::GridModel grid(c.cols, c.rows);
    for (const auto& [col, width] : c.widths) grid.SetColWidth(col, width);
    grid.SetCurrent(c.col, c.row);
    const EnterStep step = QuoteEnterStep(grid);
    EXPECT_EQ(step.next, (platform::GridCell{c.next_col, c.next_row})) << c.name;
    EXPECT_EQ(step.append, c.append) << c.name;
  }
}

TEST(QuoteEnterTest, AppendedLineIsNumberedAndEmpty) {
  platform::GridModel grid(16, 3);
  grid.Renumber();
  grid.SetCell(6, 2, "米");
  grid.SetCurrent(15, 2);
  QuoteEnterKey(grid);
  EXPECT_EQ(grid.RowCount(), 4);
  EXPECT_EQ(grid.Current(), (platform::GridCell{3, 3}));
  EXPECT_EQ(grid.Cell(0, 3), "3");
  EXPECT_EQ(grid.Cell(6, 3), "");

  // A grid with a footer keeps it last: the line goes before it.
  platform::GridModel history(21, 3);
  history.SetFooterVisible(true);
  history.SetCell(5, 2, "footer");
  history.SetCurrent(20, 1);
  QuoteEnterKey(history);
  EXPECT_EQ(history.RowCount(), 4);
  EXPECT_EQ(history.Current(), (platform::GridCell{3, 2}));
  EXPECT_EQ(history.Cell(5, 3), "footer");
}

}  // namespace quote_enter_test
}  // namespace app
