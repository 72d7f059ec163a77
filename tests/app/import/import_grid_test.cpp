// Tidying a loaded sheet: the in-memory passes against small grids in and
// out, and against the same steps run one row and column at a time on the
// grid model; the tidy buttons on the form's grid.
#include "app/import/import_grid.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/helpers/trim.h"
#include "app/import/import_form.h"
#include "platform/ui/grid/grid_model.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "tests/app/import/import_fixture.h"

namespace app {
namespace import_grid_test {

using import_fixture::CellsOf;
using import_fixture::GridTexts;
using import_fixture::TextRows;
using platform::GridModel;

// --- the steps one at a time on the grid model, as the form's grid would
// take them: the reference the linear passes must equal.

bool RowBlank(const GridModel& grid, int row) {
  // Column 0 is left out, so a row with text in column 0 alone counts as blank, and in a grid of
  // one column the loop finds nothing and the row is blank.
  for (int c = 1; c < grid.ColCount(); ++c) {
    // A cell holding only spaces counts as empty, because the text is trimmed before the test.
    if (!Trim(grid.CellView(c, row)).empty()) return false;
  }
  return true;
}

// The rule of RowBlank turned round: row 0 is left out, so a material name with no norm below it
// does not save its column.
bool ColBlank(const GridModel& grid, int col) {
  for (int r = 1; r < grid.RowCount(); ++r) {
    if (!Trim(grid.CellView(col, r)).empty()) return false;
  }
  return true;
}

void StepwiseDelete(GridModel& grid) {
  // Going from the last row up means that a removal does not renumber the rows still to be tested.
  // Row 0 is not tested at all.
  for (int r = grid.RowCount() - 1; r >= 1; --r) {
    if (!RowBlank(grid, r)) continue;
    // The last row besides row 0 is emptied instead of removed, so the grid keeps two rows.
    // Clearing takes column 0 too: in the sheet {规格, 铜}, {3×2.5, ""} this step wipes 3×2.5, and
    // the column step below then wipes 铜.
    if (grid.RowCount() == 2) grid.ClearRows(r);
    else grid.RemoveRows(r);
  }
  for (int c = grid.ColCount() - 1; c >= 1; --c) {
    if (!ColBlank(grid, c)) continue;
    if (grid.ColCount() == 2) grid.ClearCols(c);
    else grid.RemoveCols(c);
  }
}

// Moves the sheet's first cell from (0, 0) to (2, 2). Row and column 0 become room for the
// numbers; row and column 1 stay blank and fall to the next StepwiseDelete, which leaves the sheet
// starting at (1, 1).
void StepwiseShift(GridModel& grid) {
  const int rows = grid.RowCount();
  const int cols = grid.ColCount();
  grid.SetRowCount(rows + 2);
  grid.SetColCount(cols + 2);
  // The last row has to move first, or a moved row would land among rows still waiting. With three
  // rows the moves are 2 to 4, 1 to 3 and 0 to 2; the columns follow the same order.
  for (int r = rows - 1; r >= 0; --r) grid.MoveRow(r, r + 2);
  for (int c = cols - 1; c >= 0; --c) grid.MoveCol(c, c + 2);
  grid.ClearRows(0);
  grid.ClearCols(0);
}

// The first deletion cannot test the sheet's own first row and column, which lie at 0. After the
// shift they lie at 2, so the second deletion tests them and also drops the blank pair at 1.
// Numbering comes last because the deletions change the positions.
TextRows Stepwise(const TextRows& sheet) {
  ImportCells cells = CellsOf(sheet);
  GridModel grid(cells.cols, cells.RowCount());
  for (int r = 0; r < cells.RowCount(); ++r) {
    for (int c = 0; c < cells.cols; ++c) grid.SetCell(c, r, cells.At(c, r));
  }
  StepwiseDelete(grid);
  StepwiseShift(grid);
  StepwiseDelete(grid);
  NumberImportGrid(grid);
  return GridTexts(grid);
}

// The code under test: the cells are tidied in memory before any grid exists, then written to the
// grid in one go. The result must equal Stepwise for the same sheet.
TextRows Linear(const TextRows& sheet) {
  ImportCells cells = CellsOf(sheet);
  TidyImportCells(cells);
  GridModel grid;
  FillImportGrid(grid, cells);
  return GridTexts(grid);
}

// In the expected grid the rows are numbered from 1, while column 1 carries "规格" in place of a
// number, so the column numbers begin at 2.
struct TidyCase {
  const char* name;
  TextRows sheet;     // the used range as read
  TextRows expected;  // the grid after loading, numbers and "规格" included
};

TEST(ImportTidy, SmallGridsInAndOut) {
  // An example, "a specification without norms": 3×4 has text only in column 0, so its row goes;
  // 护套 has text only in row 0, so its column goes. What remains is 铜 and 3×2.5 with 10.
  const TidyCase cases[] = {
      {"plain sheet",
       {{"", "铜", "绝缘料"}, {"3×2.5", "10", "5"}, {"3×4", "12.5", ""}},
       {{"", "规格", "2", "3"}, {"1", "", "铜", "绝缘料"}, {"2", "3×2.5", "10", "5"}, {"3", "3×4", "12.5", ""}}},
      {"blank rows and columns in the middle",
       {{"", "", "铜", "", "绝缘料"}, {" ", "", "", "", ""}, {"3×2.5", "", "10", "", "5"}, {"", "", "", " ", ""},
        {"3×4", "", "12.5", "", ""}},
       {{"", "规格", "2", "3"}, {"1", "", "铜", "绝缘料"}, {"2", "3×2.5", "10", "5"}, {"3", "3×4", "12.5", ""}}},
      {"a specification without norms and a material without norms",
       {{"", "铜", "护套"}, {"3×2.5", "10", ""}, {"3×4", "", ""}},
       {{"", "规格", "2"}, {"1", "", "铜"}, {"2", "3×2.5", "10"}}},
      {"only the first row and column",
       {{"规格", "铜"}, {"3×2.5", ""}},
       {{"", "规格"}, {"1", "规格"}}},
      {"one cell", {{"x"}}, {{"", "规格"}, {"1", "x"}}},
      {"an empty sheet", {{"", ""}, {"", ""}}, {{"", "规格"}, {"1", ""}}},
      {"first column blank but for a blank text",
       {{"  ", "铜"}, {"3×2.5", "7"}},
       {{"", "规格", "2"}, {"1", "  ", "铜"}, {"2", "3×2.5", "7"}}},
  };
  for (const TidyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both routes are held to the written expectation, so a mistake they share would still show
    // here, which comparing them with each other could not reveal.
    EXPECT_EQ(Linear(c.sheet), c.expected);
    EXPECT_EQ(Stepwise(c.sheet), c.expected);
  }
}

TEST(ImportTidy, LinearPassesEqualTheStepsOnRandomSheets) {
  // The fixed seed and the plain remainder give the same 300 sheets on each run, so a failing
  // round can be repeated by its number.
  std::mt19937 random(20240611);
  // Four of the seven choices are blank, one of them a single space, so blank rows and columns
  // turn up often in sheets of at most 7 by 7.
  const char* const texts[] = {"", "", "", " ", "a", "1.5", "铜"};
  for (int round = 0; round < 300; ++round) {
    const int rows = 1 + static_cast<int>(random() % 7);
    const int cols = 1 + static_cast<int>(random() % 7);
    TextRows sheet(static_cast<size_t>(rows), std::vector<std::string>(static_cast<size_t>(cols)));
    for (auto& row : sheet) {
      for (auto& cell : row) cell = texts[random() % std::size(texts)];
    }
    SCOPED_TRACE(::testing::Message() << "round " << round);
    ASSERT_EQ(Linear(sheet), Stepwise(sheet));
  }
}

// --- the tidy buttons

class ImportTidyButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    form_.FormCreate();
    Load({{"", "", "铜", "绝缘料", "铝"},
          {"", "3×2.5", "1", "2", "3"},
          {"", "3×4", "4", "5", "6"},
          {"", "3×6", "7", "8", "9"}});
  }
  // Puts an empty row on top for the header, since FillImportGrid is called here without tidying
  // and the sheet's row 0 becomes the grid's row 0. The rows must not be empty, as the first one
  // gives the width.
  void Load(const TextRows& rows) {
    TextRows padded = {std::vector<std::string>(rows.front().size())};
    padded.insert(padded.end(), rows.begin(), rows.end());
    FillImportGrid(form_.advgrid, CellsOf(padded));
  }
  std::vector<std::string> Column(int col) {
    std::vector<std::string> texts;
    for (int r = 0; r < form_.advgrid.RowCount(); ++r) texts.push_back(form_.advgrid.Cell(col, r));
    return texts;
  }
  std::vector<std::string> Row(int row) {
    std::vector<std::string> texts;
    for (int c = 0; c < form_.advgrid.ColCount(); ++c) texts.push_back(form_.advgrid.Cell(c, row));
    return texts;
  }

