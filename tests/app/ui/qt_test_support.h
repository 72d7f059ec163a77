// What the offscreen Qt tests of the program share: one QuoteApplication
// per test binary (so the program's error handler is in place as it is in
// `quote`), ways to act on a modal dialog while its exec() runs, and a
// fixture that runs the start routine in the test's own process.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "app/startup/data_location.h"
#include "app/ui/common/error_report.h"
#include "app/ui/main/main_window.h"
#include "app/ui/startup/start_program.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "tests/support/temporary_folder.h"

namespace app::qt_test_support {

class QuoteApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "app_ui_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QuoteApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QuoteApplication> app_;
};

// Every binary that includes this header gets the one application.
[[maybe_unused]] inline ::testing::Environment* const kQuoteApplication =
    ::testing::AddGlobalTestEnvironment(new QuoteApplicationEnvironment);

// Runs `act` on the modal dialog of that object name once it is up; it
// waits for that very dialog, so a chain of dialogs can be answered.
inline void WhenModal(const char* name, std::function<void(QWidget&)> act) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, name, act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal->objectName() != QString::fromLatin1(name)) return;
    timer->stop();
    timer->deleteLater();
    act(*modal);
  });
  timer->start();
}

// Runs `act` on the modal dialog of type D that the next event-loop turn
// finds open (it must be a D), then closes it if `act` left it open.
template <class D>
void OnDialog(std::function<void(D&)> act) {
  QTimer::singleShot(0, [act = std::move(act)] {
    auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    act(*dialog);
    if (dialog->isVisible()) dialog->reject();
  });
}

// Shows the main window as the start routine does after a login: the form
// filled, the controls' state set, the window up and painted.
inline void ShowAsStarted(TfrmMain& window) {
  window.Form().FillOnShow();
  window.ShowState();
  window.show();
  QApplication::processEvents();
}

// The start routine in this process: no other engine or data module lives,
// the single-instance guard's files go to a folder of the test, errors go
// to the scripted prompts.
class StartRoutineTest : public ::testing::Test {
 protected:
  explicit StartRoutineTest(const char* folder_prefix) {
    root = folder.Make(folder_prefix);
    saved_runtime_dir = qgetenv("XDG_RUNTIME_DIR");
    // A socket path has room for about 100 bytes: a short folder.
    char name[] = "/tmp/qs-XXXXXX";
    if (::mkdtemp(name) != nullptr) runtime_dir = name;
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime_dir.string()));
    SetErrorPrompts(&prompts);
    hooks.prompts = &prompts;
  }
  ~StartRoutineTest() override {
    // What the run left queued (the quit that closing the last window
    // posts among it) runs here, inside an application loop of its own;
    // otherwise it ends the next modal dialog another test opens.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QApplication::exec();
    std::error_code ignored;
    if (!runtime_dir.empty()) std::filesystem::remove_all(runtime_dir, ignored);
    SetErrorPrompts(nullptr);
    SetDataFolder("");
    if (saved_runtime_dir.isNull()) {
      qunsetenv("XDG_RUNTIME_DIR");
    } else {
      qputenv("XDG_RUNTIME_DIR", saved_runtime_dir);
    }
  }

  // Runs `quote --data-dir data_dir`.
  int StartIn(const std::filesystem::path& data_dir) {
    std::string program = "quote";
    std::string option = "--data-dir";
    std::string folder_arg = data_dir.string();
    char* argv[] = {program.data(), option.data(), folder_arg.data(), nullptr};
    return StartProgram(3, argv, hooks);
  }

  roz::test::TemporaryFolder folder;
  std::filesystem::path root;
  std::filesystem::path runtime_dir;
  QByteArray saved_runtime_dir;
  platform::ScriptedPrompts prompts;
  StartHooks hooks;
};

}  // namespace app::qt_test_support
