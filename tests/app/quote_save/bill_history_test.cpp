// The history grid: the search over a date range and an exact customer,
// the footer and its pattern, the quote colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/quote/bill_history.h"
#include "tests/app/quote_save/quote_save_fixture.h"

namespace app::bill_history_test {

using quote_save_fixture::QuoteSaveTest;

// Runs the history search on quotes inserted straight into the database and reads the outcome back
// from a bare grid, without the form. A search fills the grid in one go: header, data rows, stripe
// colours and a footer with sums. The helpers turn the data rows into short lists, which makes
// order and colours easy to compare. One grid serves the whole test, so a later search must also
// clear what an earlier one left.
class BillHistoryTest : public QuoteSaveTest {
 protected:
  // Returns the number of lines found. The header, the footer and the blank row of an empty result
  // do not count.
  int Search(platform::TDateTime from, platform::TDateTime to, const std::string& customer = {},
             const std::string& pattern = "0.00") {
    return SearchHistory(Data(), grid_, HistorySearch{from, to, customer}, pattern);
  }
  // Gives quote and line number as one text, such as 4/2. It stops at the last data row, so the
  // footer is not taken for a line.
  std::vector<std::string> Ids() {
    std::vector<std::string> ids;
    for (int row = 1; row <= grid_.LastDataRow(); ++row) {
      ids.push_back(grid_.Cell(QuoteHistoryCol("FInterID"), row) + "/" + grid_.Cell(QuoteHistoryCol("FEntryID"), row));
    }
    return ids;
  }
  // A row without a colour counts as black, which is neither stripe colour, so a forgotten row
  // fails the comparison.
  std::vector<uint32_t> Backgrounds() {
    std::vector<uint32_t> colours;
    for (int row = 1; row <= grid_.LastDataRow(); ++row) {
      colours.push_back(platform::ColorToBgr(grid_.RowBackground(row).value_or(platform::kBlack)));
    }
    return colours;
  }
  platform::GridModel grid_;
};

TEST_F(BillHistoryTest, TheRangeIncludesBothEndsAndOrdersByQuoteAndLine) {
  // The lines go in out of order, so the sorted result cannot come from the insertion order.
  AddQuoteLine(4, 2, Day(2026, 3, 1), "甲", "在末日", 2.5L, 10.0L);
  AddQuoteLine(1, 1, Day(2026, 2, 28), "甲", "在首日", 1.0L, 1.25L);
  AddQuoteLine(4, 1, Day(2026, 3, 1), "乙", "在末日");
  // The large amounts lie one day outside the range on either side; if one slipped in, the sums
  // would show it.
  AddQuoteLine(2, 1, Day(2026, 2, 27), "甲", "前一日", 100.0L, 100.0L);
  AddQuoteLine(3, 1, Day(2026, 3, 2), "甲", "后一日", 100.0L, 100.0L);
  // The times of the pickers do not count.
  EXPECT_EQ(Search(Day(2026, 2, 28) + 0.5, Day(2026, 3, 1) + 0.25), 3);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"1/1", "4/1", "4/2"}));
  // Header, three lines and the footer make 5 rows, with the footer in row 4.
  EXPECT_EQ(grid_.RowCount(), 5);
  EXPECT_EQ(grid_.FooterRow(), 4);
  EXPECT_EQ(grid_.Cell(QuoteHistoryCol("FDate"), 1), "2026-02-28");
  EXPECT_EQ(grid_.Cell(QuoteHistoryCol("FCustomer"), 2), "乙");
  EXPECT_EQ(grid_.Cell(7, 3), "在末日");
  EXPECT_EQ(grid_.Cell(0, 3), "3");
  // Formatted columns: NULL shows as 0 with the pattern; text columns stay empty.
  EXPECT_EQ(grid_.Cell(QuoteHistoryCol("FQty"), 2), "0.00");
  EXPECT_EQ(grid_.Cell(QuoteHistoryCol("FQty"), 3), "2.50");
  EXPECT_EQ(grid_.Cell(11, 2), "");
  // The sum is 0.00 + 1.00 + 2.50; the line without a quantity adds nothing.
  EXPECT_EQ(grid_.FooterText(QuoteHistoryCol("FQty")), "3.50");
  EXPECT_EQ(grid_.FooterText(QuoteHistoryCol("FAmount")), "11.25");
  EXPECT_EQ(grid_.ColWidth(QuoteHistoryCol("FInterID")), 0);
  EXPECT_EQ(grid_.ColWidth(QuoteHistoryCol("FEntryID")), 0);
  EXPECT_GT(grid_.ColWidth(QuoteHistoryCol("FCustomer")), 0);
}

