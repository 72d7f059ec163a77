// Enter in the quote window's grids: the next cell to type into. Columns
// narrower than 5 pixels are passed over, so are the computed columns
// (amount, floated price, floated amount, profit); past the last column the
// next line begins, a new one after the last.
#pragma once

#include "platform/ui/grid/grid_model.h"

namespace app {

struct EnterStep {
  platform::GridCell next;
  bool append = false;  // `next.row` is a line to append first
};

// Where Enter leads from the current cell of `grid`. The current column
// never passes the last column, even with fewer columns than the lines
// grid has.
EnterStep QuoteEnterStep(const platform::GridModel& grid);

// Moves the current cell as Enter does, appending (and renumbering) when
// it leads past the last line. The appended line is left empty.
void QuoteEnterKey(platform::GridModel& grid);

}  // namespace app
