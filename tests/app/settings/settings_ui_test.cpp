// The settings area's Qt dialogs offscreen on a real database: the login
// gate with real key and close events (and through the start routine), the
// first-password request, the settings dialog's round trip, the standard
// editor's Enter chain, the hidden message window, and the main window's
// controls that open them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/data/data_module.h"
#include "app/settings/password.h"
#include "app/startup/data_location.h"
#include "app/startup/init_system.h"
#include "app/startup/sys_paras.h"
#include "app/ui/common/error_report.h"
#include "app/ui/main/main_window.h"
#include "app/ui/settings/about_dialog.h"
#include "app/ui/settings/login_dialog.h"
#include "app/ui/settings/settings_dialogs.h"
#include "app/ui/settings/standards_dialogs.h"
#include "app/ui/startup/start_program.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "tests/app/helpers/helpers_fixture.h"
#include "tests/app/ui/qt_test_support.h"
#include "tests/support/temporary_folder.h"
#include "ui_login.h"
#include "ui_main_window.h"
#include "ui_set_password.h"
#include "ui_show_message.h"
#include "ui_standard_edit.h"
#include "ui_sys_setting.h"

namespace app::settings_ui_test {

namespace fs = std::filesystem;
using qt_test_support::WhenModal;

// The ways out of the login that are not a password.
enum class WayOut { Escape, CloseEvent, ExitButton, AltE };

// Leaves the login in one of the ways above, with real key, close or click events. The controls
// are looked up by object name because the callers get the dialog only as a plain QWidget. The
// dialog must already be shown: before that, windowHandle() has no window to send Alt+E to.
void LeaveLogin(QWidget& dialog, WayOut way) {
  auto* login = dialog.findChild<QLineEdit*>(QStringLiteral("edPassword"));
  switch (way) {
    case WayOut::Escape: QTest::keyClick(login, Qt::Key_Escape); break;
    case WayOut::CloseEvent: dialog.close(); break;
    case WayOut::ExitButton: dialog.findChild<QPushButton*>(QStringLiteral("btnclose"))->click(); break;
    case WayOut::AltE: QTest::keyClick(dialog.windowHandle(), Qt::Key_E, Qt::AltModifier); break;
  }
}

// Fixture for the dialogs on a real database. Message boxes and reported errors both end up in the
// same scripted prompts, so an empty record means that a step neither asked nor failed.
class DialogTest : public helpers_fixture::HelpersTest {
 protected:
  void SetUp() override {
    HelpersTest::SetUp();
    LoadSysParas();
    SetErrorPrompts(&prompts);
  }
  void TearDown() override {
    // The pointer is taken back while the prompts still exist; as a member they are destroyed only
    // after TearDown.
    SetErrorPrompts(nullptr);
    HelpersTest::TearDown();
  }
  // Writes the digest to the table only and leaves SysParas as it was.
  void StorePassword(const std::string& password) {
    Exec("update pisysparameter set fparameter=:d where fname='密码'", {{"d", *PasswordDigest(password)}});
  }
  platform::ScriptedPrompts prompts;
};

TEST_F(DialogTest, LoginRefusesAWrongPasswordAndTakesTheRightOne) {
  StorePassword("abc");
  TFRMLOGIN form;
  // The dialog works on the form by reference, so the form is declared first and outlives it.
  LoginDialog dialog(form, prompts);
  dialog.show();
  dialog.activateWindow();
  // Focus and shortcuts depend on an active window, so the test stops here if it does not become
  // active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  Ui::TFRMLOGIN& ui = dialog.Widgets();
  EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(ui.edUser->text(), QString::fromUtf8("管理员"));
  EXPECT_FALSE(ui.edUser->isEnabled());
  EXPECT_TRUE(ui.edUser->isReadOnly());
  EXPECT_EQ(ui.lver->text(), QStringLiteral("ZEM V7.0"));
  EXPECT_EQ(ui.edPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(ui.edPassword->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, ui.edPassword), '#');
  EXPECT_TRUE(ui.btnLogin->isFlat());
  EXPECT_TRUE(ui.btnclose->isFlat());

  // Wrong, then the right one with a blank before it: both refused, the
  // edit emptied, the dialog still there.
  for (const char* typed : {"abd", " abc"}) {
    SCOPED_TRACE(typed);
    prompts.Reset();
    ui.edPassword->setFocus();
    QTest::keyClicks(ui.edPassword, QString::fromUtf8(typed));
    QTest::keyClick(ui.edPassword, Qt::Key_Return);
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{" 密码不正确. "});
    // The edit has to be empty for the next round as well: keyClicks adds to whatever text is
    // there.
    EXPECT_TRUE(ui.edPassword->text().isEmpty());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(form.Accepted());
  }
  QTest::keyClicks(ui.edPassword, QStringLiteral("abc"));
  // "登录(&L)", through the window so that the shortcut map sees it.
  // "登录(&L)": a mnemonic clicks its button after a short animation.
  QTest::keyClick(ui.edPassword, Qt::Key_L, Qt::AltModifier);
  // Waits at most 100 times 10 ms, about one second, and stops as soon as the login is accepted.
  for (int wait = 0; wait < 100 && !form.Accepted(); ++wait) QTest::qWait(10);
  EXPECT_TRUE(form.Accepted());
  EXPECT_FALSE(form.NeedsPassword());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
}

