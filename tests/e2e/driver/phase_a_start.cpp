// Phase A, the start: a fresh folder, the login and the first password.
#include <QFileInfo>

#include "tests/e2e/driver/phases.h"

namespace e2e {

namespace phase_a_start {

// Takes the program from its very first start to the main window. The step checks that the
// database file exists before anything is entered, logs in with an empty password, and is then
// made to choose one: a mismatched pair must be refused with the request left open, and a matching
// pair leads on to the main window. The password chosen here is typed again as a literal in
// phase_b.cpp, so the two must change together.
const QString kPassword = QStringLiteral("报价2024");

Task<> StartAndLogin() {
  QWidget* login = co_await WaitModal(QStringLiteral("TFRMLOGIN"));
  // The database is made before the login asks anything.
  Expect(QFileInfo(QDir(Run().data_dir).filePath(QStringLiteral("lxtav"))).size() > 0,
         QStringLiteral("the data folder holds no lxtav"));
  ExpectEq(LabelText(login, QStringLiteral("lver")), QStringLiteral("ZEM V7.0"), QStringLiteral("the version"));
  ExpectEq(LabelText(login, QStringLiteral("lblFirstUse")), QStringLiteral("初次使用无须密码"),
           QStringLiteral("the first-use hint"));
  ExpectEq(LabelText(login, QStringLiteral("edUser")), QStringLiteral("管理员"), QStringLiteral("the user"));
  Shot(login);
  auto* password = Child<QLineEdit>(login, QStringLiteral("edPassword"));
  co_await Click(password);
  // Nothing is typed before Return: the empty field is the case the first-use hint promises will
  // work.
  co_await Key(password, Qt::Key_Return);

  // The request for a password: two different entries are refused.
  QWidget* request = co_await WaitModal(QStringLiteral("TfrmSetPassword"));
  ExpectEq(request->windowTitle(), QStringLiteral("设置登录密码"), QStringLiteral("the request's caption"));
  Shot(request);
  co_await Retype(Child<QLineEdit>(request, QStringLiteral("fnewpw1")), kPassword);
  co_await Retype(Child<QLineEdit>(request, QStringLiteral("fnewpw2")), QStringLiteral("报价2025"));
  co_await ClickButton(request, QStringLiteral("btnYES"));
  co_await Answer(QStringLiteral("两次输入的密码不相同，请重新输入。"), QStringLiteral("确定"));
  Expect(request->isVisible(), QStringLiteral("the request closed after a refusal"));
  // Both fields are typed again, so the step does not depend on what the refusal left in them.
  co_await Retype(Child<QLineEdit>(request, QStringLiteral("fnewpw1")), kPassword);
  co_await Retype(Child<QLineEdit>(request, QStringLiteral("fnewpw2")), kPassword);
  co_await ClickButton(request, QStringLiteral("btnYES"));
  co_await Answer(QStringLiteral("密码设置成功！"), QStringLiteral("确定"));

  QWidget* main = co_await WaitWindow(QStringLiteral("TfrmMain"));
  ExpectEq(main->windowTitle(), QStringLiteral("岚丘科技 - 电缆报价系统 - 管理员 - VORNA SMART QUOTATION"),
           QStringLiteral("the main window's caption"));
  ExpectEq(LabelText(main, QStringLiteral("SBPanel1")), QStringLiteral("管理员"), QStringLiteral("the user's panel"));
  Shot(main);
}

}  // namespace phase_a_start

std::vector<Step> PhaseAStartSteps() { return {{"start and login", phase_a_start::StartAndLogin}}; }

}  // namespace e2e
