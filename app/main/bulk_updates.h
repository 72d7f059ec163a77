// The specification grid's bulk commands: the popup's copy-downs of row 1
// (N11Click, N21Click, N31Click), the change of the selected rows
// (N42Click), and the header row's double-click (HeaderDblClick: column 4
// replaces characters in the specification texts, columns 5-7 copy row 1
// down, the last column is N42Click).
//
// The grid has FillSpecGrid's layout (column 1 the row's FModelID, 4 the
// text, 5-7 fixed cost, profit %, fee %); the statements go to
// SysParas.ConsumeTable at the moment of the command. Each command:
// - asks its question or shows its dialog first; a value the grid would
//   refuse in the column (not a number, below 0, above 1000000000) stops
//   it there with the grid's message, before any question or change;
// - runs all its UPDATEs in one transaction, values bound (an empty row-1
//   cell stores NULL), the column named from a fixed table only;
// - writes the grid's cells only after the commit, so a failure leaves
//   table and grid as they were; errors are shown in an error box through
//   the prompts, never thrown;
// - shows the progress over the data rows while its loop runs.
#pragma once

#include <functional>
#include <string>

namespace platform {
class GridModel;
class Prompts;
}  // namespace platform

namespace app {

class DataModule;
class RowProgress;
class TfrmPiliang;
class TfrmTihuan;

// What the bulk commands work on; all references borrowed.
struct BulkContext {
  platform::GridModel& grid;
  DataModule& data;
  platform::Prompts& prompts;
  // The status bar's progress bar over the data rows (nil: none); hidden
  // also when the loop ends by an error.
  RowProgress* progress = nullptr;
  // Show the dialog modally and return when it is closed (the caller's
  // view, or a test filling the fields and calling btnYESClick). Unset:
  // the dialog counts as cancelled.
  std::function<void(TfrmPiliang&)> showPiliang = {};
  std::function<void(TfrmTihuan&)> showTihuan = {};
};

enum class BulkResult {
  Done,    // committed, cells written
  NotRun,  // answered No, dialog cancelled or no choice, nothing to do
  Failed,  // the error box was shown; table and grid unchanged
};

// Copy the trimmed text of row 1 of column 5, 6 or 7 into every row with
// an id, after the question "将表格中所有产品的【…】设置为【v】吗？" (or
// "…清空吗？" for an empty cell).
BulkResult N11Click(BulkContext& context);  // column 5, Fgudingchengben
BulkResult N21Click(BulkContext& context);  // column 6, Flirun
BulkResult N31Click(BulkContext& context);  // column 7, Fjiagongfei

// TfrmPiliang, then its item := its value on the selected rows with an id.
BulkResult N42Click(BulkContext& context);

// advgridDblClickCell on the header row. Column 4: TfrmTihuan, then its
// replacement ("*"->"X", "X"->"*", "×"->"X", case-sensitive) in every
// row's text, stored trimmed for the rows with an id. Columns 5-7: the
// copy-down under the column's caption. The last column: N42Click. Any
// other column does nothing (NotRun).
BulkResult HeaderDblClick(BulkContext& context, int col);

// The steps after the dialogs, for a caller that has the choice already.
// Code 1, 2 or 3 as the dialogs give it; anything else does nothing. The
// value is trimmed, parsed strictly and bound (empty: NULL); the cells get
// the trimmed text.
BulkResult SetSelectedRows(BulkContext& context, int code, const std::string& value);
BulkResult ReplaceInTexts(BulkContext& context, int code);

// The text after one replacement code (1 "*"->"X", 2 "X"->"*", 3 "×"->"X");
// other codes give the text unchanged.
std::string ReplacedText(std::string text, int code);

}  // namespace app