TEST_F(BillHistoryTest, TheCustomerMustMatchExactly) {
  AddQuoteLine(1, 1, Day(2026, 3, 1), "A", "一");
  AddQuoteLine(2, 1, Day(2026, 3, 1), "AB", "二");
  AddQuoteLine(3, 1, Day(2026, 3, 1), "BA", "三");
  AddQuoteLine(4, 1, Day(2026, 3, 1), "O'Brien", "四");
  // The blanks around the name are dropped, then the whole name must match: neither AB nor BA is
  // found.
  EXPECT_EQ(Search(Day(2026, 3, 1), Day(2026, 3, 1), "  A "), 1);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"1/1"}));
  EXPECT_EQ(Search(Day(2026, 3, 1), Day(2026, 3, 1), "O'Brien"), 1);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"4/1"}));
  // The percent sign is an ordinary character here; as a wildcard it would find all four quotes.
  EXPECT_EQ(Search(Day(2026, 3, 1), Day(2026, 3, 1), "%"), 0);
  // A name the code page cannot hold is no stored name: nothing found, not
  // the customer "A?" it would turn into, and no box.
  AddQuoteLine(5, 1, Day(2026, 3, 1), "A?", "五");
  EXPECT_EQ(Search(Day(2026, 3, 1), Day(2026, 3, 1), "A한"), 0);
  // A customer of blanks alone means no filter, so all five quotes come back.
  EXPECT_EQ(Search(Day(2026, 3, 1), Day(2026, 3, 1), " "), 5);
}

TEST_F(BillHistoryTest, FromAfterToShowsOneEmptyRowAndTheFooter) {
  AddQuoteLine(1, 1, Day(2026, 3, 1), "A", "一", 5.0L);
  EXPECT_EQ(Search(Day(2026, 3, 2), Day(2026, 3, 1)), 0);
  // The header, one empty row and the footer: the grid keeps a blank line even when nothing is
  // found.
  EXPECT_EQ(grid_.RowCount(), 3);
  EXPECT_EQ(grid_.ColCount(), kQuoteHistoryColCount);
  EXPECT_EQ(grid_.FooterRow(), 2);
  for (int col = 1; col < kQuoteHistoryColCount; ++col) EXPECT_EQ(grid_.Cell(col, 1), "") << col;
  EXPECT_EQ(grid_.FooterText(QuoteHistoryCol("FQty")), "0.00");
  EXPECT_EQ(grid_.Cell(QuoteHistoryCol("FCustomer"), 0), "客户名称");
  EXPECT_EQ(grid_.Cell(20, 0), "重量");
  EXPECT_FALSE(grid_.RowBackground(1));
}

TEST_F(BillHistoryTest, TheFooterTakesTheDecimalsOfThePricePattern) {
  const struct {
    const char* pattern;
    const char* footer;
    const char* sum;
  } cases[] = {
      {"0", "%.2f", "1.00"},           {"0.0", "%.1f", "1.2"},          {"0.00", "%.2f", "1.23"},
      {"0.000", "%.3f", "1.235"},      {"0.0000", "%.4f", "1.2346"},    {"0.000000000", "%.9f", "1.234567891"},
  };
  AddQuoteLine(1, 1, Day(2026, 3, 1), "A", "一", SqlNull{platform::ftFloat}, 1.2345678912L);
  for (const auto& c : cases) {
    EXPECT_EQ(HistoryFooterFormat(c.pattern), c.footer);
    Search(Day(2026, 3, 1), Day(2026, 3, 1), "", c.pattern);
    EXPECT_EQ(grid_.FooterFormat(), c.footer);
    // The sum is of the shown (formatted) cells.
    EXPECT_EQ(grid_.DisplayText(QuoteHistoryCol("FAmount"), grid_.FooterRow()), c.sum) << c.pattern;
  }
}