// Each way out must make the gate answer no without showing any message.
TEST_F(DialogTest, EveryOtherWayOutOfTheLoginIsARefusal) {
  for (WayOut way : {WayOut::Escape, WayOut::CloseEvent, WayOut::ExitButton, WayOut::AltE}) {
    SCOPED_TRACE(static_cast<int>(way));
    QWidget owner;
    bool left = false;
    // Set up before the gate is called, because the gate does not return until its modal dialog is
    // closed. The handler may use the local variables by reference, as it runs within that call.
    WhenModal("TFRMLOGIN", [&](QWidget& dialog) {
      left = true;
      LeaveLogin(dialog, way);
    });
    EXPECT_FALSE(LoginGate(owner, prompts));
    // Shows that the dialog really came up; a gate that returned false without opening it would
    // otherwise pass.
    EXPECT_TRUE(left);
    EXPECT_TRUE(prompts.Records().empty());
  }
}

TEST_F(DialogTest, AnEmptyPasswordLoginAsksForAPassword) {
  QWidget owner;
  // The empty password, then the request: refused once, then set.
  WhenModal("TFRMLOGIN", [](QWidget& dialog) {
    auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("edPassword"));
    // The handler for the second dialog is set up before Enter is pressed, since that key accepts
    // the login and leads to the request.
    WhenModal("TfrmSetPassword", [](QWidget& request) {
      auto* first = request.findChild<QLineEdit*>(QStringLiteral("fnewpw1"));
      auto* second = request.findChild<QLineEdit*>(QStringLiteral("fnewpw2"));
      auto* yes = request.findChild<QPushButton*>(QStringLiteral("btnYES"));
      QTest::keyClicks(first, QStringLiteral("abc"));
      QTest::keyClicks(second, QStringLiteral("abd"));
      yes->click();
      // A refused request stays open with both edits empty, so the next keys start from nothing.
      EXPECT_TRUE(first->text().isEmpty() && second->text().isEmpty());
      EXPECT_TRUE(request.isVisible());
      QTest::keyClicks(first, QStringLiteral("abc"));
      QTest::keyClicks(second, QStringLiteral("abc"));
      yes->click();
    });
    QTest::keyClick(password, Qt::Key_Return);
  });
  EXPECT_TRUE(LoginGate(owner, prompts));
  EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{"两次输入的密码不相同，请重新输入。", "密码设置成功！"}));
  // The new password is in SysParas at once, without another load.
  EXPECT_EQ(SysParas.PasswordDigest, *PasswordDigest("abc"));

  // "以后再说" keeps the empty password: the request comes again.
  StorePassword("");
  prompts.Reset();
  int requests = 0;
  // Two runs, because the first alone would not show that putting the password off leaves the
  // request due.
  for (int run = 0; run < 2; ++run) {
    WhenModal("TFRMLOGIN", [&requests](QWidget& dialog) {
      WhenModal("TfrmSetPassword", [&requests](QWidget& request) {
        ++requests;
        EXPECT_EQ(request.windowTitle(), QString::fromUtf8("设置登录密码"));
        request.findChild<QPushButton*>(QStringLiteral("btnLater"))->click();
      });
      dialog.findChild<QPushButton*>(QStringLiteral("btnLogin"))->click();
    });
    // Putting the password off is no refusal: the gate lets the user in.
    EXPECT_TRUE(LoginGate(owner, prompts));
  }
  EXPECT_EQ(requests, 2);
  EXPECT_TRUE(IsEmptyPasswordDigest(StoredPasswordDigest()));
}

