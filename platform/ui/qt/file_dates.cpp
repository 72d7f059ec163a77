#include "platform/ui/qt/file_dates.h"

#include <QDateTime>
#include <QFileSystemModel>
#include <QLocale>

namespace platform {

QVariant LocaleFileDates::data(const QModelIndex& index, int role) const {
  const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
  if (files == nullptr || role != Qt::DisplayRole || index.column() != kDateColumn) {
    return QIdentityProxyModel::data(index, role);
  }
  const QDateTime modified = files->lastModified(mapToSource(index));
  if (!modified.isValid()) return QIdentityProxyModel::data(index, role);
  return QLocale().toString(modified, QLocale::ShortFormat);
}

}  // namespace platform