  // Declared before form_, which is built from it: members are constructed in this order and
  // destroyed in reverse.
  platform::ScriptedPrompts prompts_;
  TfrmImport form_{prompts_};
};

TEST_F(ImportTidyButtons, DeleteRows) {
  // The selection reads left, top, right, bottom, so this is row 3, the row of 3×4. The rows below
  // move up and are numbered again.
  form_.advgrid.SetSelection({1, 3, 3, 3});
  form_.sbdeleterowClick();
  EXPECT_EQ(Column(1), (std::vector<std::string>{"规格", "", "3×2.5", "3×6"}));
  EXPECT_EQ(Column(0), (std::vector<std::string>{"", "1", "2", "3"}));
  // Every data row: cleared, two rows stay.
  form_.advgrid.SetSelection({1, 1, 4, 3});
  form_.sbdeleterowClick();
  // The header row, the row number and all five columns survive; only the data cells are emptied.
  EXPECT_EQ(GridTexts(form_.advgrid), (TextRows{{"", "规格", "2", "3", "4"}, {"1", "", "", "", ""}}));
  // The only data row: cleared again.
  form_.advgrid.SetSelection({1, 1, 1, 1});
  form_.sbdeleterowClick();
  EXPECT_EQ(form_.advgrid.RowCount(), 2);
}