// Enter walks from the name to the memo and on to the button, and saves only when the button
// itself has the focus.
TEST_F(DialogTest, StandardEditorEnterMovesTheFocusAndNeverSaves) {
  TfrmStandardEdit form;
  form.EditID = "2";
  StandardEditDialog dialog(form, prompts);
  dialog.show();
  dialog.activateWindow();
  // Lets the window become active first, as hasFocus() is true only in an active window.
  QApplication::processEvents();
  Ui::TfrmStandardEdit& ui = dialog.Widgets();
  EXPECT_EQ(ui.edname->text(), QString::fromUtf8("核价数据2"));
  ui.edname->setFocus();
  QTest::keyClick(ui.edname, Qt::Key_Return);
  EXPECT_TRUE(ui.edmemo->hasFocus());
  QTest::keyClick(ui.edmemo, Qt::Key_Return);
  EXPECT_TRUE(ui.btnYES->hasFocus());
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(form.SavedFlag);
  QTest::keyClick(ui.btnYES, Qt::Key_Return);
  EXPECT_TRUE(form.SavedFlag);
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(DialogTest, SettingsDialogStoresWhatItShowsAgain) {
  {
    TFRMSYSSETTING form;
    // The widgets are filled when the dialog is constructed, so they can be read and changed
    // without showing it.
    SysSettingDialog dialog(form, prompts);
    Ui::TFRMSYSSETTING& ui = dialog.Widgets();
    EXPECT_EQ(ui.pc->count(), 3);
    for (int page = 0; page < 3; ++page) EXPECT_EQ(ui.pc->tabText(page), QString::fromUtf8(TFRMSYSSETTING::kPages[page]));
    EXPECT_EQ(ui.pc->currentIndex(), 0);
    // Two decimals, from the stored pattern 0.00.
    EXPECT_EQ(ui.edxiaoshuweishu->value(), 2);
    EXPECT_EQ(ui.edxiaoshuweishu->maximum(), 9);
    EXPECT_EQ(ui.edusername->text(), QString::fromUtf8("管理员"));
    // Every switch of the form needs its check box; the index is the one used in Switches.
    for (size_t i = 0; i < kSwitchCount; ++i) ASSERT_NE(dialog.SwitchBox(i), nullptr) << i;
    // The options are changed before the refused password change below. That refusal must not
    // discard them, since btnsave stores them afterwards.
    ui.edxiaoshuweishu->setValue(3);
    ui.cbIfDownGIF->setChecked(true);
    ui.cbshowmatprice->setChecked(false);
    // "应用(&A)" refused: the password edits are emptied all the same.
    ui.foldpw->setText(QStringLiteral("wrong"));
    ui.fnewpw1->setText(QStringLiteral("a"));
    ui.fnewpw2->setText(QStringLiteral("a"));
    ui.sbmodiftpassword->click();
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{"原密码有误，请正确输入原来的密码。"});
    EXPECT_TRUE(ui.foldpw->text().isEmpty() && ui.fnewpw1->text().isEmpty() && ui.fnewpw2->text().isEmpty());
    // Saving the options does not depend on the password page, where the change was just refused.
    ui.btnsave->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_EQ(SysParas.PriceFormat, "0.000");
  EXPECT_EQ(SysParas.DownloadGif, "1");
  EXPECT_EQ(SysParas.ShowMaterialPrice, "0");
  // A second form and dialog, so the values shown come from what was stored and not from the first
  // dialog's widgets.
  TFRMSYSSETTING form;
  SysSettingDialog again(form, prompts);
  EXPECT_EQ(again.Widgets().edxiaoshuweishu->value(), 3);
  EXPECT_TRUE(again.Widgets().cbIfDownGIF->isChecked());
  EXPECT_FALSE(again.Widgets().cbshowmatprice->isChecked());
}

TEST_F(DialogTest, MessageWindowStaysHiddenAndNeverTakesTheFocus) {
  TfrmSHOWMESSAGE message;
  EXPECT_FALSE(message.isVisible());
  EXPECT_EQ(message.parentWidget(), nullptr);
  EXPECT_EQ(message.size(), QSize(TfrmSHOWMESSAGE::kWidth, TfrmSHOWMESSAGE::kHeight));
  const Qt::WindowFlags flags = message.windowFlags();
  // Qt::Tool is made of several bits, and testFlag is true only if all of them are set.
  for (Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus}) {
    EXPECT_TRUE(flags.testFlag(flag)) << flag;
  }
  EXPECT_TRUE(message.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_EQ(message.Widgets().SpeedButton1->text(), QString::fromUtf8("×"));

  // The offscreen platform activates every window it shows, so what is
  // checked is what the window asks for: no control of it takes the focus,
  // and a click on it leaves the focus where it was.
  for (QWidget* child : message.findChildren<QWidget*>()) EXPECT_EQ(child->focusPolicy(), Qt::NoFocus);
  // A second window with an edit that holds the focus, to see whether the click below takes it
  // away.
  QWidget work;
  auto* edit = new QLineEdit(&work);
  work.show();
  work.activateWindow();
  edit->setFocus();
  QApplication::processEvents();
  message.show();
  QApplication::processEvents();
  QTest::mouseClick(message.Widgets().Edit1, Qt::LeftButton);
  EXPECT_FALSE(message.Widgets().Edit1->hasFocus());
  // focusWidget() is what the window itself remembers, so it can be checked even while the other
  // window is the active one.
  EXPECT_EQ(work.focusWidget(), edit);
  message.Widgets().SpeedButton1->click();
  EXPECT_FALSE(message.isVisible());
}

// Opens each dialog of the area from the main window. The handler that closes a dialog is always
// set up before the click or trigger, which returns only when the modal dialog has gone.
TEST_F(DialogTest, MainWindowOpensTheSettingsArea) {
  TfrmMain window(prompts);
  ASSERT_TRUE(window.FormShow());
  Ui::TfrmMain& ui = window.Widgets();
  EXPECT_TRUE(ui.btneditstandard->isEnabled());
  for (QAction* action : {ui.nsyssetting, ui.ncable, ui.nabout}) EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
  // "编辑标准资料": the list comes up modal; its exit closes it.
  WhenModal("TfrmStandard", [](QWidget& dialog) { dialog.findChild<QToolButton*>(QStringLiteral("sbexit"))->click(); });
  ui.btneditstandard->click();
  WhenModal("TFRMABOUT", [](QWidget& dialog) {
    EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("linfo"))->text().contains(QString::fromUtf8("使用用户: 管理员")));
    dialog.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
  });
  ui.nabout->trigger();
  WhenModal("TFRMSYSSETTING", [](QWidget& dialog) { dialog.findChild<QPushButton*>(QStringLiteral("btnclose"))->click(); });
  ui.nsyssetting->trigger();
  // Closed through QDialog::reject, since the handler gets only a QWidget, and no button is
  // needed.
  WhenModal("TfrmKnowledge", [](QWidget& dialog) { static_cast<QDialog&>(dialog).reject(); });
  ui.ncable->trigger();
  // Errors are recorded here as well, so an empty list also means that none of the dialogs failed
  // while opening.
  EXPECT_TRUE(prompts.Records().empty()) << ::testing::PrintToString(prompts.Messages());
}

