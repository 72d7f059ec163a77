// The driver's wait for a window to close, on small dialogs of its own: the
// action that closed the window may have destroyed it, so the wait must
// never read the window itself.
#include "tests/e2e/driver/driver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QPointer>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>

namespace e2e::driver_test {

// Runs a task from the event loop to its end; what it failed with.
std::exception_ptr RunToEnd(Task<> task) {
  QEventLoop loop;
  task.Start([&loop] {
    // A failed step may leave its dialog running, and this loop would wait
    // for that dialog's loop to end.
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    loop.quit();
  });
  loop.exec();
  return task.Error();
}

std::string Message(const std::exception_ptr& error) {
  if (!error) return "no failure";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    return failure.what();
  }
}

// Room for a dialog that is built, run and destroyed in place, as one on the
// stack of the code that runs it; its bytes are then overwritten, as the
// calls that follow overwrite that stack.
struct DialogRoom {
  alignas(QDialog) unsigned char bytes[sizeof(QDialog)];
};

void RunInRoom(DialogRoom& room, const QString& name) {
  auto* dialog = new (room.bytes) QDialog;
  dialog->setObjectName(name);
  dialog->exec();
  dialog->~QDialog();
  std::memset(room.bytes, 0xBE, sizeof(room.bytes));
}

// Shows the dialog `name` modally through `run` (from the event loop, so
// this goes on inside the dialog's loop), finds it through WaitModal or, when
// `met` is false, only as the active modal widget, closes it as its title
// bar's close button does and waits for it to close. (Its callables are
// std::function: a lambda in the frame of a coroutine compiled in a unity
// batch has no linkage, which g++ warns of.)
Task<> CloseAndWait(std::function<void()> run, QString name, bool met) {
  co_await Later(run);
  QWidget* dialog = nullptr;
  if (met) {
    dialog = co_await WaitModal(name);
  } else {
    const std::function<bool()> shown = [name] {
      const QWidget* modal = QApplication::activeModalWidget();
      return modal != nullptr && modal->objectName() == name && modal->isVisible();
    };
    co_await WaitFor(shown, name);
    dialog = QApplication::activeModalWidget();
  }
  const QPointer<QWidget> guard(dialog);
  const std::function<void()> close = [guard] {
    if (guard) guard->close();
  };
  co_await Later(close);
  co_await WaitClosed(dialog);
}

TEST(WaitClosed, EndsHoweverTheDialogWent) {
  QDialog kept;
  kept.setObjectName(QStringLiteral("dlgKept"));
  DialogRoom room;
  const struct {
    const char* how;
    QString name;
    std::function<void()> run;
  } cases[] = {
      {"hidden, still there", QStringLiteral("dlgKept"), [&kept] { kept.exec(); }},
      {"deleted on close",
       QStringLiteral("dlgDeletedOnClose"),
       [] {
         auto* dialog = new QDialog;
         dialog->setObjectName(QStringLiteral("dlgDeletedOnClose"));
         dialog->setAttribute(Qt::WA_DeleteOnClose);
         dialog->exec();
       }},
      {"destroyed where it ran", QStringLiteral("dlgInRoom"), [&room] { RunInRoom(room, QStringLiteral("dlgInRoom")); }},
  };
  for (const auto& each : cases) {
    const std::exception_ptr error = RunToEnd(CloseAndWait(each.run, each.name, /*met=*/true));
    EXPECT_FALSE(error) << each.how << ": " << Message(error);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << each.how;
  }
}

// A dialog the steps took from the screen themselves may be gone, its
// memory already another call's: the wait fails the step rather than read it.
TEST(WaitClosed, RefusesAWindowNoWaitMet) {
  auto room = std::make_unique<DialogRoom>();
  const std::function<void()> run = [&room] { RunInRoom(*room, QStringLiteral("dlgUnmet")); };
  const std::exception_ptr error = RunToEnd(CloseAndWait(run, QStringLiteral("dlgUnmet"), /*met=*/false));
  EXPECT_NE(Message(error).find("no WaitModal or WaitWindow met"), std::string::npos) << Message(error);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace e2e::driver_test
