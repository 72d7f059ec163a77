// Phase A, the office work: settings, a backup and a restore, a second
// start of the program.
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSpinBox>
#include <QTreeWidget>

#include "tests/e2e/driver/phase_a_data.h"
#include "tests/e2e/driver/phases.h"

namespace e2e {

namespace phase_a_admin {

// Puts the running program through its settings, a backup, two restores and a second start, and
// judges the results by what the windows show and by the files on disk. PriceOf and CopperPrice
// are the probes: they work the real trees and grids, so a figure they return is one the user
// would see. The steps lean on the catalogue built earlier in phase A (the model, 3×2.5, 铜 at
// 65.5) and on each other's clean-up: two decimals come back before the backup step compares
// prices. SpecPrice and CopperPriceShown lend the probes to code outside the inner namespace.
QString Artifact(const QString& name) { return QDir(Run().artifacts).filePath(name); }
QString LiveFile() { return QDir(Run().data_dir).filePath(QStringLiteral("lxtav")); }

Task<> SetDecimals(QWidget* main, int decimals) {
  co_await ChooseMenu(main, QStringLiteral("系统"), QStringLiteral("系统设置"));
  QWidget* dialog = co_await WaitModal(QStringLiteral("TFRMSYSSETTING"));
  auto* spin = Child<QSpinBox>(dialog, QStringLiteral("edxiaoshuweishu"));
  // A spin box keeps its text in an inner QLineEdit; Retype needs that edit, so it is looked up as
  // a child and checked for null.
  QLineEdit* edit = spin->findChild<QLineEdit*>();
  Expect(edit != nullptr, QStringLiteral("the decimals box takes no typing"));
  co_await Retype(edit, QString::number(decimals));
  Shot(dialog);
  co_await ClickButton(dialog, QStringLiteral("btnsave"));
  co_await WaitClosed(dialog);
}

// The material prices the panel listed at the last PriceOf, for messages.
QString& LastMaterials() {
  // One slot for the whole process: each PriceOf overwrites it, so it speaks only for the latest
  // row clicked.
  static QString text;
  return text;
}

// The price panel after a click on `spec` of YJV-T (the model chosen first).
Task<QString> PriceOf(QWidget* main, QString spec) {
  QTreeWidget* tree = Child<QTreeWidget>(main, QStringLiteral("tvproduct"));
  // The class is looked up only after the model was found, so isExpanded is not called on a
  // missing item. A double-click toggles a branch; sent to a class that is already open with its
  // model listed, it would fold the model away.
  if (FindTreeItem(tree, kModel) == nullptr || !FindTreeItem(tree, kClass)->isExpanded()) {
    co_await ClickTreeItem(tree, kClass);
    co_await DoubleClickTreeItem(tree, kClass);
  }
  co_await ClickTreeItem(tree, kModel);
  platform::GridView* grid = Grid(main, QStringLiteral("advgrid"));
  // A named local because it captures a QString, which has a destructor. The test is > 0 since -1
  // means absent and row 0 is the header.
  const auto listed = [grid, spec] { return FindRow(grid, 4, spec) > 0; };
  co_await WaitFor(listed, QStringLiteral("%1 in the grid").arg(spec));
  co_await ClickSpecRow(grid, Row(grid, 4, spec));
  LastMaterials() = Child<QPlainTextEdit>(main, QStringLiteral("lmaterialprice"))->toPlainText();
  // Trimmed because the panel's text starts with a line break; callers compare the bare figure.
  co_return Child<QPlainTextEdit>(main, QStringLiteral("lModelPrice"))->toPlainText().trimmed();
}

// A12: three decimals, then two again.
Task<> Settings() {
  QWidget* main = co_await WaitWindow(QStringLiteral("TfrmMain"));
  co_await SetDecimals(main, 3);
  ExpectEq(co_await PriceOf(main, kSpecSmall), QStringLiteral("6.491"), QStringLiteral("3×2.5 at 3 decimals"));
  // Two decimals must be back before this step ends: the backup step expects 6.89 and 6.49. The
  // same total, 6.49146, gives both figures here, so only the rounding may differ.
  co_await SetDecimals(main, 2);
  ExpectEq(co_await PriceOf(main, kSpecSmall), QStringLiteral("6.49"), QStringLiteral("3×2.5 at 2 decimals"));
}

// 铜's price typed into the register's grid.
Task<> SetCopperPrice(QWidget* main, QString price) {
  co_await ClickButton(main, QStringLiteral("sbmatprice"));
  QWidget* window = co_await WaitWindow(QStringLiteral("TfrmMaterial"));
  co_await ClickTreeItem(Child<QTreeWidget>(window, QStringLiteral("tvmaterial")), kConductorClass);
  platform::GridView* grid = Grid(window, QStringLiteral("advgrid_host"));
  co_await WaitFor([grid] { return FindRow(grid, 3, kCopper) > 0; }, QStringLiteral("铜 in the register"));
  co_await EditCell(grid, 4, Row(grid, 3, kCopper), price);
  // Lets the events the edit set off run before the cell is read back; otherwise the check could
  // see a value that is still to be accepted or refused.
  co_await Settle(100);
  ExpectEq(CellText(grid, 4, Row(grid, 3, kCopper)), price, QStringLiteral("铜's price"));
  window->close();
  co_await WaitClosed(window);
}

// 铜's price as the register shows it.
Task<QString> CopperPrice(QWidget* main) {
  co_await ClickButton(main, QStringLiteral("sbmatprice"));
  QWidget* window = co_await WaitWindow(QStringLiteral("TfrmMaterial"));
  co_await ClickTreeItem(Child<QTreeWidget>(window, QStringLiteral("tvmaterial")), kConductorClass);
  platform::GridView* grid = Grid(window, QStringLiteral("advgrid_host"));
  co_await WaitFor([grid] { return FindRow(grid, 3, kCopper) > 0; }, QStringLiteral("铜 in the register"));
  // Copied out before the window closes, since the grid goes with its window and may not be read
  // afterwards.
  const QString price = CellText(grid, 4, Row(grid, 3, kCopper));
  Shot(window);
  window->close();
  co_await WaitClosed(window);
  co_return price;
}

// Stops after the confirmation. The message that follows differs between a refused and a
// successful restore, so each caller must answer it at once; until then a modal box blocks the
// program.
Task<> Restore(QWidget* main, QString file) {
  co_await ChooseMenu(main, QStringLiteral("系统"), QStringLiteral("数据还原"));
  co_await AnswerFileDialog(file);
  co_await Answer(QStringLiteral("数据还原将以所选文件替换当前的全部数据，确实要还原吗？"), QStringLiteral("是"));
}

// A13: a backup, a change, a refused restore of a text file, the restore of
// the backup without a restart.
Task<> BackupAndRestore() {
  QWidget* main = co_await WaitWindow(QStringLiteral("TfrmMain"));
  const QString backup = Artifact(QStringLiteral("backup.ZEM"));
  co_await ChooseMenu(main, QStringLiteral("系统"), QStringLiteral("数据备份"));
  QWidget* dialog = co_await WaitModal(QStringLiteral("QFileDialog"));
  const QString proposed =
      QStringLiteral("岚丘报价") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".ZEM");
  // Checked while the dialog is still untouched, because AnswerFileDialog types the full path over
  // the proposed name.
  ExpectEq(Child<QLineEdit>(dialog, QStringLiteral("fileNameEdit"))->text(), proposed,
           QStringLiteral("the proposed backup name"));
  co_await AnswerFileDialog(backup);
  co_await Answer(QStringLiteral("备份成功！备份文件位置：") + backup, QStringLiteral("确定"));
  Expect(QFileInfo(backup).size() == QFileInfo(LiveFile()).size(), QStringLiteral("the backup's size differs"));