// ---------------------------------------------------------------- the start routine

class StartTest : public qt_test_support::StartRoutineTest {
 protected:
  StartTest() : StartRoutineTest("settings_start_") {}
  // Every start uses the same data folder, so a later start finds what an earlier one left there.
  int Start() { return StartIn(root / "data"); }
};

TEST_F(StartTest, GivingUpTheLoginEndsTheProgramWithoutAWindow) {
  for (WayOut way : {WayOut::Escape, WayOut::CloseEvent, WayOut::ExitButton}) {
    SCOPED_TRACE(static_cast<int>(way));
    bool shown = false;
    // Starts as true so that the check below fails if the login never appeared and the handler did
    // not run.
    bool main_visible = true;
    hooks.on_shown = [&](TfrmMain&) { shown = true; };
    WhenModal("TFRMLOGIN", [&](QWidget& dialog) {
      // The login may have no parent or a hidden one; either way no main window is on the screen
      // behind it.
      main_visible = dialog.parentWidget() != nullptr && dialog.parentWidget()->isVisible();
      LeaveLogin(dialog, way);
    });
    // Giving up is an ordinary end of the program, so the result is 0 as after a normal run.
    EXPECT_EQ(Start(), 0);
    EXPECT_FALSE(shown);
    EXPECT_FALSE(main_visible);
    EXPECT_TRUE(prompts.Records().empty()) << ::testing::PrintToString(prompts.Messages());
  }
  // The file was closed: it opens again and still has the empty password.
  hooks.on_shown = [](TfrmMain&) { QTimer::singleShot(0, qApp, &QCoreApplication::quit); };
  bool asked = false;
  WhenModal("TFRMLOGIN", [&asked](QWidget& dialog) {
    // Only an empty stored password leads to this request, so its appearance shows that the
    // refused logins changed nothing.
    WhenModal("TfrmSetPassword", [&asked](QWidget& request) {
      asked = true;
      request.findChild<QPushButton*>(QStringLiteral("btnLater"))->click();
    });
    dialog.findChild<QPushButton*>(QStringLiteral("btnLogin"))->click();
  });
  EXPECT_EQ(Start(), 0);
  EXPECT_TRUE(asked);
}

TEST_F(StartTest, TheMessageWindowIsMadeHidden) {
  bool found = false;
  // The login is answered by the hook, so no handler for a modal dialog is needed here.
  hooks.login = AcceptLogin;
  hooks.on_shown = [&](TfrmMain&) {
    // topLevelWidgets also lists hidden windows, which is why a window without a parent that was
    // never shown can be found by its object name.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() != QStringLiteral("TfrmSHOWMESSAGE")) continue;
      found = true;
      EXPECT_FALSE(top->isVisible());
    }
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  };
  EXPECT_EQ(Start(), 0);
  // Without this the test would pass even if the window had never been made, as the check in the
  // loop would not run.
  EXPECT_TRUE(found);
}

}  // namespace app::settings_ui_test
