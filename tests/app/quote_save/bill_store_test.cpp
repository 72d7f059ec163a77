// Saving a quote's lines (one transaction, bound values) and loading a
// saved quote back with its stored numbers kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data/data_module.h"
#include "app/quote/bill_store.h"
#include "engine/datasets/query/query.h"
#include "platform/db/field.h"
#include "tests/app/quote_save/quote_save_fixture.h"

namespace app::bill_store_test {

using quote_save_fixture::Line;
using quote_save_fixture::QuoteSaveTest;

using BillStoreTest = QuoteSaveTest;

// The figures agree with one another: 10 at 2.5 is 25.00, 10 percent more gives 2.75 and 27.50,
// and 27.50 less 10 times 2 leaves 7.50. Amounts are typed with trailing zeros, while a stored
// number reads back without them, as 25 and 27.5.
const Line kCable{"YJV", "3×2.5", "10", "米", "2.5", "25.00", "10", "2.75", "27.50", "2", "7.50", "备注", "120.5"};
// The empty number cells make this the line that shows how missing values are stored; 3 at 4 gives
// the 12.00.
const Line kWire{"BV", "1×1.5", "3", "卷", "4", "12.00", "", "", "", "", "12.00", "", ""};

// The id "0" asks for a new quote and any other id rewrites that quote, so the same grid is saved
// first as "0" and then as "1".
TEST_F(BillStoreTest, NewQuoteTakesTheNextIdAndSavingAgainRewritesItsLines) {
  SetLines({kCable, kWire});
  EXPECT_EQ(SaveBillLines(Data(), lines_, "0", header_), "1");
  // The stored order differs from that of Line: the price comes before the unit and the weight
  // before the remark. The header's texts and date are repeated in both rows.
  const std::vector<std::vector<std::string>> expected = {
      {"1", "1", "客户甲", "010-1", "010-2", "2026-03-05", "YJV", "3×2.5", "10", "2.5", "米", "25", "10", "2.75",
       "27.5", "2", "7.5", "120.5", "备注", "说明"},
      {"1", "2", "客户甲", "010-1", "010-2", "2026-03-05", "BV", "1×1.5", "3", "4", "卷", "12", "", "", "", "", "12",
       "", "", "说明"}};
  EXPECT_EQ(QuoteRows(1), expected);
  // Saving also writes the id and the line numbers back into the grid.
  EXPECT_EQ(GridColumn(lines_, QuoteCol::InterID), (std::vector<std::string>{"1", "1"}));
  EXPECT_EQ(GridColumn(lines_, QuoteCol::EntryID), (std::vector<std::string>{"1", "2"}));

  // Saved again after the second line moved up and the first changed.
  lines_.MoveRow(2, 1);
  // Row 2 now holds kCable, because the move put kWire in row 1.
  lines_.SetCell(QuoteCol::Qty, 2, "11");
  EXPECT_EQ(SaveBillLines(Data(), lines_, "1", header_), "1");
  const auto rows = QuoteRows(1);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][6], "BV");
  EXPECT_EQ(rows[1][6], "YJV");
  EXPECT_EQ(rows[1][8], "11");
  // Still two rows in the whole table: the second save replaced the quote's old rows instead of
  // adding to them.
  EXPECT_EQ(Count("lxquote"), 2);
  // Another new quote takes the next id.
  SetLines({kWire});
  EXPECT_EQ(SaveBillLines(Data(), lines_, "0", header_), "2");
}

TEST_F(BillStoreTest, EmptyLinesAreDroppedAndTheRestRenumbered) {
  Line blank_with_qty;
  // A quantity alone does not keep a line, and neither do a model and guige made up of blanks.
  blank_with_qty.qty = "5";
  Line blanks;
  blanks.model = "  ";
  blanks.guige = "\t";
  SetLines({blank_with_qty, blanks, kCable});
  EXPECT_EQ(SaveBillLines(Data(), lines_, "0", header_), "1");
  const auto rows = QuoteRows(1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "1");
  EXPECT_EQ(rows[0][6], "YJV");
  // The heading row and the one line that was kept; the dropped lines leave the grid as well as
  // the save, and column 0 is numbered from 1 again.
  EXPECT_EQ(lines_.RowCount(), 2);
  EXPECT_EQ(lines_.Cell(0, 1), "1");
  EXPECT_EQ(lines_.Cell(QuoteCol::Model, 1), "YJV");
  EXPECT_EQ(lines_.Cell(QuoteCol::EntryID, 1), "1");
}

