// The file dialogs list file times as the program's locale writes them,
// not as the system's does.
#include "platform/ui/qt/file_dates.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QTimer>
#include <QTreeView>
#include <fstream>
#include <string>

#include "platform/ui/qt/qt_prompts.h"
#include "tests/support/temporary_folder.h"

namespace platform {
namespace file_dates_test {

// Puts the default locale back however the test ends.
class DefaultLocale {
 public:
  explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
  // Goes back to the C locale, not to whichever default was set before the constructor ran.
  ~DefaultLocale() { QLocale::setDefault(QLocale::c()); }
  // A copy's destructor would reset the default locale while the original is still in use.
  DefaultLocale(const DefaultLocale&) = delete;
  DefaultLocale& operator=(const DefaultLocale&) = delete;
};

// The texts of the detail view's row of `name` once the dialog has listed
// its folder (empty when it never does).
QStringList RowOf(QFileDialog& dialog, const QString& name) {
  // Qt's own file dialog gives its detail view this object name; without such a view the result is
  // empty.
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (view == nullptr || view->model() == nullptr) return {};
  // The dialog's model lists the folder in the background, so look again after each round of
  // events, 300 rounds at most.
  for (int wait = 0; wait < 300; ++wait) {
    QAbstractItemModel& model = *view->model();
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < model.rowCount(root); ++row) {
      if (model.index(row, 0, root).data().toString() != name) continue;
      QStringList texts;
      for (int column = 0; column < model.columnCount(root); ++column) {
        texts << model.index(row, column, root).data().toString();
      }
      // Written whole in its column.
      const QString date = texts.value(LocaleFileDates::kDateColumn);
      // The mark goes after the last column's text, so the date keeps its index.
      if (view->fontMetrics().horizontalAdvance(date) > view->header()->sectionSize(LocaleFileDates::kDateColumn)) {
        texts << QStringLiteral("cut");
      }
      return texts;
    }
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return {};
}

TEST(FileDatesTest, TheDateColumnIsWrittenInTheProgramsLocale) {
  roz::test::TemporaryFolder folder;
  const std::filesystem::path dir = folder.Make("roz_file_dates_");
  const std::string file = (dir / "报价.xls").string();
  std::ofstream(file) << "x";
  // Local time, as the dialog shows it, so the expected text holds in any time zone.
  const QDateTime modified(QDate(2026, 12, 17), QTime(9, 5));
  // Access time first, then modification time; both are set to the same second.
  struct timespec times[2] = {{static_cast<time_t>(modified.toSecsSinceEpoch()), 0},
                              {static_cast<time_t>(modified.toSecsSinceEpoch()), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

  // Set before the dialog is made and kept until the test ends.
  const DefaultLocale chinese(QLocale(QLocale::Chinese, QLocale::China));
  QStringList row;
  // OpenFileName blocks in the dialog's own event loop, so the timer has to be started first; it
  // fires inside that loop, while row is still in scope.
  QTimer::singleShot(0, [&row] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    row = RowOf(*dialog, QString::fromUtf8("报价.xls"));
    // Cancelling ends the modal loop, so OpenFileName returns without a name.
    dialog->reject();
  });
  QtPrompts prompts;
  EXPECT_FALSE(prompts.OpenFileName({"打开", "Excel文件（*.XLS）|*.XLS", dir.string(), ""}).has_value());
  // Guards the index below; a failure prints the texts that were found.
  ASSERT_GT(row.size(), LocaleFileDates::kDateColumn) << row.join('|').toStdString();
  // Month, day and hour take two digits: 9:05 is written 09:05.
  EXPECT_EQ(row[LocaleFileDates::kDateColumn], QStringLiteral("2026/12/17 09:05"));
  EXPECT_FALSE(row.contains(QStringLiteral("cut")));
}

}  // namespace file_dates_test
}  // namespace platform
