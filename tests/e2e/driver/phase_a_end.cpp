// Phase A, the end of the day: the exit question and what the folder holds.
#include <QFileInfo>

#include "tests/e2e/driver/phases.h"

namespace e2e {

void ExpectNoJournal() {
  const QFileInfo journal(QDir(Run().data_dir).filePath(QStringLiteral("lxtav-journal")));
  Expect(!journal.exists() || journal.size() == 0, QStringLiteral("a non-empty lxtav-journal was left"));
}

namespace phase_a_end {

Task<> CloseMain() {
  QWidget* main = co_await WaitWindow(QStringLiteral("TfrmMain"));
  co_await ClickButton(main, QStringLiteral("sbexit"));
  auto* box = qobject_cast<QMessageBox*>(co_await WaitModal(QStringLiteral("QMessageBox")));
  ExpectEq(box->text(), QStringLiteral("确实要退出【岚丘电缆报价系统】吗？"), QStringLiteral("the exit question"));
  Shot(box, QStringLiteral("QMessageBox"));
  for (QAbstractButton* button : box->buttons()) {
    if (button->text() == QStringLiteral("是")) {
      // The last act: the event loop ends with it.
      co_await Click(button);
      co_return;
    }
  }
  Fail(QStringLiteral("the exit question has no 是"));
}

void AfterClose(int exit_code) {
  Expect(exit_code == 0, QStringLiteral("the program ended with %1").arg(exit_code));
  Expect(QFileInfo(QDir(Run().data_dir).filePath(QStringLiteral("lxtav"))).size() > 0,
         QStringLiteral("lxtav is gone"));
  ExpectNoJournal();
}

}  // namespace phase_a_end

std::vector<Step> PhaseAEndSteps() { return {{"close", phase_a_end::CloseMain, phase_a_end::AfterClose}}; }

}  // namespace e2e
