// Phase B, the next morning: the password set yesterday and the data as the
// day left it.
#include <QMenu>
#include <QTreeWidget>

#include "tests/e2e/driver/phase_a_data.h"
#include "tests/e2e/driver/phases.h"

namespace e2e {

namespace phase_b {

Task<> Login() {
  QWidget* login = co_await WaitModal(QStringLiteral("TFRMLOGIN"));
  Shot(login);
  auto* password = Child<QLineEdit>(login, QStringLiteral("edPassword"));
  co_await Retype(password, QStringLiteral("报价2025"));
  co_await Key(password, Qt::Key_Return);
  co_await Answer(QStringLiteral(" 密码不正确. "), QStringLiteral("确定"));
  Expect(login->isVisible(), QStringLiteral("the login closed after a wrong password"));
  co_await Retype(password, QStringLiteral("报价2024"));
  co_await Key(password, Qt::Key_Return);
  QWidget* main = co_await WaitWindow(QStringLiteral("TfrmMain"));
  co_await Settle(200);
  Expect(QApplication::activeModalWidget() == nullptr,
         QStringLiteral("a dialog came after the login: %1").arg(FormName(QApplication::activeModalWidget())));
  Shot(main);
}

// B2: the catalogue, the prices and their log, the customer and the quote
// as the day left them.
Task<> AsLeft() {
  QWidget* main = co_await WaitWindow(QStringLiteral("TfrmMain"));
  ExpectEq(co_await SpecPrice(main, kSpecSmall), QStringLiteral("6.49"), QStringLiteral("3×2.5"));
  platform::GridView* specs = Grid(main, QStringLiteral("advgrid"));
  for (const QString& spec : {kSpecSmall, kSpecLarge, QStringLiteral("3×4"), QStringLiteral("3×6")}) {
    Expect(FindRow(specs, 4, spec) > 0, QStringLiteral("the grid lacks %1").arg(spec));
  }
  Expect(CellText(specs, 4, 5).isEmpty(), QStringLiteral("the grid holds more than four rows"));
  Shot(main);
  ExpectEq(co_await CopperPriceShown(main), QStringLiteral("65.5"), QStringLiteral("铜's price"));

  // The log as the backup held it: the two changes made before it.
  co_await ClickButton(main, QStringLiteral("sbchangeprice"));
  QWidget* log = co_await WaitModal(QStringLiteral("TfrmChangePrice"));
  platform::GridView* changes = Grid(log, QStringLiteral("advgrid_host"));
  const int name_col = Col(changes, QStringLiteral("材料名称"));
  const int after_col = Col(changes, QStringLiteral("变更后价格"));
  ExpectEq(CellText(changes, name_col, 1) + QLatin1Char('|') + CellText(changes, after_col, 1),
           QStringLiteral("铜|65.5"), QStringLiteral("the newest change"));
  ExpectEq(CellText(changes, name_col, 2) + QLatin1Char('|') + CellText(changes, after_col, 2),
           QStringLiteral("铜|66"), QStringLiteral("the first change"));
  co_await ClickButton(log, QStringLiteral("sbexit"));
  co_await WaitClosed(log);

  co_await ChooseMenu(main, QStringLiteral("工具"), QStringLiteral("客户资料"));
  QWidget* reg = co_await WaitModal(QStringLiteral("TfrmCustomer"));
  QTreeWidget* tree = Child<QTreeWidget>(reg, QStringLiteral("tvcustomer"));
  co_await ClickTreeItem(tree, kCustomerClass);
  platform::GridView* customers = Grid(reg, QStringLiteral("advgrid_host"));
  const auto listed = [customers] {
    const QStringList cells = RowText(customers, 1).split(QLatin1Char('|'));
    return cells.contains(kCustomer) && cells.contains(kPhone) && cells.contains(kFax);
  };
  co_await WaitFor(listed, QStringLiteral("the customer in the register"));
  reg->close();
  co_await WaitClosed(reg);

  co_await ClickButton(main, QStringLiteral("sbquerybill"));
  QWidget* quote = co_await WaitWindow(QStringLiteral("TfrmQuoteBill"));
  co_await ClickButton(quote, QStringLiteral("spkuaijie"));
  co_await ChoosePopupItem(Child<QMenu>(quote, QStringLiteral("pm")), QStringLiteral("今日"));
  co_await ClickButton(quote, QStringLiteral("sbsearch"));
  platform::GridView* old = Grid(quote, QStringLiteral("advgrid_oldPanel"));
  co_await WaitFor([old] { return CellText(old, 4, 2) == kCustomer; }, QStringLiteral("the quote in the history"));
  ExpectEq(QString::fromStdString(old->Grid().FooterText(12)), QStringLiteral("16806.00"),
           QStringLiteral("the footer's amount"));
  ExpectEq(QString::fromStdString(old->Grid().FooterText(15)), QStringLiteral("16816.00"),
           QStringLiteral("the footer's floated amount"));
  Shot(quote);
  quote->close();
  co_await WaitClosed(quote);
}

}  // namespace phase_b

std::vector<Step> PhaseBSteps() {
  std::vector<Step> steps = {{"login with yesterday's password", phase_b::Login},
                             {"the day as it was left", phase_b::AsLeft}};
  for (Step& step : CloseSteps()) steps.push_back(std::move(step));
  return steps;
}

}  // namespace e2e