TEST_F(ImportTidyButtons, DeleteColumns) {
  // Column 3 is 绝缘料. After it goes, 铝 moves from column 4 to 3 and takes that number.
  form_.advgrid.SetSelection({3, 1, 3, 4});
  form_.sbdeletecolClick();
  EXPECT_EQ(Row(0), (std::vector<std::string>{"", "规格", "2", "3"}));
  EXPECT_EQ(Row(1), (std::vector<std::string>{"1", "", "铜", "铝"}));
  // Selecting one row is enough to take whole columns. These are all the data columns, so one is
  // kept, emptied, with "规格" still above it.
  form_.advgrid.SetSelection({1, 1, 3, 1});
  form_.sbdeletecolClick();
  EXPECT_EQ(form_.advgrid.ColCount(), 2);
  EXPECT_EQ(Column(1), (std::vector<std::string>{"规格", "", "", "", ""}));
}

// Row 1 is where the material names belong. Inserting a row pushes the loaded names down to row 2
// and leaves row 1 free to be filled in.
TEST_F(ImportTidyButtons, MatchInsertsAnEmptyRowOnlyWhenRowOneHoldsText) {
  form_.sbgudingClick();
  EXPECT_EQ(form_.advgrid.RowCount(), 6);
  EXPECT_EQ(Row(1), (std::vector<std::string>{"1", "", "", "", ""}));
  EXPECT_EQ(Row(2), (std::vector<std::string>{"2", "", "铜", "绝缘料", "铝"}));
  form_.sbgudingClick();  // row 1 is empty now
  EXPECT_EQ(form_.advgrid.RowCount(), 6);
}

TEST_F(ImportTidyButtons, HooksEditColoursAndAlignment) {
  const platform::GridModel& grid = form_.advgrid;
  // Only the material names, row 1 from column 2 on, can be edited among the cells tried here.
  EXPECT_TRUE(grid.CanEdit(2, 1));
  EXPECT_TRUE(grid.CanEdit(4, 1));
  // The corner of the data, a norm, a row number and a column number are all locked and share the
  // fixed colour, so the colour tells the user what can be edited.
  for (const auto& [col, row] : std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {0, 1}, {2, 0}}) {
    EXPECT_FALSE(grid.CanEdit(col, row)) << col << "," << row;
    EXPECT_EQ(grid.Look(col, row).background, TfrmImport::kFixedColor) << col << "," << row;
  }
  EXPECT_EQ(grid.Look(3, 1).background, platform::kWhite);
  EXPECT_EQ(grid.Look(3, 0).alignment, platform::Alignment::Center);
  EXPECT_EQ(grid.Look(0, 3).alignment, platform::Alignment::Center);
  EXPECT_EQ(grid.Look(2, 2).alignment, platform::Alignment::Left);
  EXPECT_EQ(grid.ColWidth(0), 35);
}

}  // namespace import_grid_test
}  // namespace app