  // Makes the live data differ from the backup, so that the restore has something to undo. With 72
  // kg of 铜 the cost per km rises from 5130 to 5454, and the price from 6.49 to 6.89.
  co_await SetCopperPrice(main, QStringLiteral("70"));
  ExpectEq(co_await PriceOf(main, kSpecSmall), QStringLiteral("6.89"), QStringLiteral("3×2.5 with 铜 at 70 (%1)").arg(LastMaterials()));

  const QString text = Artifact(QStringLiteral("x.ZEM"));
  {
    // The inner block closes the file, which flushes it to disk before the program is told to open
    // it.
    QFile file(text);
    Expect(file.open(QIODevice::WriteOnly), QStringLiteral("cannot write %1").arg(text));
    file.write("not a database\n");
  }
  // Taken after the price change, and compared byte by byte after the refusal: a size check alone
  // would miss a change that keeps the length.
  const QByteArray before = ReadFile(LiveFile());
  co_await Restore(main, text);
  co_await Answer(QStringLiteral("所选文件不是本系统的数据文件，数据还原失败。"), QStringLiteral("确定"));
  Expect(ReadFile(LiveFile()) == before, QStringLiteral("the refused restore changed lxtav"));

  co_await Restore(main, backup);
  co_await Answer(QStringLiteral("数据还原成功！"), QStringLiteral("确定"));
  Expect(QFileInfo::exists(LiveFile() + QStringLiteral(".bak")), QStringLiteral("no lxtav.bak after the restore"));
  // The price 65.5 exists only in the backup by now, the live data having held 70, so the register
  // and then the computed price both prove that the running program reads the restored data.
  ExpectEq(co_await CopperPrice(main), QStringLiteral("65.5"), QStringLiteral("铜's price after the restore"));
  ExpectEq(co_await PriceOf(main, kSpecSmall), QStringLiteral("6.49"), QStringLiteral("3×2.5 after the restore"));
  Shot(main);
}

// A14: a second start hands over to this one and ends, opening nothing.
Task<> SecondInstance() {
  QWidget* main = co_await WaitWindow(QStringLiteral("TfrmMain"));
  // Minimised first, so that the window's return can be put down to the second start.
  main->showMinimized();
  co_await WaitFor([main] { return main->isMinimized(); }, QStringLiteral("the window to be minimised"));
  // A folder of its own that does not exist: a second start that went on to open its data would
  // leave it behind.
  const QString elsewhere = QDir(Run().data_dir).filePath(QStringLiteral("../never-made"));
  QProcess second;
  QElapsedTimer clock;
  clock.start();
  second.start(QDir(Run().bin_dir).filePath(QStringLiteral("quote")), {QStringLiteral("--data-dir"), elsewhere});
  // Polled rather than waited for with a blocking call, because the program the second start hands
  // over to runs in this very process and needs its event loop to answer.
  co_await WaitFor([&second] { return second.state() == QProcess::NotRunning; },
                   QStringLiteral("the second start to end"));
  const qint64 ms = clock.elapsed();
  const QString err = QString::fromUtf8(second.readAllStandardError()).trimmed();
  Expect(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0,
         QStringLiteral("the second start ended with %1: %2").arg(second.exitCode()).arg(err));
  Expect(ms <= 3000, QStringLiteral("the second start took %1 ms").arg(ms));
  Expect(!QFileInfo::exists(elsewhere), QStringLiteral("the second start made its data folder"));
  co_await WaitFor([main] { return !main->isMinimized(); }, QStringLiteral("the window to come back"));
  co_await WaitFor([main] { return QApplication::activeWindow() == main; },
                   QStringLiteral("the window to become active"));
  Shot(main);
}

}  // namespace phase_a_admin

Task<QString> SpecPrice(QWidget* main, QString spec) { co_return co_await phase_a_admin::PriceOf(main, spec); }

Task<QString> CopperPriceShown(QWidget* main) { co_return co_await phase_a_admin::CopperPrice(main); }

std::vector<Step> PhaseAAdminSteps() {
  return {
      {"settings", phase_a_admin::Settings},
      {"backup and restore", phase_a_admin::BackupAndRestore},
      {"second instance", phase_a_admin::SecondInstance},
  };
}

}  // namespace e2e
