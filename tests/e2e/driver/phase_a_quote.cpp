// Phase A, the quote: a customer and a quote of two lines.
//
// The lines, by hand (prices per metre from the specifications' totals):
//   line 1: 3x2.5, price 6.49, quantity 1000: amount 6490.00;
//           float 5: floated price 6.49 x 1.05 = 6.8145: 6.81, floated amount 6810.00;
//           personal cost 5.8: profit (6.8145 - 5.8) x 1000 = 1014.50 (the floated
//           price before rounding)
//   line 2: 4x16, price 51.58, quantity 200: amount 10316.00;
//           float -3: 51.58 x 0.97 = 50.0326: 50.03, floated amount 10006.00;
//           personal cost 45: profit (50.0326 - 45) x 200 = 1006.52
//   totals: amount 6490 + 10316 = 16806.00 (壹万陆仟捌佰零陆元整),
//           floated 6810 + 10006 = 16816.00
#include <QComboBox>
#include <QPointer>

#include "tests/e2e/driver/phase_a_data.h"
#include "tests/e2e/driver/phases.h"
#include "tests/e2e/driver/quote_history.h"

namespace e2e {

namespace phase_a_quote {

// Every cell of the row joined, to look for a value in whatever column.
bool RowHolds(platform::GridView* grid, int row, const QStringList& values) {
  const QStringList cells = RowText(grid, row).split(QLatin1Char('|'));
  for (const QString& value : values) {
    if (!cells.contains(value)) return false;
  }
  return true;
}

// A6: a class and a customer whose name holds a quote and "--".
Task<> Customer() {
  QWidget* main = co_await WaitWindow(QStringLiteral("TfrmMain"));
  co_await ChooseMenu(main, QStringLiteral("工具"), QStringLiteral("客户资料"));
  QWidget* reg = co_await WaitModal(QStringLiteral("TfrmCustomer"));
  co_await ClickButton(reg, QStringLiteral("sbaddclass"));
  QWidget* dialog = co_await WaitModal(QStringLiteral("TfrmAddCustomerClass"));
  co_await Retype(Child<QLineEdit>(dialog, QStringLiteral("edClass")), kCustomerClass);
  Shot(dialog);
  co_await ClickButton(dialog, QStringLiteral("btnYES"));
  co_await WaitClosed(dialog);
  QTreeWidget* tree = Child<QTreeWidget>(reg, QStringLiteral("tvcustomer"));
  co_await WaitFor([tree] { return FindTreeItem(tree, kCustomerClass) != nullptr; },
                   QStringLiteral("the class in the tree"));
  co_await ClickTreeItem(tree, kCustomerClass);

  co_await ClickButton(reg, QStringLiteral("sbAddGuige"));
  QWidget* editor = co_await WaitModal(QStringLiteral("TfrmModCustomer"));
  // Enter moves from field to field.
  const struct {
    const char* field;
    QString text;
    const char* next;
  } fields[] = {{"fname", kCustomer, "fphone"}, {"fphone", kPhone, "ffax"}, {"ffax", kFax, "flinker"}};
  co_await Click(Child<QLineEdit>(editor, QStringLiteral("fname")));
  for (const auto& field : fields) {
    auto* edit = Child<QLineEdit>(editor, QString::fromLatin1(field.field));
    Expect(editor->focusWidget() == edit,
           QStringLiteral("the focus is on %1, not %2").arg(FormName(editor->focusWidget()), field.field));
    co_await Type(edit, field.text);
    co_await Key(edit, Qt::Key_Return);
    Expect(editor->isVisible(), QStringLiteral("Enter in %1 closed the editor").arg(field.field));
    ExpectEq(FormName(editor->focusWidget()), QString::fromLatin1(field.next),
             QStringLiteral("the focus after Enter in %1").arg(field.field));
  }
  // Enter through the rest of the page never saves.
  for (int i = 0; i < 8; ++i) co_await Key(editor->focusWidget(), Qt::Key_Return);
  co_await Settle(100);
  Expect(editor->isVisible(), QStringLiteral("Enter closed the editor"));
  Shot(editor);
  co_await ClickButton(editor, QStringLiteral("btnSave"));
  co_await WaitClosed(editor);

  platform::GridView* grid = Grid(reg, QStringLiteral("advgrid_host"));
  co_await WaitFor([grid] { return RowHolds(grid, 1, {kCustomer, kPhone, kFax}); },
                   QStringLiteral("the customer in the register"));
  Shot(reg);
  reg->close();
  co_await WaitClosed(reg);
}

// The quote's columns the lines are typed into.
constexpr int kGuigeCol = 4;
constexpr int kQtyCol = 5;
constexpr int kFloatCol = 9;
constexpr int kCostCol = 12;

// A7: two lines handed over from the main window, the customer looked up,
// quantities, floats and personal costs typed.
Task<> Quote() {
  QWidget* main = co_await WaitWindow(QStringLiteral("TfrmMain"));
  platform::GridView* specs = Grid(main, QStringLiteral("advgrid"));
  // On the weight cell: a read-only one, whose double-click opens no editor.
  co_await DoubleClickCell(specs, specs->Grid().ColCount() - 3, Row(specs, 4, kSpecSmall));
  QWidget* quote = co_await WaitWindow(QStringLiteral("TfrmQuoteBill"));
  ExpectEq(quote->windowTitle(), QStringLiteral("报价单"), QStringLiteral("the quote's caption"));
  platform::GridView* lines = Grid(quote, QStringLiteral("advgridPanel"));
  co_await WaitFor([lines] { return CellText(lines, kGuigeCol, 1) == kSpecSmall; },
                   QStringLiteral("line 1 of the quote (%1)").arg(RowText(lines, 1)));
  co_await ClickSpecRow(specs, Row(specs, 4, kSpecLarge));
  co_await ClickButton(main, QStringLiteral("sbaddquotebill"));
  co_await WaitFor([lines] { return CellText(lines, kGuigeCol, 2) == kSpecLarge; },
                   QStringLiteral("line 2 of the quote (%1)").arg(RowText(lines, 2)));

  // The customer typed and left: phone and fax come from the register.
  auto* customer = Child<QComboBox>(quote, QStringLiteral("edCustomer"));
  Expect(customer->lineEdit() != nullptr, QStringLiteral("the customer box takes no typing"));
  co_await Click(customer->lineEdit());
  co_await Type(customer->lineEdit(), kCustomer);
  co_await Click(Child<QLineEdit>(quote, QStringLiteral("edDescription")));
  auto* phone = Child<QComboBox>(quote, QStringLiteral("edPhone1"));
  auto* fax = Child<QComboBox>(quote, QStringLiteral("edFax1"));
  co_await WaitFor([phone] { return phone->currentText() == kPhone; },
                   QStringLiteral("the customer's phone (%1)").arg(phone->currentText()));
  ExpectEq(fax->currentText(), kFax, QStringLiteral("the customer's fax"));

  const struct {
    int row;
    const char* qty;
    const char* fl;
    const char* cost;
    const char* expected;
  } typed[] = {
      {1, "1000", "5", "5.8", "YJV-T|3×2.5|1000|6.49|6490.00|5|6.81|6810.00|5.8|1014.50"},
      {2, "200", "-3", "45", "YJV-T|4×16|200|51.58|10316.00|-3|50.03|10006.00|45|1006.52"},
  };
  for (const auto& line : typed) {
    co_await EditCell(lines, kQtyCol, line.row, QString::fromLatin1(line.qty));
    co_await EditCell(lines, kFloatCol, line.row, QString::fromLatin1(line.fl));
    co_await EditCell(lines, kCostCol, line.row, QString::fromLatin1(line.cost));
  }
  co_await Settle(100);
  for (const auto& line : typed) {
    ExpectEq(QuoteLineText(lines, line.row), QString::fromUtf8(line.expected), QStringLiteral("line %1").arg(line.row));
  }
  Shot(quote);
}

// A8: "打印预览(同时保存此单)" saves the quote and shows its preview.
Task<> SaveAndPreview() {
  QWidget* quote = co_await WaitWindow(QStringLiteral("TfrmQuoteBill"));
  co_await ClickButton(quote, QStringLiteral("sbpreview"));
  // Met through WaitModal, so WaitClosed below never reads it: the preview
  // lives on the stack of the code that shows it and is gone once closed.
  QWidget* preview = co_await WaitModal(QStringLiteral("QPrintPreviewDialog"));
  co_await Settle(300);
  Shot(preview, QStringLiteral("preview"));
  QPointer<QWidget> guard(preview);
  // Closed as its title bar's close button does.
  const auto close = [guard] {
    if (guard) guard->close();
  };
  co_await Later(close);
  co_await WaitClosed(preview);
}

// A9: today's quotes in the history, their sums, and the quote reopened
// over the one the preview saved, unchanged since: no question.
Task<> History() {
  QWidget* quote = co_await SearchTodaysQuotes(co_await WaitWindow(QStringLiteral("TfrmMain")));
  co_await ReopenFirstQuote(quote, /*editing=*/false);
}

}  // namespace phase_a_quote

std::vector<Step> PhaseAQuoteSteps() {
  return {
      {"customer", phase_a_quote::Customer},
      {"quote", phase_a_quote::Quote},
      {"save and preview", phase_a_quote::SaveAndPreview},
      {"history", phase_a_quote::History},
  };
}

}  // namespace e2e
