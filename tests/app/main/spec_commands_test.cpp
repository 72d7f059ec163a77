// The grid bar: block moves in one transaction with the grid moved after
// the commit; deleting one or all specifications; the add and copy dialogs
// through their interface; the export's sheet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cost/row_progress.h"
#include "platform/xls/xls_reader.h"
#include "tests/app/main/main_fixture.h"

namespace app::spec_commands_test {

// Records what a move reports instead of drawing it, so that a test can hold the number of Show
// calls against the number of Hide calls. The logic gets it as a plain pointer, and the test that
// sets it also takes it back.
class CountingProgress : public RowProgress {
 public:
  void Show(int first, int last) override { shown.push_back({first, last}); }
  void Step() override { ++steps; }
  void Hide() override { ++hidden; }
  std::vector<std::pair<int, int>> shown;
  int steps = 0;
  int hidden = 0;
};

class SpecCommandsTest : public main_fixture::MainLogicTest {
 protected:
  // The base set-up runs first because it supplies logic_ and the stored data. The fourth row goes
  // into the table before YJV is chosen, since choosing fills the grid; the tests then start with
  // the ids 100 to 103 in grid rows 1 to 4.
  void SetUp() override {
    MainLogicTest::SetUp();
    AddSpec("lxConsume", 103, 10, "3×10", 4);
    Choose("YJV");
  }
  // Reads the order from the table, past the grid, as id strings that compare directly with
  // Column(1). Without this second source, a move that changed only the grid would pass.
  std::vector<std::string> StoredOrder() {
    std::vector<std::string> ids;
    for (const auto& row : Rows("select FModelID from lxConsume where FClassID=10 order by FIndex")) {
      ids.push_back(row[0]);
    }
    return ids;
  }
  // Selects top..bottom, moves, and gives the grid's ids.
  std::vector<std::string> Move(int top, int bottom, bool up) {
    logic_->advgrid.SelectRows(top, bottom);
    if (up) {
      logic_->btnmpveupClick();
    } else {
      logic_->btnmpvedownClick();
    }
    return Column(1);
  }
};

// top and bottom are grid rows counted from 1, both included. order holds the ids expected
// afterwards in grid and table alike, and the last two fields say where the selection has followed
// the block. Rows 2..3 moved up turn 100 101 102 103 into 101 102 100 103 with 1..2 selected.
struct MoveCase {
  int top;
  int bottom;
  bool up;
  std::vector<std::string> order;
  int selection_top;
  int selection_bottom;
};

TEST_F(SpecCommandsTest, BlockMovesKeepGridAndTableInTheSameOrder) {
  const MoveCase cases[] = {
      {1, 1, true, {"100", "101", "102", "103"}, 1, 1},   // the first row up: nothing
      {4, 4, false, {"100", "101", "102", "103"}, 4, 4},  // the last row down: nothing
      {2, 3, true, {"101", "102", "100", "103"}, 1, 2},
      {2, 3, false, {"100", "103", "101", "102"}, 3, 4},
      {3, 4, true, {"100", "102", "103", "101"}, 2, 3},
      {1, 2, false, {"102", "100", "101", "103"}, 2, 3},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.top) + ".." + std::to_string(c.bottom) + (c.up ? " up" : " down"));
    // Every case starts from the same order: the ids 100 to 103 get the indexes 1 to 4 again. This
    // resets the table alone, so the grid has to be read again before the move.
    Exec("update lxConsume set FIndex=FModelID-99 where FClassID=10");
    logic_->tvproductChange();
    CountingProgress progress;
    logic_->SetProgress(&progress);
    EXPECT_EQ(Move(c.top, c.bottom, c.up), c.order);
    EXPECT_EQ(logic_->advgrid.SelectionTop(), c.selection_top);
    EXPECT_EQ(logic_->advgrid.SelectionBottom(), c.selection_bottom);
    // The numbers count positions and must not travel with the moved rows.
    EXPECT_EQ(Column(0), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(StoredOrder(), c.order);
    // Filling the grid afresh shows that the stored indexes alone give the order the move left on
    // screen.
    logic_->tvproductChange();
    EXPECT_EQ(Column(1), c.order);
    // Compared with the number of Show calls and not with 1: a move that shows no progress passes
    // as 0 against 0, while a bar left open fails.
    EXPECT_EQ(progress.hidden, static_cast<int>(progress.shown.size()));
    EXPECT_TRUE(logic_->Enabled(MainCommand::MoveUp));
    // progress lives for one pass of the loop, so logic_ has to let go of it before the pass ends.
    logic_->SetProgress(nullptr);
  }
}

