// Phase A, the end of the day: the exit question and what the folder holds.
#include <QFileInfo>

#include "tests/e2e/driver/phases.h"

namespace e2e {

// Ends the program through its own exit question, then judges what it left in the data folder.
// CloseMain is the step that runs while the event loop is alive; the function paired with it
// receives the exit code and reads the files. AfterDay builds on AfterClose and adds the rows a
// full day must have written, while CloseSteps pairs the same click with the file checks alone. A
// journal that is missing and one of zero length both pass.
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
  // The button is picked by its caption. The return has to follow the click directly, since the
  // box and its buttons may be gone by then; Fail is reached just when no caption matched.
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
  // QFileInfo gives size 0 for a file that does not exist, so this one test covers both a missing
  // and an empty database.
  Expect(QFileInfo(QDir(Run().data_dir).filePath(QStringLiteral("lxtav"))).size() > 0,
         QStringLiteral("lxtav is gone"));
  ExpectNoJournal();
}

// The rows the day wrote, read back from the closed file.
void AfterDay(int exit_code) {
  AfterClose(exit_code);
  const struct {
    const char* statement;
    // Columns are joined by | and rows by a line break, so two price changes, 65.5 to 66 and back,
    // make two lines. Queries expecting several rows carry an order by, which keeps the comparison
    // stable.
    const char* rows;
  } checks[] = {
      {"select fmatname,foldprice,fnewprice from lxchangeprice order by finterid", "铜|65.5|66\n铜|66|65.5"},
      {"select FFieldName from lxrelate where FHide=0 order by FIndex", "FBOM1\nFBOM2"},
      {"select FInterID,FEntryID,FCustomer,FGuige,FQty from lxquote order by FEntryID",
       "1|1|上海'申--电线厂|3×2.5|1000\n1|2|上海'申--电线厂|4×16|200"},
      {"select fname,fphone,ffax from picuslink where fparentid<>0", "上海'申--电线厂|021-5566'7788|021-5566-7799"},
  };
  for (const auto& check : checks) {
    ExpectEq(Sql(QString::fromUtf8(check.statement)), QString::fromUtf8(check.rows),
             QStringLiteral("the rows of %1").arg(Q(QString::fromUtf8(check.statement))));
  }
}

}  // namespace phase_a_end

std::vector<Step> PhaseAEndSteps() { return {{"close", phase_a_end::CloseMain, phase_a_end::AfterDay}}; }

std::vector<Step> CloseSteps() { return {{"close", phase_a_end::CloseMain, phase_a_end::AfterClose}}; }

}  // namespace e2e
