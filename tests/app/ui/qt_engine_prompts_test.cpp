// The engine's prompts in the program: each question and message reaches
// the program's prompts with its icon, and a short progress stays hidden.
#include "app/ui/startup/qt_engine_prompts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "platform/ui/prompts/scripted_prompts.h"

namespace app {
namespace qt_engine_prompts_test {

TEST(QtEnginePromptsTest, QuestionsAndMessagesGoToTheProgramsPrompts) {
  platform::ScriptedPrompts prompts;
  QtEnginePrompts engine(prompts);
  // Answers are taken in queue order, so kIdYes makes the first Confirm true and kIdNo makes the
  // second false.
  prompts.QueueAnswer(platform::kIdYes);
  prompts.QueueAnswer(platform::kIdNo);
  EXPECT_TRUE(engine.Confirm("repair?"));
  EXPECT_FALSE(engine.Confirm("repair?"));
  engine.Inform("old format");
  engine.Warn("copied with errors");
  engine.ReportError("failed");

  const struct {
    const char* text;
    int flags;
  } expected[] = {{"repair?", platform::kMbYesNo | platform::kMbIconQuestion},
                  {"repair?", platform::kMbYesNo | platform::kMbIconQuestion},
                  {"old format", platform::kMbIconInformation},
                  {"copied with errors", platform::kMbIconWarning},
                  {"failed", platform::kMbIconError}};
  // This has to be an ASSERT: the loop indexes Records() up to the expected count, and a shorter
  // list would be read past its end.
  ASSERT_EQ(prompts.Records().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(prompts.Records()[i].text, expected[i].text) << i;
    EXPECT_EQ(prompts.Records()[i].flags, expected[i].flags) << i;
    EXPECT_EQ(prompts.Records()[i].caption, "岚丘科技") << i;
  }
}

TEST(QtEnginePromptsTest, QuickProgressRunsToItsEndUnseen) {
  platform::ScriptedPrompts prompts;
  QtEnginePrompts engine(prompts);
  auto progress = engine.StartProgress("Repairing Database...");
  // Eleven steps, 0 to 100, follow one another without a pause, so the run is over before the
  // display delay; each must return true, meaning carry on.
  for (int percent = 0; percent <= 100; percent += 10) EXPECT_TRUE(progress->Step(percent));
  progress->Finish();
  EXPECT_TRUE(prompts.Records().empty());
}

// Types the text into the next modal dialog's line edit and closes it with
// OK (accepted) or Cancel.
void AnswerPasswordDialog(const QString& text, bool accept, QString& title) {
  // The zero timer fires only once an event loop runs, which is the dialog's own, so this must be
  // called before the blocking AskPassword. The text and flag are copied because this function
  // returns first; title is a reference and must outlive the timer.
  QTimer::singleShot(0, [text, accept, &title] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    title = dialog->windowTitle();
    // The text is entered even when the dialog is then cancelled, so the refusal case shows that
    // typed text is dropped.
    if (auto* edit = dialog->findChild<QLineEdit*>()) edit->setText(text);
    if (accept) {
      dialog->accept();
    } else {
      dialog->reject();
    }
  });
}

TEST(QtEnginePromptsTest, PasswordDialogGivesTheTypedTextOrRefuses) {
  platform::ScriptedPrompts prompts;
  QtEnginePrompts engine(prompts);
  QString title;
  // A known starting value tells a password left alone from one overwritten; the cancelled case
  // below relies on it.
  std::string password = "unchanged";
  AnswerPasswordDialog(QString::fromUtf8("密码 1'; --"), true, title);
  EXPECT_TRUE(engine.AskPassword("", password));
  EXPECT_EQ(password, "密码 1'; --");
  EXPECT_EQ(title, QStringLiteral("Database authentication"));

  password = "unchanged";
  AnswerPasswordDialog(QStringLiteral("ignored"), false, title);
  EXPECT_FALSE(engine.AskPassword("", password));
  EXPECT_EQ(password, "unchanged");
}

QProgressDialog* ShownProgress() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QProgressDialog*>(widget);
    // A progress dialog may exist while still hidden, so visibility decides; null means that none
    // is on screen.
    if (dialog != nullptr && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

TEST(QtEnginePromptsTest, SlowProgressShowsAfterTheDelayAndAbortStopsTheWork) {
  platform::ScriptedPrompts prompts;
  QtEnginePrompts engine(prompts);
  auto progress = engine.StartProgress("Repairing Database...");
  EXPECT_TRUE(progress->Step(5));
  EXPECT_EQ(ShownProgress(), nullptr);
  // The sleep runs no events, so the dialog can appear only from within the next Step call, here
  // at 10 percent.
  QThread::msleep(600);
  EXPECT_TRUE(progress->Step(10));
  QProgressDialog* dialog = ShownProgress();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->labelText(), QStringLiteral("Repairing Database..."));
  QPushButton* abort = dialog->findChild<QPushButton*>();
  ASSERT_NE(abort, nullptr);
  EXPECT_EQ(abort->text(), QStringLiteral("Abort"));
  // click() emits its signal before it returns, so the very next Step already reports the abort
  // with false.
  abort->click();
  EXPECT_FALSE(progress->Step(15));
  progress->Finish();
  EXPECT_EQ(ShownProgress(), nullptr);
}

TEST(QtEnginePromptsTest, ProgressPastHalfWhenTheDelayEndsStaysHidden) {
  platform::ScriptedPrompts prompts;
  QtEnginePrompts engine(prompts);
  auto progress = engine.StartProgress("Copy Table...");
  // The wait is the same as in the slow test, but 60 and then 70 percent replace 5 and 10, so
  // progress alone keeps the dialog hidden.
  EXPECT_TRUE(progress->Step(60));
  QThread::msleep(600);
  EXPECT_TRUE(progress->Step(70));
  EXPECT_EQ(ShownProgress(), nullptr);
  progress->Finish();
}

}  // namespace qt_engine_prompts_test
}  // namespace app
