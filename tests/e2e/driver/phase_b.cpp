// Phase B, the next morning: the password set yesterday and the data as the
// day left it.
#include "tests/e2e/driver/phases.h"

namespace e2e {

namespace phase_b {

// Logs in again with the password phase A stored, after a wrong one has been refused with the
// login still open. The main window it leaves open is what the data steps work on, so the table
// puts them after it and the closing steps last.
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
  // Gives a late dialog time to appear; checked at once, the next line could pass too early.
  co_await Settle(200);
  Expect(QApplication::activeModalWidget() == nullptr,
         QStringLiteral("a dialog came after the login: %1").arg(FormName(QApplication::activeModalWidget())));
  Shot(main);
}

}  // namespace phase_b

std::vector<Step> PhaseBSteps() {
  std::vector<Step> steps = {{"login with yesterday's password", phase_b::Login}};
  for (Step& step : PhaseBDataSteps()) steps.push_back(std::move(step));
  for (Step& step : CloseSteps()) steps.push_back(std::move(step));
  return steps;
}

}  // namespace e2e
