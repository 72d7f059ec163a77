// Phase A, the quote: a customer and a quote of two lines.
//
// The lines, by hand (prices per metre from the specifications' totals):
//   line 1: 3x2.5, price 6.49, quantity 1000: amount 6490.00;
//           float 5: floated price 6.49 x 1.05 = 6.8145: 6.81, floated amount 6810.00;
//           personal cost 5.8: profit 6810.00 - 5.8 x 1000 = 1010.00 ...
//   line 2: 4x16, price 51.58, quantity 200: amount 10316.00;
//           float -3: 51.58 x 0.97 = 50.0326: 50.03, floated amount 10006.00;
//   totals: amount 6490 + 10316 = 16806.00 (壹万陆仟捌佰零陆元整),
//           floated 6810 + 10006 = 16816.00
#include <QComboBox>
#include <QTabWidget>

#include "tests/e2e/driver/phase_a_data.h"
#include "tests/e2e/driver/phases.h"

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

}  // namespace phase_a_quote

std::vector<Step> PhaseAQuoteSteps() {
  return {
      {"customer", phase_a_quote::Customer},
  };
}

}  // namespace e2e