TEST_F(BillStoreTest, AQuoteOfOnlyEmptyLinesSavesNoRowsButTakesAnId) {
  // With 4 as the highest id in the table, the new quote must get 5.
  AddQuoteLine(4, 1, Day(2026, 1, 1), "旧", "X");
  Line qty_only;
  qty_only.qty = "2";
  SetLines({qty_only, Line{}});
  EXPECT_EQ(SaveBillLines(Data(), lines_, "0", header_), "5");
  EXPECT_TRUE(QuoteRows(5).empty());
  // One empty line stays under the heading, so the grid still has a row to type in.
  EXPECT_EQ(lines_.RowCount(), 2);
  for (int col = 1; col < QuoteCol::Count; ++col) EXPECT_EQ(lines_.Cell(col, 1), "") << col;
}

TEST_F(BillStoreTest, HostileTextsAreStoredLiterallyInEveryTextColumn) {
  // Each pass saves a new quote into a table that started empty, so the expected id goes up by one
  // per text.
  int64_t id = 0;
  for (const char* hostile : helpers_fixture::kHostileTexts) {
    const std::string text = hostile;
    Line line = kCable;
    line.model = text;
    line.guige = text;
    line.remark = text;
    // The unit column holds 20 bytes.
    if (text.size() <= 20) line.unit = text;
    SetLines({line});
    QuoteHeader header{text, text, text, text, Day(2026, 3, 5)};
    const std::string saved = SaveBillLines(Data(), lines_, "0", header);
    EXPECT_EQ(saved, std::to_string(++id));
    const auto rows = QuoteRows(id);
    ASSERT_EQ(rows.size(), 1u) << text;
    // Header texts are trimmed; the hostile ones have no blanks at the ends.
    for (int c : {2, 3, 4, 6, 7, 18, 19}) EXPECT_EQ(rows[0][c], text) << c;
    // A longer text never went into the unit, which then still holds kCable's own.
    if (text.size() <= 20) {
      EXPECT_EQ(rows[0][10], text);
    }
  }
  // One row per text: none of them added or removed rows by being run as SQL.
  EXPECT_EQ(Count("lxquote"), id);
}

TEST_F(BillStoreTest, NumbersAreStoredAsNumbersEmptyCellsAsNullAndTheDateAsADate) {
  Line line = kWire;
  line.qty = " 3 ";
  SetLines({line});
  header_.Date = Day(2024, 2, 29) + 0.75;  // the time is not stored
  header_.Customer = "  客户乙 ";
  SaveBillLines(Data(), lines_, "0", header_);
  // The table is opened directly because the field types and NULLs checked here do not show in the
  // texts QuoteRows returns.
  roz::TABSQuery& query = Data().Open(QueryRole::Q1, "select * from lxquote");
  EXPECT_EQ(query.FieldByNameOrFail("FQty").DataType(), platform::ftFloat);
  EXPECT_DOUBLE_EQ(query.FieldByNameOrFail("FQty").AsFloat(), 3.0);
  EXPECT_EQ(query.FieldByNameOrFail("FDate").DataType(), platform::ftDate);
  EXPECT_EQ(query.FieldByNameOrFail("FDate").AsDateTime(), Day(2024, 2, 29));
  for (const char* column : {"FFuDong", "FPrice_FD", "FAmount_FD", "FGRCB", "FWEIGHT", "FEntryDescription"}) {
    EXPECT_TRUE(query.FieldByNameOrFail(column).IsNull()) << column;
  }
  EXPECT_EQ(query.FieldByNameOrFail("FCustomer").AsString(), "客户乙");
  query.Close();
  // Comparing for equality finds the row only if the 0.75 of a day was cut off before storing.
  EXPECT_EQ(Value("select count(*) from lxquote where FDate=:d", {{"d", SqlDate{Day(2024, 2, 29)}}}), "1");
}