TEST_F(BillHistoryTest, QuotesAlternateWhiteAndGreen) {
  AddQuoteLine(7, 1, Day(2026, 3, 1), "A", "一");
  AddQuoteLine(8, 1, Day(2026, 3, 1), "A", "二");
  AddQuoteLine(8, 2, Day(2026, 3, 1), "A", "二");
  AddQuoteLine(8, 3, Day(2026, 3, 1), "A", "二");
  AddQuoteLine(9, 1, Day(2026, 3, 1), "A", "三");
  AddQuoteLine(10, 1, Day(2026, 3, 1), "A", "四");
  AddQuoteLine(10, 2, Day(2026, 3, 1), "A", "四");
  Search(Day(2026, 3, 1), Day(2026, 3, 1));
  const uint32_t w = 0xFFFFFF;
  const uint32_t g = kQuoteStripeBgr;
  // The colour changes where the quote number changes, not from row to row: quote 8 is green on
  // all three of its lines.
  EXPECT_EQ(Backgrounds(), (std::vector<uint32_t>{w, g, g, g, w, g, g}));
  EXPECT_FALSE(grid_.RowBackground(grid_.FooterRow()));
  // One quote of one line.
  Search(Day(2026, 3, 1), Day(2026, 3, 1), "none");
  AddQuoteLine(11, 1, Day(2026, 4, 1), "B", "五");
  Search(Day(2026, 4, 1), Day(2026, 4, 1));
  EXPECT_EQ(Backgrounds(), (std::vector<uint32_t>{w}));
}

// The view hears of a search once: header, rows, colours, footer and
// fitted columns in one update.
TEST_F(BillHistoryTest, ASearchReachesTheViewAsOneUpdate) {
  struct Counter : platform::GridObserver {
    void GridChanged(const platform::GridChange&) override { ++changes; }
    int changes = 0;
  } counter;
  for (int entry = 1; entry <= 3; ++entry) AddQuoteLine(7, entry, Day(2026, 3, 1), "A", "一");
  AddQuoteLine(8, 1, Day(2026, 3, 1), "A", "二");
  // The observer is added after the inserts and must be removed again, because the grid belongs to
  // the fixture and outlives this local counter.
  grid_.AddObserver(&counter);
  EXPECT_EQ(Search(Day(2026, 3, 1), Day(2026, 3, 1)), 4);
  grid_.RemoveObserver(&counter);
  EXPECT_EQ(counter.changes, 1);
  EXPECT_EQ(Backgrounds(), (std::vector<uint32_t>{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, kQuoteStripeBgr}));
}

TEST_F(BillHistoryTest, NumberColumnsAlignRightAndTheHeaderCentred) {
  platform::Alignment alignment = platform::Alignment::Left;
  HistoryAlignment(4, 0, alignment);
  EXPECT_EQ(alignment, platform::Alignment::Center);
  for (int col = 1; col < kQuoteHistoryColCount; ++col) {
    // The alignment is passed by reference, so it is set back for each column; otherwise a Right
    // from the column before could remain.
    alignment = platform::Alignment::Left;
    HistoryAlignment(col, 1, alignment);
    const bool right = col == 9 || (col >= 11 && col <= 17) || col == 20;
    EXPECT_EQ(alignment, right ? platform::Alignment::Right : platform::Alignment::Left) << col;
  }
}

}  // namespace app::bill_history_test