TEST_F(SpecCommandsTest, AFailingMoveLeavesGridAndTable) {
  // The last id of the block cannot be read: the earlier updates roll back.
  logic_->advgrid.SetCell(1, 3, "x");
  EXPECT_EQ(Move(2, 3, true), (std::vector<std::string>{"100", "101", "x", "103"}));
  EXPECT_EQ(StoredOrder(), (std::vector<std::string>{"100", "101", "102", "103"}));
  // 100 is the row the block would have jumped over. Its index must still be the original 1, which
  // the unchanged order alone would not prove.
  EXPECT_EQ(Rows("select FIndex from lxConsume where FModelID=100"), (std::vector<std::vector<std::string>>{{"1"}}));
  EXPECT_EQ(prompts_.Messages().size(), 1U);
}

TEST_F(SpecCommandsTest, DeleteOneAsksAndRemovesOnlyTheCurrentRow) {
  // Column 4, row 2 is id 101 with 3×4, the specification the question names.
  logic_->advgrid.SetCurrent(4, 2);
  prompts_.QueueAnswer(platform::kIdNo);
  logic_->sbdeleteGuigeClick();
  EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{"确实要删除产品【YJV 3×4】吗？"});
  EXPECT_EQ(Count("lxConsume"), 4);
  // No left the current row where it was, so the same click now deletes 101.
  prompts_.QueueAnswer(platform::kIdYes);
  logic_->sbdeleteGuigeClick();
  EXPECT_EQ(Column(1), (std::vector<std::string>{"100", "102", "103"}));
  EXPECT_EQ(Count("lxConsume"), 3);
}

TEST_F(SpecCommandsTest, DeleteAllTakesTheModelsRowsOfThisStandardOnly) {
  AddSpec("lxConsume", 300, 11, "其他型号", 1);
  Exec("insert into lxConsume2(FModelID,FClassID,FGuige,FStandardID,FHide,FIndex) values(200,10,'标准二',2,0,1)");
  prompts_.QueueAnswer(platform::kIdYes);
  logic_->sbdeleteallClick();
  EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{"确实要删除型号【YJV】下的所有产品吗？"});
  EXPECT_EQ(Count("lxConsume"), 1);
  EXPECT_EQ(Count("lxConsume2"), 1);
  // The emptied grid keeps one blank data row, so the last row is 1 and not 0; the empty id cell
  // tells it from a real one.
  EXPECT_EQ(logic_->advgrid.LastDataRow(), 1);
  EXPECT_EQ(logic_->advgrid.Cell(1, 1), "");
}

TEST_F(SpecCommandsTest, AddAndCopyHandTheDialogItsFieldsAndReloadWhenSaved) {
  std::vector<AddSpecRequest> requests;
  logic_->windows.addSpec = [&](const AddSpecRequest& request) {
    requests.push_back(request);
    // An add carries the source id "0" and is answered as not saved, so the grid stays at four
    // rows. A copy carries a real id, stores row 104 and returns true, which has to bring in the
    // fifth row.
    if (request.SourceModelID == "0") return false;
    AddSpec("lxConsume", 104, 10, "复制", 5);
    return true;
  };
  logic_->sbAddGuigeClick();
  EXPECT_EQ(Column(1).size(), 4U);
  logic_->advgrid.SetCurrent(4, 2);
  logic_->spcopyguigeClick();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].ClassID, 10);
  EXPECT_EQ(requests[0].ModelName, "YJV");
  EXPECT_EQ(requests[0].SourceModelID, "0");
  EXPECT_EQ(requests[0].SourceGuige, "");
  EXPECT_EQ(requests[1].SourceModelID, "101");
  EXPECT_EQ(requests[1].SourceGuige, "3×4");
  EXPECT_EQ(Column(1).size(), 5U);
}

TEST_F(SpecCommandsTest, ExportWritesTheSheetOfNorms) {
  // The path goes in without an extension and comes back with .XLS added. Opening that file with
  // the reader below catches an export that only reports success.
  const ExportResult result = logic_->sbexcelClick(PathOf("norms"));
  EXPECT_TRUE(result.written);
  EXPECT_EQ(result.file, PathOf("norms.XLS"));
  EXPECT_TRUE(logic_->Enabled(MainCommand::Excel));
  EXPECT_TRUE(logic_->GridEnabled());
  const platform::XlsReader reader(result.file);
  EXPECT_EQ(reader.SheetNames(), std::vector<std::string>{"定额消耗"});
}

}  // namespace app::spec_commands_test