// A weight holding text in the third line of a quote saved before: nothing
// of the new save remains, the grid is as it was.
TEST_F(BillStoreTest, AFailingLineRollsTheWholeSaveBack) {
  SetLines({kCable, kWire, kCable});
  ASSERT_EQ(SaveBillLines(Data(), lines_, "0", header_), "1");
  SetLines({kWire});
  ASSERT_EQ(SaveBillLines(Data(), lines_, "0", header_), "2");
  // Taken over both quotes, so that a failed save of quote 1 that touched quote 2 would show too.
  const auto before = AllRows();

  Line bad = kCable;
  bad.weight = "12kg";
  // The bad line comes last, behind good lines and an empty one, so the failure must undo rows
  // already written and must not leave the empty line dropped from the grid.
  SetLines({kWire, Line{}, kCable, bad});
  lines_.SetCell(QuoteCol::InterID, 1, "1");
  std::vector<std::vector<std::string>> grid_before;
  for (int row = 0; row < lines_.RowCount(); ++row) {
    std::vector<std::string>& cells = grid_before.emplace_back();
    for (int col = 0; col < QuoteCol::Count; ++col) cells.push_back(lines_.Cell(col, row));
  }
  EXPECT_THROW(SaveBillLines(Data(), lines_, "1", header_), std::exception);
  EXPECT_EQ(AllRows(), before);
  // Stops here on a different row count, since the loop below uses the same row numbers to index
  // grid_before.
  ASSERT_EQ(lines_.RowCount(), static_cast<int>(grid_before.size()));
  for (int row = 0; row < lines_.RowCount(); ++row) {
    for (int col = 0; col < QuoteCol::Count; ++col) EXPECT_EQ(lines_.Cell(col, row), grid_before[row][col]);
  }
  // A new quote that fails takes no id: the next save gets 3.
  EXPECT_THROW(SaveBillLines(Data(), lines_, "0", header_), std::exception);
  EXPECT_EQ(AllRows(), before);
  SetLines({kWire});
  EXPECT_EQ(SaveBillLines(Data(), lines_, "0", header_), "3");
}

TEST_F(BillStoreTest, ATextTooLongForItsColumnFailsWithTheTableUnchanged) {
  SetLines({kCable});
  ASSERT_EQ(SaveBillLines(Data(), lines_, "0", header_), "1");
  const auto before = AllRows();
  // One byte more than the 20 the unit column holds.
  lines_.SetCell(QuoteCol::Unit, 1, std::string(21, 'u'));
  EXPECT_THROW(SaveBillLines(Data(), lines_, "1", header_), std::exception);
  EXPECT_EQ(AllRows(), before);
}

