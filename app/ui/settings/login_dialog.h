// The login gate: TFRMLOGIN as a frameless dialog centred on the screen,
// and the request "设置登录密码" that follows a login with the empty
// password. Only a matching password lets the program go on: Esc, a close
// request (the window manager's, Alt+F4) and "退出(&E)" all end the login
// with a refusal, and the start routine then quits.
#pragma once

#include <QDialog>
#include <memory>

#include "app/settings/login.h"
#include "app/settings/set_password.h"
#include "platform/ui/prompts/prompts.h"

namespace Ui {
class TFRMLOGIN;
class TfrmSetPassword;
}  // namespace Ui

namespace app {

class LoginDialog : public QDialog {
  Q_OBJECT

 public:
  // Runs FormShow; `form` and `prompts` outlive the dialog.
  LoginDialog(TFRMLOGIN& form, platform::Prompts& prompts, QWidget* parent = nullptr);
  ~LoginDialog() override;
  Ui::TFRMLOGIN& Widgets() { return *ui_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void btnLoginClick();

  TFRMLOGIN& form_;
  platform::Prompts& prompts_;
  std::unique_ptr<Ui::TFRMLOGIN> ui_;
};

class SetPasswordDialog : public QDialog {
  Q_OBJECT

 public:
  SetPasswordDialog(TfrmSetPassword& form, platform::Prompts& prompts, QWidget* parent = nullptr);
  ~SetPasswordDialog() override;
  Ui::TfrmSetPassword& Widgets() { return *ui_; }

 private:
  void btnYESClick();

  TfrmSetPassword& form_;
  platform::Prompts& prompts_;
  std::unique_ptr<Ui::TfrmSetPassword> ui_;
};

// The login the start routine runs before the main window: true only when
// a matching password was accepted (the password request, when due, has
// been answered by then).
bool LoginGate(QWidget& owner, platform::Prompts& prompts);

}  // namespace app
