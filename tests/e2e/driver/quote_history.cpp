// The quote window's history and a reopened quote.
#include "tests/e2e/driver/quote_history.h"

#include <QComboBox>
#include <QMenu>
#include <QTabWidget>

#include "tests/e2e/driver/phase_a_data.h"

namespace e2e {

namespace quote_history {

// The quote grid's columns: specification, and model to profit.
constexpr int kGuigeCol = 4;
// Column 6 is left out. The ten columns match the ten fields of kReopenedLines in order: 3 gives
// YJV-T, 5 gives 1000.00, 7 gives 6.49.
constexpr int kLineCols[] = {3, 4, 5, 7, 8, 9, 10, 11, 12, 13};

// The history's columns.
constexpr int kCustomerCol = 4;
constexpr int kAmountCol = 12;
constexpr int kAmountFDCol = 15;

// Reopened: the quantities come back in the price format.
const char* const kReopenedLines[] = {
    "YJV-T|3×2.5|1000.00|6.49|6490.00|5|6.81|6810.00|5.8|1014.50",
    "YJV-T|4×16|200.00|51.58|10316.00|-3|50.03|10006.00|45|1006.52",
};

}  // namespace quote_history

// An empty cell still yields an empty field, so the later figures keep their places in the joined
// text.
QString QuoteLineText(platform::GridView* grid, int row) {
  QStringList cells;
  for (int col : quote_history::kLineCols) cells << CellText(grid, col, row).trimmed();
  return cells.join(QLatin1Char('|'));
}

// Leaves the quote window on its history page with the search result listed, which is the state
// ReopenFirstQuote starts from.
Task<QWidget*> SearchTodaysQuotes(QWidget* main) {
  using namespace quote_history;
  co_await ClickButton(main, QStringLiteral("sbquerybill"));
  QWidget* quote = co_await WaitWindow(QStringLiteral("TfrmQuoteBill"));
  auto* pages = Child<QTabWidget>(quote, QStringLiteral("PC"));
  co_await WaitFor([pages] { return pages->currentIndex() == 1; }, QStringLiteral("the history page"));
  co_await ClickButton(quote, QStringLiteral("spkuaijie"));
  co_await ChoosePopupItem(Child<QMenu>(quote, QStringLiteral("pm")), QStringLiteral("今日"));
  co_await ClickButton(quote, QStringLiteral("sbsearch"));
  platform::GridView* old = Grid(quote, QStringLiteral("advgrid_oldPanel"));
  // Waits for row 2, not row 1, so that the checks below do not run on a half-filled list.
  const auto found = [old] { return CellText(old, kCustomerCol, 2) == kCustomer; };
  co_await WaitFor(found, QStringLiteral("two lines of %1 in the history").arg(kCustomer));
  const QStringList rows = FilledRows(old);
  Expect(rows.size() == 2, QStringLiteral("the history lists %1").arg(rows.join(QStringLiteral("; "))));
  const int guige_col = Col(old, QStringLiteral("规格"));
  QStringList specs;
  for (int row = 1; row <= 2; ++row) {
    ExpectEq(CellText(old, kCustomerCol, row), kCustomer, QStringLiteral("the customer of line %1").arg(row));
    specs << CellText(old, guige_col, row).trimmed();
  }
  // The history may list the two lines in either order. The expected list is not sorted, so
  // kSpecSmall has to sort before kSpecLarge.
  specs.sort();
  ExpectEq(specs.join(QLatin1Char(',')), QStringList{kSpecSmall, kSpecLarge}.join(QLatin1Char(',')),
           QStringLiteral("the history's specifications"));
  // The footers add up the two lines of kReopenedLines: 6490.00 + 10316.00 = 16806.00, and 6810.00
  // + 10006.00 = 16816.00.
  const platform::GridModel& sums = old->Grid();
  ExpectEq(QString::fromStdString(sums.FooterText(kAmountCol)), QStringLiteral("16806.00"),
           QStringLiteral("the footer's amount"));
  ExpectEq(QString::fromStdString(sums.FooterText(kAmountFDCol)), QStringLiteral("16816.00"),
           QStringLiteral("the footer's floated amount"));
  Shot(quote);
  co_return quote;
}

// Row 1 will do whichever specification it holds, as both history lines belong to the same quote.
// `editing` must match the window's state: when true, the step expects the question about saving.
Task<> ReopenFirstQuote(QWidget* quote, bool editing) {
  using namespace quote_history;
  auto* pages = Child<QTabWidget>(quote, QStringLiteral("PC"));
  platform::GridView* old = Grid(quote, QStringLiteral("advgrid_oldPanel"));
  co_await DoubleClickCell(old, kCustomerCol, 1);
  if (editing) {
    co_await Answer(QStringLiteral("有报价单正在编辑中，是否先保存原单后，再打开新单据？"), QStringLiteral("否"));
  }
  co_await WaitFor([pages] { return pages->currentIndex() == 0; }, QStringLiteral("the quote page"));
  platform::GridView* lines = Grid(quote, QStringLiteral("advgridPanel"));
  // The page may change before the grid is filled, so the last line is awaited too. Here the order
  // of the lines matters, unlike in the history.
  co_await WaitFor([lines] { return CellText(lines, kGuigeCol, 2) == kSpecLarge; },
                   QStringLiteral("the reopened lines"));
  for (int row = 1; row <= 2; ++row) {
    // Grid rows count from 1 and the array from 0.
    ExpectEq(QuoteLineText(lines, row), QString::fromUtf8(kReopenedLines[row - 1]),
             QStringLiteral("reopened line %1").arg(row));
  }
  ExpectEq(Child<QComboBox>(quote, QStringLiteral("edCustomer"))->currentText(), kCustomer,
           QStringLiteral("the reopened customer"));
  Shot(quote);
}

}  // namespace e2e