TEST_F(BillStoreTest, LoadingFormatsTheNumbersAndKeepsTheStoredValues) {
  Line line = kCable;
  // Under the pattern "0" these values show as 3, 6 and 0, so the shown text alone could not give
  // back what was stored.
  line.qty = "2.5";
  line.amount = "6.255";
  line.weight = "0.125";
  line.lr = "";
  SetLines({line, kWire});
  SaveBillLines(Data(), lines_, "0", header_);
  SysParas.PriceFormat = "0";
  // More rows than the quote needs and a leftover text: loading must cut the grid to the heading
  // and two lines and overwrite what was there.
  platform::GridModel loaded(QuoteCol::Count, 5);
  loaded.SetCell(QuoteCol::Model, 3, "left over");
  const auto header = LoadBillLines(Data(), loaded, "1", "0");
  ASSERT_TRUE(header);
  EXPECT_EQ(header->Customer, "客户甲");
  EXPECT_EQ(header->Phone, "010-1");
  EXPECT_EQ(header->Fax, "010-2");
  EXPECT_EQ(header->Description, "说明");
  EXPECT_EQ(header->Date, Day(2026, 3, 5));
  ASSERT_EQ(loaded.RowCount(), 3);
  const std::vector<std::string> row1 = {"1",    "1", "1",   "YJV", "3×2.5", "3",  "米", "2.5",
                                         "6",    "10", "2.75", "28", "2",     "0",  "备注", "0"};
  for (int col = 0; col < QuoteCol::Count; ++col) EXPECT_EQ(loaded.Cell(col, 1), row1[col]) << col;
  // Where the shown text is rounded, the cell's hidden text carries the exact stored number: Qty
  // shows 3 and hides 2.5.
  EXPECT_EQ(loaded.CellHiddenText(QuoteCol::Qty, 1), "2.5");
  EXPECT_EQ(loaded.CellHiddenText(QuoteCol::Amount, 1), "6.255");
  EXPECT_EQ(loaded.CellHiddenText(QuoteCol::AmountFD, 1), "27.5");
  EXPECT_EQ(loaded.CellHiddenText(QuoteCol::Weight, 1), "0.125");
  EXPECT_EQ(loaded.CellHiddenText(QuoteCol::LR, 1), " ");  // stored NULL
  // The price is shown in full as 2.5, so it needs no hidden value.
  EXPECT_EQ(loaded.CellHiddenText(QuoteCol::Price, 1), "");
  // The hidden 2.5 wins over the shown 3, which is how later calculations and saves get the exact
  // number.
  EXPECT_EQ(BillCellValue(loaded, QuoteCol::Qty, 1), "2.5");
  EXPECT_EQ(loaded.ColWidth(QuoteCol::InterID), 0);
  EXPECT_EQ(loaded.ColWidth(QuoteCol::EntryID), 0);
  EXPECT_EQ(loaded.CellAlignment(QuoteCol::Qty, 2), platform::Alignment::Right);
  EXPECT_EQ(loaded.CellAlignment(QuoteCol::Unit, 2), platform::Alignment::Center);
  EXPECT_EQ(loaded.CellAlignment(QuoteCol::Model, 2), platform::Alignment::Left);
  // A quote without rows leaves one empty line and no header.
  EXPECT_FALSE(LoadBillLines(Data(), loaded, "9", "0"));
  EXPECT_EQ(loaded.RowCount(), 2);
  EXPECT_EQ(loaded.Cell(QuoteCol::Model, 1), "");
}

TEST_F(BillStoreTest, LoadThenSaveLeavesEveryStoredValueAndAnEditChangesOnlyItsCell) {
  Line line = kCable;
  // These values have more decimals than the patterns below can show, and the empty amount must
  // come back as NULL, not as 0.
  line.qty = "2.345";
  line.amount = "";
  line.amount_fd = "1.005";
  line.lr = "-0.125";
  line.weight = "1234.5678";
  SetLines({line, kWire});
  SaveBillLines(Data(), lines_, "0", header_);
  const auto stored = QuoteRows(1);
  // Every pass loads what the pass before it saved, so a loss under one pattern would also carry
  // into the next.
  for (const char* pattern : {"0", "0.0", "0.00"}) {
    platform::GridModel loaded(QuoteCol::Count, 2);
    LoadBillLines(Data(), loaded, "1", pattern);
    SaveBillLines(Data(), loaded, "1", header_);
    EXPECT_EQ(QuoteRows(1), stored) << pattern;
  }
  platform::GridModel loaded(QuoteCol::Count, 2);
  LoadBillLines(Data(), loaded, "1", "0");
  loaded.SetCell(QuoteCol::Weight, 1, "7");
  // The typed 7 counts only once the hidden 1234.5678 is gone, because a stored value takes
  // precedence over the shown text.
  DropStoredValue(loaded, QuoteCol::Weight, 1);
  SaveBillLines(Data(), loaded, "1", header_);
  auto expected = stored;
  // Index 17 is the weight in the row order of QuoteRows; every other value must stay as it was.
  expected[0][17] = "7";
  EXPECT_EQ(QuoteRows(1), expected);
}

}  // namespace app::bill_store_test
