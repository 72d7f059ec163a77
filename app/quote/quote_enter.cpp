/*
 * Finds the cell Enter leads to, then moves there. The search reads a const grid and merely
 * reports that a line is due; the key handler inserts it, so the step must be used before the
 * grid's rows change again.
 */
#include "app/quote/quote_enter.h"

#include <algorithm>

#include "app/schema/quote_line_columns.h"

namespace app {

namespace quote_enter {

constexpr int kNarrow = 5;  // pixels: a column this narrow counts as hidden

bool Narrow(const platform::GridModel& grid, int col) { return grid.ColWidth(col) < kNarrow; }

}  // namespace quote_enter

EnterStep QuoteEnterStep(const platform::GridModel& grid) {
  using quote_enter::Narrow;
  const platform::GridCell current = grid.Current();
  const int last_col = grid.ColCount() - 1;
  EnterStep step;
  step.next = current;
  int c = current.col;
  if (c < last_col) {
    ++c;
    while (Narrow(grid, c) && c < last_col) ++c;
    // Two computed columns may follow each other (floated price, amount).
    if (QuoteColComputed(c)) ++c;
    if (QuoteColComputed(c)) ++c;
    // Skipping a computed last column leaves c one past the end, so it is pulled back here.
    step.next.col = std::min(c, last_col);
    return step;
  }
  const int last_row = grid.LastDataRow();
  if (current.row >= last_row) {
    step.append = true;
    step.next.row = last_row + 1;
  } else {
    step.next.row = current.row + 1;
  }
  step.next.col = std::min<int>(Narrow(grid, QuoteCol::Model) ? QuoteCol::Guige : QuoteCol::Model, last_col);
  return step;
}

void QuoteEnterKey(platform::GridModel& grid) {
  const EnterStep step = QuoteEnterStep(grid);
  if (step.append) {
    platform::GridModel::UpdateScope update(grid);
    grid.InsertRows(step.next.row);
    grid.Renumber();
  }
  // Comes after the insertion because an appended row does not exist before it.
  grid.SetCurrent(step.next.col, step.next.row);
}

}  // namespace app
