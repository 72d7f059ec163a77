// File times in a file dialog as the program's locale writes them. Qt's
// file model writes them in the system's locale, so a Chinese program on
// an English desktop lists "17 Dec 2026 12:48"; through this proxy the
// same column reads "2026/12/17 12:48". Everything else passes unchanged.
#pragma once

#include <QIdentityProxyModel>

class QFileDialog;

namespace platform {

class LocaleFileDates : public QIdentityProxyModel {
  Q_OBJECT

 public:
  explicit LocaleFileDates(QObject* parent = nullptr) : QIdentityProxyModel(parent) {}

  // The column of the file model that holds the modification time.
  static constexpr int kDateColumn = 3;

  // Gives `dialog` (Qt's own, not the desktop's) such a proxy and a date
  // column wide enough for a whole time.
  static void Install(QFileDialog& dialog);

  QVariant data(const QModelIndex& index, int role) const override;
};

}  // namespace platform
