/*
 * Replaces the display text of the date column in a file dialog with the file's modification time
 * in QLocale's short format. Install puts the proxy between the dialog and its file model, then
 * widens the column in the dialog's tree view to fit. Other columns and roles go to the base
 * proxy.
 */
#include "platform/ui/qt/file_dates.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QStyle>
#include <QTreeView>
#include <algorithm>

namespace platform {

void LocaleFileDates::Install(QFileDialog& dialog) {
  // The dialog is the proxy's parent and so deletes it.
  dialog.setProxyModel(new LocaleFileDates(&dialog));
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (view == nullptr) return;
  // The widest time of the year, with the header's margins and sort arrow.
  const QString widest = QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 58)), QLocale::ShortFormat);
  const int margins = 2 * view->style()->pixelMetric(QStyle::PM_HeaderMargin) + 24;
  const int width = view->fontMetrics().horizontalAdvance(widest) + margins;
  QHeaderView* header = view->header();
  // A column that is already wider keeps its width.
  header->resizeSection(kDateColumn, std::max(width, header->sectionSize(kDateColumn)));
}

QVariant LocaleFileDates::data(const QModelIndex& index, int role) const {
  const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
  if (files == nullptr || role != Qt::DisplayRole || index.column() != kDateColumn) {
    return QIdentityProxyModel::data(index, role);
  }
  // The index belongs to the proxy; the file model understands its own indexes only, hence the
  // mapping.
  const QDateTime modified = files->lastModified(mapToSource(index));
  if (!modified.isValid()) return QIdentityProxyModel::data(index, role);
  return QLocale().toString(modified, QLocale::ShortFormat);
}

}  // namespace platform
